/*
 * Drives a schedulable object from a work queue: it supplies the start time, and each run calls it
 * and lists the task again. stop() sets a flag, wakes the queue and waits until a run has seen the
 * flag and left without listing the task.
 */
#include "zq/concurrency/zq_scheduler_task.h"

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_work_queue.h"

namespace zq {

CSchedulerTask::CSchedulerTask(ISchedulable* schedulable, const std::string& name)
    : ATask(name), mSchedulable(schedulable) {}

CSchedulerTask::~CSchedulerTask() { stop(); }

void CSchedulerTask::getStartTimestamp(CTimestamp& timestamp) const {
  // A zero start counts as due at once, so the last run that stop() waits for does not wait for
  // the schedule.
  if (mStopped.load(std::memory_order_acquire)) {
    timestamp = CTimestamp::getZero();
  } else {
    mSchedulable->getNextScheduledTimestamp(timestamp);
  }
}

void CSchedulerTask::onEnterWorkQueue(CWorkQueue* queue) {
  CMutexGuard<CMutex> guard(mMutex);
  setWorkQueue(queue);
  mInQueue = true;
}

void CSchedulerTask::onProcess() {
  {
    CMutexGuard<CMutex> guard(mMutex);
    if (mStopped.load(std::memory_order_acquire)) {
      mInQueue = false;
      mEvent.fire();
      return;
    }
  }
  mSchedulable->onSchedule();
  // Called without the lock, because addTask() calls onEnterWorkQueue(), which takes mMutex
  // itself.
  getWorkQueue()->addTask(this);
}

void CSchedulerTask::activate() {
  if (getWorkQueue() != nullptr) getWorkQueue()->signal();
}

void CSchedulerTask::stop() {
  bool wasInQueue;
  {
    CMutexGuard<CMutex> guard(mMutex);
    mStopped.store(true, std::memory_order_release);
    wasInQueue = mInQueue;
  }
  // A task that never entered a queue has no run to wait for.
  if (!wasInQueue) return;
  activate();
  mEvent.wait();
}

}  // namespace zq
