/*
 * Checks the clock's arithmetic with scripted readings, then the real system source.
 * SScriptedSource returns its public fields, and a test must set them before it moves the source
 * into a clock, because the constructor already reads the epoch and the frequency.
 */
#include "zq/windows/time/zq_clock_windows.h"

#include <gtest/gtest.h>

#include <memory>

namespace zq {
namespace {

// The file time of 1970-01-01 UTC, as SystemTimeToFileTime gives it.
constexpr uint64_t sEpochFileTime = 116444736000000000ULL;

// By default the wall time stands exactly at the epoch and the counter at 0, so a test sets only
// the fields it is about.
struct SScriptedSource : CClockWindows::ISource {
  uint64_t mFileTime = sEpochFileTime;
  int64_t mCounter = 0;
  int64_t mFrequency = 10000000;
  uint64_t getSystemTimeAsFileTime() const override { return mFileTime; }
  uint64_t getUnixEpochFileTime() const override { return sEpochFileTime; }
  int64_t getPerformanceCounter() const override { return mCounter; }
  int64_t getPerformanceFrequency() const override { return mFrequency; }
};

TEST(ClockWindowsTest, WallClockCountsFromTheUnixEpochInHundredNanoseconds) {
  struct SCase {
    uint64_t mAfterEpoch;
    time_t mSeconds;
    int32_t mNanoseconds;
  };
  // 9999999 units are one short of a second and must stay below it, at 999999900 ns.
  for (const SCase& c : {SCase{0, 0, 0}, SCase{10000002, 1, 200}, SCase{9999999, 0, 999999900},
                         SCase{17000000000000000ULL, 1700000000, 0}}) {
    auto source = std::make_unique<SScriptedSource>();
    source->mFileTime = sEpochFileTime + c.mAfterEpoch;
    const CClockWindows clock(std::move(source));
    const CTimestamp now = clock.now();
    EXPECT_EQ(now.mSeconds, c.mSeconds) << c.mAfterEpoch;
    EXPECT_EQ(now.mNanoseconds, c.mNanoseconds) << c.mAfterEpoch;
  }
}

TEST(ClockWindowsTest, CounterSplitsIntoWholeSecondsAndAScaledRemainder) {
  struct SCase {
    int64_t mFrequency;
    int64_t mCounter;
    time_t mSeconds;
    int32_t mNanoseconds;
  };
  // Counter 7 at frequency 3 gives 2 s and 1 * 1000000000 / 3 = 333333333 ns, rounded down. The
  // last case has 12000000005 ticks: 5 s, and the 5 left over make 2 ns.
  for (const SCase& c : {SCase{10000000, 10000001, 1, 100}, SCase{10000000, 0, 0, 0},
                         SCase{3, 7, 2, 333333333}, SCase{2400000000LL, 2400000001LL * 5, 5, 2}}) {
    auto source = std::make_unique<SScriptedSource>();
    source->mFrequency = c.mFrequency;
    source->mCounter = c.mCounter;
    const CClockWindows clock(std::move(source));
    const CTimestamp stamp = clock.getTimestamp();
    EXPECT_EQ(stamp.mSeconds, c.mSeconds) << c.mFrequency << " " << c.mCounter;
    EXPECT_EQ(stamp.mNanoseconds, c.mNanoseconds) << c.mFrequency << " " << c.mCounter;
  }
}

TEST(ClockWindowsTest, TheSystemSourceReadsTheEpochAndAMonotonicCounter) {
  const auto source = CClockWindows::createSystemSource();
  // Ties the constant used by the scripted cases to what the system really computes.
  EXPECT_EQ(source->getUnixEpochFileTime(), sEpochFileTime);
  EXPECT_GT(source->getPerformanceFrequency(), 0);
  const CClockWindows clock;
  const CTimestamp first = clock.getTimestamp();
  const CTimestamp second = clock.getTimestamp();
  // Two quick readings may be equal, so only a step backwards fails.
  EXPECT_FALSE(second < first);
  // After 2020 and before 2100.
  EXPECT_GT(clock.now().mSeconds, 1577836800);
  EXPECT_LT(clock.now().mSeconds, 4102444800);
}

}  // namespace
}  // namespace zq
