#pragma once
// Scoped lock over CMutex or CRecursiveMutex that a condition variable can
// release and take back while waiting. Belongs to the thread that made it.

#include <system_error>

#include "zq/concurrency/zq_thread_annotations.h"

namespace zq {

template <typename M>
class ZQ_SCOPED_CAPABILITY CMutexGuard {
 public:
  explicit CMutexGuard(const M& mutex) ZQ_ACQUIRE(mutex) : mMutex(mutex), mOwnsLock(false) {
    lock();
  }
  ~CMutexGuard() ZQ_RELEASE() {
    if (mOwnsLock) mMutex.unlock();
  }
  CMutexGuard(const CMutexGuard&) = delete;
  CMutexGuard& operator=(const CMutexGuard&) = delete;

  void lock() ZQ_ACQUIRE() {
    if (mOwnsLock)
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    mMutex.lock();
    mOwnsLock = true;
  }
  void unlock() ZQ_RELEASE() {
    if (!mOwnsLock)
      throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
    mMutex.unlock();
    mOwnsLock = false;
  }
  bool ownsLock() const { return mOwnsLock; }

 private:
  const M& mMutex;
  bool mOwnsLock;
};

}  // namespace zq
