/*
 * Writes the leader, payload header and trailer of an image block into caller buffers. Each method
 * first runs checkArguments with the size of its packet, then lets buildGVSPPacket write the
 * header and the fields. Both steps set length to 0 on failure, so a length other than 0 means a
 * complete packet.
 */
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_writer.h"

#include "channels/stream_channel/zq_gev_packet_builder.h"

namespace zq {

namespace {

TStatus checkArguments(uint64_t blockId, uint16_t bufferSize, const unsigned char* data,
                       unsigned packetSize, uint16_t& length) {
  length = 0;
  // Block id 0 is refused for images, while the file writer does not check its block id.
  if (data == nullptr || blockId == 0) return StatusInvalidArgument;
  if (bufferSize < packetSize) return StatusNoRoom;
  return StatusOk;
}

}  // namespace

TStatus CGEVImagePacketWriter::writeLeader(uint64_t blockId, const CTimestamp& timestamp,
                                           uint32_t pixelFormat, uint32_t sizeX, uint32_t sizeY,
                                           uint32_t offsetX, uint32_t offsetY, uint16_t paddingX,
                                           uint16_t paddingY, uint16_t bufferSize,
                                           unsigned char* data, uint16_t& length) {
  const TStatus status = checkArguments(blockId, bufferSize, data, sGVSPImageLeaderSize, length);
  if (ZQ_FAILED(status)) return status;
  const uint64_t nanoseconds = CGEVStreamChannelPacketWriter::convertTimestamp(timestamp);
  return buildGVSPPacket(EGVSPPacketFormat::Leader, blockId, 0, bufferSize, data, length,
                         [&](CGEVStreamWriteChain& chain) {
                           // These fields take 36 bytes, which with the 20-byte header makes a
                           // leader of 56. Changing their order or width breaks
                           // CGEVImagePacketReader.
                           chain.u8(0).u8(0).u16(sGVSPPayloadTypeImage).u64(nanoseconds);
                           chain.u32(pixelFormat).u32(sizeX).u32(sizeY).u32(offsetX).u32(offsetY);
                           chain.u16(paddingX).u16(paddingY);
                         });
}

TStatus CGEVImagePacketWriter::writePayloadHeader(uint64_t blockId, uint32_t packetId,
                                                  uint16_t bufferSize, unsigned char* data,
                                                  uint16_t& length) {
  const TStatus status = checkArguments(blockId, bufferSize, data, sGVSPExtendedHeaderSize, length);
  if (ZQ_FAILED(status)) return status;
  // Header only; the caller adds the pixel data and its length.
  return buildGVSPPacket(EGVSPPacketFormat::Payload, blockId, packetId, bufferSize, data, length,
                         [](CGEVStreamWriteChain&) {});
}

TStatus CGEVImagePacketWriter::writeTrailer(uint64_t blockId, uint32_t packetId, uint32_t sizeY,
                                            uint16_t bufferSize, unsigned char* data,
                                            uint16_t& length) {
  const TStatus status = checkArguments(blockId, bufferSize, data, sGVSPImageTrailerSize, length);
  if (ZQ_FAILED(status)) return status;
  // sizeY is passed again here, separately from the leader's value. The fields take 8 bytes, 28
  // with the header.
  return buildGVSPPacket(
      EGVSPPacketFormat::Trailer, blockId, packetId, bufferSize, data, length,
      [&](CGEVStreamWriteChain& chain) { chain.u16(0).u16(sGVSPPayloadTypeImage).u32(sizeY); });
}

}  // namespace zq
