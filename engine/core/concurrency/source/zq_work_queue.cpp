#include "zq/concurrency/zq_work_queue.h"

#include <chrono>
#include <thread>

#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_worker_thread.h"

namespace zq {

namespace {

// The queue whose task the calling worker thread runs, if any.
thread_local const CWorkQueue* tServedQueue = nullptr;

// How long an idle worker polls before it sleeps: a few hand-overs' worth,
// short beside a time slice. Two pollers: while one comes back to scan, the
// other still saves the next wake-up.
constexpr auto kSpinTime = std::chrono::microseconds(20);
constexpr unsigned kMaxSpinners = 2;
// About a microsecond: the rest of a short run and the way back to the list.
constexpr int kGracePauses = 32;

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

void CWorkQueue::addTask(ATask* task) {
  if (enqueue(task, false)) mCondition.notify_one();
}

void CWorkQueue::requeueTask(ATask* task) {
  if (enqueue(task, tServedQueue == this)) mCondition.notify_one();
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

bool CWorkQueue::enqueue(ATask* task, bool byOwnWorker) {
  if (task == nullptr) return false;
  task->onEnterWorkQueue(this);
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
    mListed.store(mTasks.size(), std::memory_order_seq_cst);
    // Read again after the store above: a poller that returned its claim
    // without the lock either counts here or sees the task.
    if (wake && mSpinners.load(std::memory_order_seq_cst) > 0) {
      // A polling worker scans next: no wake-up needed. Only this lock
      // lowers the pollers' count, so it stays above zero.
      mSpinners.fetch_sub(1, std::memory_order_seq_cst);
      mClaimByWorker.store(tServedQueue == this, std::memory_order_relaxed);
      mClaims.fetch_add(1, std::memory_order_seq_cst);
      wake = false;
    } else if (wake && mTasks.size() <= mClaims.load(std::memory_order_relaxed)) {
      // Pollers on their way back to scan are enough for what is listed
      // (e.g. a task its firing worker took itself).
      wake = false;
    }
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
  guard.unlock();
  auto until = std::chrono::steady_clock::now() + kSpinTime;
  bool sawClaim = false;
  for (;;) {
    bool claimed = false;
    for (int i = 0; i < 16 && !claimed; ++i) {
      claimed = mClaims.load(std::memory_order_acquire) != 0;
      if (!claimed) pauseCpu();
    }
    if (claimed) {
      sawClaim = true;
      // A worker that lists a task during its run mostly takes it itself as
      // the run ends: give it that moment instead of racing it for the lock.
      bool taken = false;
      if (mClaimByWorker.load(std::memory_order_relaxed)) {
        for (int i = 0; i < kGracePauses && !taken; ++i) {
          taken = mListed.load(std::memory_order_acquire) == 0;
          if (!taken) pauseCpu();
        }
      }
      if (!taken || !returnClaim()) break;
      until = std::chrono::steady_clock::now() + kSpinTime;
      continue;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    // Lets a thread that shares this processor run (e.g. the one about to list a task).
    std::this_thread::yield();
  }
  lockBriefly(guard);
  // Leave the pollers: with a claim if one is left, else as a poller.
  unsigned claims = mClaims.load(std::memory_order_relaxed);
  for (;;) {
    if (claims == 0) {
      mSpinners.fetch_sub(1, std::memory_order_seq_cst);
      break;
    }
    if (mClaims.compare_exchange_weak(claims, claims - 1, std::memory_order_seq_cst)) break;
  }
  // A claim another poller took still means that tasks keep coming.
  return sawClaim;
}

bool CWorkQueue::returnClaim() {
  // The list emptied after a claim: turn the claim back into a poller
  // without the lock, then look again, so that a task listed meanwhile either
  // sees the poller or is seen by it.
  unsigned claims = mClaims.load(std::memory_order_relaxed);
  do {
    if (claims == 0) return true;  // another poller took it; still one of us
  } while (!mClaims.compare_exchange_weak(claims, claims - 1, std::memory_order_seq_cst));
  mSpinners.fetch_add(1, std::memory_order_seq_cst);
  return mListed.load(std::memory_order_seq_cst) == 0;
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
        mListed.store(mTasks.size(), std::memory_order_release);
        tServedQueue = this;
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
    left.swap(mTasks);
    mListed.store(0, std::memory_order_release);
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
