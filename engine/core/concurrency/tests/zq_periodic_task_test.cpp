#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "zq/concurrency/zq_periodic_task.h"
#include "zq/concurrency/zq_scheduler_task.h"
#include "zq/concurrency/zq_thread.h"
#include "zq/concurrency/zq_thread_task.h"
#include "zq/concurrency/zq_work_queue.h"

namespace zq {
namespace {

using Clock = std::chrono::steady_clock;

class CRecordingPeriodicTask : public CPeriodicTask {
 public:
  CRecordingPeriodicTask() : CPeriodicTask(CTimespan::fromMilliseconds(100), "Periodic") {}
  void onProcessTask() override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStarts.push_back(Clock::now());
    }
    AThread::sleep(CTimespan::fromMilliseconds(30));
  }
  std::vector<Clock::time_point> starts() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStarts;
  }

 private:
  std::mutex mMutex;
  std::vector<Clock::time_point> mStarts;
};

TEST(PeriodicTaskTest, RunsArePeriodApartFromStartToStart) {
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  CRecordingPeriodicTask task;
  queue.addTask(&task);
  for (int i = 0; i < 200 && task.starts().size() < 4; ++i) AThread::sleep(CTimespan::fromMilliseconds(10));
  task.terminate();
  const auto starts = task.starts();
  ASSERT_GE(starts.size(), 4u);
  for (size_t i = 1; i < starts.size(); ++i) {
    const double gap = std::chrono::duration<double>(starts[i] - starts[i - 1]).count();
    EXPECT_GE(gap, 0.095);
    EXPECT_LT(gap, 0.3);
  }
}

TEST(PeriodicTaskTest, TerminateOfANeverQueuedTaskReturnsAtOnce) {
  CRecordingPeriodicTask task;
  const auto start = Clock::now();
  task.terminate();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.05);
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
  for (int i = 0; i < 200 && task.mRuns.load() < 5; ++i) AThread::sleep(CTimespan::fromMilliseconds(5));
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
  for (int i = 0; i < 200 && schedulable.mRuns.load() < 3; ++i) AThread::sleep(CTimespan::fromMilliseconds(5));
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
