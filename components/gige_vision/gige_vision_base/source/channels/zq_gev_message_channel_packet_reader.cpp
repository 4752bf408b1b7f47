/*
 * Parses the events that a device sends on the message channel. An event has a fixed part, whose
 * size depends on the extended id flag in the header, and may be followed by free data. The stream
 * must stand at the start of an event, and a successful read leaves it just behind the fixed part,
 * which lets a caller read several in a row or find the data.
 */
#include "zq/gev/channels/zq_gev_message_channel_packet_reader.h"

#include "channels/zq_gev_stream_chain.h"

namespace zq {

// Without the flag an event takes 8 + 8 = 16 bytes and its 16-bit block id is widened. With the
// flag a 64-bit id comes between, making 24 bytes, and the short one is ignored.
TStatus CGEVMessageChannelPacketReader::readEventCmdPayload(const SGEVCommandHeader& header,
                                                            CMemoryStream& stream,
                                                            SGEVEventCmdPayloadExtended& payload) {
  payload = SGEVEventCmdPayloadExtended{};
  uint16_t shortBlockId = 0;
  CGEVStreamReadChain chain(stream);
  chain.u16(payload.mReserved).u16(payload.mEventId).u16(payload.mStreamChannelIndex);
  chain.u16(shortBlockId);
  if (!chain.ok()) return chain.status();
  if ((header.mFlags & sGEVFlagExtendedIds) != 0) {
    chain.u64(payload.mBlockId);
  } else {
    payload.mBlockId = shortBlockId;
  }
  return chain.u64(payload.mTimestamp).status();
}

// The pointer is valid only as long as the stream's buffer is. On a failure it is null and the
// size is 0.
TStatus CGEVMessageChannelPacketReader::readEventDataCmdPayload(
    const SGEVCommandHeader& header, CMemoryStream& stream, SGEVEventCmdPayloadExtended& payload,
    const unsigned char*& data, uint32_t& size) {
  data = nullptr;
  size = 0;
  TStatus status = readEventCmdPayload(header, stream, payload);
  if (ZQ_FAILED(status)) return status;
  unsigned long long position = 0;
  unsigned long long length = 0;
  status = stream.getPosition(position);
  if (ZQ_FAILED(status)) return status;
  status = stream.getLength(length);
  if (ZQ_FAILED(status)) return status;
  // Not copied: the data lives in the datagram buffer.
  data = stream.getBuffer() + position;
  // With an 8-byte header and an extended event the position is 32, so a datagram of 36 bytes
  // leaves 4 bytes of data.
  size = static_cast<uint32_t>(length - position);
  return StatusOk;
}

}  // namespace zq
