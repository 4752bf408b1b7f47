#pragma once
// Non-recursive mutex; lockable from const members. Thread-safe.

#include <mutex>

namespace zq {

class CMutex {
 public:
  void lock() const { mMutex.lock(); }
  void unlock() const { mMutex.unlock(); }
  bool tryLock() const { return mMutex.try_lock(); }

 private:
  mutable std::mutex mMutex;
};

}  // namespace zq
