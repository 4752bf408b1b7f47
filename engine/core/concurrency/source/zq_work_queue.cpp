#include "zq/concurrency/zq_work_queue.h"

#include <chrono>
#include <thread>

#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_worker_thread.h"

namespace zq {

namespace {

// The queue whose task the calling worker thread runs, if any (set only
// during the run: a thread that once took a task must not pass for a worker
// of a later queue at the same address).
thread_local const CWorkQueue* tServedQueue = nullptr;

// How long an idle worker polls before it sleeps: a few hand-overs' worth,
// short beside a time slice. Two pollers: while one comes back to scan, the
// other still saves the next wake-up.
constexpr int64_t kSpinNs = 20000;
constexpr unsigned kMaxSpinners = 2;
// A poller not seen for longer lost its processor: wake a sleeper instead.
constexpr int64_t kPollerAliveNs = 5000;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void pauseCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The queue's sections are a few instructions long: a contended lock is
// likely free again before a sleep on it would even start.
void lockBriefly(std::unique_lock<std::mutex>& guard) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (guard.try_lock()) return;
    for (int i = 0; i < 4; ++i) pauseCpu();
  }
  guard.lock();
}

}  // namespace

CWorkQueue::CWorkQueue(unsigned workerCount, unsigned affinityMask, const IClock* clock)
    : mWorkerCount(workerCount),
      mAffinityMask(affinityMask),
      mClock(clock != nullptr ? clock : &getPlatformClock()) {}

