#pragma once
// Publishes values from one writer to one reader without either waiting for
// the other's copy. Each side owns one of the three slots; the third is
// exchanged through one atomic word, flagged when it holds a value the reader
// has not taken. One writer thread and one reader thread at a time.

#include <atomic>
#include <cstdint>

namespace zq {

template <typename T>
class CTripleBuffer {
 public:
  // Refers to the writer's slot; publishes it when released.
  class CWriteAccess {
   public:
    explicit CWriteAccess(CTripleBuffer* buffer) : mBuffer(buffer) {}
    CWriteAccess(CWriteAccess&& other) noexcept : mBuffer(other.mBuffer) {
      other.mBuffer = nullptr;
    }
    CWriteAccess(const CWriteAccess&) = delete;
    CWriteAccess& operator=(const CWriteAccess&) = delete;
    CWriteAccess& operator=(CWriteAccess&&) = delete;
    ~CWriteAccess() { release(); }

    T& operator*() { return mBuffer->mSlots[mBuffer->mWriteIndex]; }
    T* operator->() { return &mBuffer->mSlots[mBuffer->mWriteIndex]; }

    void release() {
      if (mBuffer == nullptr) return;
      mBuffer->publish();
      mBuffer = nullptr;
    }

   private:
    CTripleBuffer* mBuffer;
  };

  CTripleBuffer() : mSlots{T(), T(), T()} {}

  CWriteAccess lockToWrite() { return CWriteAccess(this); }

  void write(const T& value) {
    CWriteAccess access = lockToWrite();
    *access = value;
  }

  // The newest value; stays valid for the reader until its next lockToRead().
  T& lockToRead() {
    if ((mShared.load(std::memory_order_relaxed) & sFresh) != 0) {
      // Acquire: the writer's copy into the slot taken happened before.
      mReadIndex = mShared.exchange(mReadIndex, std::memory_order_acq_rel) & sIndexMask;
    }
    return mSlots[mReadIndex];
  }

 private:
  static constexpr uint32_t sIndexMask = 3;
  static constexpr uint32_t sFresh = 4;

  void publish() {
    // Release: the copy into the slot goes with it. Acquire: the slot that comes back may be
    // the one the reader has just let go of.
    mWriteIndex = mShared.exchange(mWriteIndex | sFresh, std::memory_order_acq_rel) & sIndexMask;
  }

  T mSlots[3];
  uint32_t mWriteIndex = 0;  // the writer's
  uint32_t mReadIndex = 2;   // the reader's
  // The slot in between, and whether it is newer than the reader's.
  std::atomic<uint32_t> mShared{1};
};

}  // namespace zq
