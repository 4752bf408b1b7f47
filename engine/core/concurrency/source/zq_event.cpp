#include "zq/concurrency/zq_event.h"

#include <chrono>

#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

void CEvent::fire() {
  // Signalled under the lock: a waiter that wakes may destroy the event at
  // once, and it cannot return before this releases the lock last.
  CMutexGuard<CMutex> guard(mMutex);
  mSignalled = true;
  mCondition.signal();
}

void CEvent::reset() {
  CMutexGuard<CMutex> guard(mMutex);
  mSignalled = false;
}

void CEvent::wait() {
  CMutexGuard<CMutex> guard(mMutex);
  while (!mSignalled) mCondition.wait(guard);
  mSignalled = false;
}

bool CEvent::wait(const CTimespan& timeout) {
  if (timeout.isZero()) {
    wait();
    return true;
  }
  CMutexGuard<CMutex> guard(mMutex);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout.getTotalNanoseconds());
  bool result = false;
  for (;;) {
    if (mSignalled) {
      result = true;
      break;
    }
    mCondition.waitUntil(guard, deadline);
    if (std::chrono::steady_clock::now() >= deadline) {
      // A firing that lands exactly at the time-out still counts.
      result = mSignalled;
      break;
    }
  }
  mSignalled = false;
  return result;
}

}  // namespace zq
