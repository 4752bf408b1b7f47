#pragma once
// Builds one GVSP packet (20-byte header, then the packet's own fields) from
// the start of a caller buffer. Stateless; any thread.

#include <cstdint>

#include "channels/zq_gev_stream_chain.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_writer.h"

namespace zq {

// length is 0 unless every write succeeded; status and flags are always 0.
template <typename TWriteFields>
ZQ_NODISCARD TStatus buildGVSPPacket(EGVSPPacketFormat format, uint64_t blockId, uint32_t packetId,
                                     uint16_t bufferSize, unsigned char* data, uint16_t& length,
                                     TWriteFields writeFields) {
  length = 0;
  CMemoryStream stream(data, bufferSize);
  CGEVStreamWriteChain chain(stream);
  chain.then(CGEVStreamChannelPacketWriter::writePacketHeader(format, EGigEVisionStatus::Success, 0,
                                                              blockId, packetId, stream));
  writeFields(chain);
  if (!chain.ok()) return chain.status();
  unsigned long long written = 0;
  (void)stream.getLength(written);  // never fails on a memory stream
  length = static_cast<uint16_t>(written);
  return StatusOk;
}

}  // namespace zq
