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
  CSpinLockGuard guard(mLock);
  mFree.clear();
  mFree.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* slot = mStorage.get() + mSlotSize * i;
    new (slot) std::atomic<uint16_t>(0);
    mFree.push_back(slot);
  }
}

bool CDPFSamplePool::canAcquireSample() const {
  CSpinLockGuard guard(mLock);
  return !mFree.empty();
}

bool CDPFSamplePool::acquireSample(CDPFSampleRef& sample) {
  uint8_t* slot = nullptr;
  {
    CSpinLockGuard guard(mLock);
    if (mFree.empty()) return false;
    slot = mFree.back();
    mFree.pop_back();
  }
  getCount(slot).store(0, std::memory_order_relaxed);
  getCount(slot).fetch_add(1, std::memory_order_relaxed);
  sample.mSlot = slot;
  return true;
}

void CDPFSamplePool::releaseSample(CDPFSampleRef& sample) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  if (getCount(slot).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (mType->mDestructInPlace != nullptr) mType->mDestructInPlace(getPayload(slot));
  CSpinLockGuard guard(mLock);
  mFree.push_back(slot);
}

void CDPFSamplePool::releaseUnmade(CDPFSampleRef& sample) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  getCount(slot).store(0, std::memory_order_relaxed);
  CSpinLockGuard guard(mLock);
  mFree.push_back(slot);
}

size_t CDPFSamplePool::getFreeCount() const {
  CSpinLockGuard guard(mLock);
  return mFree.size();
}

}  // namespace zq
