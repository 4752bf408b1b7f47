#pragma once
// Lock for very short sections (triple-buffer indices, callback slots). On
// Linux an ordinary mutex: it never busy-waits. Thread-safe.

#include "zq/concurrency/zq_mutex.h"

namespace zq {

class ZQ_CAPABILITY("mutex") CSpinLock : public CMutex {};

class ZQ_SCOPED_CAPABILITY CSpinLockGuard {
 public:
  explicit CSpinLockGuard(const CSpinLock& lock) ZQ_ACQUIRE(lock) : mLock(lock) { mLock.lock(); }
  ~CSpinLockGuard() ZQ_RELEASE() { mLock.unlock(); }
  CSpinLockGuard(const CSpinLockGuard&) = delete;
  CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

 private:
  const CSpinLock& mLock;
};

}  // namespace zq
