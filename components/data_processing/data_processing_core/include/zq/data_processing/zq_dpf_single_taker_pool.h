#pragma once
// Recycles pooled objects for one allocating task (a node's runs, which never overlap) while any
// thread drops the last reference: a return pushes onto a lock-free stack, an allocation pops
// its top (the most recently returned, still in a cache) or, with the stack empty, takes one
// never returned; the allocating task takes no lock per object (the general pool's mutex is
// for several allocating threads).
// allocate(args...) re-initialises a recycled object with validate(args...).
// Threading: allocate, preallocate and reserve on the allocating task only; deallocate on any
// thread. Every reference must be dropped before the pool goes, which deletes the free objects
// (as the general pool does).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zq/data_processing/zq_dpf_ref_object.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"

namespace zq {

template <typename T>
class CDPFSingleTakerPool : public IDPFRefObjectPool {
 public:
  CDPFSingleTakerPool() = default;
  CDPFSingleTakerPool(const CDPFSingleTakerPool&) = delete;
  CDPFSingleTakerPool& operator=(const CDPFSingleTakerPool&) = delete;
  ~CDPFSingleTakerPool() override {
    deleteList(mLocal);
    deleteList(mReturned.load(std::memory_order_acquire));
  }

  template <typename... Args>
  CDPFSharedPtr<T> allocate(Args&&... args) {
    // What came back goes first, one at a time: the most recently returned is still in a
    // cache. Only this task pops, so a top it has read keeps its link until it pops it.
    SNode* node = mReturned.load(std::memory_order_acquire);
    while (node != nullptr &&
           !mReturned.compare_exchange_weak(node, node->mNextFree, std::memory_order_acquire,
                                            std::memory_order_acquire)) {
    }
    if (node == nullptr && mLocal != nullptr) {
      node = mLocal;
      mLocal = node->mNextFree;
    }
    if (node != nullptr) {
      node->mNextFree = nullptr;
    } else {
      node = new SNode();
      ++mMade;
    }
    node->validate(std::forward<Args>(args)...);
    return CDPFSharedPtr<T>(node, this);
  }

  void preallocate(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      auto* node = new SNode();
      ++mMade;
      node->invalidate();
      node->mNextFree = mLocal;
      mLocal = node;
    }
  }

  // Makes count objects wait in the pool, each validated with args (a buffer grown to its
  // size): taken all at once, then all given back.
  template <typename... Args>
  void reserve(uint32_t count, const Args&... args) {
    std::vector<CDPFSharedPtr<T>> taken;
    taken.reserve(count);
    for (uint32_t i = 0; i < count; ++i) taken.push_back(allocate(args...));
  }

  int32_t deallocate(CDPFRefObject* object) override {
    auto* node = static_cast<SNode*>(static_cast<T*>(object));
    node->invalidate();
    SNode* head = mReturned.load(std::memory_order_relaxed);
    do {
      node->mNextFree = head;
    } while (!mReturned.compare_exchange_weak(head, node, std::memory_order_release,
                                              std::memory_order_relaxed));
    return 0;
  }

  // Objects made so far (allocating task).
  size_t getSize() const { return mMade; }

 private:
  struct SNode : T {
    SNode* mNextFree = nullptr;
  };

  static void deleteList(SNode* head) {
    while (head != nullptr) {
      SNode* next = head->mNextFree;
      delete head;
      head = next;
    }
  }

  size_t mMade = 0;
  SNode* mLocal = nullptr;
  // The returners': a line of its own, away from what allocations write.
  alignas(64) std::atomic<SNode*> mReturned{nullptr};
};

}  // namespace zq
