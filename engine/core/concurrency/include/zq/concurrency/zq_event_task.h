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

  // onThisWorker, fired on a worker of the task's queue: that worker takes
  // the task itself once its run ends (a poller may take it first), instead
  // of waking a sleeper, whose cache would take over what the run left.
  void fire(bool onThisWorker = false) {
    // A run in progress lists the task again as it ends: owing it one more
    // run needs neither the lock nor the start time.
    unsigned state = mState.load(std::memory_order_relaxed);
    while ((state & (kRunning | kStopped)) == kRunning) {
      if (mState.compare_exchange_weak(state, state | kPending | kRefired,
                                       std::memory_order_acq_rel, std::memory_order_relaxed))
        return;
    }
    CWorkQueue* wakeQueue = nullptr;
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      CWorkQueue* queue = getWorkQueue();
      if (queue == nullptr) return;
      // Under the lock only the end of a run (running to idle) and firings of a
      // running task change the state beside us; a run cannot start.
      state = mState.load(std::memory_order_relaxed);
      unsigned next;
      do {
        if ((state & kStopped) != 0) return;
        next = state | kPending;
        if ((state & (kRunning | kQueued)) == 0) next |= kQueued;
      } while (!mState.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                             std::memory_order_relaxed));
      if ((state & kRunning) != 0) return;
      const CTimestamp previous = mStartTimestamp.load();
      CTimestamp start;
      getStartTimestamp(start);
      mStartTimestamp.store(start);
      if ((state & kQueued) == 0) {
        if (queue->addTaskDeferringWake(this, onThisWorker, start)) wakeQueue = queue;
      } else if (start != previous) {
        queue->restartTask(this, start);
      } else {
        queue->onListedTaskFired();
      }
    }
    // The woken worker takes this task's lock first thing (a run starts
    // under it): wake it only once we let go.
    if (wakeQueue != nullptr) wakeQueue->wakeWorker();
  }

  virtual void stop() {
    CMutexGuard<M> guard(*mGuardingMutex);
    const unsigned state = mState.fetch_or(kStopped, std::memory_order_acq_rel);
    if ((state & (kQueued | kRunning)) != 0 &&
        mProcessingThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
      // Set before the wait looks at the state: a run ending without the lock
      // then sees it and takes the lock to wake us.
      mState.fetch_or(kStopWaiter, std::memory_order_acq_rel);
      // A stopped task reads as due now: a listed one is taken out at once.
      if (getWorkQueue() != nullptr) getWorkQueue()->restartTask(this, CTimestamp::getZero());
      waitUntilDequeuedInternal(guard);
      mState.fetch_and(~kStopWaiter, std::memory_order_acq_rel);
    }
    if ((mState.load(std::memory_order_acquire) & (kQueued | kRunning)) == 0)
      mStopCompleted.store(true, std::memory_order_release);
  }

  void getProcessStartTimestamp(CTimestamp& timestamp) const override {
    // Read by the queue under its own lock: no task lock may be taken here.
    if ((mState.load(std::memory_order_acquire) & kStopped) != 0) {
      timestamp = CTimestamp::getZero();
    } else {
      timestamp = mStartTimestamp.load();
    }
  }

  void process() override {
    {
      // The start takes the lock: a start-time hook, called under it by
      // fire(), is then never run beside a run (owners' hooks read the run's
      // state). Firings from now on are owed to a further run.
      CMutexGuard<M> guard(*mGuardingMutex);
      unsigned state = mState.load(std::memory_order_relaxed);
      while (!mState.compare_exchange_weak(state,
                                           (state & ~(kQueued | kPending | kRefired)) | kRunning,
                                           std::memory_order_acq_rel, std::memory_order_relaxed)) {
      }
      mProcessingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // A run that threw is reported and ends as any other: the task stays usable and stoppable.
    if ((mState.load(std::memory_order_acquire) & kStopped) == 0)
      (void)runReportingFailure(getName(), [this] { onProcess(); });
    endRun(true);
  }

  // An idle task (neither queued nor running) runs at once on the calling
  // thread, as one ordinary run; otherwise this is fire(). For a caller that
  // would only wait for the run: it saves the hand-over to a worker.
  // takeListed: a task listed and not yet taken by a worker is taken out of
  // the list and run here too.
  void runHereOrFire(bool takeListed = false) {
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      CWorkQueue* queue = getWorkQueue();
      if (queue == nullptr) return;
      unsigned state = mState.load(std::memory_order_relaxed);
      // Listed and idle, under our lock: only a worker taking it changes that.
      if (takeListed && (state & (kQueued | kRunning | kStopped)) == kQueued &&
          queue->withdrawTask(this)) {
        state = mState.fetch_and(~kQueued, std::memory_order_acq_rel) & ~kQueued;
      }
      do {
        if ((state & kStopped) != 0) return;
        if ((state & (kQueued | kRunning)) != 0) {
          guard.unlock();
          fire();
          return;
        }
      } while (!mState.compare_exchange_weak(state, (state & ~(kPending | kRefired)) | kRunning,
                                             std::memory_order_acq_rel, std::memory_order_relaxed));
      mProcessingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    (void)runReportingFailure(getName(), [this] { onProcess(); });
    endRun(false);
  }

  // The queue went away with the task still listed: it is idle from now on
  // and fire() does nothing, so a later stop() or destructor never touches
  // the gone queue.
  void onLeaveWorkQueue() override {
    CMutexGuard<M> guard(*mGuardingMutex);
    const unsigned state = mState.fetch_and(~kQueued, std::memory_order_acq_rel);
    setWorkQueue(nullptr);
    if ((state & kStopWaiter) != 0 && (state & kRunning) == 0) mStopCondition.broadcast();
  }

  bool isStopped() const { return (mState.load(std::memory_order_acquire) & kStopped) != 0; }

 protected:
  void waitUntilDequeuedInternal(CMutexGuard<M>& guard) {
    while ((mState.load(std::memory_order_acquire) & (kQueued | kRunning)) != 0)
      mStopCondition.wait(guard);
  }

 private:
  // The flags, in one word so that a worker can start and end most runs
  // without the task's lock. Every change is a read-modify-write: a firing's
  // release then reaches the run that serves it.
  static constexpr unsigned kQueued = 1;      // in the work queue's list
  static constexpr unsigned kRunning = 2;     // a thread is inside the run
  static constexpr unsigned kPending = 4;     // fired; a run is owed
  static constexpr unsigned kStopWaiter = 8;  // a thread waits in stop()
  static constexpr unsigned kStopped = 16;    // set once, never cleared
  // Fired while running, after the end of the run last read the start time:
  // that firing may have changed what the start-time hook says.
  static constexpr unsigned kRefired = 32;

  // fromQueue: a worker ran it and goes back to the queue next.
  void endRun(bool fromQueue) {
    mProcessingThread.store(std::thread::id(), std::memory_order_relaxed);
    // Nothing owed and nobody waiting: the run ends without the lock. A
    // firing or a stop() that comes first makes this fail.
    unsigned state = mState.load(std::memory_order_relaxed);
    while ((state & kStopWaiter) == 0 && ((state & kPending) == 0 || (state & kStopped) != 0)) {
      if (mState.compare_exchange_weak(state, state & ~(kRunning | kRefired),
                                       std::memory_order_acq_rel, std::memory_order_relaxed))
        return;
    }
    CWorkQueue* wakeQueue = nullptr;
    {
      CMutexGuard<M> guard(*mGuardingMutex);
      state = mState.fetch_and(~kRefired, std::memory_order_acq_rel) & ~kRefired;
      if ((state & kStopped) != 0 || (state & kPending) == 0) {
        state = mState.fetch_and(~kRunning, std::memory_order_acq_rel);
        if ((state & kStopWaiter) != 0 && (state & kQueued) == 0) mStopCondition.broadcast();
        return;
      }
      CTimestamp next;
      getStartTimestamp(next);
      CWorkQueue* queue = getWorkQueue();
      if (queue == nullptr) {
        mState.fetch_and(~kRunning, std::memory_order_acq_rel);
        return;
      }
      // Pending stays set until the next run starts, as a firing while listed
      // leaves it. A firing that came once the start was read (it does not
      // wait for this lock) is served by the start read again.
      for (;;) {
        if ((state & kRefired) != 0) {
          state = mState.fetch_and(~kRefired, std::memory_order_acq_rel) & ~kRefired;
          getStartTimestamp(next);
          continue;
        }
        mStartTimestamp.store(next);
        if (mState.compare_exchange_weak(state, (state & ~kRunning) | kQueued,
                                         std::memory_order_acq_rel, std::memory_order_relaxed))
          break;
      }
      if (queue->addTaskDeferringWake(this, fromQueue, next, !fromQueue)) wakeQueue = queue;
    }
    // Not this task any more: it may be run, stopped and gone by now.
    if (wakeQueue != nullptr) wakeQueue->wakeWorker();
  }

  M* mGuardingMutex;
  CConditionVariable mStopCondition;
  // Written by the running thread; compared by stop() with its own id.
  std::atomic<std::thread::id> mProcessingThread{};
  std::atomic<unsigned> mState{0};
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
