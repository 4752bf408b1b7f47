/*
 * Writes the leader, payload header and trailer of a file transfer into caller buffers. Each
 * method checks its arguments and leaves the layout to buildGVSPPacket. On failure the result is
 * false and length is 0, which CGEVFilePacketProducer relies on to detect a leader that does not
 * fit.
 */
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_writer.h"

#include <cstring>

#include "channels/stream_channel/zq_gev_packet_builder.h"

namespace zq {

bool CGEVFilePacketWriter::writeLeader(uint64_t blockId, const CTimestamp& timestamp,
                                       const char* fileName, uint64_t fileSize, uint16_t bufferSize,
                                       unsigned char* data, uint16_t& length) {
  length = 0;
  if (data == nullptr || fileName == nullptr || bufferSize < sGVSPFileLeaderBufferSize) {
    return false;
  }
  // Bounded: a name without its zero byte is never read beyond the limit.
  const size_t nameLength = strnlen(fileName, sGVSPMaxFileNameLength + 1);
  // strnlen stops at the limit plus one, so a longer name is refused rather than cut short.
  if (nameLength > sGVSPMaxFileNameLength) return false;
  const uint64_t nanoseconds = CGEVStreamChannelPacketWriter::convertTimestamp(timestamp);
  return ZQ_SUCCEEDED(
      buildGVSPPacket(EGVSPPacketFormat::Leader, blockId, 0, bufferSize, data, length,
                      [&](CGEVStreamWriteChain& chain) {
                        // The leader always has packet id 0. The zero byte after the name is what
                        // the reader searches for.
                        chain.u16(0).u16(sGVSPPayloadTypeFile).u64(nanoseconds).u64(fileSize);
                        chain.bytes(fileName, static_cast<uint32_t>(nameLength)).u8(0);
                      }));
}

bool CGEVFilePacketWriter::writePayloadHeader(uint64_t blockId, uint32_t packetId,
                                              uint16_t bufferSize, unsigned char* data,
                                              uint16_t& length) {
  length = 0;
  if (data == nullptr || bufferSize < sGVSPExtendedHeaderSize) return false;
  // Writes no fields of its own: the caller puts the file bytes behind the header.
  return ZQ_SUCCEEDED(buildGVSPPacket(EGVSPPacketFormat::Payload, blockId, packetId, bufferSize,
                                      data, length, [](CGEVStreamWriteChain&) {}));
}

bool CGEVFilePacketWriter::writeTrailer(uint64_t blockId, uint32_t packetId, uint16_t bufferSize,
                                        unsigned char* data, uint16_t& length) {
  length = 0;
  if (data == nullptr || bufferSize < sGVSPFileTrailerSize) return false;
  return ZQ_SUCCEEDED(
      buildGVSPPacket(EGVSPPacketFormat::Trailer, blockId, packetId, bufferSize, data, length,
                      [](CGEVStreamWriteChain& chain) { chain.u16(0).u16(sGVSPPayloadTypeFile); }));
}

}  // namespace zq
