/*
 * Follows a thread through start, loop and stop with a probe that counts the calls of its hooks.
 * The probe's plain settings are written before a start or after a stop, while what both threads
 * touch during a run is atomic or an event. Starts are synchronized where a test needs the result
 * of onStarted().
 */
#include "zq/concurrency/zq_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace zq {
namespace {

using Clock = std::chrono::steady_clock;

class CProbeThread : public AThread {
 public:
  ~CProbeThread() override { stop(); }
  bool onStarted() override {
    // The bound lets a thread whose gate is never fired finish its start after 5 s, so that stop()
    // can return.
    if (mHoldStart) mStartGate.wait(CTimespan(5, 0));
    mStartDone = true;
    return mStartResult;
  }
  bool onProcess() override {
    ++mProcessCalls;
    AThread::sleep(CTimespan::fromMilliseconds(1));
    // The count is raised before the comparison, so a limit of 3 gives exactly three calls: 1 and
    // 2 are below it, 3 is not.
    return mProcessCalls < mMaxProcessCalls;
  }
  void onStopped() override { ++mStoppedCalls; }

  bool mStartResult = true;
  bool mHoldStart = false;
  CEvent mStartGate;
  std::atomic<bool> mStartDone{false};
  int mMaxProcessCalls = 1000000;
  std::atomic<int> mProcessCalls{0};
  std::atomic<int> mStoppedCalls{0};
};

TEST(ThreadTest, FailedStartSkipsTheLoopButStillStops) {
  CProbeThread thread;
  thread.mStartResult = false;
  EXPECT_FALSE(thread.startSynchronized(CTimespan(), "probe"));
  EXPECT_TRUE(thread.stop());
  EXPECT_EQ(thread.mProcessCalls.load(), 0);
  EXPECT_EQ(thread.mStoppedCalls.load(), 1);
  // The first stop() has ended the thread, so there is nothing left to stop.
  EXPECT_FALSE(thread.stop());
}

TEST(ThreadTest, SynchronizedStartTimesOutWhileTheThreadGoesOn) {
  CProbeThread thread;
  thread.mHoldStart = true;
  EXPECT_FALSE(thread.startSynchronized(CTimespan::fromMilliseconds(10), "slow"));
  EXPECT_FALSE(thread.mStartDone.load());  // returned before onStarted() finished
  EXPECT_TRUE(thread.isStarted());
  // Must precede stop(), which would otherwise sit out the gate's time-out.
  thread.mStartGate.fire();
  EXPECT_TRUE(thread.stop());
  EXPECT_TRUE(thread.mStartDone.load());
  EXPECT_EQ(thread.mStoppedCalls.load(), 1);
}

TEST(ThreadTest, LoopEndsWhenProcessSaysSoAndTheThreadCanStartAgain) {
  CProbeThread thread;
  thread.mMaxProcessCalls = 3;
  ASSERT_TRUE(thread.startSynchronized(CTimespan(), "loop"));
  EXPECT_FALSE(thread.start("again"));  // already exists
  for (int i = 0; i < 500 && thread.mStoppedCalls.load() == 0; ++i) {
    AThread::sleep(CTimespan::fromMilliseconds(2));
  }
  EXPECT_EQ(thread.mProcessCalls.load(), 3);
  // The loop has ended by itself, yet the thread still counts as existing until it is stopped;
  // only then can it start again.
  EXPECT_TRUE(thread.stop());
  thread.mMaxProcessCalls = 1000000;
  ASSERT_TRUE(thread.startSynchronized(CTimespan(1, 0), ""));
  EXPECT_TRUE(thread.stop());
  // The count runs on over both lives of the thread, one onStopped() call for each.
  EXPECT_EQ(thread.mStoppedCalls.load(), 2);
}

TEST(ThreadTest, SleepReturnsAtOnceForZeroOrNegativeSpans) {
  // A wrong sleep would take the span's size, or for ever; no load stalls a thread for 5 s.
  const auto start = Clock::now();
  AThread::sleep(CTimespan());
  AThread::sleep(CTimespan(-10, 0));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
}

}  // namespace
}  // namespace zq
