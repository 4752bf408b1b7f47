#pragma once
// Publishes values from one writer to one reader without either waiting for
// the other's copy: only the two index switches run under the spin lock.
// One writer thread and one reader thread at a time.

#include <cstdint>

#include "zq/concurrency/zq_spin_lock.h"

namespace zq {

template <typename T>
class CTripleBuffer {
 public:
  // Refers to the slot being filled; publishes it when released.
  class CWriteAccess {
   public:
    CWriteAccess(CTripleBuffer* buffer, int32_t index) : mBuffer(buffer), mIndex(index) {}
    CWriteAccess(CWriteAccess&& other) noexcept : mBuffer(other.mBuffer), mIndex(other.mIndex) {
      other.mIndex = -1;
    }
    CWriteAccess(const CWriteAccess&) = delete;
    CWriteAccess& operator=(const CWriteAccess&) = delete;
    CWriteAccess& operator=(CWriteAccess&&) = delete;
    ~CWriteAccess() { release(); }

    T& operator*() { return mBuffer->mSlots[mIndex]; }
    T* operator->() { return &mBuffer->mSlots[mIndex]; }

    void release() {
      if (mIndex < 0) return;
      CSpinLockGuard guard(mBuffer->mLock);
      mBuffer->mNewestIndex = mIndex;
      mIndex = -1;
    }

   private:
    CTripleBuffer* mBuffer;
    int32_t mIndex;
  };

  CTripleBuffer() : mSlots{T(), T(), T()} {}

  CWriteAccess lockToWrite() {
    int32_t newest;
    int32_t reading;
    {
      CSpinLockGuard guard(mLock);
      newest = mNewestIndex;
      reading = mReadingIndex;
    }
    return CWriteAccess(this, sNextWriteIndices[newest * 3 + reading]);
  }

  void write(const T& value) {
    CWriteAccess access = lockToWrite();
    *access = value;
  }

  // The newest value; stays valid for the reader until its next lockToRead().
  T& lockToRead() {
    int32_t reading;
    {
      CSpinLockGuard guard(mLock);
      mReadingIndex = mNewestIndex;
      reading = mReadingIndex;
    }
    return mSlots[reading];
  }

  static constexpr int32_t sNextWriteIndices[9] = {1, 2, 1, 2, 0, 0, 1, 0, 0};

 private:
  T mSlots[3];
  int32_t mNewestIndex = 0;
  int32_t mReadingIndex = 0;
  CSpinLock mLock;
};

}  // namespace zq
