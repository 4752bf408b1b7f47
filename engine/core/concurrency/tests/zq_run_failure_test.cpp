// A run that throws on a library thread: reported with the task's or thread's name, and the
// task or thread ends it as any other run instead of taking the process down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_thread.h"
#include "zq/concurrency/zq_thread_task.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

struct SReport {
  std::string mName;
  std::string mWhat;
};

// Guards sReports: reports are pushed from worker and dedicated threads, while the test thread
// clears and reads the list.
std::mutex sReportsMutex;
std::vector<SReport> sReports;

bool recordReport(const std::string& name, const char* what) {
  std::lock_guard<std::mutex> lock(sReportsMutex);
  // Both texts are copied into strings, so a report outlives the exception that what points into.
  sReports.push_back({name, what});
  return true;
}

// Throws what it is told on its first run, counts every run.
void throwOnFirstRun(std::atomic<int>& runs, bool standard) {
  // fetch_add returns the count before the increment: the first call finds 0 and throws, the
  // second finds 1 and returns. As the count rises before the throw, a test that sees 1 knows that
  // the run began, not that it has ended.
  if (runs.fetch_add(1) != 0) return;
  if (standard) throw std::runtime_error("first run");
  // An int does not derive from std::exception, so only a catch-all handler gets it and there is
  // no what() to report.
  throw 7;
}

class CThrowingEventTask : public AEventTask {
 public:
  CThrowingEventTask(CWorkQueue* queue, bool standard)
      : AEventTask(queue, "ThrowingEvent"), mStandard(standard) {}
  // Stops here and not in a base destructor, because a run still under way uses mRuns and the
  // override of this class.
  ~CThrowingEventTask() override { stop(); }
  void onProcess() override { throwOnFirstRun(mRuns, mStandard); }
  const bool mStandard;
  std::atomic<int> mRuns{0};
};

class CThrowingThreadTask : public AThreadTask {
 public:
  explicit CThrowingThreadTask(bool standard)
      : AThreadTask("ThrowingThreadTask"), mStandard(standard) {}
  void onProcess() override { throwOnFirstRun(mRuns, mStandard); }
  const bool mStandard;
  std::atomic<int> mRuns{0};
};

class CThrowingThread : public AThread {
 public:
  explicit CThrowingThread(bool standard) : mStandard(standard) {}
  ~CThrowingThread() override { stop(); }
  bool onProcess() override {
    throwOnFirstRun(mRuns, mStandard);
    // Asks for another pass, so it is the throw alone that can end the loop after one run.
    return true;
  }
  void onStopped() override { mStopped = true; }
  const bool mStandard;
  std::atomic<int> mRuns{0};
  std::atomic<bool> mStopped{false};
};

// The parameter picks what is thrown: true for a std::runtime_error, false for an int. Each test
// thus covers both kinds of handler.
class RunFailureTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(sReportsMutex);
      // The list is shared by all tests of the process, and expectOneReport() counts its entries,
      // so leftovers of an earlier test must go before the reporter is installed.
      sReports.clear();
    }
    installRunFailureReporter(&recordReport);
    ASSERT_TRUE(mQueue.initialize());
  }
  // Runs after the test body has destroyed its tasks and threads, but before mQueue goes.
  void TearDown() override { installRunFailureReporter(nullptr); }
  void expectOneReport(const std::string& name) {
    std::lock_guard<std::mutex> lock(sReportsMutex);
    // An assertion that returns on failure, so the index below never reaches into an empty list.
    ASSERT_EQ(sReports.size(), 1u);
    EXPECT_EQ(sReports[0].mName, name);
    EXPECT_EQ(sReports[0].mWhat, GetParam() ? "first run" : "an exception of no standard type");
  }
  CWorkQueue mQueue{2, 0};
};

TEST_P(RunFailureTest, AnEventTaskOnAWorkerRunsAgainAndStops) {
  CThrowingEventTask task(&mQueue, GetParam());
  task.fire();
  // The second firing has to wait for the first run to begin: two firings of a task that is still
  // queued merge into one run, and the count would stay at 1.
  ASSERT_TRUE(test::waitFor([&] { return task.mRuns.load() == 1; }));
  task.fire();
  ASSERT_TRUE(test::waitFor([&] { return task.mRuns.load() == 2; }));
  task.stop();  // returns: the failed run ended as a run
  expectOneReport("ThrowingEvent");
}

