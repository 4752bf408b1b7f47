#pragma once
// List of descriptions in registration order, guarded by a mutex: load-time
// registration may run on several threads when a host loads libraries
// concurrently, and enums describe themselves on first use. A description
// removes itself when it ends, so the list never holds a dangling one.
// Thread-safe.

#include <algorithm>
#include <mutex>
#include <vector>

namespace zq::detail {

template <class TDesc, unsigned InitialCapacity>
class CDescRegistry {
 public:
  static CDescRegistry& instance() {
    static CDescRegistry sInstance;
    return sInstance;
  }

  void append(const TDesc* desc) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDescs.push_back(desc);
  }
  void remove(const TDesc* desc) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDescs.erase(std::remove(mDescs.begin(), mDescs.end(), desc), mDescs.end());
  }
  std::vector<const TDesc*> snapshot() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDescs;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDescs.size();
  }
  const TDesc* at(size_t index) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return index < mDescs.size() ? mDescs[index] : nullptr;
  }
  // The first description for which matches(desc) holds, or null.
  template <class TPredicate>
  const TDesc* findFirst(TPredicate&& matches) const {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const TDesc* desc : mDescs) {
      if (matches(desc)) return desc;
    }
    return nullptr;
  }

 private:
  CDescRegistry() { mDescs.reserve(InitialCapacity); }

  mutable std::mutex mMutex;
  std::vector<const TDesc*> mDescs;
};

}  // namespace zq::detail
