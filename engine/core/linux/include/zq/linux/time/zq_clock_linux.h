#pragma once
// Reads CLOCK_REALTIME (now) and CLOCK_MONOTONIC (timestamps). Stateless, thread-safe.

#include "zq/base/time/zq_clock.h"

namespace zq {

class CClockLinux : public IClock {
 public:
  CTimestamp now() const override;
  CTimestamp getTimestamp() const override;
  bool readsSystemClocks() const override { return true; }
};

}  // namespace zq
