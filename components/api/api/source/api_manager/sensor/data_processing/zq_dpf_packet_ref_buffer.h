#pragma once
// One received GVSP packet, held where the receiver put it (no copy): its bytes after the
// 16-bit length, read-only. Giving it up (invalidate, destruction) hands the packet back to
// its receiver at once. Not thread-safe: one user at a time, as every buffer.
// CDPFPacketRefPool recycles them for one allocating thread (the receiver's delivery, one call
// at a time) while any thread drops the last reference: a return is one exchange on a shared
// list, an allocation takes a local one and exchanges only when that ran out, so that the
// receiver and the decoders' workers never wait for each other per packet.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "zq/data_processing/zq_dpf_buffer.h"
#include "zq/data_processing/zq_dpf_shared_ptr.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_listener.h"

namespace zq {

class CDPFPacketRefBuffer : public IDPFBuffer {
 public:
  CDPFPacketRefBuffer() = default;
  explicit CDPFPacketRefBuffer(IGevStreamListener::CPacketRef&& packet) {
    validate(std::move(packet));
  }

  void validate(IGevStreamListener::CPacketRef&& packet) { mPacket = std::move(packet); }
  void invalidate() override { mPacket.release(); }

  int32_t setCurrentLength(uint32_t length) override;
  int32_t getCurrentLength(uint32_t& length) const override;
  int32_t getMaxLength(uint32_t& length) const override;
  int32_t lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) override;
  int32_t unlock() override;

 private:
  friend class CDPFPacketRefPool;
  IGevStreamListener::CPacketRef mPacket;
  CDPFPacketRefBuffer* mNextFree = nullptr;
};

class CDPFPacketRefPool : public IDPFRefObjectPool {
 public:
  CDPFPacketRefPool() = default;
  CDPFPacketRefPool(const CDPFPacketRefPool&) = delete;
  CDPFPacketRefPool& operator=(const CDPFPacketRefPool&) = delete;
  // Every reference must have been dropped.
  ~CDPFPacketRefPool() override = default;

  // From the allocating thread only; a new buffer when none is free.
  CDPFSharedPtr<CDPFPacketRefBuffer> allocate(IGevStreamListener::CPacketRef&& packet);
  // From the allocating thread only, before the pool is in use.
  void preallocate(unsigned count);
  // Any thread.
  int32_t deallocate(CDPFRefObject* object) override;
  // Buffers made so far (allocating thread).
  size_t getSize() const { return mOwned.size(); }

 private:
  std::vector<std::unique_ptr<CDPFPacketRefBuffer>> mOwned;
  CDPFPacketRefBuffer* mLocal = nullptr;
  std::atomic<CDPFPacketRefBuffer*> mReturned{nullptr};
};

}  // namespace zq
