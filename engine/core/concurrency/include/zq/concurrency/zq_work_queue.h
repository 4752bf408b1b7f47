#pragma once
// The process-wide task queue and its worker threads. Due tasks run in the
// order they were added; start times only decide whether a task is due and
// how long idle workers sleep. Thread-safe. Lock order: a task's guarding
// mutex before the queue's mutex; the queue never takes a task's mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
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
  // queue is not destroyed between the two. The queue keeps start as the
  // task's start time instead of asking the task, which reports a change
  // while listed through restartTask().
  // byNestedRun: listed as a run nested in a worker's run (runHereOrFire) ends. A start not due
  // yet then wakes nobody: the worker times its wait by it before it sleeps, or wakes a sleeper
  // for it as it takes another task.
  ZQ_NODISCARD bool addTaskDeferringWake(ATask* task, bool requeue, const CTimestamp& start,
                                         bool byNestedRun = false);
  void wakeWorker();
  // Wakes one worker so that it re-evaluates the start times.
  void signal();
  // signal() for a task listed by addTaskDeferringWake whose start time is
  // now start; nothing changes for a task not listed that way.
  void restartTask(ATask* task, const CTimestamp& start);
  // A task still listed was fired again (its run is owed already). A worker
  // that takes a task of its own with only its own left behind wakes nobody
  // and runs them next; once they have been due for kKeptTaskWakeNs while it
  // is away (a slow host callback), such a firing wakes a sleeper for them.
  void onListedTaskFired();
  // Takes a listed task out of the list before any worker took it: true when
  // it was there, and the caller runs it instead.
  ZQ_NODISCARD bool withdrawTask(ATask* task);
  size_t getTaskCount() const;
  // Workers asleep (neither running a task nor polling) at this moment.
  unsigned getSleepingWorkerCount() const {
    return mSleepingWorkers.load(std::memory_order_acquire);
  }
  unsigned getWorkerCount() const { return mWorkerCount; }
  // How long tasks kept by a worker may wait past due before a firing wakes a sleeper for them
  // (onListedTaskFired).
  static constexpr int64_t kKeptTaskWakeNs = 500000;

  // Workers only: blocks until a task is due and removes it; null on shut-down.
  ATask* waitForTask();
  // Workers only: processes a task that waitForTask gave, as this queue's worker.
  void runTask(ATask* task);

  void destroyTasks();
  void destroyWorkerThreads();

  const IClock& getClock() const { return *mClock; }

 private:
  bool createWorkerThreads();
  // A listed task, with the start time it was listed with (kAskTask: asked
  // under the lock). Kept here, the scan does not take the line of every
  // listed task from the core that fired it.
  struct SEntry {
    ATask* mTask;
    int64_t mStartNs;
    // The worker that listed it as its own run ended (requeue), else null.
    const void* mListedBy = nullptr;
  };
  static constexpr int64_t kAskTask = INT64_MIN;
  static CTimestamp getStart(const SEntry& entry);
  // The listed entries in order: a ring over one block that grows (doubling) only when full
  // and never shrinks, so that listing and taking allocate nothing in a steady state. Taken
  // mostly from the front; an entry taken from further in closes the gap from the nearer end.
  class CEntryList {
   public:
    CEntryList();
    bool empty() const { return mSize == 0; }
    size_t size() const { return mSize; }
    SEntry& operator[](size_t index) { return mEntries[(mHead + index) & (mCapacity - 1)]; }
    const SEntry& operator[](size_t index) const {
      return mEntries[(mHead + index) & (mCapacity - 1)];
    }
    void pushBack(const SEntry& entry);
    void erase(size_t index);
    void swap(CEntryList& other) noexcept;

   private:
    void grow();

    std::unique_ptr<SEntry[]> mEntries;
    size_t mCapacity = 0;  // a power of two
    size_t mHead = 0;
    size_t mSize = 0;
  };

  bool enqueue(ATask* task, bool byOwnWorker, bool deferWake, int64_t startNs,
               bool byNestedRun = false);
  // A cell of the ring that threads other than the workers list tasks
  // through: such a firer takes no lock, and the lock's lines stay with
  // the workers. Its sequence says whether the cell is free for a position
  // (the position), holds one (position + 1) or was emptied.
  struct alignas(32) SRingCell {
    std::atomic<uint64_t> mSequence;
    ATask* mTask;
    int64_t mStartNs;
  };
  static constexpr uint64_t kRingSize = 1024;
  // False when the ring is full.
  bool pushToRing(ATask* task, int64_t startNs);
  // After a push to the ring: whether a sleeper must be woken.
  bool needsWakeForRing(bool deferWake);
  // Under the lock: moves what the ring holds to the end of the list, in
  // order; withReserved waits also for cells reserved but not yet filled.
  void drainRing(bool withReserved);
  // Under the lock: whether the ring's next cell is filled.
  bool ringHasTask() const;
  // Under the lock, by a worker that has just taken a task: whether a sleeper
  // must be woken for work left behind it. A firer through the ring leaves
  // the wake-up to a poller it saw, and that poller takes one task only.
  bool needsWakeForRest() const;
  // Under the lock: whether a listed task is due.
  bool hasDueTask() const;
  // Under the lock, by a worker that has just taken a task (ownTaken: one of its own): whether
  // a sleeper must be woken for due tasks left behind it (needsWakeForRest) or to time its wait
  // by a later start listed unwoken (mFutureUnwokenBy, then cleared). Behind a task of its own,
  // the worker keeps those that may wait for it (mayKeep): it wakes nobody for them and notes
  // when they are due (mKeptDueNs); anything else clears that.
  bool needsWakeAfterTake(bool ownTaken);
  // The calling worker's own: it listed it as its run ended, or ran it last (its data is in
  // this worker's cache).
  static bool isOwn(const SEntry& entry);
  // Its own and of bounded runs: may wait behind another run of the calling worker's.
  static bool mayKeep(const SEntry& entry);
  // Under the lock: every due task in the ring or the list may be kept (mayKeep).
  bool onlyOwnDue() const;
  // Under the lock: the earliest start of a listed task not due at once (ns), 0 for none.
  int64_t earliestLaterStartNs() const;
  void clearKept();
  int64_t nowNs() const;
  // The list is empty: up to two workers poll for a short while before they
  // sleep, so that a task listed meanwhile costs no wake-up. True when work
  // came (a claim, a task left listed, or one in the ring); called and
  // returns with the lock.
  bool spinForTask(std::unique_lock<std::mutex>& guard);
  // Whether the first due task is in the list; now is read only when needed.
  bool isDue(const CTimestamp& start, CTimestamp& now, bool& haveNow) const;

  unsigned mWorkerCount;
  unsigned mAffinityMask;
  const IClock* mClock;
  std::vector<CWorkerThread*> mWorkers;
  std::unique_ptr<SRingCell[]> mRing;
  // Set once, under the lock; read with it on a line that stays shared.
  bool mStop = false;
  // The worker whose nested run listed a task not due yet without waking a sleeper, null for
  // none (under mMutex).
  const void* mFutureUnwokenBy = nullptr;
  // Every task that worker listed so since mFutureUnwokenBy was null has bounded runs.
  bool mFutureUnwokenKept = false;
  // What a holder of the lock reads and writes, on two lines of their own:
  // every line a section touches is handed from core to core with the lock.
  // The standard pair directly: the any-lock condition variable doubles the
  // lock traffic of every hand-over on this, the library's busiest lock.
  alignas(64) mutable std::mutex mMutex;
  // The ring's next position to move to the list.
  uint64_t mRingHead = 0;
  CEntryList mTasks;
  // Written by sleepers and by wake-ups outside the lock: not on its lines.
  alignas(64) std::condition_variable mCondition;
  // Changed under the lock; read without it by firers that used the ring.
  std::atomic<unsigned> mSleepingWorkers{0};
  // Wake-ups promised by addTaskDeferringWake and not yet sent.
  std::atomic<unsigned> mDeferredWakes{0};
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
  // The ring's next position to reserve.
  alignas(64) std::atomic<uint64_t> mRingTail{0};
  // When (clock ns) the tasks a worker keeps behind the one it took are due, 0 while it keeps
  // none. Read by every firing of a listed task: written only when it changes.
  alignas(64) std::atomic<int64_t> mKeptDueNs{0};
};

}  // namespace zq
