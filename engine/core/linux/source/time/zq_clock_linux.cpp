/*
 * Reads the system clocks: now gives wall time, which can be set back, and getTimestamp the
 * monotonic time for intervals.
 */
#include "zq/linux/time/zq_clock_linux.h"

#include <time.h>

namespace zq {

namespace {

CTimestamp read(clockid_t id) {
  struct timespec ts {};
  clock_gettime(id, &ts);
  return CTimestamp(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec));
}

}  // namespace

CTimestamp CClockLinux::now() const { return read(CLOCK_REALTIME); }

CTimestamp CClockLinux::getTimestamp() const { return read(CLOCK_MONOTONIC); }

}  // namespace zq
