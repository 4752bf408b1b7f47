#pragma once
// The intervals a node measures over its samples (its time box and the processing time of its
// statistics): the processor's time-stamp counter when the node's clock reads the system's
// clocks and the counter runs at one rate in every power state and on every core, otherwise
// the clock itself. A reading of the counter costs a third of the system clock's here, still
// about as much as handing a light sample over: the node reads it after every few of those.
// Readings are ticks: counter ticks, or the clock's nanoseconds.
// Thread-safe (immutable after construction).

#include <cstdint>

#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_time_stamp_counter.h"
#include "zq/base/time/zq_timespan.h"

namespace zq {

class CDPFIntervalClock {
 public:
  explicit CDPFIntervalClock(const IClock& clock);

  int64_t read() const {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
    if (mUsesCounter) return static_cast<int64_t>(CTimeStampCounter::read());
#endif
    const CTimestamp t = mClock.getTimestamp();
    return static_cast<int64_t>(t.mSeconds) * 1000000000LL + t.mNanoseconds;
  }
  int64_t toTicks(const CTimespan& span) const;
  int64_t toNanoseconds(int64_t ticks) const;
  bool usesCounter() const { return mUsesCounter; }

 private:
  const IClock& mClock;
  bool mUsesCounter = false;
  double mTicksPerNanosecond = 1.0;
};

}  // namespace zq
