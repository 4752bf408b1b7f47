#pragma once
// Base of everything the graph shares by reference: an atomic 16-bit count that the shared
// pointers move, and invalidate(), which ends the object's current use before it goes back to
// its pool. The count is thread-safe; the rest belongs to whoever holds the only reference.

#include <atomic>
#include <cstdint>

namespace zq {

template <typename T>
class CDPFRefObjectPool;

class CDPFRefObject {
 public:
  CDPFRefObject() = default;
  CDPFRefObject(const CDPFRefObject&) = delete;
  CDPFRefObject& operator=(const CDPFRefObject&) = delete;
  virtual ~CDPFRefObject() = default;
  virtual void invalidate() {}

  void addReference() { mReferenceCount.fetch_add(1, std::memory_order_relaxed); }
  // True when this drop took the last reference.
  bool dropReference() { return mReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  uint16_t getReferenceCount() const { return mReferenceCount.load(std::memory_order_acquire); }

 private:
  template <typename T>
  friend class CDPFRefObjectPool;

  std::atomic<uint16_t> mReferenceCount{0};
  // The next free object while this one sits free in its pool.
  CDPFRefObject* mNextFree = nullptr;
};

// Where an object goes when its last reference is dropped. Thread-safe in every implementation.
class IDPFRefObjectPool {
 public:
  virtual ~IDPFRefObjectPool() = default;
  virtual int32_t deallocate(CDPFRefObject* object) = 0;
};

}  // namespace zq
