#pragma once
// One received GVSP packet, held where the receiver put it (no copy): its bytes after the
// 16-bit length, read-only. Giving it up (invalidate, destruction) hands the packet back to
// its receiver at once. Not thread-safe: one user at a time, as every buffer.

#include "zq/data_processing/zq_dpf_buffer.h"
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
  IGevStreamListener::CPacketRef mPacket;
};

}  // namespace zq
