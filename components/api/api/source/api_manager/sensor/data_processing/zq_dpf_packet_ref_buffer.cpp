#include "api_manager/sensor/data_processing/zq_dpf_packet_ref_buffer.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

int32_t CDPFPacketRefBuffer::setCurrentLength(uint32_t) { return DPFStatusNotSupported; }

int32_t CDPFPacketRefBuffer::getCurrentLength(uint32_t& length) const {
  return getMaxLength(length);
}

int32_t CDPFPacketRefBuffer::getMaxLength(uint32_t& length) const {
  length = mPacket.getLength();
  return mPacket.hasData() ? 0 : DPFStatusWrongState;
}

int32_t CDPFPacketRefBuffer::lock(uint8_t*& data, uint32_t& maxLength, uint32_t& currentLength) {
  data = nullptr;
  maxLength = 0;
  currentLength = 0;
  if (!mPacket.hasData()) return DPFStatusWrongState;
  // Read-only by contract: the receiver's slot is handed out for reading only.
  data = const_cast<uint8_t*>(mPacket.getData());
  maxLength = currentLength = mPacket.getLength();
  return 0;
}

int32_t CDPFPacketRefBuffer::unlock() { return mPacket.hasData() ? 0 : DPFStatusWrongState; }

}  // namespace zq
