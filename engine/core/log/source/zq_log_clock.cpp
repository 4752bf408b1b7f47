#include "zq/log/zq_log_clock.h"

#include <chrono>

#if ZQ_LOG_CLOCK_HAS_COUNTER
#include <cpuid.h>
#endif

namespace zq {

namespace {

#if ZQ_LOG_CLOCK_HAS_COUNTER

int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Renewals this far apart keep a rate error of 100 ppm below a microsecond
// and pick up a step of the system time soon.
constexpr int64_t sRenewNanoseconds = 2000000;

// The counter runs at one rate in every power state and on every core.
bool counterIsInvariant() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return false;
  if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0) return false;
  return (d & (1u << 8)) != 0;
}

// Ticks per nanosecond, measured once per process against the monotonic
// clock over a millisecond; zero when the counter does not fit.
double ticksPerNanosecond() {
  static const double sRate = [] {
    if (!counterIsInvariant()) return 0.0;
    const int64_t start = monotonicNanoseconds();
    const uint64_t startTicks = __rdtsc();
    int64_t end = start;
    while (end - start < 1000000) end = monotonicNanoseconds();
    const uint64_t endTicks = __rdtsc();
    const double rate =
        static_cast<double>(endTicks - startTicks) / static_cast<double>(end - start);
    // Below 1 GHz the scaled product could leave 64 bits within a renewal.
    return rate >= 1.0 ? rate : 0.0;
  }();
  return sRate;
}

#endif

}  // namespace

CLogClock::CLogClock(const IClock& clock) : mClock(clock) {
#if ZQ_LOG_CLOCK_HAS_COUNTER
  if (!clock.readsSystemClocks()) return;
  const double rate = ticksPerNanosecond();
  if (rate == 0.0) return;
  mRenewTicks = static_cast<uint64_t>(rate * sRenewNanoseconds);
  mScale.store(static_cast<uint64_t>(static_cast<double>(1ull << sScaleShift) / rate),
               std::memory_order_relaxed);
  mFirstTicks = __rdtsc();
  mFirstMonotonicNanoseconds = monotonicNanoseconds();
  mAnchorTicks.store(__rdtsc(), std::memory_order_relaxed);
  mAnchorNanoseconds.store(toNanoseconds(clock.now()), std::memory_order_relaxed);
  mUsesCounter = true;
#endif
}

int64_t CLogClock::renew() {
#if ZQ_LOG_CLOCK_HAS_COUNTER
  bool expected = false;
  if (!mRenewing.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    return toNanoseconds(mClock.now());
  }
  const uint64_t before = __rdtsc();
  const int64_t wall = toNanoseconds(mClock.now());
  const int64_t monotonic = monotonicNanoseconds();
  const uint64_t after = __rdtsc();
  const uint64_t ticks = before + (after - before) / 2;
  uint64_t scale = mScale.load(std::memory_order_relaxed);
  if (ticks > mFirstTicks && monotonic > mFirstMonotonicNanoseconds) {
    scale = static_cast<uint64_t>(static_cast<double>(monotonic - mFirstMonotonicNanoseconds) /
                                  static_cast<double>(ticks - mFirstTicks) *
                                  static_cast<double>(1ull << sScaleShift));
  }
  // Odd first: a reader that sees any new value then sees the odd version.
  const uint32_t version = mVersion.fetch_add(1, std::memory_order_acq_rel);
  mAnchorTicks.store(ticks, std::memory_order_release);
  mAnchorNanoseconds.store(wall, std::memory_order_release);
  mScale.store(scale, std::memory_order_release);
  mVersion.store(version + 2, std::memory_order_release);
  mRenewing.store(false, std::memory_order_release);
  return wall;
#else
  return toNanoseconds(mClock.now());
#endif
}

}  // namespace zq
