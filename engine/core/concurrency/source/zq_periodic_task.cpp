/*
 * Repeats a piece of work by listing the task again after each run, until a run finds the
 * terminated flag set. terminate() sets that flag and, if the task is listed, waits on the event
 * that this last run fires.
 */
#include "zq/concurrency/zq_periodic_task.h"

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_work_queue.h"

namespace zq {

CPeriodicTask::CPeriodicTask(const CTimespan& period, const std::string& name, const IClock* clock)
    : ATask(name), mPeriod(period), mClock(clock != nullptr ? clock : &getPlatformClock()) {
  mNextStart.store(mClock->getTimestamp());
}

CPeriodicTask::~CPeriodicTask() { terminate(); }

void CPeriodicTask::getStartTimestamp(CTimestamp& timestamp) const {
  timestamp = mNextStart.load();
}

void CPeriodicTask::onEnterWorkQueue(CWorkQueue* queue) {
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  setWorkQueue(queue);
  mInQueue = true;
}

void CPeriodicTask::onProcess() {
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  mInQueue = false;
  if (mTerminated) {
    mNextStart.store(CTimestamp::getZero());
    mEvent.fire();
    return;
  }
  // Taken before the work, so its length does not add to the period: a run begun at 10 s with a
  // period of 2 s is next due at 12 s, even if it takes 1 s.
  mNextStart.store(mClock->getTimestamp() + mPeriod);
  onProcessTask();
  getWorkQueue()->addTask(this);
}

void CPeriodicTask::terminate() {
  bool wasInQueue;
  {
    CMutexGuard<CRecursiveMutex> guard(mMutex);
    mTerminated = true;
    wasInQueue = mInQueue;
  }
  if (wasInQueue) mEvent.wait();
}

}  // namespace zq