TEST_P(RunFailureTest, AnEventTaskRunOnTheCallerReturnsToIt) {
  CThrowingEventTask task(&mQueue, GetParam());
  task.runHereOrFire();
  // No wait is needed: an idle task runs inside the call, and the exception must not come out of
  // it.
  EXPECT_EQ(task.mRuns.load(), 1);
  task.runHereOrFire();  // idle again: runs here once more
  EXPECT_EQ(task.mRuns.load(), 2);
  task.stop();
  expectOneReport("ThrowingEvent");
}

TEST_P(RunFailureTest, AThreadTaskGoesOnWithItsNextRun) {
  CThrowingThreadTask task(GetParam());
  mQueue.addTask(&task);
  // A thread task is run again without being fired, so the count may have passed 2 by the time it
  // is read.
  ASSERT_TRUE(test::waitFor([&] { return task.mRuns.load() >= 2; }));
  task.terminate();
  expectOneReport("ThrowingThreadTask");
}

TEST_P(RunFailureTest, ADedicatedThreadEndsItsLoopAndStops) {
  CThrowingThread thread(GetParam());
  ASSERT_TRUE(thread.startSynchronized(CTimespan(), "throwing"));
  // Waits for the flag and not for the count, which reaches 1 before the throw; onStopped() shows
  // that the loop is over.
  ASSERT_TRUE(test::waitFor([&] { return thread.mStopped.load(); }));
  EXPECT_EQ(thread.mRuns.load(), 1);
  EXPECT_TRUE(thread.stop());
  expectOneReport("throwing");
}

// A thread whose start or end throws: the start is a failed one (its waiter hears at once),
// the end's failure is reported, and stop returns.
class CThrowingEdgesThread : public AThread {
 public:
  CThrowingEdgesThread(bool standard, bool atStart) : mStandard(standard), mAtStart(atStart) {}
  ~CThrowingEdgesThread() override { stop(); }
  bool onStarted() override {
    // mAtStart selects the one hook that throws; the other leaves mRuns alone, so the count ends
    // at 1 in both cases.
    if (mAtStart) throwOnFirstRun(mRuns, mStandard);
    return true;
  }
  bool onProcess() override { return false; }
  void onStopped() override {
    if (!mAtStart) throwOnFirstRun(mRuns, mStandard);
    // Not reached when the line above throws, which is why the test of a throwing end expects the
    // flag to stay false.
    mStopped = true;
  }
  const bool mStandard;
  const bool mAtStart;
  std::atomic<int> mRuns{0};
  std::atomic<bool> mStopped{false};
};

TEST_P(RunFailureTest, AThreadWhoseStartThrowsFailsItsStart) {
  CThrowingEdgesThread thread(GetParam(), true);
  EXPECT_FALSE(thread.startSynchronized(CTimespan(), "throwing start"));
  EXPECT_TRUE(thread.stop());
  EXPECT_EQ(thread.mRuns.load(), 1);
  expectOneReport("throwing start");
}

TEST_P(RunFailureTest, AThreadWhoseEndThrowsStops) {
  CThrowingEdgesThread thread(GetParam(), false);
  ASSERT_TRUE(thread.startSynchronized(CTimespan(), "throwing end"));
  // stop() comes before the checks, since the count and the report are both made on the other
  // thread.
  EXPECT_TRUE(thread.stop());
  EXPECT_EQ(thread.mRuns.load(), 1);
  EXPECT_FALSE(thread.mStopped.load());
  expectOneReport("throwing end");
}

INSTANTIATE_TEST_SUITE_P(StandardOrNot, RunFailureTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // The name becomes part of the test's name, where only letters, digits
                           // and underscores are allowed.
                           return info.param ? "StandardException" : "OtherException";
                         });

}  // namespace
}  // namespace zq
