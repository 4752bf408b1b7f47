#include "zq/concurrency/zq_work_queue.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_worker_thread.h"

namespace zq {

namespace {

// The queue whose task the calling worker thread runs, if any (set only
// during the run: a thread that once took a task must not pass for a worker
// of a later queue at the same address).
thread_local const CWorkQueue* tServedQueue = nullptr;

// A key for the calling worker: the lister of entries it re-listed as their runs ended, and
// the last runner of the tasks it took.
const void* thisWorker() { return &tServedQueue; }

// How long an idle worker polls before it sleeps: a few hand-overs' worth,
// short beside a time slice. Two pollers: while one comes back to scan, the
// other still saves the next wake-up.
constexpr int64_t kSpinNs = 20000;
constexpr unsigned kMaxSpinners = 2;
// How often a poller looks at the list's counts.
constexpr int64_t kListLookNs = 1000;
// A poller not seen for longer lost its processor: wake a sleeper instead.
constexpr int64_t kPollerAliveNs = 5000;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void pauseCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The queue's sections are a few instructions long: a contended lock is
// likely free again before a sleep on it would even start.
void lockBriefly(std::unique_lock<std::mutex>& guard) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (guard.try_lock()) return;
    for (int i = 0; i < 4; ++i) pauseCpu();
  }
  guard.lock();
}

}  // namespace

CWorkQueue::CWorkQueue(unsigned workerCount, unsigned affinityMask, const IClock* clock)
    : mWorkerCount(workerCount),
      mAffinityMask(affinityMask),
      mClock(clock != nullptr ? clock : &getPlatformClock()),
      mRing(new SRingCell[kRingSize]) {
  for (uint64_t i = 0; i < kRingSize; ++i) mRing[i].mSequence.store(i, std::memory_order_relaxed);
}

