#pragma once
// Reader-writer lock: any number of readers or one writer. Thread-safe.
// A read lock retries while the system reports too many readers.

#include <shared_mutex>

#include "zq/concurrency/zq_thread_annotations.h"

namespace zq {

class ZQ_CAPABILITY("mutex") CRWLock {
 public:
  void readLock() const ZQ_ACQUIRE_SHARED() { mLock.lock_shared(); }
  void readUnlock() const ZQ_RELEASE_SHARED() { mLock.unlock_shared(); }
  bool tryReadLock() const ZQ_TRY_ACQUIRE_SHARED(true) { return mLock.try_lock_shared(); }
  void writeLock() const ZQ_ACQUIRE() { mLock.lock(); }
  void writeUnlock() const ZQ_RELEASE() { mLock.unlock(); }
  bool tryWriteLock() const ZQ_TRY_ACQUIRE(true) { return mLock.try_lock(); }

 private:
  mutable std::shared_mutex mLock;
};

// Scoped shared hold of a CRWLock.
class ZQ_SCOPED_CAPABILITY CReadLockGuard {
 public:
  explicit CReadLockGuard(const CRWLock& lock) ZQ_ACQUIRE_SHARED(lock) : mLock(lock) {
    mLock.readLock();
  }
  ~CReadLockGuard() ZQ_RELEASE() { mLock.readUnlock(); }
  CReadLockGuard(const CReadLockGuard&) = delete;
  CReadLockGuard& operator=(const CReadLockGuard&) = delete;

 private:
  const CRWLock& mLock;
};

// Scoped exclusive hold of a CRWLock.
class ZQ_SCOPED_CAPABILITY CWriteLockGuard {
 public:
  explicit CWriteLockGuard(const CRWLock& lock) ZQ_ACQUIRE(lock) : mLock(lock) {
    mLock.writeLock();
  }
  ~CWriteLockGuard() ZQ_RELEASE() { mLock.writeUnlock(); }
  CWriteLockGuard(const CWriteLockGuard&) = delete;
  CWriteLockGuard& operator=(const CWriteLockGuard&) = delete;

 private:
  const CRWLock& mLock;
};

}  // namespace zq
