/*
 * Stores each packet as a two-byte length, low byte first, and its payload, in a byte ring that
 * wraps at the end of its storage. The writer reserves the length with startPacket, adds
 * fragments, and fills the length in with endPacket, which makes the packet visible by raising the
 * committed count. The reader copies bytes out under the mutex and lowers that count. Growth takes
 * the mutex too, because it moves the read position along with the storage.
 */
#include "log/zq_spmc_dynamic_ring_buffer.h"

#include <algorithm>

#include "concurrency/zq_mutex_guard.h"

namespace zq {

CSpmcDynamicRingBuffer::~CSpmcDynamicRingBuffer() { delete[] mBuffer; }

void CSpmcDynamicRingBuffer::ensureBytesFree(unsigned size) {
  // The reader only ever lowers the committed bytes, so this test is safe unlocked.
  const uint64_t needed = static_cast<uint64_t>(mCommittedBytes.load(std::memory_order_acquire)) +
                          mOpenPacketBytes + size;
  // The sum has 64 bits, so it cannot wrap around and pass this test.
  if (mCapacity >= needed) return;
  grow(size);
}

// Doubles the capacity, starting from at least 1024, until the used and the new bytes fit: 1000
// used bytes plus 100 in a ring of 1024 give 2048. The contents are laid out from the start of the
// new storage, committed bytes first, then the open packet.
void CSpmcDynamicRingBuffer::grow(unsigned size) {
  CMutexGuard<CMutex> guard(mMutex);
  // Read again under the mutex, since the reader may have taken bytes after the unlocked test; now
  // the count stays fixed until the copy is done.
  const unsigned committed = mCommittedBytes.load(std::memory_order_acquire);
  const uint64_t needed = static_cast<uint64_t>(committed) + mOpenPacketBytes + size;
  uint64_t newCapacity = std::max<uint64_t>(mCapacity, sMinimalCapacity);
  while (newCapacity < needed) newCapacity *= 2;

  unsigned char* storage = new unsigned char[newCapacity];
  const unsigned used = committed + mOpenPacketBytes;
  if (used > 0) {
    const unsigned beforeEnd = static_cast<unsigned>(mBufferEnd - mReadPosition);
    if (used <= beforeEnd) {
      std::memcpy(storage, mReadPosition, used);
    } else {
      std::memcpy(storage, mReadPosition, beforeEnd);
      std::memcpy(storage + beforeEnd, mBuffer, used - beforeEnd);
    }
  }
  delete[] mBuffer;
  mBuffer = storage;
  mCapacity = static_cast<unsigned>(newCapacity);
  mBufferEnd = storage + mCapacity;
  mReadPosition = storage;
  // The open packet begins right behind the committed bytes, so endPacket still finds its length
  // field after a growth.
  mPacketStart = storage + committed;
  mWritePosition = storage + used;
  if (mWritePosition == mBufferEnd) mWritePosition = mBuffer;
}

void CSpmcDynamicRingBuffer::writeBytes(const void* data, unsigned size) {
  if (size == 0) return;
  ensureBytesFree(size);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Split at the end of the storage: 10 bytes with 4 left before the end are copied as 4 there and
  // 6 at the start.
  const unsigned first = std::min(size, static_cast<unsigned>(mBufferEnd - mWritePosition));
  std::memcpy(mWritePosition, bytes, first);
  mWritePosition += first;
  // In a full ring the write position equals the read position, just as in an empty one; only the
  // byte counts tell the two apart.
  if (mWritePosition == mBufferEnd) mWritePosition = mBuffer;
  if (first < size) {
    std::memcpy(mWritePosition, bytes + first, size - first);
    mWritePosition += size - first;
  }
  mOpenPacketBytes += size;
}

void CSpmcDynamicRingBuffer::startPacket() {
  static const unsigned char sPlaceholder[2] = {0, 0};
  ensureBytesFree(2);  // growth moves the storage, so the start is taken after it
  mPacketStart = mWritePosition;
  writeBytes(sPlaceholder, 2);
}

// Needs a startPacket before it. The stored length leaves out its own two bytes, so 12 open bytes
// are stored as 10.
void CSpmcDynamicRingBuffer::endPacket() {
  const unsigned length = mOpenPacketBytes - 2;
  const unsigned char low = static_cast<unsigned char>(length & 0xFF);
  const unsigned char high = static_cast<unsigned char>((length >> 8) & 0xFF);
  unsigned char* first = mPacketStart == mBufferEnd ? mBuffer : mPacketStart;
  // The length field itself may be split, with its low byte last in the storage and its high byte
  // first.
  unsigned char* second = first + 1 == mBufferEnd ? mBuffer : first + 1;
  *first = low;
  *second = high;
  mPacketStart = mWritePosition;
  // Release order makes the payload and the length visible to a reader that sees the new count.
  // This must come after both are written.
  mCommittedBytes.fetch_add(mOpenPacketBytes, std::memory_order_release);
  mOpenPacketBytes = 0;
}

unsigned CSpmcDynamicRingBuffer::readBytes(void* data, unsigned size) {
  CMutexGuard<CMutex> guard(mMutex);
  const unsigned count = std::min(size, mCommittedBytes.load(std::memory_order_acquire));
  if (count == 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(data);
  const unsigned first = std::min(count, static_cast<unsigned>(mBufferEnd - mReadPosition));
  std::memcpy(out, mReadPosition, first);
  mReadPosition += first;
  if (mReadPosition == mBufferEnd) mReadPosition = mBuffer;
  if (first < count) {
    std::memcpy(out + first, mReadPosition, count - first);
    mReadPosition += count - first;
  }
  // Lowered only after the copy, because from here on the writer may overwrite these bytes without
  // taking the mutex.
  mCommittedBytes.fetch_sub(count, std::memory_order_release);
  return count;
}

TStatus CSpmcDynamicRingBuffer::readPacket(void* data, unsigned short maxSize,
                                           unsigned short& size) {
  size = 0;
  if (mCommittedBytes.load(std::memory_order_acquire) < 2) return sStatusNothingAvailable;
  unsigned char lengthBytes[2];
  // Length and payload are read under two separate locks, which relies on there being a single
  // reader.
  if (readBytes(lengthBytes, 2) < 2) return sStatusNothingAvailable;
  const unsigned short length = static_cast<unsigned short>(lengthBytes[0] | (lengthBytes[1] << 8));
  if (length > maxSize) return StatusNoRoom;
  size = static_cast<unsigned short>(readBytes(data, length));
  return StatusOk;
}

// Leaves the ring as if newly constructed, so a later write allocates storage again through grow.
void CSpmcDynamicRingBuffer::destroy() {
  CMutexGuard<CMutex> guard(mMutex);
  delete[] mBuffer;
  mBuffer = nullptr;
  mBufferEnd = nullptr;
  mCapacity = 0;
  mCommittedBytes.store(0, std::memory_order_release);
  mReadPosition = nullptr;
  mPacketStart = nullptr;
  mWritePosition = nullptr;
  mOpenPacketBytes = 0;
}

}  // namespace zq
