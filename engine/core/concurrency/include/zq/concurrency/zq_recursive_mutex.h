#pragma once
// Recursive mutex: the owner may lock again and unlocks as often. Thread-safe.

#include <mutex>

namespace zq {

class CRecursiveMutex {
 public:
  void lock() const { mMutex.lock(); }
  void unlock() const { mMutex.unlock(); }
  bool tryLock() const { return mMutex.try_lock(); }

 private:
  mutable std::recursive_mutex mMutex;
};

}  // namespace zq
