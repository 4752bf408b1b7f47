#pragma once
// A pool that recycles objects of one type: allocate() hands out the most recently returned
// object re-initialised with validate(args...), or a new one when none is free; the last
// reference's drop brings it back through deallocate(). Thread-safe (one mutex over the free
// list; validate and invalidate run outside it, on an object nobody else references).
// Every reference must be dropped before the pool goes.

#include <utility>
#include <vector>

#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"

namespace zq {

template <typename T>
class CDPFRefObjectPool : public IDPFRefObjectPool {
 public:
  CDPFRefObjectPool() = default;
  CDPFRefObjectPool(const CDPFRefObjectPool&) = delete;
  CDPFRefObjectPool& operator=(const CDPFRefObjectPool&) = delete;
  ~CDPFRefObjectPool() override {
    for (T* object : mFree) delete object;
  }

  template <typename... Args>
  CDPFSharedPtr<T> allocate(Args&&... args) {
    T* object = nullptr;
    {
      CMutexGuard<CMutex> guard(mMutex);
      if (!mFree.empty()) {
        object = mFree.back();
        mFree.pop_back();
      }
    }
    if (object != nullptr) {
      object->validate(std::forward<Args>(args)...);
    } else {
      object = new T(std::forward<Args>(args)...);
    }
    return CDPFSharedPtr<T>(object, this);
  }

  void preallocate(unsigned count) {
    {
      CMutexGuard<CMutex> guard(mMutex);
      mFree.reserve(mFree.size() + count);
    }
    for (unsigned i = 0; i < count; ++i) {
      T* object = new T();
      object->invalidate();
      CMutexGuard<CMutex> guard(mMutex);
      mFree.push_back(object);
    }
  }

  int32_t deallocate(CDPFRefObject* object) override {
    object->invalidate();
    CMutexGuard<CMutex> guard(mMutex);
    mFree.push_back(static_cast<T*>(object));
    return 0;
  }

  size_t getFreeCount() const {
    CMutexGuard<CMutex> guard(mMutex);
    return mFree.size();
  }

 private:
  CMutex mMutex;
  std::vector<T*> mFree ZQ_GUARDED_BY(mMutex);
};

}  // namespace zq
