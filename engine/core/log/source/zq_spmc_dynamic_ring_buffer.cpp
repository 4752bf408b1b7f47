/*
 * Carries length-prefixed packets from one writer to readers through circular storage that grows
 * when data does not fit. Bytes of an open packet stay out of the readers' sight until the packet
 * is committed. Two running totals, committed and read, give the fill level by their difference,
 * and each side caches what it last saw of the other's total. Readers work under mMutex; the
 * writer takes it in grow(), because moving the storage would pull it away from under a copying
 * reader.
 */
#include "zq/log/zq_spmc_dynamic_ring_buffer.h"

#include <algorithm>

#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

bool CSpmcDynamicRingBuffer::refreshKnownFreeBytes(unsigned size) {
  // Unsigned subtraction stays right after the totals overflow: committed 5 minus read 4294967290
  // gives 11. The acquire load pairs with the release store in readLocked, so freed bytes have
  // been copied out before they are overwritten.
  const unsigned committed = mWriterCommittedTotal - mReadTotal.load(std::memory_order_acquire);
  mKnownFreeBytes = mCapacity - committed - mOpenPacketBytes;
  return size <= mKnownFreeBytes;
}

void CSpmcDynamicRingBuffer::ensureBytesFree(unsigned size) {
  // The reader only ever frees bytes, so this test is safe unlocked.
  if (size <= mKnownFreeBytes || refreshKnownFreeBytes(size)) return;
  grow(size);
}

// Doubles the capacity until everything fits: with 1024 bytes of storage, 500 committed, 100 open
// and 1000 to add, 1600 are needed and 2048 are allocated.
void CSpmcDynamicRingBuffer::grow(unsigned size) {
  CMutexGuard<CMutex> guard(mMutex);
  // Loaded again under the lock, because a reader may have moved on since the unlocked test; now
  // the total and mReadPosition belong together.
  const unsigned committed = mWriterCommittedTotal - mReadTotal.load(std::memory_order_acquire);
  const uint64_t needed = static_cast<uint64_t>(committed) + mOpenPacketBytes + size;
  uint64_t newCapacity = std::max<uint64_t>(mCapacity, sMinimalCapacity);
  while (newCapacity < needed) newCapacity *= 2;

  // Not value-initialised: every byte is written before it is read.
  std::unique_ptr<unsigned char[]> storage(new unsigned char[newCapacity]);
  const unsigned used = committed + mOpenPacketBytes;
  if (used > 0) {
    // Unrolls the live bytes to the start of the new storage, oldest first, so committed data
    // comes before the open packet and mPacketStart lies right behind it.
    const unsigned beforeEnd = static_cast<unsigned>(mBufferEnd - mReadPosition);
    if (used <= beforeEnd) {
      std::memcpy(storage.get(), mReadPosition, used);
    } else {
      std::memcpy(storage.get(), mReadPosition, beforeEnd);
      std::memcpy(storage.get() + beforeEnd, mBuffer.get(), used - beforeEnd);
    }
  }
  mBuffer = std::move(storage);
  mCapacity = static_cast<unsigned>(newCapacity);
  mBufferEnd = mBuffer.get() + mCapacity;
  mReadPosition = mBuffer.get();
  mPacketStart = mBuffer.get() + committed;
  mWritePosition = mBuffer.get() + used;
  if (mWritePosition == mBufferEnd) mWritePosition = mBuffer.get();
  mKnownFreeBytes = mCapacity - used;
}

void CSpmcDynamicRingBuffer::writeBytes(const void* data, unsigned size) {
  if (size == 0) return;
  ensureBytesFree(size);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // The data fits into the free space, so it wraps at most once. The position moves to the start
  // as soon as it reaches the end, hence at least one byte can be written at it.
  const unsigned first = std::min(size, static_cast<unsigned>(mBufferEnd - mWritePosition));
  std::memcpy(mWritePosition, bytes, first);
  mWritePosition += first;
  if (mWritePosition == mBufferEnd) mWritePosition = mBuffer.get();
  if (first < size) {
    std::memcpy(mWritePosition, bytes + first, size - first);
    mWritePosition += size - first;
  }
  mOpenPacketBytes += size;
  mKnownFreeBytes -= size;
}

// Reserves the two length bytes at the head of a packet. They may themselves be split across the
// end of the storage.
void CSpmcDynamicRingBuffer::startPacket() {
  static const unsigned char sPlaceholder[2] = {0, 0};
  ensureBytesFree(2);  // growth moves the storage, so the start is taken after it
  mPacketStart = mWritePosition;
  writeBytes(sPlaceholder, 2);
}

unsigned CSpmcDynamicRingBuffer::committedLocked() {
  const unsigned readTotal = mReadTotal.load(std::memory_order_relaxed);
  // The shared total is loaded again only when all bytes known so far have been read, so the
  // result may be lower than the true amount, but is zero only if nothing more was visible.
  if (mReaderCommittedTotal == readTotal) {
    mReaderCommittedTotal = mCommittedTotal.load(std::memory_order_acquire);
  }
  return mReaderCommittedTotal - readTotal;
}

unsigned CSpmcDynamicRingBuffer::readLocked(void* data, unsigned size) {
  const unsigned readTotal = mReadTotal.load(std::memory_order_relaxed);
  const unsigned committed = committedLocked();
  const unsigned count = std::min(size, committed);
  if (count == 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(data);
  const unsigned first = std::min(count, static_cast<unsigned>(mBufferEnd - mReadPosition));
  std::memcpy(out, mReadPosition, first);
  mReadPosition += first;
  if (mReadPosition == mBufferEnd) mReadPosition = mBuffer.get();
  if (first < count) {
    std::memcpy(out + first, mReadPosition, count - first);
    mReadPosition += count - first;
  }
  // Comes after the copy, since this store allows the writer to reuse the bytes.
  mReadTotal.store(readTotal + count, std::memory_order_release);
  return count;
}

unsigned CSpmcDynamicRingBuffer::readBytes(void* data, unsigned size) {
  CMutexGuard<CMutex> guard(mMutex);
  return readLocked(data, size);
}

TStatus CSpmcDynamicRingBuffer::readPacket(void* data, unsigned short maxSize,
                                           unsigned short& size) {
  size = 0;
  CMutexGuard<CMutex> guard(mMutex);
  unsigned char lengthBytes[2];
  // Packets are committed whole: their length is there when anything is.
  if (committedLocked() < 2 || readLocked(lengthBytes, 2) < 2) return StatusWouldBlock;
  // The low byte comes first: 0x2C, 0x01 is 0x012C, or 300.
  const unsigned short length = static_cast<unsigned short>(lengthBytes[0] | (lengthBytes[1] << 8));
  if (length > maxSize) return StatusNoRoom;
  size = static_cast<unsigned short>(readLocked(data, length));
  return StatusOk;
}

// Resets the writer's own fields too, which the writer uses without the lock, so no thread may be
// writing meanwhile.
void CSpmcDynamicRingBuffer::destroy() {
  CMutexGuard<CMutex> guard(mMutex);
  mBuffer.reset();
  mBufferEnd = nullptr;
  mCapacity = 0;
  mCommittedTotal.store(0, std::memory_order_release);
  mReadTotal.store(0, std::memory_order_release);
  mReaderCommittedTotal = 0;
  mReadPosition = nullptr;
  mPacketStart = nullptr;
  mWritePosition = nullptr;
  mOpenPacketBytes = 0;
  mKnownFreeBytes = 0;
  mWriterCommittedTotal = 0;
}

}  // namespace zq
