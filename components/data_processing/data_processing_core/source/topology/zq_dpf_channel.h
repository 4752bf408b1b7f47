#pragma once
// One connection: a fixed ring of 1024 slot pointers from a producer's output port to one
// consumer's input. One writer (the producer's task), one reader (the consumer's task, or the
// set-up thread while nothing runs). Each side owns one position and publishes it with a
// release store; the other side's position is re-read only when the ring looks full or empty,
// so that a hand-over takes no read-modify-write and no line the other side keeps writing.

#include <atomic>
#include <cstdint>

#include "zq/data_processing/zq_dpf_type_desc.h"

namespace zq {

class CDPFSamplePool;
class CDPFTopologyNode;

template <uint32_t N>
class CDPFChannel {
  static_assert((N & (N - 1)) == 0, "the capacity is a power of two");

 public:
  static constexpr uint32_t sCapacity = N;

  const CDPFTypeDesc* mType = nullptr;
  CDPFTopologyNode* mSourceNode = nullptr;
  uint32_t mSourcePort = 0;
  CDPFTopologyNode* mDestinationNode = nullptr;
  uint32_t mDestinationPort = 0;
  CDPFSamplePool* mPool = nullptr;

  // Writer: false when full.
  bool push(uint8_t* slot) {
    const uint32_t write = mWritePosition.load(std::memory_order_relaxed);
    if (write - mReadSeen == N) {
      mReadSeen = mReadPosition.load(std::memory_order_acquire);
      if (write - mReadSeen == N) return false;
    }
    mRing[write & (N - 1)] = slot;
    mWritePosition.store(write + 1, std::memory_order_release);
    return true;
  }
  // Reader: the oldest slot, taken out of the ring; null when empty.
  uint8_t* pop() {
    const uint32_t read = mReadPosition.load(std::memory_order_relaxed);
    if (read == mWriteSeen) {
      mWriteSeen = mWritePosition.load(std::memory_order_acquire);
      if (read == mWriteSeen) return nullptr;
    }
    uint8_t*& entry = mRing[read & (N - 1)];
    uint8_t* slot = entry;
    entry = nullptr;
    mReadPosition.store(read + 1, std::memory_order_release);
    return slot;
  }
  // Reader: the oldest slot, left in the ring, when the writer's position as last seen shows
  // one; null otherwise (the writer's line is not looked at).
  uint8_t* peekSeen() const {
    const uint32_t read = mReadPosition.load(std::memory_order_relaxed);
    return read != mWriteSeen ? mRing[read & (N - 1)] : nullptr;
  }
  // Reader: whether a slot waits; looks at the writer's line only when none seemed to.
  bool hasSlot() {
    const uint32_t read = mReadPosition.load(std::memory_order_relaxed);
    if (read != mWriteSeen) return true;
    mWriteSeen = mWritePosition.load(std::memory_order_acquire);
    return read != mWriteSeen;
  }
  // Writer: the samples in the ring, exact from bound on; below it, no fewer than are there
  // (the reader's position is looked at again only once the last one seen gives bound).
  uint32_t getCountForWriter(uint32_t bound) {
    const uint32_t write = mWritePosition.load(std::memory_order_relaxed);
    if (write - mReadSeen < bound) return write - mReadSeen;
    mReadSeen = mReadPosition.load(std::memory_order_acquire);
    return write - mReadSeen;
  }
  // Samples in the ring, as either side or an onlooker sees them now.
  uint32_t getCount() const {
    const uint32_t read = mReadPosition.load(std::memory_order_acquire);
    return mWritePosition.load(std::memory_order_acquire) - read;
  }

 private:
  // The writer's line: its position and the reader's position as last seen.
  alignas(64) std::atomic<uint32_t> mWritePosition{0};
  uint32_t mReadSeen = 0;

 public:
  // Writer: the reader's node is owed a wake-up for what this run put in (see the node).
  bool mWakeOwed = false;

 private:
  // The reader's line.
  alignas(64) std::atomic<uint32_t> mReadPosition{0};
  uint32_t mWriteSeen = 0;
  alignas(64) uint8_t* mRing[N] = {};
};

using CDPFNodeChannel = CDPFChannel<1024u>;

}  // namespace zq
