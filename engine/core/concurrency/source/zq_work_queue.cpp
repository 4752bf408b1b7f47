#include "zq/concurrency/zq_work_queue.h"

#include <chrono>
#include <thread>

#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_worker_thread.h"

namespace zq {

namespace {

// The queue whose task the calling worker thread runs, if any.
thread_local const CWorkQueue* tServedQueue = nullptr;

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
  bool wake;
  {
    std::unique_lock<std::mutex> guard(mMutex);
    // A busy worker scans the list again before it sleeps: only sleepers need a signal.
    wake = mSleepingWorkers > 0;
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

ATask* CWorkQueue::waitForTask() {
  std::unique_lock<std::mutex> guard(mMutex);
  for (;;) {
    if (mStop) return nullptr;
    if (mTasks.empty()) {
      ++mSleepingWorkers;
      mCondition.wait(guard);
      --mSleepingWorkers;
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
        mTasks.erase(it);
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
