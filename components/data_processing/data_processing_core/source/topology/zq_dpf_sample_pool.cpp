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
  // Linked from the last to the first: taken in address order, as a list filled in order.
  uint8_t* head = nullptr;
  for (uint32_t i = count; i > 0; --i) {
    uint8_t* slot = mStorage.get() + mSlotSize * (i - 1);
    new (slot) std::atomic<uint16_t>(0);
    getLink(slot) = head;
    head = slot;
  }
  mOwn = nullptr;
  mUnused = head;
  mReturned.store(nullptr, std::memory_order_release);
}

bool CDPFSamplePool::acquireSample(CDPFSampleRef& sample) {
  uint8_t* slot = mOwn;
  if (slot == nullptr) {
    // Sequentially consistent, as the releasers' push: a taker that finds the pool empty after
    // counting a waiting output, and a releaser that then looks at that count, see each other.
    if (mReturned.load(std::memory_order_seq_cst) != nullptr)
      slot = mReturned.exchange(nullptr, std::memory_order_seq_cst);
    if (slot == nullptr) {
      slot = mUnused;
      if (slot == nullptr) return false;
      mUnused = getLink(slot);
    } else {
      mOwn = getLink(slot);
    }
  } else {
    mOwn = getLink(slot);
  }
  // The next slot's header was last written by the core that gave it back: fetched now, it is
  // here by the next take, whose first step reads it.
  if (mOwn != nullptr) __builtin_prefetch(mOwn, 1);
  getCount(slot).store(1, std::memory_order_relaxed);
  sample.mSlot = slot;
  return true;
}

void CDPFSamplePool::pushChain(uint8_t* head, uint8_t* tail) {
  uint8_t* top = mReturned.load(std::memory_order_relaxed);
  do {
    getLink(tail) = top;
  } while (!mReturned.compare_exchange_weak(top, head, std::memory_order_seq_cst,
                                            std::memory_order_relaxed));
}

bool CDPFSamplePool::dropReference(uint8_t* slot) {
  std::atomic<uint16_t>& count = getCount(slot);
  // The only holder: nobody else can add or drop one, so the count needs no locked write.
  if (count.load(std::memory_order_acquire) != 1 &&
      count.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return false;
  if (mType->mDestructInPlace != nullptr) mType->mDestructInPlace(getPayload(slot));
  return true;
}

void CDPFSamplePool::releaseSample(CDPFSampleRef& sample) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  if (dropReference(slot)) pushChain(slot, slot);
}

void CDPFSamplePool::releaseSample(CDPFSampleRef& sample, CDPFSampleChain& chain) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  if (!dropReference(slot)) return;
  getLink(slot) = chain.mHead;
  if (chain.mHead == nullptr) chain.mTail = slot;
  chain.mHead = slot;
  ++chain.mLength;
}

void CDPFSamplePool::giveBack(CDPFSampleChain& chain) {
  if (chain.mHead == nullptr) return;
  pushChain(chain.mHead, chain.mTail);
  chain = CDPFSampleChain();
}

void CDPFSamplePool::releaseUnmade(CDPFSampleRef& sample) {
  uint8_t* slot = sample.mSlot;
  if (slot == nullptr) return;
  sample.mSlot = nullptr;
  getCount(slot).store(0, std::memory_order_relaxed);
  // The taker's own: straight back to its list.
  getLink(slot) = mOwn;
  mOwn = slot;
}

size_t CDPFSamplePool::countList(uint8_t* head) {
  size_t count = 0;
  for (uint8_t* slot = head; slot != nullptr; slot = getLink(slot)) ++count;
  return count;
}

size_t CDPFSamplePool::getFreeCount() const {
  return countList(mOwn) + countList(mUnused) +
         countList(mReturned.load(std::memory_order_acquire));
}

}  // namespace zq
