/*
 * Keeps tasks for a set of worker threads and gives each one out no earlier than its start time.
 * addTask appends under the mutex and signals; waitForTask takes a due task or sleeps until the
 * earliest start. Shut-down raises the stop flag, wakes and joins the workers, and only then lets
 * go of the tasks left over.
 */
#include "concurrency/zq_work_queue.h"

#include <chrono>

#include "base/zq_string.h"
#include "concurrency/zq_mutex_guard.h"
#include "concurrency/zq_worker_thread.h"

namespace zq {

CWorkQueue::CWorkQueue(unsigned workerCount, unsigned affinityMask, const IClock* clock)
    : mWorkerCount(workerCount),
      mAffinityMask(affinityMask),
      mClock(clock != nullptr ? clock : &getPlatformClock()) {
  mTasks.reserve(128);
}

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
      // Each worker gets one bit of the mask, the highest first: mask 10 gives 8 to worker 0, 2 to
      // worker 1 and 0 to the rest.
      mask = 1u << (31 - __builtin_clz(remaining));
      remaining &= ~mask;
    }
    CWorkerThread* worker = new CWorkerThread(this, i, mask);
    // Stored before the start, so that destroyWorkerThreads() also deletes a worker that failed to
    // start.
    mWorkers.push_back(worker);
    if (!worker->start(CString::formatString("worker_%u", i))) return false;
  }
  return true;
}

void CWorkQueue::addTask(ATask* task) {
  if (task == nullptr) return;
  // Called before the task is in the list, while no worker can take it yet.
  task->onEnterWorkQueue(this);
  {
    CMutexGuard<CMutex> guard(mMutex);
    mTasks.push_back(task);
  }
  mCondition.signal();
}

void CWorkQueue::signal() { mCondition.signal(); }

size_t CWorkQueue::getTaskCount() const {
  CMutexGuard<CMutex> guard(mMutex);
  return mTasks.size();
}

ATask* CWorkQueue::waitForTask() {
  CMutexGuard<CMutex> guard(mMutex);
  for (;;) {
    if (mStop) return nullptr;
    if (mTasks.empty()) {
      mCondition.wait(guard);
      continue;
    }
    const CTimestamp now = mClock->getTimestamp();
    bool haveEarliest = false;
    CTimestamp earliest;
    // The first due task in insertion order wins, even if a later one has an earlier start time.
    for (auto it = mTasks.begin(); it != mTasks.end(); ++it) {
      CTimestamp start;
      (*it)->getProcessStartTimestamp(start);
      if (start <= now) {
        ATask* task = *it;
        mTasks.erase(it);
        return task;
      }
      if (!haveEarliest || start < earliest) {
        earliest = start;
        haveEarliest = true;
      }
    }
    if (mStop) return nullptr;
    // The scan took time, so the clock is read again; if the earliest start has passed by now, the
    // list is scanned again without waiting.
    const CTimestamp again = mClock->getTimestamp();
    if (again < earliest) mCondition.wait(guard, earliest - again);
  }
}

void CWorkQueue::destroyTasks() {
  CMutexGuard<CMutex> guard(mMutex);
  // Tasks are only told that they leave; nothing is deleted here.
  for (ATask* task : mTasks) task->onLeaveWorkQueue();
  mTasks.clear();
}

void CWorkQueue::destroyWorkerThreads() {
  {
    CMutexGuard<CMutex> guard(mMutex);
    // Set under the mutex, so a worker cannot miss the broadcast between its check of the flag and
    // its wait.
    mStop = true;
  }
  mCondition.broadcast();
  for (CWorkerThread* worker : mWorkers) {
    worker->stop();
    delete worker;
  }
  mWorkers.clear();
}

}  // namespace zq
