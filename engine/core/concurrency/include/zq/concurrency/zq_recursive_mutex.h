#pragma once
// Recursive mutex: the owner may lock again and unlocks as often. Thread-safe.

#include <mutex>

#include "zq/concurrency/zq_thread_annotations.h"

namespace zq {

class ZQ_CAPABILITY("mutex") CRecursiveMutex {
 public:
  void lock() const ZQ_ACQUIRE() { mMutex.lock(); }
  void unlock() const ZQ_RELEASE() { mMutex.unlock(); }
  bool tryLock() const ZQ_TRY_ACQUIRE(true) { return mMutex.try_lock(); }

 private:
  mutable std::recursive_mutex mMutex;
};

}  // namespace zq
