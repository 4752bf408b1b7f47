#include "zq/concurrency/zq_work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq_test/zq_manual_clock.h"

namespace zq {
namespace {

// A plain task due at a fixed time; records when the queue lets it leave.
class CTimedTask : public ATask {
 public:
  CTimedTask(const std::string& name, const CTimestamp& start) : ATask(name), mStart(start) {}
  void getStartTimestamp(CTimestamp& timestamp) const override { timestamp = mStart; }
  void onProcess() override {}
  void onLeaveWorkQueue() override { mLeft = true; }
  CTimestamp mStart;
  bool mLeft = false;
};

// Waits (bounded) until count workers of the queue sleep: none polls the list any more.
bool waitForSleepers(const CWorkQueue& queue, unsigned count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (queue.getSleepingWorkerCount() < count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Waits until runs reaches count, for at most 2 s: below a held probe's 5 s, after which its
// worker would take what waits itself.
bool waitForRuns(const std::atomic<int>& runs, int count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (runs.load() < count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

CTimestamp inMilliseconds(int64_t ms) {
  return getPlatformClock().getTimestamp() + CTimespan::fromMilliseconds(ms);
}

TEST(WorkQueueTest, DueTasksLeaveInTheOrderTheyWereAdded) {
  CWorkQueue queue(0, 0);
  CTimedTask a("A", CTimestamp::getZero());
  CTimedTask b("B", inMilliseconds(-50));  // due earlier than A, added later
  CTimedTask c("C", CTimestamp::getZero());
  queue.addTask(&a);
  queue.addTask(&b);
  queue.addTask(&c);
  EXPECT_EQ(queue.getTaskCount(), 3u);
  EXPECT_EQ(queue.waitForTask(), &a);
  EXPECT_EQ(queue.waitForTask(), &b);
  EXPECT_EQ(queue.waitForTask(), &c);
  EXPECT_EQ(a.getWorkQueue(), &queue);
}

TEST(WorkQueueTest, FutureTaskWaitsForItsStartWhileALaterDueTaskGoesFirst) {
  test::CManualClock clock;
  CWorkQueue queue(0, 0, &clock);
  CTimedTask a("A", clock.getTimestamp() + CTimespan::fromMilliseconds(100));
  CTimedTask b("B", CTimestamp::getZero());
  queue.addTask(&a);
  queue.addTask(&b);
  // The clock stands still until the helper moves it: B must leave before that. The helper
  // moves it to A's start without signalling; a queue that does not wake by itself is
  // signalled seconds later, and the test sees that.
  std::atomic<bool> bLeft{false};
  std::atomic<bool> moved{false};
  std::atomic<bool> signalled{false};
  std::atomic<bool> aLeft{false};
  std::thread helper([&] {
    for (int i = 0; i < 500 && !bLeft.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    moved = true;
    clock.advanceMilliseconds(100);
    for (int i = 0; i < 500 && !aLeft.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!aLeft.load()) {
      signalled = true;
      queue.signal();
    }
  });
  EXPECT_EQ(queue.waitForTask(), &b);
  EXPECT_FALSE(moved.load());
  bLeft = true;
  EXPECT_EQ(queue.waitForTask(), &a);
  aLeft = true;
  EXPECT_GE(clock.getTimestamp(), a.mStart);
  helper.join();
  EXPECT_FALSE(signalled.load());
}

TEST(WorkQueueTest, DestroyingTheQueueHandsListedTasksBackUnrun) {
  CTimedTask a("A", inMilliseconds(60000));
  {
    CWorkQueue queue(1, 0);
    ASSERT_TRUE(queue.initialize());
    queue.addTask(&a);
    queue.addTask(nullptr);  // ignored
  }
  EXPECT_TRUE(a.mLeft);
}

// An event task with a start time of its own; counts its runs.
class CStartTask : public AEventTask {
 public:
  explicit CStartTask(CWorkQueue* queue) : AEventTask(queue, "Start") {}
  ~CStartTask() override { stop(); }
  void getStartTimestamp(CTimestamp& timestamp) const override { timestamp = mStart; }
  void onProcess() override { ++mRuns; }
  CTimestamp mStart;
  std::atomic<int> mRuns{0};
};

// Takes the next task as a worker would and runs it.
ATask* takeAndRun(CWorkQueue& queue) {
  ATask* task = queue.waitForTask();
  if (task != nullptr) queue.runTask(task);
  return task;
}

// Firings from a thread that is no worker and tasks added directly take two
// ways into the queue: the order among due tasks must still be the order
// they were listed in, start times included.
TEST(WorkQueueTest, FiredAndAddedTasksLeaveInTheOrderTheyWereListed) {
  test::CManualClock clock;
  CWorkQueue queue(0, 0, &clock);
  CStartTask e1(&queue);
  CTimedTask p1("P1", CTimestamp::getZero());
  CStartTask e2(&queue);
  e2.mStart = clock.getTimestamp() + CTimespan::fromMilliseconds(100);
  CStartTask e3(&queue);
  CTimedTask p2("P2", CTimestamp::getZero());
  e1.fire();
  queue.addTask(&p1);
  e2.fire();
  e3.fire();
  queue.addTask(&p2);
  EXPECT_EQ(queue.getTaskCount(), 5u);
  EXPECT_EQ(takeAndRun(queue), &e1);
  EXPECT_EQ(takeAndRun(queue), &p1);
  EXPECT_EQ(takeAndRun(queue), &e3);  // e2 is not due yet
  EXPECT_EQ(takeAndRun(queue), &p2);
  clock.advanceMilliseconds(100);
  EXPECT_EQ(takeAndRun(queue), &e2);
  EXPECT_EQ(e1.mRuns + e2.mRuns + e3.mRuns, 3);
}

TEST(WorkQueueTest, AListedTaskFiredWithAnEarlierStartOrStoppedIsDueAtOnce) {
  test::CManualClock clock;
  CWorkQueue queue(0, 0, &clock);
  CStartTask moved(&queue);
  CStartTask stopped(&queue);
  CStartTask waiting(&queue);
  for (CStartTask* task : {&waiting, &moved, &stopped}) {
    task->mStart = clock.getTimestamp() + CTimespan::fromMilliseconds(100);
    task->fire();
  }
  moved.mStart = CTimestamp::getZero();
  moved.fire();  // listed already: only its start changes
  EXPECT_EQ(takeAndRun(queue), &moved);
  // stop() waits until the task is out of the queue, which this thread does.
  std::thread stopper([&] { stopped.stop(); });
  EXPECT_EQ(takeAndRun(queue), &stopped);
  stopper.join();
  EXPECT_EQ(queue.getTaskCount(), 1u);  // the clock has not moved: waiting stays
  EXPECT_EQ(moved.mRuns.load(), 1);
  EXPECT_EQ(stopped.mRuns.load(), 0);
  clock.advanceMilliseconds(100);
  EXPECT_EQ(takeAndRun(queue), &waiting);
}

TEST(WorkQueueTest, ManyFiredTasksKeepTheirOrderAlsoBeyondWhatTheFastWayHolds) {
  CWorkQueue queue(0, 0);
  constexpr int kCount = 2500;
  std::vector<std::unique_ptr<CStartTask>> tasks;
  for (int i = 0; i < kCount; ++i) tasks.push_back(std::make_unique<CStartTask>(&queue));
  CTimedTask added("Added", CTimestamp::getZero());
  std::vector<ATask*> listed;
  for (int i = 0; i < kCount; ++i) {
    tasks[i]->fire();
    listed.push_back(tasks[i].get());
    if (i == kCount / 2) {
      queue.addTask(&added);
      listed.push_back(&added);
    }
  }
  ASSERT_EQ(queue.getTaskCount(), listed.size());
  size_t inOrder = 0;
  for (ATask* expected : listed) inOrder += takeAndRun(queue) == expected ? 1 : 0;
  EXPECT_EQ(inOrder, listed.size());
  EXPECT_EQ(queue.getTaskCount(), 0u);
}

// The list wraps round and grows while tasks that are not due yet pile up at its front: due
// tasks taken from behind them, from either half, leave the rest in the order they came.
TEST(WorkQueueTest, DueTasksTakenFromBehindFutureOnesKeepTheOrderAcrossWrapAndGrowth) {
  test::CManualClock clock;
  CWorkQueue queue(0, 0, &clock);
  const CTimestamp later = clock.getTimestamp() + CTimespan::fromMilliseconds(100);
  std::vector<std::unique_ptr<CTimedTask>> tasks;
  const auto add = [&](const CTimestamp& start) {
    tasks.push_back(std::make_unique<CTimedTask>("T", start));
    queue.addTask(tasks.back().get());
    return tasks.back().get();
  };
  for (int i = 0; i < 40; ++i) add(CTimestamp::getZero());
  for (int i = 0; i < 30; ++i) ASSERT_EQ(queue.waitForTask(), tasks[i].get());
  std::vector<ATask*> due(tasks.size() - 30);
  for (size_t i = 30; i < tasks.size(); ++i) due[i - 30] = tasks[i].get();
  std::vector<ATask*> future;
  for (int i = 0; i < 120; ++i) {
    if (i % 3 == 0 && i < 90) {
      future.push_back(add(later));
    } else {
      due.push_back(add(CTimestamp::getZero()));
    }
  }
  ASSERT_EQ(queue.getTaskCount(), due.size() + future.size());
  for (size_t i = 0; i < due.size(); ++i) ASSERT_EQ(queue.waitForTask(), due[i]) << i;
  EXPECT_EQ(queue.getTaskCount(), future.size());
  clock.advanceMilliseconds(100);
  for (size_t i = 0; i < future.size(); ++i) ASSERT_EQ(queue.waitForTask(), future[i]) << i;
  EXPECT_EQ(queue.getTaskCount(), 0u);
}

// Fires its followers from inside its run; with a hold, stays in the run
// until they have run, which needs other workers to take them meanwhile.
class CFanOutTask : public AEventTask {
 public:
  CFanOutTask(CWorkQueue* queue, std::atomic<int>* runs)
      : AEventTask(queue, "FanOut"), mRuns(runs) {}
  ~CFanOutTask() override { stop(); }
  void onProcess() override {
    for (CFanOutTask* next : mNext) next->fire();
    if (mHoldUntil > 0) {
      for (int i = 0; i < 5000 && mRuns->load() < mHoldUntil; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      mSawAll = mRuns->load() >= mHoldUntil;
    }
    mRuns->fetch_add(1);
  }
  std::vector<CFanOutTask*> mNext;
  int mHoldUntil = 0;
  std::atomic<bool> mSawAll{false};

 private:
  std::atomic<int>* mRuns;
};

TEST(WorkQueueHandOverTest, TasksFiredInsideARunStartWithoutWaitingForItsEnd) {
  // Gaps of 0 and 100 us: the idle workers poll, or have gone to sleep.
  for (const int gapUs : {0, 100}) {
    CWorkQueue queue(4, 0);
    ASSERT_TRUE(queue.initialize());
    std::atomic<int> runs{0};
    CFanOutTask a(&queue, &runs), b(&queue, &runs), c(&queue, &runs);
    a.mNext = {&b, &c};
    a.mHoldUntil = 2;
    for (int round = 0; round < 50; ++round) {
      runs = 0;
      a.fire();
      for (int i = 0; i < 5000 && runs.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(runs.load(), 3) << "gap " << gapUs << " us, round " << round;
      ASSERT_TRUE(a.mSawAll.load()) << "gap " << gapUs << " us, round " << round;
      std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
    }
  }
}

TEST(WorkQueueHandOverTest, TasksFiredTogetherFromOutsideRunSideBySide) {
  // After the warm-up's run its worker polls and the other sleeps: of two
  // tasks fired at once, the first holds its worker until the second has
  // run, which needs the sleeper woken although a poller was there.
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  std::atomic<int> runs{0};
  CFanOutTask warmUp(&queue, &runs), a(&queue, &runs), b(&queue, &runs);
  for (int round = 0; round < 100; ++round) {
    runs = 0;
    a.mHoldUntil = 2;  // the warm-up and b
    warmUp.fire();
    while (runs.load() < 1) {
    }
    // Into its worker's poll, which lasts some 20 us.
    const auto pollingFrom =
        std::chrono::steady_clock::now() + std::chrono::microseconds(2 * (round % 8));
    while (std::chrono::steady_clock::now() < pollingFrom) {
    }
    a.fire();
    b.fire();
    for (int i = 0; i < 5000 && runs.load() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(runs.load(), 3) << "round " << round;
    ASSERT_TRUE(a.mSawAll.load()) << "round " << round;
    std::this_thread::sleep_for(std::chrono::microseconds(round % 2 == 0 ? 0 : 200));
  }
}

TEST(WorkQueueHandOverTest, ChainsOfTasksFiringTheNextAllRun) {
  // Each link fires the next at the end of its run: the firing worker often
  // takes the task itself while a polling worker was told of it.
  for (const unsigned workers : {1u, 2u, 5u}) {
    CWorkQueue queue(workers, 0);
    ASSERT_TRUE(queue.initialize());
    constexpr int kLinks = 6;
    constexpr int kChains = 1000;
    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<CFanOutTask>> links;
    for (int i = 0; i < kLinks; ++i) links.push_back(std::make_unique<CFanOutTask>(&queue, &runs));
    for (int i = 0; i + 1 < kLinks; ++i) links[i]->mNext = {links[i + 1].get()};
    for (int chain = 0; chain < kChains; ++chain) {
      const int before = runs.load();
      links.front()->fire();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (runs.load() < before + kLinks && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      ASSERT_EQ(runs.load(), before + kLinks) << workers << " workers, chain " << chain;
      if (chain % 100 == 99) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
}

// An event task whose runs can be held open and counted.
class CProbeTask : public AEventTask {
 public:
  CProbeTask(CWorkQueue* queue) : AEventTask(queue, "Probe") {}
  ~CProbeTask() override { stop(); }
  void onProcess() override {
    ++mRuns;
    mLastThread = std::this_thread::get_id();
    if (mFireInside.exchange(false)) fire();
    mEntered.fire();
    if (mHold.load()) mRelease.wait(CTimespan(5, 0));
    if (mStopInside.load()) {
      stop();
      mStoppedInside.fire();
      fire();  // after stop: ignored
    }
  }
  std::atomic<int> mRuns{0};
  std::atomic<bool> mHold{false};
  std::atomic<bool> mStopInside{false};
  std::atomic<bool> mFireInside{false};

  std::atomic<std::thread::id> mLastThread{};
  CEvent mEntered;
  CEvent mRelease;
  CEvent mStoppedInside;
};

class EventTaskTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mQueue.initialize()); }
  // Waits (bounded) until the queue is idle and the count settles.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
  // Holds the one worker of mSingle inside the blocker's run, so that
  // whatever is fired next stays queued until releaseBlocker().
  void holdTheSingleWorker() {
    ASSERT_TRUE(mSingle.initialize());
    mBlocker.mHold = true;
    mBlocker.fire();
    ASSERT_TRUE(mBlocker.mEntered.wait(CTimespan(2, 0)));
  }
  void releaseBlocker() {
    mBlocker.mHold = false;
    mBlocker.mRelease.fire();
  }
  CWorkQueue mQueue{2, 0};
  CWorkQueue mSingle{1, 0};
  CProbeTask mBlocker{&mSingle};
};

TEST_F(EventTaskTest, FiringsDuringARunCauseExactlyOneMoreRun) {
  CProbeTask task(&mQueue);
  task.mHold = true;
  task.fire();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  task.fire();
  task.fire();
  task.fire();
  task.mHold = false;
  task.mRelease.fire();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  settle();
  EXPECT_EQ(task.mRuns.load(), 2);
}

TEST_F(EventTaskTest, FiringsWhileQueuedCauseOneRun) {
  CProbeTask task(&mSingle);
  holdTheSingleWorker();
  task.fire();
  task.fire();
  releaseBlocker();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  settle();
  EXPECT_EQ(task.mRuns.load(), 1);
}

TEST_F(EventTaskTest, RunHereOrFireRunsAnIdleTaskOnTheCallerAndOtherwiseOnlyFires) {
  CProbeTask task(&mSingle);
  holdTheSingleWorker();
  task.mFireInside = true;  // a firing during the hosted run: one more run, on the worker
  task.runHereOrFire();
  EXPECT_EQ(task.mRuns.load(), 1);
  EXPECT_EQ(task.mLastThread.load(), std::this_thread::get_id());
  task.mEntered.reset();
  task.runHereOrFire();  // queued behind the blocker now: only fires
  EXPECT_EQ(task.mRuns.load(), 1);
  releaseBlocker();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  settle();
  EXPECT_EQ(task.mRuns.load(), 2);
  EXPECT_NE(task.mLastThread.load(), std::this_thread::get_id());
  task.stop();
  task.runHereOrFire();  // stopped: nothing
  EXPECT_EQ(task.mRuns.load(), 2);
}

TEST_F(EventTaskTest, RunHereOrFireTakingListedRunsAListedTaskHereOnceAndARunningOneAfter) {
  CProbeTask task(&mSingle);
  holdTheSingleWorker();
  task.fire();  // listed behind the blocker
  task.runHereOrFire(true);
  EXPECT_EQ(task.mRuns.load(), 1);
  EXPECT_EQ(task.mLastThread.load(), std::this_thread::get_id());
  EXPECT_EQ(mSingle.getTaskCount(), 0u);
  // One worker takes the list in order: had the task stayed listed, it ran before the marker.
  CProbeTask marker(&mSingle);
  releaseBlocker();
  marker.fire();
  ASSERT_TRUE(marker.mEntered.wait(CTimespan(2, 0)));
  EXPECT_EQ(task.mRuns.load(), 1);
  // Running on the worker: only owed one more run there.
  task.mHold = true;
  task.mEntered.reset();
  task.fire();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  task.runHereOrFire(true);
  EXPECT_EQ(task.mRuns.load(), 2);
  task.mHold = false;
  task.mRelease.fire();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  EXPECT_EQ(task.mRuns.load(), 3);
  EXPECT_NE(task.mLastThread.load(), std::this_thread::get_id());
}

TEST_F(EventTaskTest, FiredOnThisWorkerATaskRunsAfterTheFiringRunOnTheSameWorker) {
  CProbeTask follower(&mQueue);
  std::atomic<std::thread::id> firedOn{};
  class CFiringTask : public AEventTask {
   public:
    CFiringTask(CWorkQueue* queue, CProbeTask& follower, std::atomic<std::thread::id>& firedOn)
        : AEventTask(queue, "Firing"), mFollower(follower), mFiredOn(firedOn) {}
    ~CFiringTask() override { stop(); }
    void onProcess() override {
      mFiredOn = std::this_thread::get_id();
      const int before = mFollower.mRuns.load();
      mFollower.fire(true);
      // Held until the follower ran elsewhere (a woken sleeper took it), or for a bound: it
      // must not run here before this run ends.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      while (mFollower.mRuns.load() == before && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    }
    CProbeTask& mFollower;
    std::atomic<std::thread::id>& mFiredOn;
  } firing(&mQueue, follower, firedOn);
  constexpr int sRounds = 20;
  int moved = 0;
  for (int round = 0; round < sRounds; ++round) {
    ASSERT_TRUE(waitForSleepers(mQueue, 2));
    firing.fire();
    ASSERT_TRUE(follower.mEntered.wait(CTimespan(2, 0)));
    if (follower.mLastThread.load() != firedOn.load()) ++moved;
  }
  // A poller that has not gone to sleep yet on a loaded machine takes one now and then.
  EXPECT_LT(moved, sRounds / 4);
}

TEST_F(EventTaskTest, ALaterRunListedByANestedRunComesWhileItsWorkerRunsAnotherTask) {
  CWorkQueue queue(3, 0);
  ASSERT_TRUE(queue.initialize());
  CProbeTask blocker(&queue);  // keeps a worker from looking at the list
  blocker.mHold = true;
  blocker.fire();
  ASSERT_TRUE(blocker.mEntered.wait(CTimespan(2, 0)));
  // Its first run asks for another, 20 ms later.
  class CLaterTask : public AEventTask {
   public:
    explicit CLaterTask(CWorkQueue* queue) : AEventTask(queue, "Later") {}
    ~CLaterTask() override { stop(); }
    void getStartTimestamp(CTimestamp& timestamp) const override {
      timestamp = mRuns.load() != 0 ? inMilliseconds(20) : CTimestamp::getZero();
    }
    void onProcess() override {
      if (++mRuns == 1) fire();
    }
    std::atomic<int> mRuns{0};
  } later(&queue);
  CProbeTask other(&queue);
  other.mHold = true;
  // Runs the later task nested, then leaves the other task to its own worker, which takes
  // it next and holds it.
  class COuterTask : public AEventTask {
   public:
    COuterTask(CWorkQueue* queue, CLaterTask& later, CProbeTask& other)
        : AEventTask(queue, "Outer"), mLater(later), mOther(other) {}
    ~COuterTask() override { stop(); }
    void onProcess() override {
      mLater.runHereOrFire();
      mOther.fire(true);
    }
    CLaterTask& mLater;
    CProbeTask& mOther;
  } outer(&queue, later, other);
  // Both workers the blocker leaves past their polling, asleep.
  ASSERT_TRUE(waitForSleepers(queue, 2));
  outer.fire();
  ASSERT_TRUE(other.mEntered.wait(CTimespan(2, 0)));
  // Nobody was woken for the later run as it was listed: the worker that listed it wakes a
  // sleeper for it as it takes the other task.
  EXPECT_TRUE(waitForRuns(later.mRuns, 2));
  other.mHold = false;
  other.mRelease.fire();
  blocker.mHold = false;
  blocker.mRelease.fire();
}

TEST_F(EventTaskTest, ATaskListedAgainBehindAnotherDueOneRunsBesideItOnASleeperWoken) {
  // Its first run lists the other task for this worker, then asks for a second run of its
  // own: this worker takes the other first and holds it until that second run came.
  CProbeTask other(&mQueue);
  class CRelistingTask : public AEventTask {
   public:
    CRelistingTask(CWorkQueue* queue, CProbeTask& other)
        : AEventTask(queue, "Relisting"), mOther(other) {}
    ~CRelistingTask() override { stop(); }
    void onProcess() override {
      mLastThread = std::this_thread::get_id();
      if (++mRuns != 1) return;
      mOther.fire(true);
      fire();
    }
    CProbeTask& mOther;
    std::atomic<int> mRuns{0};
    std::atomic<std::thread::id> mLastThread{};
  } relisting(&mQueue, other);
  other.mHold = true;
  ASSERT_TRUE(waitForSleepers(mQueue, 2));
  relisting.fire();
  ASSERT_TRUE(other.mEntered.wait(CTimespan(2, 0)));
  EXPECT_TRUE(waitForRuns(relisting.mRuns, 2));
  EXPECT_NE(relisting.mLastThread.load(), other.mLastThread.load());
  other.mHold = false;
  other.mRelease.fire();
}

// Its first run lists the other task for this worker, then asks for a second run of its own,
// as an operator graph's node does (runs bounded by their own time box).
class CBoundedRelistingTask : public AEventTask {
 public:
  CBoundedRelistingTask(CWorkQueue* queue, CProbeTask& other)
      : AEventTask(queue, "BoundedRelisting"), mOther(other) {
    mBoundedRuns = true;
  }
  ~CBoundedRelistingTask() override { stop(); }
  void onProcess() override {
    mLastThread = std::this_thread::get_id();
    if (++mRuns % 2 == 0) return;
    mOther.fire(true);
    fire();
  }
  CProbeTask& mOther;
  std::atomic<int> mRuns{0};
  std::atomic<std::thread::id> mLastThread{};
};

TEST_F(EventTaskTest, ABoundedTaskListedAgainBehindItsWorkersOwnRunWaitsForThatWorker) {
  // Held until the relisting task ran again elsewhere (a woken sleeper took it), or for a bound.
  class CWaitingTask : public CProbeTask {
   public:
    using CProbeTask::CProbeTask;
    void onProcess() override {
      CProbeTask::onProcess();
      const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      while (mRelisting != nullptr && mRelisting->mRuns.load() % 2 != 0 &&
             std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    }
    CBoundedRelistingTask* mRelisting = nullptr;
  } other(&mQueue);
  CBoundedRelistingTask relisting(&mQueue, other);
  other.mRelisting = &relisting;
  constexpr int sRounds = 20;
  int moved = 0;
  for (int round = 0; round < sRounds; ++round) {
    ASSERT_TRUE(waitForSleepers(mQueue, 2));
    relisting.fire();
    ASSERT_TRUE(waitForRuns(relisting.mRuns, 2 * (round + 1)));
    ASSERT_TRUE(waitForRuns(other.mRuns, round + 1));
    if (relisting.mLastThread.load() != other.mLastThread.load()) ++moved;
  }
  // No sleeper is woken for it; a poller that has not gone to sleep yet on a loaded machine
  // takes one now and then.
  EXPECT_LT(moved, sRounds / 4);
}

TEST_F(EventTaskTest, AKeptTaskGoesToASleeperOnceAFiringFindsItPastDueBehindALongRun) {
  test::CManualClock clock;
  CWorkQueue queue(2, 0, &clock);
  ASSERT_TRUE(queue.initialize());
  CProbeTask other(&queue);
  CBoundedRelistingTask relisting(&queue, other);
  other.mHold = true;
  ASSERT_TRUE(waitForSleepers(queue, 2));
  relisting.fire();
  ASSERT_TRUE(other.mEntered.wait(CTimespan(2, 0)));
  // Kept behind the held run: a firing before the bound leaves it there, one after wakes the
  // sleeper, which runs it while the other run still holds its worker.
  queue.onListedTaskFired();
  EXPECT_EQ(relisting.mRuns.load(), 1);
  clock.advanceMilliseconds(1);
  queue.onListedTaskFired();
  EXPECT_TRUE(waitForRuns(relisting.mRuns, 2));
  EXPECT_NE(relisting.mLastThread.load(), other.mLastThread.load());
  other.mHold = false;
  other.mRelease.fire();
}

TEST_F(EventTaskTest, StopOnAQueuedTaskReturnsWithoutRunningIt) {
  CProbeTask task(&mSingle);
  holdTheSingleWorker();
  task.fire();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    task.stop();
    stopped = true;
  });
  // The stop has begun before the worker is let go (a slow thread start must not let the run
  // in first); it still waits until the worker took the task out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!task.isStopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(task.isStopped());
  EXPECT_FALSE(stopped.load());
  releaseBlocker();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(task.mRuns.load(), 0);
  EXPECT_EQ(mSingle.getTaskCount(), 0u);
}

TEST_F(EventTaskTest, StopOnARunningTaskWaitsForTheRunToEnd) {
  CProbeTask task(&mQueue);
  task.mHold = true;
  task.fire();
  ASSERT_TRUE(task.mEntered.wait(CTimespan(2, 0)));
  std::atomic<bool> released{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
    task.mRelease.fire();
  });
  task.stop();
  EXPECT_TRUE(released.load());
  releaser.join();
  EXPECT_EQ(task.mRuns.load(), 1);
}

TEST_F(EventTaskTest, StopFromInsideTheRunReturnsAtOnceAndTheTaskNeverRunsAgain) {
  CProbeTask task(&mQueue);
  task.mStopInside = true;
  task.fire();
  // A stop that waited for its own run to end would never return.
  ASSERT_TRUE(task.mStoppedInside.wait(CTimespan(5, 0)));
  task.fire();
  settle();
  EXPECT_EQ(task.mRuns.load(), 1);
  EXPECT_TRUE(task.isStopped());
}

TEST_F(EventTaskTest, StopOnAnIdleTaskReturnsAtOnceAndLaterFiringsAreIgnored) {
  CProbeTask task(&mQueue);
  task.stop();
  task.fire();
  settle();
  EXPECT_EQ(task.mRuns.load(), 0);
  EXPECT_EQ(mQueue.getTaskCount(), 0u);
}

// Its start-time hook says "in five seconds" after the first run until
// ready. That run fires the task again; as the run's end reads the start,
// another thread makes it ready and fires: that firing must not wait out
// the old start.
class CLateFiringTask : public AEventTask {
 public:
  CLateFiringTask(CWorkQueue* queue) : AEventTask(queue, "LateFiring") {}
  ~CLateFiringTask() override { stop(); }
  void getStartTimestamp(CTimestamp& timestamp) const override {
    const bool wait = mRuns.load() != 0 && !mReady.load();
    timestamp = wait ? inMilliseconds(5000) : CTimestamp::getZero();
    if (mFireWhileRead.exchange(false)) {
      std::thread firer([this] {
        mReady = true;
        mSelf->fire();
      });
      firer.join();
    }
  }
  void onProcess() override {
    if (++mRuns == 1) {
      mFireWhileRead = true;
      fire();
    }
  }
  CLateFiringTask* const mSelf = this;
  mutable std::atomic<bool> mFireWhileRead{false};
  mutable std::atomic<bool> mReady{false};
  std::atomic<int> mRuns{0};
};

TEST_F(EventTaskTest, AFiringWhileTheRunsEndReadsTheStartTimeIsNotHeldToIt) {
  CLateFiringTask task(&mQueue);
  task.fire();
  for (int i = 0; i < 2000 && task.mRuns.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(task.mRuns.load(), 2);
}

TEST(EventTaskNoQueueTest, FireWithoutAnyQueueDoesNothing) {
  CProbeTask task(nullptr);  // no platform: no queue
  task.fire();
  EXPECT_EQ(task.mRuns.load(), 0);
}

TEST(EventTaskNoQueueTest, AQueueGoneWithTheTaskListedLeavesItIdleAndInert) {
  auto queue = std::make_unique<CWorkQueue>(0, 0);  // no workers: the task stays listed
  CProbeTask task(queue.get());
  task.fire();
  ASSERT_EQ(queue->getTaskCount(), 1u);
  queue.reset();
  EXPECT_EQ(task.getWorkQueue(), nullptr);
  task.fire();  // no queue to reach
  task.stop();  // returns at once instead of waiting on, or signalling, the gone queue
  EXPECT_EQ(task.mRuns.load(), 0);
}

// Counts runs; sleeps a little so that firings land during runs too.
class CCountingTask : public AEventTask {
 public:
  explicit CCountingTask(CWorkQueue* queue) : AEventTask(queue, "Counting") {}
  ~CCountingTask() override { stop(); }
  void onProcess() override {
    ++mRuns;
    if (mRuns % 7 == 0) std::this_thread::yield();
  }
  std::atomic<int> mRuns{0};
};

TEST(EventTaskConcurrencyTest, ManyThreadsFiringAndStoppingStayConsistent) {
  CWorkQueue queue(4, 0);
  ASSERT_TRUE(queue.initialize());
  constexpr int kRounds = 200;
  constexpr int kTasks = 8;
  constexpr int kFirers = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<CCountingTask>> tasks;
    for (int i = 0; i < kTasks; ++i) tasks.push_back(std::make_unique<CCountingTask>(&queue));
    std::vector<std::thread> firers;
    for (int f = 0; f < kFirers; ++f) {
      firers.emplace_back([&tasks, f] {
        for (int n = 0; n < 50; ++n) tasks[(n + f) % kTasks]->fire();
      });
    }
    std::thread stopper([&tasks] {
      for (auto& task : tasks) task->stop();
    });
    for (std::thread& t : firers) t.join();
    stopper.join();
    for (auto& task : tasks) {
      const int runs = task->mRuns.load();
      task->fire();  // stopped: never runs again
      EXPECT_EQ(task->mRuns.load(), runs);
    }
  }
  EXPECT_EQ(queue.getTaskCount(), 0u);
}

// Its start-time hook reads what its run writes, without atomics, as the
// hooks of several owners do: firings from other threads must never call the
// hook while a run is in progress.
class CHookReadsRunStateTask : public AEventTask {
 public:
  explicit CHookReadsRunStateTask(CWorkQueue* queue) : AEventTask(queue, "HookReadsRunState") {}
  ~CHookReadsRunStateTask() override { stop(); }
  void getStartTimestamp(CTimestamp& timestamp) const override {
    if (mInRun.load() && mRunner.load() != std::this_thread::get_id()) ++mOverlaps;
    // A plain read: ThreadSanitizer reports it if it can race with the run.
    mSeen = mWritten;
    timestamp = CTimestamp::getZero();
  }
  void onProcess() override {
    mRunner = std::this_thread::get_id();
    mInRun = true;
    for (int i = 0; i < 50; ++i) mWritten = mWritten + 1;
    mInRun = false;
    ++mRuns;
  }
  std::atomic<int> mRuns{0};
  mutable std::atomic<int> mOverlaps{0};

 private:
  std::atomic<bool> mInRun{false};
  std::atomic<std::thread::id> mRunner{};
  int mWritten = 0;
  mutable int mSeen = 0;
};

TEST(EventTaskConcurrencyTest, StartTimeHookNeverRunsBesideARun) {
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  CHookReadsRunStateTask task(&queue);
  std::vector<std::thread> firers;
  for (int f = 0; f < 3; ++f) {
    firers.emplace_back([&task] {
      for (int n = 0; n < 20000; ++n) task.fire();
    });
  }
  for (std::thread& t : firers) t.join();
  // A loaded machine may give the workers no turn before the last firing: that one still runs.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (task.mRuns.load() == 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task.stop();
  EXPECT_GT(task.mRuns.load(), 0);
  EXPECT_EQ(task.mOverlaps.load(), 0);
}

}  // namespace
}  // namespace zq
