#pragma once
// Hands out buffers as move-only handles that give their slot back when
// destroyed. Managers are thread-safe; a handle belongs to one thread at a time.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

class IBufferManager {
 public:
  class CBuffer {
   public:
    CBuffer() = default;
    CBuffer(IBufferManager* manager, uint32_t index, void* data, uint32_t length)
        : mManager(manager), mIndex(index), mData(data), mLength(length) {}
    ~CBuffer() { release(); }
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;
    CBuffer(CBuffer&& other) noexcept { takeFrom(other); }
    CBuffer& operator=(CBuffer&& other) noexcept {
      if (this != &other) {
        release();
        takeFrom(other);
      }
      return *this;
    }

    // Gives the slot back to its manager; the handle is empty afterwards.
    void release() {
      if (mData != nullptr && mManager != nullptr) mManager->releaseBuffer(mIndex, mData, mLength);
      clear();
    }
    void clear() {
      mManager = nullptr;
      mIndex = 0;
      mData = nullptr;
      mLength = 0;
    }

    IBufferManager* getManager() const { return mManager; }
    uint32_t getIndex() const { return mIndex; }
    void* getData() const { return mData; }
    uint32_t getLength() const { return mLength; }

    static constexpr uint32_t sNoIndex = 0xFFFFFFFF;

   private:
    void takeFrom(CBuffer& other) {
      mManager = other.mManager;
      mIndex = other.mIndex;
      mData = other.mData;
      mLength = other.mLength;
      other.clear();
    }

    IBufferManager* mManager = nullptr;
    uint32_t mIndex = sNoIndex;
    void* mData = nullptr;
    uint32_t mLength = 0;
  };

  virtual ~IBufferManager() = default;
  ZQ_NODISCARD virtual TStatus acquireBuffer(uint32_t size, CBuffer& buffer) = 0;
  virtual void releaseBuffer(uint32_t index, void* data, uint32_t length) = 0;
};

}  // namespace zq
