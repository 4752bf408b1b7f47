#include "zq/gev/channels/zq_gev_message_channel_packet_writer.h"

#include "channels/zq_gev_stream_chain.h"

namespace zq {

TStatus CGEVMessageChannelPacketWriter::writeEventDataExtendedCmdPayload(
    CMemoryStream& stream, uint16_t eventId, uint16_t streamChannelIndex, uint64_t blockId,
    uint64_t timestamp, const unsigned char* data, uint32_t size) {
  CGEVStreamWriteChain chain(stream);
  // The first word stays reserved 0, although the public standard puts the
  // event's size there: the sensors and our host read it as reserved.
  chain.u16(0).u16(eventId).u16(streamChannelIndex).u16(0).u64(blockId).u64(timestamp);
  return chain.bytes(data, size).status();
}

}  // namespace zq
