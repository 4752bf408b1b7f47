#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"

#include "channels/zq_gev_stream_chain.h"
#include "zq/base/zq_math_i.h"

namespace zq {

// Seeks and position reads stay within the datagram's checked length, so their statuses are
// dropped; a field read past the end stays zero and is refused by the checks after it.

TStatus CGEVStreamChannelPacketReader::readPacketHeaderGeneral(
    CMemoryStream& stream, SStreamChannelPacketHeaderExtended& header) {
  header = SStreamChannelPacketHeaderExtended{};
  unsigned long long length = 0;
  TStatus status = stream.CMemoryStream::getLength(length);
  if (ZQ_FAILED(status)) return status;
  if (length < sGVSPStandardHeaderSize) return StatusSyntaxError;

  // Little-endian, unlike every other GVSP field: the sensors send it so.
  uint16_t statusWord = 0;
  uint16_t blockIdOrFlags = 0;
  uint32_t packetIdOrReserved = 0;
  CGEVStreamReadChain chain(stream);
  chain.u16LittleEndian(statusWord);
  header.mStatus = static_cast<EGigEVisionStatus>(statusWord);
  chain.u16(blockIdOrFlags).u8(header.mPacketFormat).u24(packetIdOrReserved);
  if (!chain.ok()) return chain.status();

  if ((header.mPacketFormat & sGVSPExtendedIdFlag) != 0) {
    header.mFlags = blockIdOrFlags;
    if (length < sGVSPExtendedHeaderSize) return StatusSyntaxError;
    return chain.u64(header.mBlockId).u32(header.mPacketId).status();
  }
  header.mBlockId = blockIdOrFlags;
  header.mPacketId = packetIdOrReserved;
  return StatusOk;
}

TStatus CGEVStreamChannelPacketReader::readLeaderPacketHeaderAdditionalData(CMemoryStream& stream,
                                                                            uint16_t& reserved,
                                                                            uint16_t& payloadType) {
  reserved = 0;
  payloadType = 0;
  return CGEVStreamReadChain(stream).u16(reserved).u16(payloadType).status();
}

TStatus CGEVStreamChannelPacketReader::readTrailerPacketHeaderAdditionalData(
    CMemoryStream& stream, uint16_t& payloadType) {
  payloadType = 0;
  uint16_t reserved = 0;
  return CGEVStreamReadChain(stream).u16(reserved).u16(payloadType).status();
}

}  // namespace zq
