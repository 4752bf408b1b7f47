#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_writer.h"

#include "channels/zq_gev_stream_chain.h"
#include "zq/base/zq_math_i.h"

namespace zq {

TStatus CGEVStreamChannelPacketWriter::writePacketHeader(EGVSPPacketFormat format,
                                                         EGigEVisionStatus status, uint16_t flags,
                                                         uint64_t blockId, uint32_t packetId,
                                                         CMemoryStream& stream) {
  // The status word is little-endian on these sensors' stream channel (every
  // other GVSP field is big-endian); our receiver expects it so.
  CGEVStreamWriteChain chain(stream);
  chain.u16LittleEndian(static_cast<uint16_t>(status)).u16(flags);
  chain.u8(static_cast<uint8_t>(static_cast<uint8_t>(format) | sGVSPExtendedIdFlag));
  return chain.u24(0).u64(blockId).u32(packetId).status();
}

uint64_t CGEVStreamChannelPacketWriter::convertTimestamp(const CTimestamp& timestamp) {
  // Unsigned arithmetic gives the two's-complement result of the signed sum
  // without overflow for any time_t.
  const uint64_t nanoseconds =
      static_cast<uint64_t>(static_cast<int64_t>(timestamp.mSeconds)) * 1000000000ull +
      static_cast<uint64_t>(static_cast<int64_t>(timestamp.mNanoseconds));
  return nanoseconds & ~(1ull << 63);
}

void CGEVStreamChannelPacketWriter::writeTimestamp(const CTimestamp& timestamp, uint32_t& high,
                                                   uint32_t& low) {
  const uint64_t nanoseconds = convertTimestamp(timestamp);
  CMathI::writeUInt32BigEndian(static_cast<uint32_t>(nanoseconds >> 32), &high);
  CMathI::writeUInt32BigEndian(static_cast<uint32_t>(nanoseconds), &low);
}

TStatus CGEVStreamChannelPacketWriter::writeTimestamp(const CTimestamp& timestamp,
                                                      CMemoryStream& stream) {
  return stream.writeUInt64BigEndian(convertTimestamp(timestamp));
}

}  // namespace zq
