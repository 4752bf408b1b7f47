#pragma once
// The sample slots of one output port: count slots of one type in one block, each a 16-bit
// atomic reference count ahead of the payload; the most recently freed slot is reused first.
// Thread-safe: the free list is guarded by a spin lock, counts are atomic, and a slot is
// released (destroyed in place) on whichever thread drops its last reference.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zq/concurrency/zq_spin_lock.h"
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

  void initialize(const CDPFTypeDesc* type, uint32_t count);
  bool canAcquireSample() const;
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
  size_t getFreeCount() const;

 private:
  const CDPFTypeDesc* mType = nullptr;
  uint32_t mPayloadSize = 0;
  size_t mSlotSize = 0;
  size_t mStorageSize = 0;
  std::unique_ptr<uint8_t[]> mStorage;
  CSpinLock mLock;
  std::vector<uint8_t*> mFree ZQ_GUARDED_BY(mLock);
};

}  // namespace zq
