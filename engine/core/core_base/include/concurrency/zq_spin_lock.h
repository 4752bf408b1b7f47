#pragma once
// Lock for very short sections (triple-buffer indices, callback slots). On
// Linux an ordinary mutex: it never busy-waits. Thread-safe.

#include <mutex>

namespace zq {

class CSpinLock {
 public:
  void lock() const { mMutex.lock(); }
  void unlock() const { mMutex.unlock(); }
  bool tryLock() const { return mMutex.try_lock(); }

 private:
  mutable std::mutex mMutex;
};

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
