#pragma once
// A growable first-in-first-out ring over one contiguous array; grows only
// when full, moving the elements in order. Not thread-safe: the owner locks.

#include <memory>
#include <new>
#include <utility>

namespace zq {

template <typename T>
class CDynamicRingBuffer {
 public:
  CDynamicRingBuffer() = default;
  ~CDynamicRingBuffer() {
    clear();
    if (mStart != nullptr) std::allocator<T>().deallocate(mStart, mCapacity);
  }
  CDynamicRingBuffer(const CDynamicRingBuffer&) = delete;
  CDynamicRingBuffer& operator=(const CDynamicRingBuffer&) = delete;

  unsigned getCapacity() const { return mCapacity; }
  unsigned getCount() const { return mCount; }
  bool isEmpty() const { return mCount == 0; }

  // Makes room for at least n elements.
  void ensureCapacity(unsigned n) {
    if (n <= mCapacity) return;
    T* storage = std::allocator<T>().allocate(n);
    T* from = mHead;
    for (unsigned i = 0; i < mCount; ++i) {
      new (storage + i) T(std::move(*from));
      from->~T();
      if (++from == mEnd) from = mStart;
    }
    if (mStart != nullptr) std::allocator<T>().deallocate(mStart, mCapacity);
    mCapacity = n;
    mStorageSize = n * static_cast<unsigned>(sizeof(T));
    mStart = storage;
    mEnd = storage + n;
    mHead = storage;
    mTail = storage + mCount;
    if (mTail == mEnd) mTail = mStart;
  }

  // Grows by half (at least to 16) when full.
  void push(T&& element) {
    if (mCount == mCapacity) {
      const unsigned grown = mCapacity + mCapacity / 2;
      ensureCapacity(grown < 16 ? 16 : grown);
    }
    new (mTail) T(std::move(element));
    ++mCount;
    if (++mTail == mEnd) mTail = mStart;
  }

  // Moves the oldest element into destination; false when empty.
  bool pop(T& destination) {
    if (mCount == 0) return false;
    destination = std::move(*mHead);
    mHead->~T();
    --mCount;
    if (++mHead == mEnd) mHead = mStart;
    return true;
  }

  void clear() {
    while (mCount != 0) {
      mHead->~T();
      --mCount;
      if (++mHead == mEnd) mHead = mStart;
    }
    mHead = mTail = mStart;
  }

 private:
  unsigned mCapacity = 0;
  unsigned mCount = 0;
  unsigned mStorageSize = 0;
  T* mStart = nullptr;
  T* mEnd = nullptr;
  T* mHead = nullptr;
  T* mTail = nullptr;
};

}  // namespace zq
