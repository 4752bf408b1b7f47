#pragma once
// Reader-writer lock: any number of readers or one writer. Thread-safe.
// A read lock retries while the system reports too many readers.

#include <shared_mutex>

namespace zq {

class CRWLock {
 public:
  void readLock() const { mLock.lock_shared(); }
  void readUnlock() const { mLock.unlock_shared(); }
  bool tryReadLock() const { return mLock.try_lock_shared(); }
  void writeLock() const { mLock.lock(); }
  void writeUnlock() const { mLock.unlock(); }
  bool tryWriteLock() const { return mLock.try_lock(); }

 private:
  mutable std::shared_mutex mLock;
};

// Scoped shared hold of a CRWLock.
class CReadLockGuard {
 public:
  explicit CReadLockGuard(const CRWLock& lock) : mLock(lock) { mLock.readLock(); }
  ~CReadLockGuard() { mLock.readUnlock(); }
  CReadLockGuard(const CReadLockGuard&) = delete;
  CReadLockGuard& operator=(const CReadLockGuard&) = delete;

 private:
  const CRWLock& mLock;
};

// Scoped exclusive hold of a CRWLock.
class CWriteLockGuard {
 public:
  explicit CWriteLockGuard(const CRWLock& lock) : mLock(lock) { mLock.writeLock(); }
  ~CWriteLockGuard() { mLock.writeUnlock(); }
  CWriteLockGuard(const CWriteLockGuard&) = delete;
  CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

 private:
  const CRWLock& mLock;
};

}  // namespace zq
