#include "topology/zq_dpf_interval_clock.h"

#include <cmath>

#include "zq/base/time/zq_time_stamp_counter.h"

namespace zq {

CDPFIntervalClock::CDPFIntervalClock(const IClock& clock) : mClock(clock) {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  // A clock of the caller's own (a test's) is read as it is: its time is what counts.
  if (!clock.readsSystemClocks()) return;
  const double rate = CTimeStampCounter::getTicksPerNanosecond();
  // A counter slower than 100 MHz is not one to time samples with.
  if (rate < 0.1) return;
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
