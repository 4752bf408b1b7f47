#pragma once
// Growable byte ring that carries one thread's log packets to the log consumer.
// One writer (the owning thread, lock-free unless the ring grows) and one reader
// (the consumer, under the ring's mutex); growth takes the same mutex.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/zq_status.h"
#include "concurrency/zq_mutex.h"

namespace zq {

class CSpmcDynamicRingBuffer {
 public:
  CSpmcDynamicRingBuffer() = default;
  virtual ~CSpmcDynamicRingBuffer();
  CSpmcDynamicRingBuffer(const CSpmcDynamicRingBuffer&) = delete;
  CSpmcDynamicRingBuffer& operator=(const CSpmcDynamicRingBuffer&) = delete;

  // Writer side.
  void reserve(unsigned size) { ensureBytesFree(size); }
  void ensureBytesFree(unsigned size);
  void writeBytes(const void* data, unsigned size);
  void startPacket();
  void writePacketFragmentBytes(const void* data, unsigned short size) { writeBytes(data, size); }
  void endPacket();

  // Copies size bytes at the write position when they fit before the end of
  // the storage without growing; false leaves the ring unchanged.
  bool tryWriteDirect(const void* data, unsigned size) {
    if (mCommittedBytes.load(std::memory_order_acquire) + mOpenPacketBytes + size > mCapacity ||
        size > static_cast<unsigned>(mBufferEnd - mWritePosition)) {
      return false;
    }
    std::memcpy(mWritePosition, data, size);
    mOpenPacketBytes += size;
    mWritePosition += size;
    if (mWritePosition == mBufferEnd) mWritePosition = mBuffer;
    return true;
  }

  // Reader side.
  unsigned readBytes(void* data, unsigned size);
  // -20484 when no packet is committed, -4101 when maxSize is too small (the
  // length is consumed then).
  TStatus readPacket(void* data, unsigned short maxSize, unsigned short& size);

  // Frees the storage; neither side may use the ring at the same time.
  void destroy();

  unsigned getCapacity() const { return mCapacity; }
  unsigned getCommittedBytes() const { return mCommittedBytes.load(std::memory_order_acquire); }

  static constexpr unsigned sMinimalCapacity = 1024;
  static constexpr TStatus sStatusNothingAvailable = -20484;

 private:
  void grow(unsigned size);

  CMutex mMutex;
  unsigned char* mBuffer = nullptr;
  unsigned char* mBufferEnd = nullptr;
  unsigned mCapacity = 0;
  std::atomic<unsigned> mCommittedBytes{0};
  unsigned char* mReadPosition = nullptr;
  unsigned char* mPacketStart = nullptr;
  unsigned char* mWritePosition = nullptr;
  unsigned mOpenPacketBytes = 0;
};

}  // namespace zq
