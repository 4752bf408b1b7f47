#pragma once
// The sample slots of one output port: count slots of one type in one block, each a header
// (a 16-bit atomic reference count, and a list link while free) ahead of the payload.
// Threading: slots are taken by one thread at a time (the producing node's task), which keeps
// the slots it has in hand on a list of its own; slots are given back on whichever thread drops
// the last reference, one at a time or as a chain, onto a lock-free stack that the taker empties
// in one exchange once its own list runs dry. The taker thus touches the shared head about once
// per chain instead of per slot, and reuses the most recently returned chain first. With one
// taker the stack has no ABA hazard: only the taker ever takes from it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zq/data_processing/zq_dpf_type_desc.h"

namespace zq {

class CDPFSampleRef {
 public:
  uint8_t* mSlot = nullptr;
};

// Slots whose last reference has gone, gathered by one thread to be given back as one chain.
class CDPFSampleChain {
 public:
  bool isEmpty() const { return mHead == nullptr; }
  uint32_t getLength() const { return mLength; }

 private:
  friend class CDPFSamplePool;
  uint8_t* mHead = nullptr;
  uint8_t* mTail = nullptr;
  uint32_t mLength = 0;
};

class CDPFSamplePool {
 public:
  // Payloads start this far into a slot, so that they keep the alignment of any member.
  static constexpr size_t sHeaderSize = alignof(std::max_align_t);

  // While nothing runs.
  void initialize(const CDPFTypeDesc* type, uint32_t count);
  // The taker only.
  bool acquireSample(CDPFSampleRef& sample);
  // The taker only: whether acquireSample would find a slot now.
  bool canAcquireSample() const {
    return mOwn != nullptr || mUnused != nullptr ||
           mReturned.load(std::memory_order_acquire) != nullptr;
  }
  // Gives back a slot in which no payload was made: nothing is destroyed.
  void releaseUnmade(CDPFSampleRef& sample);
  // Any holder: drops its reference; the last one destroys the payload and gives the slot back.
  void releaseSample(CDPFSampleRef& sample);
  // As releaseSample, but a freed slot joins the caller's chain instead of the pool; the chain
  // is given back with giveBack (before the caller tells anyone that slots are free).
  void releaseSample(CDPFSampleRef& sample, CDPFSampleChain& chain);
  void giveBack(CDPFSampleChain& chain);

  static std::atomic<uint16_t>& getCount(uint8_t* slot) {
    return *reinterpret_cast<std::atomic<uint16_t>*>(slot);
  }
  static void* getPayload(uint8_t* slot) { return slot + sHeaderSize; }
  // One more reference, for another holder of the slot.
  static void addReference(uint8_t* slot) {
    getCount(slot).fetch_add(1, std::memory_order_relaxed);
  }
  // While nothing runs.
  size_t getFreeCount() const;

 private:
  // The free list's link sits behind the count, inside the header.
  static constexpr size_t sLinkOffset = alignof(uint8_t*);
  static_assert(sLinkOffset >= sizeof(std::atomic<uint16_t>) &&
                    sLinkOffset + sizeof(uint8_t*) <= sHeaderSize,
                "count and link fit in the header");
  static uint8_t*& getLink(uint8_t* slot) {
    return *reinterpret_cast<uint8_t**>(slot + sLinkOffset);
  }
  // True when the reference was the last: the payload is destroyed then.
  bool dropReference(uint8_t* slot);
  void pushChain(uint8_t* head, uint8_t* tail);
  static size_t countList(uint8_t* head);

  const CDPFTypeDesc* mType = nullptr;
  uint32_t mPayloadSize = 0;
  size_t mSlotSize = 0;
  size_t mStorageSize = 0;
  std::unique_ptr<uint8_t[]> mStorage;
  // The taker's: slots given back and taken over, then the slots never used yet (taken in
  // address order, and only once nothing given back is at hand).
  uint8_t* mOwn = nullptr;
  uint8_t* mUnused = nullptr;
  // The releasers': a line of its own, away from what the taker writes for every slot.
  alignas(64) std::atomic<uint8_t*> mReturned{nullptr};
};

}  // namespace zq
