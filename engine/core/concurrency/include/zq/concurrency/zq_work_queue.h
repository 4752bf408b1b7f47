#pragma once
// The process-wide task queue and its worker threads. Due tasks run in the
// order they were added; start times only decide whether a task is due and
// how long idle workers sleep. Thread-safe. Lock order: a task's guarding
// mutex before the queue's mutex; the queue never takes a task's mutex.

#include <atomic>
#include <condition_variable>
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
  // Wakes one worker so that it re-evaluates the start times.
  void signal();
  size_t getTaskCount() const;
  unsigned getWorkerCount() const { return mWorkerCount; }

  // Workers only: blocks until a task is due and removes it; null on shut-down.
  ATask* waitForTask();

  void destroyTasks();
  void destroyWorkerThreads();

  const IClock& getClock() const { return *mClock; }

 private:
  bool createWorkerThreads();
  bool enqueue(ATask* task, bool byOwnWorker);
  // The list is empty: up to two workers poll for a short while before they
  // sleep, so that a task listed meanwhile costs no wake-up. True when a task
  // was listed for a poller (or the queue stops); called and returns with the lock.
  bool spinForTask(std::unique_lock<std::mutex>& guard);
  // The list emptied after a claim: false when a task is listed again.
  bool returnClaim();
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
  // Pollers not yet given a task, and tasks listed for pollers that have not
  // come back yet (claims). Under the lock a listing turns a poller into a
  // claim and a poller leaves; without it a poller only turns a claim back
  // into a poller. A poller leaving takes a claim if one is left.
  // Lines of their own: pollers read them in a loop, which must not take
  // the lock's and the list's lines away from the workers.
  alignas(64) std::atomic<unsigned> mSpinners{0};
  std::atomic<unsigned> mClaims{0};
  // Whether the last claim came from one of this queue's workers.
  std::atomic<bool> mClaimByWorker{false};
  // The list's length, for pollers that look without the lock.
  alignas(64) std::atomic<size_t> mListed{0};
  alignas(64) bool mStop = false;
};

}  // namespace zq
