#pragma once
// The process-wide task queue and its worker threads. Due tasks run in the
// order they were added; start times only decide whether a task is due and
// how long idle workers sleep. Thread-safe. Lock order: a task's guarding
// mutex before the queue's mutex; the queue never takes a task's mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "zq/base/time/zq_clock.h"
#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_task.h"

namespace zq {

class CWorkerThread;

class CWorkQueue {
 public:
  // A null clock means the platform's clock.
  CWorkQueue(unsigned workerCount, unsigned affinityMask, const IClock* clock = nullptr);
  ~CWorkQueue();
  CWorkQueue(const CWorkQueue&) = delete;
  CWorkQueue& operator=(const CWorkQueue&) = delete;

  // Creates and starts the workers; false when one could not be started.
  bool initialize();

  void addTask(ATask* task);
  // addTask for a task listing itself again as its run ends. On one of this
  // queue's workers, that worker scans the list next, so a sleeper is woken
  // only for another due task; elsewhere it is addTask.
  void requeueTask(ATask* task);
  // addTask or requeueTask without the wake-up: true when a worker must be
  // woken by wakeWorker(), which the caller runs once it has let go of the
  // task's lock, so that the woken worker does not block on it at once. The
  // queue is not destroyed between the two.
  ZQ_NODISCARD bool addTaskDeferringWake(ATask* task, bool requeue);
  void wakeWorker();
  // Wakes one worker so that it re-evaluates the start times.
  void signal();
  size_t getTaskCount() const;
  unsigned getWorkerCount() const { return mWorkerCount; }

  // Workers only: blocks until a task is due and removes it; null on shut-down.
  ATask* waitForTask();
  // Workers only: processes a task that waitForTask gave, as this queue's worker.
  void runTask(ATask* task);

  void destroyTasks();
  void destroyWorkerThreads();

  const IClock& getClock() const { return *mClock; }

 private:
  bool createWorkerThreads();
  bool enqueue(ATask* task, bool byOwnWorker, bool deferWake);
  // The list is empty: up to two workers poll for a short while before they
  // sleep, so that a task listed meanwhile costs no wake-up. True when work
  // came (a claim, or a task left listed); called and returns with the lock.
  bool spinForTask(std::unique_lock<std::mutex>& guard);
  // Whether the first due task is in the list; now is read only when needed.
  bool isDue(const CTimestamp& start, CTimestamp& now, bool& haveNow) const;

  unsigned mWorkerCount;
  unsigned mAffinityMask;
  const IClock* mClock;
  // The standard pair directly: the any-lock condition variable doubles the
  // lock traffic of every hand-over on this, the library's busiest lock.
  mutable std::mutex mMutex;
  std::condition_variable mCondition;
  // Taken mostly from the front: a deque keeps that constant-time.
  std::deque<ATask*> mTasks;
  std::vector<CWorkerThread*> mWorkers;
  unsigned mSleepingWorkers = 0;
  // Pollers not yet given a task, and tasks listed by other threads for
  // pollers that have not come back yet (claims). Both change under the
  // lock, but pollers join and watch without it.
  // Lines of their own: pollers read them in a loop, which must not take
  // the lock's and the list's lines away from the workers.
  alignas(64) std::atomic<unsigned> mSpinners{0};
  std::atomic<unsigned> mClaims{0};
  // When a poller last looked (steady clock, ns): one that lost its
  // processor must not be counted on.
  alignas(64) std::atomic<int64_t> mPollBeat{0};
  // Tasks ever listed and ever taken (under the lock): a poller sees a task
  // that stays listed without looking at the list.
  alignas(64) std::atomic<uint64_t> mPushes{0};
  std::atomic<uint64_t> mPops{0};
  alignas(64) bool mStop = false;
  // Wake-ups promised by addTaskDeferringWake and not yet sent.
  std::atomic<unsigned> mDeferredWakes{0};
};

}  // namespace zq
