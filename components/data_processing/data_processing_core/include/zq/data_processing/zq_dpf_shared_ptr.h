#pragma once
// A counted reference to a pooled object: copying adds a reference, dropping the last one
// hands the object back to its pool (without a pool the count only goes down).
// Not thread-safe as a value; the count it moves is, so copies may live on any thread.

#include <type_traits>
#include <utility>

#include "zq/data_processing/zq_dpf_ref_object.h"

namespace zq {

template <typename T>
class CDPFSharedPtr {
 public:
  CDPFSharedPtr() = default;
  // Takes one more reference to object.
  CDPFSharedPtr(T* object, IDPFRefObjectPool* pool) : mObject(object), mPool(pool) {
    if (mObject != nullptr) mObject->addReference();
  }
  CDPFSharedPtr(const CDPFSharedPtr& other) : CDPFSharedPtr(other.mObject, other.mPool) {}
  CDPFSharedPtr(CDPFSharedPtr&& other) noexcept : mObject(other.mObject), mPool(other.mPool) {
    other.mObject = nullptr;
    other.mPool = nullptr;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CDPFSharedPtr(const CDPFSharedPtr<U>& other)  // NOLINT: converts like a pointer
      : CDPFSharedPtr(other.get(), other.getPool()) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CDPFSharedPtr(CDPFSharedPtr<U>&& other) noexcept  // NOLINT: converts like a pointer
      : mObject(other.get()), mPool(other.getPool()) {
    other.detach();
  }
  ~CDPFSharedPtr() { reset(); }

  CDPFSharedPtr& operator=(const CDPFSharedPtr& other) {
    if (this != &other) {
      CDPFSharedPtr copy(other);
      swap(copy);
    }
    return *this;
  }
  CDPFSharedPtr& operator=(CDPFSharedPtr&& other) noexcept {
    if (this != &other) {
      reset();
      swap(other);
    }
    return *this;
  }

  void reset() {
    T* object = mObject;
    IDPFRefObjectPool* pool = mPool;
    mObject = nullptr;
    mPool = nullptr;
    if (object != nullptr && object->dropReference() && pool != nullptr)
      (void)pool->deallocate(object);  // a pool's return always succeeds
  }
  void swap(CDPFSharedPtr& other) noexcept {
    std::swap(mObject, other.mObject);
    std::swap(mPool, other.mPool);
  }

  T* get() const { return mObject; }
  T* operator->() const { return mObject; }
  T& operator*() const { return *mObject; }
  explicit operator bool() const { return mObject != nullptr; }
  IDPFRefObjectPool* getPool() const { return mPool; }
  template <typename U>
  bool operator==(const CDPFSharedPtr<U>& other) const {
    return mObject == other.get();
  }
  template <typename U>
  bool operator!=(const CDPFSharedPtr<U>& other) const {
    return mObject != other.get();
  }

  // For the converting move: forgets the object without dropping the reference.
  void detach() {
    mObject = nullptr;
    mPool = nullptr;
  }

 private:
  T* mObject = nullptr;
  IDPFRefObjectPool* mPool = nullptr;
};

}  // namespace zq
