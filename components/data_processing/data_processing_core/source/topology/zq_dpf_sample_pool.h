#pragma once
// The sample slots of one output port: count slots of one type in one block, each a header
// (a 16-bit atomic reference count, and the link of the free list while free) ahead of the
// payload; the most recently freed slot is reused first. Thread-safe as the graph uses it:
// slots are taken by one thread at a time (the producing node's task) and released on
// whichever thread drops the last reference, onto a lock-free stack. With one taker the
// stack has no ABA hazard: a slot at its top can only leave it through that taker.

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

class CDPFSamplePool {
 public:
  // Payloads start this far into a slot, so that they keep the alignment of any member.
  static constexpr size_t sHeaderSize = alignof(std::max_align_t);

  // While nothing runs.
  void initialize(const CDPFTypeDesc* type, uint32_t count);
  bool canAcquireSample() const;
  // The taker only.
  bool acquireSample(CDPFSampleRef& sample);
  void releaseSample(CDPFSampleRef& sample);
  // Gives back a slot in which no payload was made: nothing is destroyed.
  void releaseUnmade(CDPFSampleRef& sample);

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
  void pushFree(uint8_t* slot);

  const CDPFTypeDesc* mType = nullptr;
  uint32_t mPayloadSize = 0;
  size_t mSlotSize = 0;
  size_t mStorageSize = 0;
  std::unique_ptr<uint8_t[]> mStorage;
  std::atomic<uint8_t*> mFree{nullptr};
};

}  // namespace zq
