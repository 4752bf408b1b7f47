/*
 * Checks events, locks, guards and static callbacks, one property per test. Lock tests hold a lock
 * on the test thread and try it from a second one, because the answer depends on who owns it. That
 * something does not happen is shown by giving it time to happen and looking again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "zq/concurrency/zq_async_callback.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_rw_lock.h"
#include "zq/concurrency/zq_spin_lock.h"

namespace zq {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A signal is kept as a flag and not as a count: the first wait uses it up, and the second finds
// nothing and times out.
TEST(EventTest, TwoFiringsLeaveOneSignal) {
  CEvent event;
  event.fire();
  event.fire();
  EXPECT_TRUE(event.wait(CTimespan(1, 0)));
  // A time-out is a lower bound, which a loaded machine cannot break.
  const auto start = Clock::now();
  EXPECT_FALSE(event.wait(CTimespan(1, 0)));
  // Accepts a wait that measures up to 50 ms short of the full second.
  EXPECT_GE(secondsSince(start), 0.95);
}

TEST(EventTest, ResetClearsAPendingSignal) {
  CEvent event;
  event.fire();
  event.reset();
  EXPECT_FALSE(event.wait(CTimespan::fromMilliseconds(20)));
}

TEST(EventTest, ZeroTimeoutWaitsWithoutLimit) {
  CEvent event;
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    // A default time span is zero. If it meant an immediate time-out, the wait would return false
    // and the flag would be set long before the firing.
    EXPECT_TRUE(event.wait(CTimespan()));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  event.fire();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(EventConcurrencyTest, OneFiringReleasesExactlyOneOfTwoWaiters) {
  CEvent event;
  std::atomic<int> released{0};
  auto waitOnce = [&] {
    // Only a wait that ends by a signal counts, and 30 s is far beyond the 5 s or so of polling
    // below, so a time-out cannot pass for a release.
    if (event.wait(CTimespan(30, 0))) ++released;
  };
  std::thread a(waitOnce);
  std::thread b(waitOnce);
  // Whether the firing finds both waiting or is kept for the first to come, it releases one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.fire();
  for (int i = 0; i < 1000 && released.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(released.load(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // room for a wrong second release
  EXPECT_EQ(released.load(), 1);
  event.fire();  // lets the other one go before its time-out
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(LockTest, TryLockAnswersWithoutBlocking) {
  CMutex mutex;
  CRecursiveMutex recursive;
  CRWLock rw;
  CSpinLock spin;
  mutex.lock();
  recursive.lock();
  EXPECT_TRUE(recursive.tryLock());  // the owner may lock again
  // get() holds the test thread until the tries are over, so they meet the locks still held.
  std::async(std::launch::async, [&] {
    EXPECT_FALSE(mutex.tryLock());
    EXPECT_FALSE(recursive.tryLock());
  }).get();
  // Two unlocks, one for lock() and one for the successful tryLock().
  recursive.unlock();
  recursive.unlock();
  mutex.unlock();

  rw.writeLock();
  std::async(std::launch::async, [&] { EXPECT_FALSE(rw.tryReadLock()); }).get();
  rw.writeUnlock();
  rw.readLock();
  std::async(std::launch::async, [&] {
    EXPECT_FALSE(rw.tryWriteLock());
    // Readers share the lock, so this succeeds where the writer was refused; it is given back on
    // the thread that took it.
    EXPECT_TRUE(rw.tryReadLock());
    rw.readUnlock();
  }).get();
  rw.readUnlock();

  {
    // The inner scope ends the guard, and only then can the tryLock() after it succeed.
    CSpinLockGuard guard(spin);
    std::async(std::launch::async, [&] { EXPECT_FALSE(spin.tryLock()); }).get();
  }
  EXPECT_TRUE(spin.tryLock());
  spin.unlock();
}

TEST(LockTest, GuardMisuseRaisesSystemErrors) {
  CMutex mutex;
  CConditionVariable condition;
  CMutexGuard<CMutex> guard(mutex);
  try {
    // The guard has locked the mutex in its constructor, so this is a second lock by the owner.
    guard.lock();
    FAIL() << "re-locking an owned guard must throw";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::resource_deadlock_would_occur);
  }
  guard.unlock();
  try {
    // The short time-out keeps the test from hanging should the wait not throw.
    condition.wait(guard, CTimespan::fromMilliseconds(1));
    FAIL() << "waiting with a released guard must throw";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::operation_not_permitted);
  }
}

int gCallbackCalls = 0;
void countCall(CAsyncResult*) { ++gCallbackCalls; }

TEST(AsyncCallbackTest, StaticCallbackCallsItsFunctionOnlyWhenSet) {
  // The counter is global, so a repeated run in the same process must start from zero.
  gCallbackCalls = 0;
  std::unique_ptr<CAsyncCallback> callback(CAsyncCallback::create(&countCall));
  callback->invoke(nullptr);
  EXPECT_EQ(gCallbackCalls, 1);
  std::unique_ptr<CAsyncCallback> empty(CAsyncCallback::create(nullptr));
  empty->invoke(nullptr);
  EXPECT_EQ(gCallbackCalls, 1);
}

}  // namespace
}  // namespace zq
