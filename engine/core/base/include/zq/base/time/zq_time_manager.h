#pragma once
// Owns the platform's one clock. Thread-safe after construction.

#include <memory>

#include "zq/base/time/zq_clock.h"

namespace zq {

class CTimeManager {
 public:
  virtual ~CTimeManager() = default;
  const IClock* getClock() const { return mClock.get(); }

 protected:
  explicit CTimeManager(std::unique_ptr<IClock> clock) : mClock(std::move(clock)) {}

 private:
  std::unique_ptr<IClock> mClock;
};

}  // namespace zq
