#pragma once
// A pool that recycles objects of one type: allocate() hands out the most recently returned
// object re-initialised with validate(args...), or a new one when none is free; the last
// reference's drop brings it back through deallocate(). Thread-safe: a return (on whichever
// thread drops the last reference) goes onto a lock-free stack, so that a producer and the
// consumers returning its objects on other cores never meet at a lock; allocations share a
// mutex, pop that stack's top alone (a chain that other cores wrote would cost a miss per
// object to walk), and take from the free list of never-returned objects once it is empty.
// validate and invalidate run outside the mutex, on an object nobody else references. The
// stack has no ABA hazard: only the mutex's holder pops, so a top it has read stays in the
// stack with its link unchanged until it pops it. Every reference must be dropped before the
// pool goes.

#include <atomic>
#include <utility>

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
    deleteList(mFree);
    deleteList(mReturned.load(std::memory_order_acquire));
  }

  template <typename... Args>
  CDPFSharedPtr<T> allocate(Args&&... args) {
    T* object = nullptr;
    {
      CMutexGuard<CMutex> guard(mMutex);
      // What came back goes first: the most recently returned is still in a cache.
      CDPFRefObject* top = mReturned.load(std::memory_order_acquire);
      CDPFRefObject* next = nullptr;
      while (top != nullptr) {
        next = top->mNextFree;
        if (mReturned.compare_exchange_weak(top, next, std::memory_order_acquire,
                                            std::memory_order_acquire))
          break;
      }
      if (top != nullptr) {
        object = static_cast<T*>(top);
        // The next one's line was last written by the core that returned it: on its way now,
        // it is here by the next allocation, whose pop reads it.
        if (next != nullptr) __builtin_prefetch(next, 1);
      } else if (mFree != nullptr) {
        object = static_cast<T*>(mFree);
        mFree = mFree->mNextFree;
      }
    }
    if (object != nullptr) {
      object->mNextFree = nullptr;
      object->validate(std::forward<Args>(args)...);
    } else {
      object = new T(std::forward<Args>(args)...);
    }
    return CDPFSharedPtr<T>(object, this);
  }

  void preallocate(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      T* object = new T();
      object->invalidate();
      CMutexGuard<CMutex> guard(mMutex);
      object->mNextFree = mFree;
      mFree = object;
    }
  }

  int32_t deallocate(CDPFRefObject* object) override {
    object->invalidate();
    CDPFRefObject* top = mReturned.load(std::memory_order_relaxed);
    do {
      object->mNextFree = top;
    } while (!mReturned.compare_exchange_weak(top, object, std::memory_order_release,
                                              std::memory_order_relaxed));
    return 0;
  }

  size_t getFreeCount() const {
    CMutexGuard<CMutex> guard(mMutex);
    return countList(mFree) + countList(mReturned.load(std::memory_order_acquire));
  }

 private:
  static size_t countList(const CDPFRefObject* head) {
    size_t count = 0;
    for (; head != nullptr; head = head->mNextFree) ++count;
    return count;
  }
  static void deleteList(CDPFRefObject* head) {
    while (head != nullptr) {
      CDPFRefObject* next = head->mNextFree;
      delete static_cast<T*>(head);
      head = next;
    }
  }

  CMutex mMutex;
  CDPFRefObject* mFree ZQ_GUARDED_BY(mMutex) = nullptr;
  // The returners': a line of its own, away from what allocations write.
  alignas(64) std::atomic<CDPFRefObject*> mReturned{nullptr};
};

}  // namespace zq
