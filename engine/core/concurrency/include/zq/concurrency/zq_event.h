#pragma once
// Auto-reset event: a wait consumes the signal; firing twice before a wait
// leaves one signal; one firing releases one waiter. Thread-safe.

#include "zq/base/time/zq_timespan.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_mutex.h"

namespace zq {

class CEvent {
 public:
  void fire();
  void reset();
  void wait();
  // True when fired, false on time-out; a zero span waits without limit.
  bool wait(const CTimespan& timeout);

 private:
  CMutex mMutex;
  CConditionVariable mCondition;
  bool mSignalled = false;
};

}  // namespace zq
