#include "topology/zq_dpf_interval_clock.h"

#include <chrono>
#include <cmath>

#if ZQ_DPF_INTERVAL_CLOCK_HAS_COUNTER
#include <cpuid.h>
#endif

namespace zq {

namespace {

#if ZQ_DPF_INTERVAL_CLOCK_HAS_COUNTER

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool counterIsInvariant() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return false;
  if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0) return false;
  return (d & (1u << 8)) != 0;
}

// Measured once per process over two milliseconds of the steady clock (a rate error of a few
// parts in 10^5); zero when the counter does not fit.
double counterTicksPerNanosecond() {
  static const double sRate = [] {
    if (!counterIsInvariant()) return 0.0;
    const int64_t start = steadyNanoseconds();
    const uint64_t startTicks = __rdtsc();
    int64_t end = start;
    while (end - start < 2000000) end = steadyNanoseconds();
    const uint64_t endTicks = __rdtsc();
    const double rate =
        static_cast<double>(endTicks - startTicks) / static_cast<double>(end - start);
    // A counter slower than 100 MHz is not one to time samples with.
    return rate >= 0.1 ? rate : 0.0;
  }();
  return sRate;
}

#endif

}  // namespace

CDPFIntervalClock::CDPFIntervalClock(const IClock& clock) : mClock(clock) {
#if ZQ_DPF_INTERVAL_CLOCK_HAS_COUNTER
  // A clock of the caller's own (a test's) is read as it is: its time is what counts.
  if (!clock.readsSystemClocks()) return;
  const double rate = counterTicksPerNanosecond();
  if (rate == 0.0) return;
  mTicksPerNanosecond = rate;
  mUsesCounter = true;
#endif
}

int64_t CDPFIntervalClock::toTicks(const CTimespan& span) const {
  return static_cast<int64_t>(
      std::llround(static_cast<double>(span.getTotalNanoseconds()) * mTicksPerNanosecond));
}

int64_t CDPFIntervalClock::toNanoseconds(int64_t ticks) const {
  if (!mUsesCounter) return ticks;
  return static_cast<int64_t>(std::llround(static_cast<double>(ticks) / mTicksPerNanosecond));
}

}  // namespace zq