CWorkQueue::~CWorkQueue() {
  destroyWorkerThreads();
  destroyTasks();
  // A fire() that listed its task may still be about to wake a worker.
  while (mDeferredWakes.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// Room for the tasks of a busy process from the start: growing allocates under the lock.
CWorkQueue::CEntryList::CEntryList() : mEntries(new SEntry[64]), mCapacity(64) {}

void CWorkQueue::CEntryList::pushBack(const SEntry& entry) {
  if (mSize == mCapacity) grow();
  (*this)[mSize] = entry;
  ++mSize;
}

void CWorkQueue::CEntryList::erase(size_t index) {
  if (index < mSize / 2) {
    for (size_t k = index; k > 0; --k) (*this)[k] = (*this)[k - 1];
    mHead = (mHead + 1) & (mCapacity - 1);
  } else {
    for (size_t k = index; k + 1 < mSize; ++k) (*this)[k] = (*this)[k + 1];
  }
  --mSize;
}

void CWorkQueue::CEntryList::swap(CEntryList& other) noexcept {
  std::swap(mEntries, other.mEntries);
  std::swap(mCapacity, other.mCapacity);
  std::swap(mHead, other.mHead);
  std::swap(mSize, other.mSize);
}

void CWorkQueue::CEntryList::grow() {
  const size_t capacity = mCapacity != 0 ? mCapacity * 2 : 64;
  std::unique_ptr<SEntry[]> entries(new SEntry[capacity]);
  for (size_t k = 0; k < mSize; ++k) entries[k] = (*this)[k];
  mEntries.swap(entries);
  mCapacity = capacity;
  mHead = 0;
}

CTimestamp CWorkQueue::getStart(const SEntry& entry) {
  CTimestamp start;
  if (entry.mStartNs == kAskTask) {
    entry.mTask->getProcessStartTimestamp(start);
  } else if (entry.mStartNs != 0) {
    // The encoding of CAtomicTimestamp, which event tasks keep their start in.
    start = CTimestamp(static_cast<time_t>(entry.mStartNs / 1000000000LL),
                       static_cast<int32_t>(entry.mStartNs % 1000000000LL));
  }
  return start;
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

void CWorkQueue::runTask(ATask* task) {
  const CWorkQueue* outer = tServedQueue;
  tServedQueue = this;
  task->setLastRunBy(thisWorker());
  task->process();
  tServedQueue = outer;
}

void CWorkQueue::addTask(ATask* task) {
  if (enqueue(task, false, false, kAskTask)) mCondition.notify_one();
}

void CWorkQueue::requeueTask(ATask* task) {
  if (enqueue(task, tServedQueue == this, false, kAskTask)) mCondition.notify_one();
}

bool CWorkQueue::addTaskDeferringWake(ATask* task, bool requeue, const CTimestamp& start,
                                      bool byNestedRun) {
  return enqueue(task, requeue && tServedQueue == this, true,
                 static_cast<int64_t>(start.mSeconds) * 1000000000LL + start.mNanoseconds,
                 byNestedRun);
}

void CWorkQueue::wakeWorker() {
  // The task may have gone through the ring, without the lock: taking it
  // orders this wake-up after a sleeper's last look, as in signal().
  { std::lock_guard<std::mutex> guard(mMutex); }
  mCondition.notify_one();
  mDeferredWakes.fetch_sub(1, std::memory_order_release);
}

bool CWorkQueue::pushToRing(ATask* task, int64_t startNs) {
  uint64_t position = mRingTail.load(std::memory_order_relaxed);
  for (;;) {
    SRingCell& cell = mRing[position & (kRingSize - 1)];
    const uint64_t sequence = cell.mSequence.load(std::memory_order_acquire);
    const int64_t lag = static_cast<int64_t>(sequence - position);
    if (lag == 0) {
      if (mRingTail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        cell.mTask = task;
        cell.mStartNs = startNs;
        // Sequentially consistent: a worker that counts itself asleep and
        // then looks at this cell, or this firer that then looks at the
        // sleepers, sees the other.
        cell.mSequence.store(position + 1, std::memory_order_seq_cst);
        return true;
      }
    } else if (lag < 0) {
      return false;
    } else {
      position = mRingTail.load(std::memory_order_relaxed);
    }
  }
}

bool CWorkQueue::needsWakeForRing(bool deferWake) {
  // Busy workers and pollers look at the ring before they sleep.
  if (mSleepingWorkers.load(std::memory_order_seq_cst) == 0) return false;
  // Sequentially consistent: a poller that leaves and then looks at the
  // ring (needsWakeForRest) sees this task, or this firer sees it gone.
  if (mSpinners.load(std::memory_order_seq_cst) != 0 &&
      steadyNanoseconds() - mPollBeat.load(std::memory_order_relaxed) < kPollerAliveNs)
    return false;
  if (deferWake) {
    mDeferredWakes.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  { std::lock_guard<std::mutex> guard(mMutex); }
  mCondition.notify_one();
  return false;
}

void CWorkQueue::drainRing(bool withReserved) {
  const uint64_t reserved = withReserved ? mRingTail.load(std::memory_order_acquire) : 0;
  uint64_t moved = 0;
  for (;;) {
    SRingCell& cell = mRing[mRingHead & (kRingSize - 1)];
    if (cell.mSequence.load(std::memory_order_acquire) != mRingHead + 1) {
      // A firer between reserving and filling this cell: a moment.
      if (mRingHead < reserved) {
        std::this_thread::yield();
        continue;
      }
      break;
    }
    mTasks.pushBack(SEntry{cell.mTask, cell.mStartNs});
    cell.mSequence.store(mRingHead + kRingSize, std::memory_order_release);
    ++mRingHead;
    ++moved;
  }
  if (moved != 0)
    mPushes.store(mPushes.load(std::memory_order_relaxed) + moved, std::memory_order_release);
}

bool CWorkQueue::ringHasTask() const {
  return mRing[mRingHead & (kRingSize - 1)].mSequence.load(std::memory_order_seq_cst) ==
         mRingHead + 1;
}

bool CWorkQueue::needsWakeForRest() const {
  if (mSleepingWorkers.load(std::memory_order_relaxed) == 0) return false;
  // A poller still counted looks at the ring and the list before it sleeps.
  if (mSpinners.load(std::memory_order_seq_cst) != 0) return false;
  return ringHasTask() || hasDueTask();
}

bool CWorkQueue::needsWakeAfterTake(bool ownTaken) {
  // When the tasks kept by this worker are due (ns; 0: none kept).
  int64_t keptDueNs = 0;
  bool wake = false;
  if (needsWakeForRest()) {
    if (ownTaken && onlyOwnDue()) {
      keptDueNs = nowNs();
    } else {
      wake = true;
    }
  }
  // A later start listed unwoken: covered by the one wake-up either way. With nobody asleep
  // (a poller still counted times its wait by the list before it sleeps) it is the concern of
  // the first worker to sleep.
  if (mFutureUnwokenBy != nullptr) {
    if (mSleepingWorkers.load(std::memory_order_relaxed) == 0 ||
        mSpinners.load(std::memory_order_seq_cst) != 0) {
      mFutureUnwokenBy = nullptr;
    } else if (ownTaken && !wake && mFutureUnwokenBy == thisWorker() && mFutureUnwokenKept) {
      // Its own later look: this worker times it as it sleeps, or a firing wakes a sleeper
      // once it is past due.
      const int64_t later = earliestLaterStartNs();
      if (later != 0 && (keptDueNs == 0 || later < keptDueNs)) keptDueNs = later;
    } else {
      mFutureUnwokenBy = nullptr;
      wake = wake || !mTasks.empty();
    }
  }
  if (wake) keptDueNs = 0;
  // Counted from this take: a worker that keeps coming back for its work is not held up,
  // however long it finds more (a backlog spreads the graph by its own rule).
  if (keptDueNs != 0) keptDueNs = std::max<int64_t>(1, keptDueNs);
  if (mKeptDueNs.load(std::memory_order_relaxed) != keptDueNs)
    mKeptDueNs.store(keptDueNs, std::memory_order_relaxed);
  return wake;
}

bool CWorkQueue::isOwn(const SEntry& entry) {
  return entry.mListedBy == thisWorker() || entry.mTask->getLastRunBy() == thisWorker();
}

bool CWorkQueue::mayKeep(const SEntry& entry) {
  return entry.mTask->hasBoundedRuns() && isOwn(entry);
}

bool CWorkQueue::onlyOwnDue() const {
  if (ringHasTask()) return false;
  CTimestamp now;
  bool haveNow = false;
  for (size_t k = 0; k < mTasks.size(); ++k) {
    if (isDue(getStart(mTasks[k]), now, haveNow) && !mayKeep(mTasks[k])) return false;
  }
  return true;
}

int64_t CWorkQueue::earliestLaterStartNs() const {
  int64_t earliest = 0;
  for (size_t k = 0; k < mTasks.size(); ++k) {
    const CTimestamp start = getStart(mTasks[k]);
    const int64_t ns = static_cast<int64_t>(start.mSeconds) * 1000000000LL + start.mNanoseconds;
    if (ns != 0 && (earliest == 0 || ns < earliest)) earliest = ns;
  }
  return earliest;
}

void CWorkQueue::clearKept() {
  if (mKeptDueNs.load(std::memory_order_relaxed) != 0)
    mKeptDueNs.store(0, std::memory_order_relaxed);
}

int64_t CWorkQueue::nowNs() const {
  const CTimestamp now = mClock->getTimestamp();
  return static_cast<int64_t>(now.mSeconds) * 1000000000LL + now.mNanoseconds;
}

void CWorkQueue::onListedTaskFired() {
  int64_t kept = mKeptDueNs.load(std::memory_order_relaxed);
  if (kept == 0 || nowNs() - kept < kKeptTaskWakeNs) return;
  // One firing wakes one sleeper, which takes the first due task or times its wait anew.
  if (!mKeptDueNs.compare_exchange_strong(kept, 0, std::memory_order_relaxed)) return;
  signal();
}

bool CWorkQueue::hasDueTask() const {
  CTimestamp now;
  bool haveNow = false;
  for (size_t k = 0; k < mTasks.size(); ++k) {
    if (isDue(getStart(mTasks[k]), now, haveNow)) return true;
  }
  return false;
}

bool CWorkQueue::isDue(const CTimestamp& start, CTimestamp& now, bool& haveNow) const {
  // Most tasks start at once: they need no clock reading under the lock.
  if (start.isZero()) return true;
  if (!haveNow) {
    now = mClock->getTimestamp();
    haveNow = true;
  }
  return start <= now;
}

bool CWorkQueue::enqueue(ATask* task, bool byOwnWorker, bool deferWake, int64_t startNs,
                         bool byNestedRun) {
  if (task == nullptr) return false;
  task->onEnterWorkQueue(this);
  // A worker that lists a task goes back to the list itself soon, and a
  // poller takes what it left there a moment later: no wake-up, no claim.
  const bool byWorker = tServedQueue == this;
  // A worker's own listing goes to the list: it takes it back itself mostly.
  if (!byWorker && pushToRing(task, startNs)) return needsWakeForRing(deferWake);
  // Read before the lock, and only when someone polls; a hint, checked again under it.
  const bool pollerAlive =
      mSpinners.load(std::memory_order_relaxed) != 0 &&
      (byWorker ||
       steadyNanoseconds() - mPollBeat.load(std::memory_order_relaxed) < kPollerAliveNs);
  bool wake;
  CTimestamp now;
  bool haveNow = false;
  {
    std::unique_lock<std::mutex> guard(mMutex, std::defer_lock);
    lockBriefly(guard);
    // Whatever was listed before this goes first, also what is still on its
    // way into the ring.
    drainRing(true);
    // A busy worker scans the list again before it sleeps: only idle ones need a signal.
    const unsigned spinners = mSpinners.load(std::memory_order_seq_cst);
    wake = mSleepingWorkers.load(std::memory_order_relaxed) > 0 || spinners > 0;
    if (byOwnWorker) {
      // This worker scans the list next: as it takes the first due task, it
      // wakes a sleeper for any other left due (needsWakeForRest). Waking one
      // here too would wake two for one task.
      wake = false;
    } else if (wake && byNestedRun && byWorker && startNs != kAskTask && startNs != 0 &&
               !isDue(getStart(SEntry{task, startNs}), now, haveNow)) {
      // Not due yet, listed by a run nested in this worker's: the worker
      // times its wait by it before it sleeps, or wakes a sleeper for it as it
      // takes a task not its own (needsWakeAfterTake). Most such listings (a node's
      // later look) are taken back before either: a wake-up now would be
      // spent on nothing.
      wake = false;
      // Kept behind a run of this worker's own only while every such listing may be.
      mFutureUnwokenKept =
          task->hasBoundedRuns() &&
          (mFutureUnwokenBy == nullptr || (mFutureUnwokenBy == thisWorker() && mFutureUnwokenKept));
      mFutureUnwokenBy = thisWorker();
    }
    mTasks.pushBack(SEntry{task, startNs, byOwnWorker ? thisWorker() : nullptr});
    mPushes.store(mPushes.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Pollers join and leave only under this lock: one counted now looks
    // at the list again before it sleeps.
    if (wake && pollerAlive && spinners > 0 && byWorker) {
      wake = false;
    } else if (wake && pollerAlive && spinners > 0) {
      // A polling worker scans next: no wake-up needed.
      mSpinners.fetch_sub(1, std::memory_order_seq_cst);
      mClaims.fetch_add(1, std::memory_order_release);
      wake = false;
    } else if (wake && mTasks.size() <= mClaims.load(std::memory_order_relaxed)) {
      // Pollers on their way back to scan are enough for what is listed
      // (e.g. a task its firing worker took itself).
      wake = false;
    }
    // Counted under the lock: a destructor that went through the list
    // after this sees it.
    if (wake && deferWake) mDeferredWakes.fetch_add(1, std::memory_order_relaxed);
  }
  return wake;
}

void CWorkQueue::signal() {
  // Taking the lock orders this wake-up after any scan in progress: a worker
  // between its scan and its sleep cannot miss it.
  { std::lock_guard<std::mutex> guard(mMutex); }
  mCondition.notify_one();
}

void CWorkQueue::restartTask(ATask* task, const CTimestamp& start) {
  {
    std::lock_guard<std::mutex> guard(mMutex);
    drainRing(true);
    for (size_t k = 0; k < mTasks.size(); ++k) {
      SEntry& listed = mTasks[k];
      if (listed.mTask == task && listed.mStartNs != kAskTask) {
        listed.mStartNs = static_cast<int64_t>(start.mSeconds) * 1000000000LL + start.mNanoseconds;
        break;
      }
    }
  }
  mCondition.notify_one();
}

bool CWorkQueue::withdrawTask(ATask* task) {
  std::unique_lock<std::mutex> guard(mMutex, std::defer_lock);
  lockBriefly(guard);
  drainRing(true);
  for (size_t k = 0; k < mTasks.size(); ++k) {
    if (mTasks[k].mTask != task) continue;
    mTasks.erase(k);
    // Counted as taken: a poller that compares the counts does not wait for it.
    mPops.store(mPops.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return true;
  }
  return false;
}

size_t CWorkQueue::getTaskCount() const {
  std::unique_lock<std::mutex> guard(mMutex);
  size_t count = mTasks.size();
  for (uint64_t position = mRingHead;
       mRing[position & (kRingSize - 1)].mSequence.load(std::memory_order_acquire) == position + 1;
       ++position)
    ++count;
  return count;
}

bool CWorkQueue::spinForTask(std::unique_lock<std::mutex>& guard) {
  mSpinners.fetch_add(1, std::memory_order_seq_cst);
  // The list is empty: every task listed so far is taken.
  uint64_t seenPushes = mPushes.load(std::memory_order_relaxed);
  // And the ring is drained: the next task through it fills this cell.
  const uint64_t ringHead = mRingHead;
  const SRingCell& ringNext = mRing[ringHead & (kRingSize - 1)];
  guard.unlock();
  int64_t now = steadyNanoseconds();
  mPollBeat.store(now, std::memory_order_relaxed);
  int64_t until = now + kSpinNs;
  int64_t nextListLook = now + kListLookNs;
  bool sawWork = false;
  for (;;) {
    for (int i = 0; i < 16 && !sawWork; ++i) {
      sawWork = mClaims.load(std::memory_order_acquire) != 0 ||
                ringNext.mSequence.load(std::memory_order_acquire) != ringHead;
      if (!sawWork) pauseCpu();
    }
    if (sawWork) break;
    // No yield: on a busy machine a yielding poller stays runnable for
    // whole time slices, and a sleeper woken meanwhile waits for a processor.
    now = steadyNanoseconds();
    // The counts now and then only: a worker writes them for every task it
    // lists and takes, and each look takes their line from it.
    if (now >= nextListLook) {
      nextListLook = now + kListLookNs;
      // A worker that listed a task during its run mostly takes it itself as
      // the run ends; one still listed a look later is left to us.
      if (mPops.load(std::memory_order_acquire) < seenPushes) {
        sawWork = true;
        break;
      }
      const uint64_t pushes = mPushes.load(std::memory_order_acquire);
      // Tasks keep coming: keep polling.
      if (pushes != seenPushes) until = now + kSpinNs;
      seenPushes = pushes;
    }
    if (now >= until) break;
    mPollBeat.store(now, std::memory_order_relaxed);
  }
  lockBriefly(guard);
  // Leave the pollers: with a claim if one is left, else as a poller.
  unsigned claims = mClaims.load(std::memory_order_relaxed);
  if (claims != 0) {
    mClaims.store(claims - 1, std::memory_order_relaxed);
  } else {
    mSpinners.fetch_sub(1, std::memory_order_seq_cst);
  }
  return sawWork;
}

ATask* CWorkQueue::waitForTask() {
  std::unique_lock<std::mutex> guard(mMutex, std::defer_lock);
  lockBriefly(guard);
  // Polls again only while tasks keep coming: an idle queue ends up asleep.
  bool maySpin = true;
  for (;;) {
    if (mStop) return nullptr;
    // Nothing listed ahead and the next task through the ring due now: take
    // it from there, without going through the list.
    if (mTasks.empty()) {
      SRingCell& cell = mRing[mRingHead & (kRingSize - 1)];
      if (cell.mSequence.load(std::memory_order_acquire) == mRingHead + 1 && cell.mStartNs == 0) {
        ATask* task = cell.mTask;
        cell.mSequence.store(mRingHead + kRingSize, std::memory_order_release);
        ++mRingHead;
        const bool wake = needsWakeAfterTake(false);
        guard.unlock();
        if (wake) mCondition.notify_one();
        return task;
      }
    }
    drainRing(false);
    if (mTasks.empty()) {
      if (maySpin &&
          mSpinners.load(std::memory_order_relaxed) + mClaims.load(std::memory_order_relaxed) <
              kMaxSpinners) {
        maySpin = spinForTask(guard);
        continue;
      }
      clearKept();
      // Counted first, then a last look at the ring (see pushToRing).
      mSleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
      if (!ringHasTask()) mCondition.wait(guard);
      mSleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
      maySpin = true;
      continue;
    }
    CTimestamp now;
    bool haveNow = false;
    bool haveEarliest = false;
    CTimestamp earliest;
    for (size_t k = 0; k < mTasks.size(); ++k) {
      const CTimestamp start = getStart(mTasks[k]);
      if (isDue(start, now, haveNow)) {
        const SEntry taken = mTasks[k];
        mTasks.erase(k);
        mPops.store(mPops.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // Its own task with only its own behind: this worker runs them next, where their data
        // is, instead of waking a sleeper to take them over.
        const bool wake = needsWakeAfterTake(isOwn(taken));
        ATask* task = taken.mTask;
        guard.unlock();
        if (wake) mCondition.notify_one();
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
      // This wait ends by the earliest start: it covers what was listed unwoken, and nothing
      // is due, kept or not.
      mFutureUnwokenBy = nullptr;
      clearKept();
      mSleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
      if (!ringHasTask())
        mCondition.wait_for(guard,
                            std::chrono::nanoseconds((earliest - again).getTotalNanoseconds()));
      mSleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
    }
  }
}

void CWorkQueue::destroyTasks() {
  CEntryList left;
  {
    std::unique_lock<std::mutex> guard(mMutex);
    drainRing(true);
    mPops.store(mPops.load(std::memory_order_relaxed) + mTasks.size(), std::memory_order_release);
    left.swap(mTasks);
  }
  // Outside the queue's lock: a task takes its own lock first (see AEventTaskBase).
  for (size_t k = 0; k < left.size(); ++k) left[k].mTask->onLeaveWorkQueue();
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
