#include "zq/log/zq_log_clock.h"

#include <chrono>

#include "zq/base/time/zq_time_stamp_counter.h"

namespace zq {

namespace {

#if ZQ_TIME_STAMP_COUNTER_AVAILABLE

int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Renewals this far apart keep a rate error of 100 ppm below a microsecond
// and pick up a step of the system time soon.
constexpr int64_t sRenewNanoseconds = 2000000;

// Ticks per nanosecond; zero when the counter does not fit.
double ticksPerNanosecond() {
  const double rate = CTimeStampCounter::getTicksPerNanosecond();
  // Below 1 GHz the scaled product could leave 64 bits within a renewal.
  return rate >= 1.0 ? rate : 0.0;
}

#endif

}  // namespace

CLogClock::CLogClock(const IClock& clock) : mClock(clock) {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  if (!clock.readsSystemClocks()) return;
  const double rate = ticksPerNanosecond();
  if (rate == 0.0) return;
  mRenewTicks = static_cast<uint64_t>(rate * sRenewNanoseconds);
  mScale.store(static_cast<uint64_t>(static_cast<double>(1ull << sScaleShift) / rate),
               std::memory_order_relaxed);
  mFirstTicks = CTimeStampCounter::read();
  mFirstMonotonicNanoseconds = monotonicNanoseconds();
  mAnchorTicks.store(CTimeStampCounter::read(), std::memory_order_relaxed);
  mAnchorNanoseconds.store(toNanoseconds(clock.now()), std::memory_order_relaxed);
  mUsesCounter = true;
#endif
}

int64_t CLogClock::renew() {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  bool expected = false;
  if (!mRenewing.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    return toNanoseconds(mClock.now());
  }
  const uint64_t before = CTimeStampCounter::read();
  const int64_t wall = toNanoseconds(mClock.now());
  const int64_t monotonic = monotonicNanoseconds();
  const uint64_t after = CTimeStampCounter::read();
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
