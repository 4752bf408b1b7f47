/*
 * Builds the leader, payload header and trailer of a raw PCOG block in a buffer the caller
 * supplies. Each writer first checks its arguments against the size of its packet, then has
 * buildGVSPPacket() fill the buffer, with a lambda adding the fields that come after the header.
 * Callers see a plain bool, so a failure status from the builder becomes false.
 */
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_writer.h"

#include "channels/stream_channel/zq_gev_packet_builder.h"

namespace zq {

namespace {

bool argumentsFit(uint64_t blockId, uint16_t bufferSize, const unsigned char* data,
                  unsigned packetSize, uint16_t& length) {
  // Zeroed before the test, so a refused call reports no bytes. A buffer of exactly packetSize
  // passes; block ID 0 is refused.
  length = 0;
  return data != nullptr && blockId != 0 && bufferSize >= packetSize;
}

}  // namespace

bool CGEVRawPCOGPacketWriter::writeLeader(uint64_t blockId, uint32_t deviceWord1,
                                          uint32_t deviceWord2, uint32_t deviceWord3,
                                          uint32_t deviceWord4, uint32_t pcogOffset,
                                          uint32_t pcogSize, uint32_t extendedDataOffset,
                                          uint32_t extendedDataSize, uint32_t pcogElementCount,
                                          uint8_t deviceByte, uint16_t bufferSize,
                                          unsigned char* data, uint16_t& length) {
  if (!argumentsFit(blockId, bufferSize, data, sGVSPRawPCOGLeaderSize, length)) return false;
  return ZQ_SUCCEEDED(buildGVSPPacket(
      EGVSPPacketFormat::Leader, blockId, 0, bufferSize, data, length,
      [&](CGEVStreamWriteChain& chain) {
        // The order must match readLeaderPacketAdditionalData(), which reads by position: 2 + 2 +
        // 4 * 4 + 4 * 4 + 4 + 1 = 41 bytes after the header.
        chain.u16(0).u16(sGVSPPayloadTypeRawPCOG);
        chain.u32(deviceWord1).u32(deviceWord2).u32(deviceWord3).u32(deviceWord4);
        chain.u32(pcogOffset).u32(pcogSize).u32(extendedDataOffset).u32(extendedDataSize);
        chain.u32(pcogElementCount).u8(deviceByte);
      }));
}

bool CGEVRawPCOGPacketWriter::writePayloadHeader(uint64_t blockId, uint32_t packetId,
                                                 uint16_t bufferSize, unsigned char* data,
                                                 uint16_t& length) {
  if (!argumentsFit(blockId, bufferSize, data, sGVSPExtendedHeaderSize, length)) return false;
  // The empty lambda leaves just the header; the payload bytes are not written here.
  return ZQ_SUCCEEDED(buildGVSPPacket(EGVSPPacketFormat::Payload, blockId, packetId, bufferSize,
                                      data, length, [](CGEVStreamWriteChain&) {}));
}

bool CGEVRawPCOGPacketWriter::writeTrailer(uint64_t blockId, uint32_t packetId, uint16_t bufferSize,
                                           unsigned char* data, uint16_t& length) {
  if (!argumentsFit(blockId, bufferSize, data, sGVSPRawPCOGTrailerSize, length)) return false;
  return ZQ_SUCCEEDED(buildGVSPPacket(
      EGVSPPacketFormat::Trailer, blockId, packetId, bufferSize, data, length,
      [](CGEVStreamWriteChain& chain) { chain.u16(0).u16(sGVSPPayloadTypeRawPCOG); }));
}

}  // namespace zq
