#pragma once
// A pool of equal-sized buffers carved from one block; the lowest free index
// is handed out first after initialisation. Thread-safe (the free list is
// guarded by the pool's mutex). Handles must be gone before the pool.

#include <cstdint>
#include <memory>
#include <vector>

#include "zq/concurrency/zq_mutex.h"
#include "zq/platform/memory/zq_buffer_manager.h"

namespace zq {

class CBufferManagerFixedSize : public IBufferManager {
 public:
  CBufferManagerFixedSize(uint32_t elementSize, uint32_t elementCount);

  // StatusWrongState for an empty pool, StatusInvalidArgument when the pool would exceed 4 GiB.
  ZQ_NODISCARD TStatus initialize();
  // StatusInvalidArgument when more than one element is wanted (the buffer is left as it
  // was), StatusNoRoom when every element is handed out. The handle's length is the
  // element size.
  ZQ_NODISCARD TStatus acquireBuffer(uint32_t size, CBuffer& buffer) override;
  void releaseBuffer(uint32_t index, void* data, uint32_t length) override;

 private:
  uint32_t mElementSize;
  uint32_t mElementCount;
  uint64_t mTotalSize;
  std::unique_ptr<unsigned char[]> mStorage;
  CMutex mMutex;
  std::vector<uint32_t> mFreeList;  // a stack: the next index is at the back
};

}  // namespace zq
