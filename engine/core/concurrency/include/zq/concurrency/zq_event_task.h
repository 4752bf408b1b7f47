#pragma once
// A task that runs once per fire(), runs once more when fired while running,
// and is stopped by stop(), which returns only when the task is neither
// queued nor running elsewhere. fire() and stop() may be called from any
// thread; the flags are guarded by the guarding mutex (the task's own, or the
// owner's recursive mutex). Lock order: guarding mutex, then the queue's mutex.

#include <atomic>
#include <thread>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_task.h"
#include "zq/concurrency/zq_work_queue.h"

namespace zq {

// The platform's work queue, or null while no platform runs one.
CWorkQueue* getPlatformWorkQueue();
// Installed by the platform, which this layer does not know.
void installPlatformWorkQueueLookup(CWorkQueue* (*lookup)());

template <typename M>
class AEventTaskBase : public ATask {
 public:
  // A null queue means the platform's work queue.
  AEventTaskBase(M* guardingMutex, const std::string& name, CWorkQueue* queue)
      : ATask(name), mGuardingMutex(guardingMutex) {
    setWorkQueue(queue != nullptr ? queue : getPlatformWorkQueue());
  }
  ~AEventTaskBase() override {
    if (!mStopCompleted.load(std::memory_order_acquire)) stop();
  }

  void fire() {
    CWorkQueue* wakeQueue = nullptr;
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      if (mStopped.load(std::memory_order_relaxed)) return;
      CWorkQueue* queue = getWorkQueue();
      if (queue == nullptr) return;
      mPending = true;
      if (mRunning) return;
      const CTimestamp previous = mStartTimestamp.load();
      CTimestamp next;
      getStartTimestamp(next);
      mStartTimestamp.store(next);
      if (!mQueued) {
        mQueued = true;
        if (queue->addTaskDeferringWake(this, false)) wakeQueue = queue;
      } else if (next != previous) {
        queue->signal();
      }
    }
    // The woken worker takes this task's lock first thing.
    if (wakeQueue != nullptr) wakeQueue->wakeWorker();
  }

  virtual void stop() {
    CMutexGuard<M> guard(*mGuardingMutex);
    mStopped.store(true, std::memory_order_release);
    if ((mQueued || mRunning) && mProcessingThread != std::this_thread::get_id()) {
      mStopWaiter = true;
      if (getWorkQueue() != nullptr) getWorkQueue()->signal();
      waitUntilDequeuedInternal(guard);
      mStopWaiter = false;
    }
    if (!mQueued && !mRunning) mStopCompleted.store(true, std::memory_order_release);
  }

  void getProcessStartTimestamp(CTimestamp& timestamp) const override {
    // Read by the queue under its own lock: no task lock may be taken here.
    if (mStopped.load(std::memory_order_acquire)) {
      timestamp = CTimestamp::getZero();
    } else {
      timestamp = mStartTimestamp.load();
    }
  }

  void process() override {
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      mQueued = false;
      mRunning = true;
      mPending = false;
      mProcessingThread = std::this_thread::get_id();
    }
    if (!mStopped.load(std::memory_order_acquire)) onProcess();
    endRun(true);
  }

  // An idle task (neither queued nor running) runs at once on the calling
  // thread, as one ordinary run; otherwise this is fire(). For a caller that
  // would only wait for the run: it saves the hand-over to a worker.
  void runHereOrFire() {
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      if (mStopped.load(std::memory_order_relaxed) || getWorkQueue() == nullptr) return;
      if (mQueued || mRunning) {
        guard.unlock();
        fire();
        return;
      }
      mRunning = true;
      mPending = false;
      mProcessingThread = std::this_thread::get_id();
    }
    onProcess();
    endRun(false);
  }

  // The queue went away with the task still listed: it is idle from now on
  // and fire() does nothing, so a later stop() or destructor never touches
  // the gone queue.
  void onLeaveWorkQueue() override {
    CMutexGuard<M> guard(*mGuardingMutex);
    mQueued = false;
    setWorkQueue(nullptr);
    if (mStopWaiter && !mRunning) mStopCondition.broadcast();
  }

  bool isStopped() const { return mStopped.load(std::memory_order_acquire); }

 protected:
  void waitUntilDequeuedInternal(CMutexGuard<M>& guard) {
    while (mQueued || mRunning) mStopCondition.wait(guard);
  }

 private:
  // fromQueue: a worker ran it and goes back to the queue next.
  void endRun(bool fromQueue) {
    CWorkQueue* wakeQueue = nullptr;
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      endRunLocked(fromQueue, wakeQueue);
    }
    if (wakeQueue != nullptr) wakeQueue->wakeWorker();
  }

  void endRunLocked(bool fromQueue, CWorkQueue*& wakeQueue) {
    mRunning = false;
    if (mStopped.load(std::memory_order_relaxed) || !mPending) {
      if (mStopWaiter && !mQueued) mStopCondition.broadcast();
    } else {
      CTimestamp next;
      getStartTimestamp(next);
      mStartTimestamp.store(next);
      CWorkQueue* queue = getWorkQueue();
      if (queue != nullptr) {
        mQueued = true;
        if (queue->addTaskDeferringWake(this, fromQueue)) wakeQueue = queue;
      }
    }
    mProcessingThread = std::thread::id();
  }

  M* mGuardingMutex;
  CConditionVariable mStopCondition;
  std::thread::id mProcessingThread;
  bool mQueued = false;
  bool mRunning = false;
  bool mPending = false;
  bool mStopWaiter = false;
  std::atomic<bool> mStopped{false};
  // Set once stop() left the task idle and out of the queue: the base's
  // destructor must then not touch a guarding mutex that may be gone.
  std::atomic<bool> mStopCompleted{false};
  CAtomicTimestamp mStartTimestamp;
};

class AEventTask : public AEventTaskBase<CMutex> {
 public:
  explicit AEventTask(CWorkQueue* queue, const std::string& name)
      : AEventTaskBase<CMutex>(&mOwnMutex, name, queue) {}
  ~AEventTask() override { stop(); }

 private:
  // Constructed before the base uses it: the base only stores the pointer.
  CMutex mOwnMutex;
};

}  // namespace zq
