#pragma once
// One connection: a fixed ring of 1024 slot pointers from a producer's output port to one
// consumer's input. One writer (the taker of the source port, under that port's mutex), one
// reader (the consumer's task); the atomic count publishes what the writer stored.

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
  std::atomic<int32_t> mCount{0};
  uint32_t mWriteIndex = 0;
  uint32_t mReadIndex = 0;
  uint8_t* mRing[N] = {};

  // Writer: false when full.
  bool push(uint8_t* slot) {
    if (mCount.load(std::memory_order_acquire) >= static_cast<int32_t>(N)) return false;
    mRing[mWriteIndex] = slot;
    mWriteIndex = (mWriteIndex + 1) & (N - 1);
    mCount.fetch_add(1, std::memory_order_release);
    return true;
  }
  // Reader: the oldest slot, taken out of the ring; null when empty.
  uint8_t* pop() {
    if (mCount.load(std::memory_order_acquire) <= 0) return nullptr;
    uint8_t* slot = mRing[mReadIndex];
    mRing[mReadIndex] = nullptr;
    mReadIndex = (mReadIndex + 1) & (N - 1);
    mCount.fetch_sub(1, std::memory_order_release);
    return slot;
  }
};

using CDPFNodeChannel = CDPFChannel<1024u>;

}  // namespace zq
