#include "zq/concurrency/zq_work_queue.h"

#include <chrono>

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

void CWorkQueue::addTask(ATask* task) { addTask(task, false); }

void CWorkQueue::requeueTask(ATask* task) { addTask(task, tServedQueue == this); }

void CWorkQueue::addTask(ATask* task, bool byOwnWorker) {
  if (task == nullptr) return;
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
      const CTimestamp now = mClock->getTimestamp();
      for (ATask* listed : mTasks) {
        CTimestamp start;
        listed->getProcessStartTimestamp(start);
        if (start <= now) {
          wake = true;
          break;
        }
      }
    }
    mTasks.push_back(task);
  }
  if (wake) mCondition.notify_one();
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
    const CTimestamp now = mClock->getTimestamp();
    bool haveEarliest = false;
    CTimestamp earliest;
    for (auto it = mTasks.begin(); it != mTasks.end(); ++it) {
      CTimestamp start;
      (*it)->getProcessStartTimestamp(start);
      if (start <= now) {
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
