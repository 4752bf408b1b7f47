#include "topology/zq_dpf_sample_pool.h"

#include <new>

namespace zq {

void CDPFSamplePool::initialize(const CDPFTypeDesc* type, uint32_t count) {
  mType = type;
  mPayloadSize = type->mSize;
  mSlotSize = sHeaderSize + (mPayloadSize + sHeaderSize - 1) / sHeaderSize * sHeaderSize;
  const size_t needed = mSlotSize * count;
  if (mStorageSize < needed) {
    // operator new[] aligns for any fundamental type: so is every slot and payload.
    mStorage.reset(new uint8_t[needed]());
    mStorageSize = needed;
  }
  // Pushed from the last to the first: taken in address order, as a list filled in order.
  uint8_t* head = nullptr;
  for (uint32_t i = count; i > 0; --i) {
    uint8_t* slot = mStorage.get() + mSlotSize * (i - 1);
    new (slot) std::atomic<uint16_t>(0);
    getLink(slot) = head;
    head = slot;
  }
  mFree.store(head, std::memory_order_release);
}

bool CDPFSamplePool::canAcquireSample() const {
  return mFree.load(std::memory_order_acquire) != nullptr;
}

bool CDPFSamplePool::acquireSample(CDPFSampleRef& sample) {
  // Sequentially consistent, as the releases: a taker that finds the pool empty after
  // counting a waiting output, and a releaser that then looks at that count, see each other.
  uint8_t* slot = mFree.load(std::memory_order_seq_cst);
  while (slot != nullptr &&
         !mFree.compare_exchange_weak(slot, getLink(slot), std::memory_order_seq_cst)) {
  }
  if (slot == nullptr) return false;
  getCount(slot).store(1, std::memory_order_relaxed);
  sample.mSlot = slot;
  return true;
}

void CDPFSamplePool::pushFree(uint8_t* slot) {
  uint8_t* head = mFree.load(std::memory_order_relaxed);
  do {
    getLink(slot) = head;
  } while (!mFree.compare_exchange_weak(head, slot, std::memory_order_seq_cst,
                                        std::memory_order_relaxed));
}

void CDPFSamplePool::releaseSample(CDPFSampleRef& sample) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  if (getCount(slot).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (mType->mDestructInPlace != nullptr) mType->mDestructInPlace(getPayload(slot));
  pushFree(slot);
}

void CDPFSamplePool::releaseUnmade(CDPFSampleRef& sample) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  getCount(slot).store(0, std::memory_order_relaxed);
  pushFree(slot);
}

size_t CDPFSamplePool::getFreeCount() const {
  size_t count = 0;
  for (uint8_t* slot = mFree.load(std::memory_order_acquire); slot != nullptr; slot = getLink(slot))
    ++count;
  return count;
}

}  // namespace zq
