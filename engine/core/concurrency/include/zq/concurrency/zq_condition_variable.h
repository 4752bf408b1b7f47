#pragma once
// Condition variable that waits with any guard type. Thread-safe. Signals
// hold the internal mutex while notifying and a wait takes it before it
// releases the caller's lock, so a signal sent after releasing one's own lock
// is never lost.

#include <chrono>
#include <condition_variable>
#include <system_error>

#include "zq/base/time/zq_timespan.h"

namespace zq {

class CConditionVariable {
 public:
  void signal() { mCondition.notify_one(); }
  void broadcast() { mCondition.notify_all(); }

  template <typename TGuard>
  void wait(TGuard& guard) {
    requireOwned(guard);
    mCondition.wait(guard);
  }

  // Returns false when the span passed without a wake-up; a zero span waits
  // without limit.
  template <typename TGuard>
  bool wait(TGuard& guard, const CTimespan& timeout) {
    requireOwned(guard);
    if (timeout.isZero()) {
      mCondition.wait(guard);
      return true;
    }
    return mCondition.wait_for(guard, std::chrono::nanoseconds(timeout.getTotalNanoseconds())) ==
           std::cv_status::no_timeout;
  }

  // Waits until the monotonic deadline; false when it passed.
  template <typename TGuard>
  bool waitUntil(TGuard& guard, const std::chrono::steady_clock::time_point& deadline) {
    requireOwned(guard);
    return mCondition.wait_until(guard, deadline) == std::cv_status::no_timeout;
  }

 private:
  template <typename TGuard>
  static void requireOwned(const TGuard& guard) {
    if (!guard.ownsLock())
      throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
  }

  std::condition_variable_any mCondition;
};

}  // namespace zq
