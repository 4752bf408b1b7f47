/*
 * Hands out fixed-size buffers from one block of memory. acquireBuffer takes a slot index off
 * mFreeList and releaseBuffer puts it back, both under mMutex; until initialize has filled the
 * list, acquireBuffer finds no room.
 */
#include "zq/platform/memory/zq_buffer_manager_fixed_size.h"

#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

CBufferManagerFixedSize::CBufferManagerFixedSize(uint32_t elementSize, uint32_t elementCount)
    : mElementSize(elementSize),
      mElementCount(elementCount),
      mTotalSize(uint64_t{elementSize} * elementCount) {}

TStatus CBufferManagerFixedSize::initialize() {
  if (mTotalSize == 0) return StatusWrongState;
  if (mTotalSize > UINT32_MAX) return StatusInvalidArgument;
  CMutexGuard<CMutex> guard(mMutex);
  // The former block is freed here, so no buffer may still be out when this is called again.
  mStorage.reset(new unsigned char[static_cast<size_t>(mTotalSize)]);
  mFreeList.clear();
  mFreeList.reserve(mElementCount);
  // Filled from the highest index down, so that the back, taken first, is slot 0.
  for (uint32_t index = mElementCount; index > 0; --index) mFreeList.push_back(index - 1);
  return StatusOk;
}

TStatus CBufferManagerFixedSize::acquireBuffer(uint32_t size, CBuffer& buffer) {
  if (size > mElementSize) return StatusInvalidArgument;
  uint32_t index = 0;
  {
    CMutexGuard<CMutex> guard(mMutex);
    if (mFreeList.empty()) return StatusNoRoom;
    index = mFreeList.back();
    mFreeList.pop_back();
  }
  // Outside the lock: the handle may give back a buffer of this pool first.
  buffer = CBuffer(this, index, mStorage.get() + size_t{index} * mElementSize, mElementSize);
  return StatusOk;
}

void CBufferManagerFixedSize::releaseBuffer(uint32_t index, void* /*data*/, uint32_t /*length*/) {
  CMutexGuard<CMutex> guard(mMutex);
  mFreeList.push_back(index);
}

}  // namespace zq
