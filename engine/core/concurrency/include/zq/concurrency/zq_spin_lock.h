#pragma once
// Lock for very short sections (triple-buffer indices, callback slots). On
// Linux an ordinary mutex: it never busy-waits. Thread-safe.

#include "zq/concurrency/zq_mutex.h"

namespace zq {

class CSpinLock : public CMutex {};

class CSpinLockGuard {
 public:
  explicit CSpinLockGuard(const CSpinLock& lock) : mLock(lock) { mLock.lock(); }
  ~CSpinLockGuard() { mLock.unlock(); }
  CSpinLockGuard(const CSpinLockGuard&) = delete;
  CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

 private:
  const CSpinLock& mLock;
};

}  // namespace zq
