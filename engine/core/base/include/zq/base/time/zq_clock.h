#pragma once
// The clock interface: wall-clock time and a monotonic time for scheduling.
// Implementations are stateless and thread-safe.

#include "zq/base/time/zq_timestamp.h"

namespace zq {

class IClock {
 public:
  virtual ~IClock() = default;
  // Wall-clock time, seconds since the Unix epoch.
  virtual CTimestamp now() const = 0;
  // Monotonic time, unaffected by changes of the system time.
  virtual CTimestamp getTimestamp() const = 0;
  // True when now() and getTimestamp() read the system's own clocks: readers
  // may then interpolate them between readings from a faster counter.
  virtual bool readsSystemClocks() const { return false; }
};

// The platform's clock while a platform with a time manager exists, else a
// process-wide clock over the standard library's clocks (tests, early start-up).
const IClock& getPlatformClock();
// Installed by the platform, which this layer does not know; the lookup
// returns null while there is no platform clock.
void installPlatformClockLookup(const IClock* (*lookup)());

}  // namespace zq
