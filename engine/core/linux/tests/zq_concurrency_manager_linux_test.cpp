/*
 * Tests the worker count, the thread names and the clock against the real operating system.
 * CThreadingPlatform stands in for the full platform and registers itself as the singleton, so
 * that tasks created without a queue find its work queue. Only one such platform may exist at a
 * time, and it must outlive the tasks that run on its workers.
 */
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/linux/time/zq_clock_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/platform/zq_platform.h"

namespace zq {
namespace {

// Just the managers these tests need, installed as the platform singleton.
class CThreadingPlatform : public CPlatform {
 public:
  CThreadingPlatform() : CPlatform(eLinux) {
    setTimeManager(std::make_unique<CTimeManagerLinux>());
    setConcurrencyManager(std::make_unique<CConcurrencyManagerLinux>());
    sInstance = this;
  }
  ~CThreadingPlatform() override {
    // The managers go first, while sInstance still points to this platform.
    destroyManagers();
    sInstance = nullptr;
  }
};

std::string currentThreadName() {
  // Linux thread names take at most 16 bytes with the terminator, so 32 are enough.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Records the names of the workers it runs on.
class CNameProbe : public AEventTask {
 public:
  CNameProbe() : AEventTask(nullptr, "NameProbe") {}
  // Stopping here keeps onProcess from running on a worker while the members are being destroyed.
  ~CNameProbe() override { stop(); }
  void onProcess() override {
    {
      // The workers insert names while the test thread copies the set.
      std::lock_guard<std::mutex> lock(mMutex);
      mNames.insert(currentThreadName());
    }
    mRan.fire();
  }
  std::set<std::string> names() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mNames;
  }
  CEvent mRan;

 private:
  std::mutex mMutex;
  std::set<std::string> mNames;
};

TEST(ConcurrencyManagerLinuxTest, WorkerCountIsClampedToTwoThroughThirtyTwo) {
  struct Case {
    unsigned requested;
    unsigned expected;
  };
  CConcurrencyManagerLinux probe;
  const unsigned processors = probe.getNumberOfProcessors();
  ASSERT_GT(processors, 0u);
  // A request of 0 takes the processor count, clamped the same way: 1 processor gives 2 workers,
  // 64 give 32.
  const unsigned byDefault = std::min(std::max(processors, 2u), 32u);
  for (const Case& c : {Case{1, 2}, Case{64, 32}, Case{5, 5}, Case{0, byDefault}}) {
    // A fresh platform for each case, destroyed before the next one registers itself.
    CThreadingPlatform platform;
    ASSERT_TRUE(platform.getConcurrencyManager()->initialize(c.requested));
    EXPECT_EQ(platform.getConcurrencyManager()->getWorkQueue()->getWorkerCount(), c.expected)
        << "requested " << c.requested;
  }
}

TEST(ConcurrencyManagerLinuxTest, WorkersCarryTheirOperatingSystemNames) {
  CThreadingPlatform platform;
  ASSERT_TRUE(platform.getConcurrencyManager()->initialize(2));
  CNameProbe probe;  // no queue given: the platform's
  std::set<std::string> names;
  // Either worker may pick up a run, so the probe is fired until both names were seen, at most
  // 2000 times.
  for (int i = 0; i < 2000 && names.size() < 2; ++i) {
    probe.fire();
    ASSERT_TRUE(probe.mRan.wait(CTimespan(2, 0)));
    names = probe.names();
  }
  EXPECT_EQ(names, (std::set<std::string>{"worker_0", "worker_1"}));
  probe.stop();
}

TEST(ConcurrencyManagerLinuxTest, CurrentThreadNameIsSetAndOverlongNamesAreRefused) {
  CThreadingPlatform platform;
  const std::string before = currentThreadName();
  platform.getConcurrencyManager()->setCurrentThreadName(CPlatform::sMainThreadName);
  EXPECT_EQ(currentThreadName(), "Main Thread");
  CConcurrencyManagerLinux manager;
  // The 20 characters exceed the limit of 15, so the call reports an error and the old name stays.
  EXPECT_NE(manager.setThreadNameInternal(static_cast<unsigned long>(pthread_self()),
                                          std::this_thread::get_id(), "twenty_characters_xx"),
            0);
  EXPECT_EQ(currentThreadName(), "Main Thread");
  // The test runner's thread gets its own name back.
  platform.getConcurrencyManager()->setCurrentThreadName(before);
}

TEST(ClockLinuxTest, ReadingsAreNormalisedAndMonotonicNeverGoesBack) {
  CClockLinux clock;
  CTimestamp previous = clock.getTimestamp();
  for (int i = 0; i < 10000; ++i) {
    const CTimestamp next = clock.getTimestamp();
    ASSERT_GE(next.mNanoseconds, 0);
    ASSERT_LE(next.mNanoseconds, 999999999);
    // Equal readings pass; only a step backwards fails.
    ASSERT_FALSE(next < previous);
    previous = next;
  }
  const CTimestamp wall = clock.now();
  EXPECT_GT(wall.mSeconds, 1600000000);
  EXPECT_LE(wall.mNanoseconds, 999999999);
}

}  // namespace
}  // namespace zq
