#pragma once
// Growable byte ring that carries one thread's log packets to the log consumer.
// One writer (the owning thread, lock-free unless the ring grows) and one reader
// (the consumer, under the ring's mutex); growth takes the same mutex.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_mutex.h"

namespace zq {

// Claims the cache line for writing ahead of the stores: a line that another
// core read would otherwise be fetched shared first and then taken over.
inline void prefetchLineForWrite(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  // Executes as a no-op where the processor lacks it; the compiler's
  // builtin gives a plain read prefetch without -mprfchw.
  __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address, 1);
#endif
}

class CSpmcDynamicRingBuffer {
 public:
  CSpmcDynamicRingBuffer() = default;
  virtual ~CSpmcDynamicRingBuffer() = default;
  CSpmcDynamicRingBuffer(const CSpmcDynamicRingBuffer&) = delete;
  CSpmcDynamicRingBuffer& operator=(const CSpmcDynamicRingBuffer&) = delete;

  // Writer side.
  void reserve(unsigned size) { ensureBytesFree(size); }
  void ensureBytesFree(unsigned size);
  void writeBytes(const void* data, unsigned size);
  void startPacket();
  // startPacket() that also takes size bytes for the caller to fill in
  // place, when they fit before the end without growing; null leaves the ring
  // unchanged. The length bytes are left for endPacket().
  unsigned char* startPacketInPlace(unsigned size) {
    const unsigned total = 2 + size;
    if ((total <= mKnownFreeBytes || refreshKnownFreeBytes(total)) &&
        total < static_cast<unsigned>(mBufferEnd - mWritePosition)) {
      mPacketStart = mWritePosition;
      mWritePosition += total;
      mKnownFreeBytes -= total;
      mOpenPacketBytes += total;
      return mPacketStart + 2;
    }
    return nullptr;
  }
  void writePacketFragmentBytes(const void* data, unsigned short size) { writeBytes(data, size); }
  // Fills in the length and commits the packet: only now can the reader see it.
  void endPacket() {
    const unsigned length = mOpenPacketBytes - 2;
    unsigned char* first = mPacketStart == mBufferEnd ? mBuffer.get() : mPacketStart;
    unsigned char* second = first + 1 == mBufferEnd ? mBuffer.get() : first + 1;
    *first = static_cast<unsigned char>(length & 0xFF);  // little-endian, possibly split
    *second = static_cast<unsigned char>((length >> 8) & 0xFF);
    mPacketStart = mWritePosition;
    mWriterCommittedTotal += mOpenPacketBytes;
    mCommittedTotal.store(mWriterCommittedTotal, std::memory_order_release);
    mOpenPacketBytes = 0;
  }

  // Copies size bytes at the write position when they fit before the end of
  // the storage without growing; false leaves the ring unchanged.
  bool tryWriteDirect(const void* data, unsigned size) {
    if (size > mKnownFreeBytes && !refreshKnownFreeBytes(size)) return false;
    if (size > static_cast<unsigned>(mBufferEnd - mWritePosition)) return false;
    std::memcpy(mWritePosition, data, size);
    mKnownFreeBytes -= size;
    mOpenPacketBytes += size;
    mWritePosition += size;
    if (mWritePosition == mBufferEnd) mWritePosition = mBuffer.get();
    return true;
  }

  // The bytes from the write position that a writer may fill in place
  // without wrapping or growing; advanceWritePosition(n) takes n of them.
  unsigned char* getWritePosition() const { return mWritePosition; }
  unsigned getContiguousFreeBytes() {
    if (mKnownFreeBytes < sMinimalCapacity / 4) refreshKnownFreeBytes(0);
    const unsigned beforeEnd = static_cast<unsigned>(mBufferEnd - mWritePosition);
    return mKnownFreeBytes < beforeEnd ? mKnownFreeBytes : beforeEnd;
  }
  void advanceWritePosition(unsigned size) {
    mKnownFreeBytes -= size;
    mOpenPacketBytes += size;
    mWritePosition += size;
    if (mWritePosition == mBufferEnd) mWritePosition = mBuffer.get();
  }

  // Reader side.
  unsigned readBytes(void* data, unsigned size);
  // StatusWouldBlock when no packet is committed, StatusNoRoom when maxSize is too small (the
  // length is consumed then).
  ZQ_NODISCARD TStatus readPacket(void* data, unsigned short maxSize, unsigned short& size);

  // Frees the storage; neither side may use the ring at the same time.
  void destroy();

  unsigned getCapacity() const { return mCapacity; }
  // Bytes of complete packets not yet read.
  unsigned getCommittedBytes() const {
    return mCommittedTotal.load(std::memory_order_acquire) -
           mReadTotal.load(std::memory_order_acquire);
  }

  static constexpr unsigned sMinimalCapacity = 1024;
  static constexpr size_t sCacheLine = 64;

 private:
  void grow(unsigned size);
  unsigned readLocked(void* data, unsigned size);
  unsigned committedLocked();
  // Reads what the reader has freed since the last look; true when size fits.
  bool refreshKnownFreeBytes(unsigned size);

  // Grouped by the side that writes them, one cache line each, so that the
  // reader's lock and counters do not bounce the writer's line per fragment.
  // The storage: changed by growth only.
  std::unique_ptr<unsigned char[]> mBuffer;
  unsigned char* mBufferEnd = nullptr;
  unsigned mCapacity = 0;
  // The committed bytes are the difference of two running totals (modulo
  // 2^32), each written by one side only: neither side needs an atomic
  // read-modify-write.
  alignas(sCacheLine) std::atomic<unsigned> mCommittedTotal{0};  // written by the writer
  alignas(sCacheLine) CMutex mMutex;
  std::atomic<unsigned> mReadTotal{0};  // written by the reader
  // The writer's total as the reader last loaded it: the reader looks at the
  // writer's line again only when what it knows is read.
  unsigned mReaderCommittedTotal = 0;
  unsigned char* mReadPosition = nullptr;
  alignas(sCacheLine) unsigned char* mPacketStart = nullptr;
  unsigned char* mWritePosition = nullptr;
  unsigned mOpenPacketBytes = 0;
  // A lower bound of the free bytes (the reader only adds to them).
  unsigned mKnownFreeBytes = 0;
  unsigned mWriterCommittedTotal = 0;
};

}  // namespace zq
