#include "zq/concurrency/zq_periodic_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_scheduler_task.h"
#include "zq/concurrency/zq_thread.h"
#include "zq/concurrency/zq_thread_task.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq_test/zq_manual_clock.h"

namespace zq {
namespace {

using Clock = std::chrono::steady_clock;

// Runs on a manual clock; each run takes 30 ms of it.
class CRecordingPeriodicTask : public CPeriodicTask {
 public:
  CRecordingPeriodicTask(test::CManualClock* clock, int64_t periodMs = 100)
      : CPeriodicTask(CTimespan::fromMilliseconds(periodMs), "Periodic", clock), mClock(clock) {}
  void onProcessTask() override {
    // The run's time passes before the start is recorded: a test that sees
    // the start then reads the clock as the run left it.
    const int64_t start = mClock->getMilliseconds();
    mClock->advanceMilliseconds(30);
    std::lock_guard<std::mutex> lock(mMutex);
    mStarts.push_back(start);
  }
  std::vector<int64_t> starts() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarts;
  }
  bool waitForRuns(size_t runs) {
    for (int i = 0; i < 1000 && starts().size() < runs; ++i)
      AThread::sleep(CTimespan::fromMilliseconds(5));
    return starts().size() >= runs;
  }

 private:
  test::CManualClock* mClock;
  std::mutex mMutex;
  std::vector<int64_t> mStarts;
};

// Moves the manual clock on while it exists, so that a task waiting for its next run (as
// terminate() does) gets it.
class CClockTicker {
 public:
  CClockTicker(test::CManualClock& clock, CWorkQueue& queue)
      : mThread([this, &clock, &queue] {
          while (!mStop.load()) {
            clock.advanceMilliseconds(10);
            queue.signal();
            AThread::sleep(CTimespan::fromMilliseconds(2));
          }
        }) {}
  ~CClockTicker() {
    mStop = true;
    mThread.join();
  }

 private:
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

TEST(PeriodicTaskTest, RunsArePeriodApartFromStartToStart) {
  test::CManualClock clock;
  CWorkQueue queue(2, 0, &clock);
  ASSERT_TRUE(queue.initialize());
  auto task = std::make_unique<CRecordingPeriodicTask>(&clock);
  // However the test ends, the task is terminated with the clock moving.
  struct SEnd {
    test::CManualClock& mClock;
    CWorkQueue& mQueue;
    std::unique_ptr<CRecordingPeriodicTask>& mTask;
    ~SEnd() {
      CClockTicker ticker(mClock, mQueue);
      mTask.reset();
    }
  } end{clock, queue, task};
  const int64_t first = clock.getMilliseconds();
  queue.addTask(task.get());
  ASSERT_TRUE(task->waitForRuns(1));
  for (int64_t period = 1; period <= 3; ++period) {
    // 1 ms before the next start nothing runs; at the start the next run comes.
    clock.advanceMilliseconds(first + period * 100 - 1 - clock.getMilliseconds());
    queue.signal();
    AThread::sleep(CTimespan::fromMilliseconds(20));
    EXPECT_EQ(task->starts().size(), static_cast<size_t>(period)) << period;
    clock.advanceMilliseconds(1);
    queue.signal();
    ASSERT_TRUE(task->waitForRuns(static_cast<size_t>(period) + 1)) << period;
  }
  EXPECT_EQ(task->starts(), (std::vector<int64_t>{first, first + 100, first + 200, first + 300}));

  // terminate() waits for the next due run, which comes when the clock reaches it.
  CClockTicker ticker(clock, queue);
  task->terminate();
}

TEST(PeriodicTaskTest, TerminateOfANeverQueuedTaskReturnsAtOnce) {
  // A wrong wait would last a period of the platform's clock, or for ever.
  CPeriodicTask task(CTimespan(60, 0), "Never queued");
  const auto start = Clock::now();
  task.terminate();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30.0);
}

class CCountingThreadTask : public AThreadTask {
 public:
  CCountingThreadTask() : AThreadTask("ThreadTask") {}
  void onProcess() override {
    ++mRuns;
    AThread::sleep(CTimespan::fromMilliseconds(1));
  }
  std::atomic<int> mRuns{0};
};

TEST(ThreadTaskTest, SuspendStopsTheRunsAndResumeStartsThemAgain) {
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  CCountingThreadTask task;
  queue.addTask(&task);
  for (int i = 0; i < 200 && task.mRuns.load() < 5; ++i)
    AThread::sleep(CTimespan::fromMilliseconds(5));
  task.suspend();
  AThread::sleep(CTimespan::fromMilliseconds(50));
  const int suspendedAt = task.mRuns.load();
  AThread::sleep(CTimespan::fromMilliseconds(50));
  EXPECT_EQ(task.mRuns.load(), suspendedAt);
  EXPECT_TRUE(task.resume());
  for (int i = 0; i < 200 && task.mRuns.load() < suspendedAt + 5; ++i) {
    AThread::sleep(CTimespan::fromMilliseconds(5));
  }
  EXPECT_GE(task.mRuns.load(), suspendedAt + 5);
  task.terminate();
  EXPECT_FALSE(task.resume());
}

TEST(ThreadTaskTest, TerminateOfANeverQueuedTaskReturnsAtOnce) {
  CCountingThreadTask task;
  task.terminate();
  EXPECT_FALSE(task.resume());
}

class CAlwaysDue : public ISchedulable {
 public:
  void getNextScheduledTimestamp(CTimestamp& timestamp) const override {
    timestamp = CTimestamp::getZero();
  }
  void onSchedule() override {
    ++mRuns;
    AThread::sleep(CTimespan::fromMilliseconds(10));
  }
  std::atomic<int> mRuns{0};
};

TEST(SchedulerTaskTest, RunsWhileDueAndStopsCleanly) {
  CWorkQueue queue(1, 0);
  ASSERT_TRUE(queue.initialize());
  CAlwaysDue schedulable;
  CSchedulerTask task(&schedulable, "Scheduler");
  queue.addTask(&task);
  for (int i = 0; i < 200 && schedulable.mRuns.load() < 3; ++i)
    AThread::sleep(CTimespan::fromMilliseconds(5));
  task.stop();
  const int runs = schedulable.mRuns.load();
  EXPECT_GE(runs, 3);
  AThread::sleep(CTimespan::fromMilliseconds(30));
  EXPECT_EQ(schedulable.mRuns.load(), runs);
  CSchedulerTask idle(&schedulable, "Idle");
  idle.stop();  // never queued: returns at once
}

}  // namespace
}  // namespace zq
