#include "zq/log/zq_log_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zq_test/zq_log_test_support.h"

namespace zq {
namespace {

TEST(LogClockTest, ClockThatIsNotTheSystemsGivesItsOwnTimeUnchanged) {
  test::CSettableClock clock;
  CLogClock logClock(clock);
  EXPECT_FALSE(logClock.usesCounter());
  EXPECT_EQ(logClock.nowNanoseconds(), clock.mWallNs.load());
  clock.mWallNs += 1234567;
  EXPECT_EQ(logClock.nowNanoseconds(), clock.mWallNs.load());
}

// Across many renewals, on several threads: every reading lies between the
// wall clock read just before and just after it, give or take the rate error
// of one renewal span.
TEST(LogClockTest, SystemClockReadingsStayWithTheWallClockAcrossRenewals) {
  const IClock& clock = getPlatformClock();
  ASSERT_TRUE(clock.readsSystemClocks());
  CLogClock logClock(clock);
  constexpr int64_t sToleranceNs = 200000;
  auto check = [&] {
    int failures = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < end && failures < 5) {
      const int64_t before = CLogClock::toNanoseconds(clock.now());
      const int64_t reading = logClock.nowNanoseconds();
      const int64_t after = CLogClock::toNanoseconds(clock.now());
      if (reading < before - sToleranceNs || reading > after + sToleranceNs) {
        ADD_FAILURE() << "reading " << reading << " outside [" << before << ", " << after << "]";
        ++failures;
      }
    }
  };
  std::thread other(check);
  check();
  other.join();
}

}  // namespace
}  // namespace zq
