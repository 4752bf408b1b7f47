#pragma once
// The processor's time-stamp counter, for readers that time on it between readings of the
// system's clocks: it is usable where it runs at one rate in every power state and on every
// core. Thread-safe.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define ZQ_TIME_STAMP_COUNTER_AVAILABLE 1
#else
#define ZQ_TIME_STAMP_COUNTER_AVAILABLE 0
#endif

namespace zq {

class CTimeStampCounter {
 public:
  // Ticks per nanosecond, measured once per process over two milliseconds of the steady clock
  // (an error of a few parts in 10^5); zero where there is no such counter.
  static double getTicksPerNanosecond();
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  static uint64_t read() { return __rdtsc(); }
#endif
};

}  // namespace zq
