/*
 * Finds how many time-stamp counter ticks pass in a nanosecond by running the counter against the
 * steady clock. A result of 0 means that the counter is unavailable or not invariant, so check
 * before dividing by it.
 */
#include "zq/base/time/zq_time_stamp_counter.h"

#include <chrono>

#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
#include <cpuid.h>
#endif

namespace zq {

namespace {

#if ZQ_TIME_STAMP_COUNTER_AVAILABLE

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool isInvariant() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The first query gives the highest extended leaf, as 0x80000007 may not exist; bit 8 of that
  // leaf's EDX marks an invariant counter.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return false;
  if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0) return false;
  return (d & (1u << 8)) != 0;
}

#endif

}  // namespace

double CTimeStampCounter::getTicksPerNanosecond() {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  // Measured once, by a busy wait of at least 2 ms in the first call; 6000000 ticks in 2000000 ns
  // give 3.0.
  static const double sRate = [] {
    if (!isInvariant()) return 0.0;
    const int64_t start = steadyNanoseconds();
    const uint64_t startTicks = read();
    int64_t end = start;
    while (end - start < 2000000) end = steadyNanoseconds();
    const uint64_t endTicks = read();
    return static_cast<double>(endTicks - startTicks) / static_cast<double>(end - start);
  }();
  return sRate;
#else
  return 0.0;
#endif
}

}  // namespace zq
