/*
 * Runs a task whose start time can be moved, and which can be suspended, resumed or terminated
 * from outside while a queue holds it. The start is cached in an atomic that the queue reads
 * without the task's lock; process(), fire() and resume() refresh it. mInQueue tells whether a run
 * is still to come, which decides if resume() lists the task and if terminate() waits.
 */
#include "zq/concurrency/zq_thread_task.h"

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_work_queue.h"

namespace zq {

AThreadTask::AThreadTask(const std::string& name) : ATask(name) {}

AThreadTask::~AThreadTask() { terminate(); }

void AThreadTask::onEnterWorkQueue(CWorkQueue* queue) {
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  setWorkQueue(queue);
  mInQueue = true;
}

void AThreadTask::getProcessStartTimestamp(CTimestamp& timestamp) const {
  // Zero is due at once, so terminate() need not wait for the planned start.
  if (mTerminated.load(std::memory_order_acquire)) {
    timestamp = CTimestamp::getZero();
  } else {
    timestamp = mStartTimestamp.load();
  }
}

void AThreadTask::process() {
  bool run;
  {
    CMutexGuard<CRecursiveMutex> guard(mMutex);
    run = !mTerminated.load(std::memory_order_relaxed) && !mSuspended;
  }
  // Run without the lock, so other threads can suspend or terminate meanwhile; the state is read
  // again afterwards.
  if (run) (void)runReportingFailure(getName(), [this] { onProcess(); });
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  if (mTerminated.load(std::memory_order_relaxed)) {
    mInQueue = false;
    mEvent.fire();
  } else if (mSuspended) {
    mInQueue = false;
  } else {
    CTimestamp next;
    getStartTimestamp(next);
    mStartTimestamp.store(next);
    // addTask() calls onEnterWorkQueue(), which locks mMutex again on this thread, hence the
    // recursive mutex.
    getWorkQueue()->addTask(this);
  }
}

void AThreadTask::fire() {
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  if (mTerminated.load(std::memory_order_relaxed) || mSuspended || getWorkQueue() == nullptr)
    return;
  const CTimestamp previous = mStartTimestamp.load();
  CTimestamp next;
  getStartTimestamp(next);
  mStartTimestamp.store(next);
  // Workers time their sleep by the earliest start, so one must look again when it moves.
  if (next != previous) getWorkQueue()->signal();
}

void AThreadTask::suspend() {
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  mSuspended = true;
}

bool AThreadTask::resume() {
  CMutexGuard<CRecursiveMutex> guard(mMutex);
  if (mTerminated.load(std::memory_order_relaxed)) return false;
  mSuspended = false;
  // If resumed before the suspended run came up, the task is still listed and must not be listed
  // twice.
  if (!mInQueue && getWorkQueue() != nullptr) {
    CTimestamp next;
    getStartTimestamp(next);
    mStartTimestamp.store(next);
    getWorkQueue()->addTask(this);
  }
  return true;
}

void AThreadTask::terminate() {
  bool wasInQueue;
  {
    CMutexGuard<CRecursiveMutex> guard(mMutex);
    mTerminated.store(true, std::memory_order_release);
    wasInQueue = mInQueue;
  }
  if (!wasInQueue) return;
  if (getWorkQueue() != nullptr) getWorkQueue()->signal();
  mEvent.wait();
}

}  // namespace zq