CWorkQueue::~CWorkQueue() {
  destroyWorkerThreads();
  destroyTasks();
  // A fire() that listed its task may still be about to wake a worker.
  while (mDeferredWakes.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool CWorkQueue::initialize() { return createWorkerThreads(); }

bool CWorkQueue::createWorkerThreads() {
  mWorkers.reserve(mWorkerCount);
  unsigned remaining = mAffinityMask;
  for (unsigned i = 0; i < mWorkerCount; ++i) {
    unsigned mask = 0;
    if (remaining != 0) {
      mask = 1u << (31 - __builtin_clz(remaining));
      remaining &= ~mask;
    }
    CWorkerThread* worker = new CWorkerThread(this, i, mask);
    mWorkers.push_back(worker);
    if (!worker->start(CString::formatString("worker_%u", i))) return false;
  }
  return true;
}

void CWorkQueue::runTask(ATask* task) {
  const CWorkQueue* outer = tServedQueue;
  tServedQueue = this;
  task->process();
  tServedQueue = outer;
}

void CWorkQueue::addTask(ATask* task) {
  if (enqueue(task, false, false)) mCondition.notify_one();
}

void CWorkQueue::requeueTask(ATask* task) {
  if (enqueue(task, tServedQueue == this, false)) mCondition.notify_one();
}

bool CWorkQueue::addTaskDeferringWake(ATask* task, bool requeue) {
  return enqueue(task, requeue && tServedQueue == this, true);
}

void CWorkQueue::wakeWorker() {
  mCondition.notify_one();
  mDeferredWakes.fetch_sub(1, std::memory_order_release);
}

bool CWorkQueue::isDue(const CTimestamp& start, CTimestamp& now, bool& haveNow) const {
  // Most tasks start at once: they need no clock reading under the lock.
  if (start.isZero()) return true;
  if (!haveNow) {
    now = mClock->getTimestamp();
    haveNow = true;
  }
  return start <= now;
}

bool CWorkQueue::enqueue(ATask* task, bool byOwnWorker, bool deferWake) {
  if (task == nullptr) return false;
  task->onEnterWorkQueue(this);
  // A worker that lists a task goes back to the list itself soon, and a
  // poller takes what it left there a moment later: no wake-up, no claim.
  const bool byWorker = tServedQueue == this;
  // Read before the lock, and only when someone polls; a hint, checked again under it.
  const bool pollerAlive =
      mSpinners.load(std::memory_order_relaxed) != 0 &&
      (byWorker ||
       steadyNanoseconds() - mPollBeat.load(std::memory_order_relaxed) < kPollerAliveNs);
  bool wake;
  {
    std::unique_lock<std::mutex> guard(mMutex, std::defer_lock);
    lockBriefly(guard);
    // A busy worker scans the list again before it sleeps: only idle ones need a signal.
    const unsigned spinners = mSpinners.load(std::memory_order_seq_cst);
    wake = mSleepingWorkers > 0 || spinners > 0;
    if (wake && byOwnWorker) {
      // This worker takes the first due task next; a sleeper is needed only
      // when another one is due already.
      wake = false;
      CTimestamp now;
      bool haveNow = false;
      for (ATask* listed : mTasks) {
        CTimestamp start;
        listed->getProcessStartTimestamp(start);
        if (isDue(start, now, haveNow)) {
          wake = true;
          break;
        }
      }
    }
    mTasks.push_back(task);
    mPushes.store(mPushes.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Pollers join and leave only under this lock: one counted now looks
    // at the list again before it sleeps.
    if (wake && pollerAlive && spinners > 0 && byWorker) {
      wake = false;
    } else if (wake && pollerAlive && spinners > 0) {
      // A polling worker scans next: no wake-up needed.
      mSpinners.fetch_sub(1, std::memory_order_seq_cst);
      mClaims.fetch_add(1, std::memory_order_release);
      wake = false;
    } else if (wake && mTasks.size() <= mClaims.load(std::memory_order_relaxed)) {
      // Pollers on their way back to scan are enough for what is listed
      // (e.g. a task its firing worker took itself).
      wake = false;
    }
    // Counted under the lock: a destructor that went through the list
    // after this sees it.
    if (wake && deferWake) mDeferredWakes.fetch_add(1, std::memory_order_relaxed);
  }
  return wake;
}

void CWorkQueue::signal() {
  // Taking the lock orders this wake-up after any scan in progress: a worker
  // between its scan and its sleep cannot miss it.
  { std::lock_guard<std::mutex> guard(mMutex); }
  mCondition.notify_one();
}

size_t CWorkQueue::getTaskCount() const {
  std::unique_lock<std::mutex> guard(mMutex);
  return mTasks.size();
}

bool CWorkQueue::spinForTask(std::unique_lock<std::mutex>& guard) {
  mSpinners.fetch_add(1, std::memory_order_seq_cst);
  // The list is empty: every task listed so far is taken.
  uint64_t seenPushes = mPushes.load(std::memory_order_relaxed);
  guard.unlock();
  int64_t now = steadyNanoseconds();
  mPollBeat.store(now, std::memory_order_relaxed);
  int64_t until = now + kSpinNs;
  bool sawWork = false;
  for (;;) {
    for (int i = 0; i < 16 && !sawWork; ++i) {
      sawWork = mClaims.load(std::memory_order_acquire) != 0;
      if (!sawWork) pauseCpu();
    }
    if (sawWork) break;
    // A worker that listed a task during its run mostly takes it itself as
    // the run ends; one still listed a look later is left to us.
    if (mPops.load(std::memory_order_acquire) < seenPushes) {
      sawWork = true;
      break;
    }
    const uint64_t pushes = mPushes.load(std::memory_order_acquire);
    // No yield: on a busy machine a yielding poller stays runnable for
    // whole time slices, and a sleeper woken meanwhile waits for a processor.
    now = steadyNanoseconds();
    // Tasks keep coming: keep polling.
    if (pushes != seenPushes) until = now + kSpinNs;
    seenPushes = pushes;
    if (now >= until) break;
    mPollBeat.store(now, std::memory_order_relaxed);
  }
  lockBriefly(guard);
  // Leave the pollers: with a claim if one is left, else as a poller.
  unsigned claims = mClaims.load(std::memory_order_relaxed);
  if (claims != 0) {
    mClaims.store(claims - 1, std::memory_order_relaxed);
  } else {
    mSpinners.fetch_sub(1, std::memory_order_seq_cst);
  }
  return sawWork;
}

ATask* CWorkQueue::waitForTask() {
  std::unique_lock<std::mutex> guard(mMutex, std::defer_lock);
  lockBriefly(guard);
  // Polls again only while tasks keep coming: an idle queue ends up asleep.
  bool maySpin = true;
  for (;;) {
    if (mStop) return nullptr;
    if (mTasks.empty()) {
      if (maySpin &&
          mSpinners.load(std::memory_order_relaxed) + mClaims.load(std::memory_order_relaxed) <
              kMaxSpinners) {
        maySpin = spinForTask(guard);
        continue;
      }
      ++mSleepingWorkers;
      mCondition.wait(guard);
      --mSleepingWorkers;
      maySpin = true;
      continue;
    }
    CTimestamp now;
    bool haveNow = false;
    bool haveEarliest = false;
    CTimestamp earliest;
    for (auto it = mTasks.begin(); it != mTasks.end(); ++it) {
      CTimestamp start;
      (*it)->getProcessStartTimestamp(start);
      if (isDue(start, now, haveNow)) {
        ATask* task = *it;
        if (it == mTasks.begin()) {
          mTasks.pop_front();
        } else {
          mTasks.erase(it);
        }
        mPops.store(mPops.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return task;
      }
      if (!haveEarliest || start < earliest) {
        earliest = start;
        haveEarliest = true;
      }
    }
    if (mStop) return nullptr;
    const CTimestamp again = mClock->getTimestamp();
    if (again < earliest) {
      ++mSleepingWorkers;
      mCondition.wait_for(guard,
                          std::chrono::nanoseconds((earliest - again).getTotalNanoseconds()));
      --mSleepingWorkers;
    }
  }
}

void CWorkQueue::destroyTasks() {
  std::deque<ATask*> left;
  {
    std::unique_lock<std::mutex> guard(mMutex);
    mPops.store(mPops.load(std::memory_order_relaxed) + mTasks.size(), std::memory_order_release);
    left.swap(mTasks);
  }
  // Outside the queue's lock: a task takes its own lock first (see AEventTaskBase).
  for (ATask* task : left) task->onLeaveWorkQueue();
}

void CWorkQueue::destroyWorkerThreads() {
  {
    std::unique_lock<std::mutex> guard(mMutex);
    mStop = true;
  }
  mCondition.notify_all();
  for (CWorkerThread* worker : mWorkers) {
    worker->stop();
    delete worker;
  }
  mWorkers.clear();
}

}  // namespace zq
