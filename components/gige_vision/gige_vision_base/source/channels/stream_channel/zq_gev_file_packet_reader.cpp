/*
 * Reads the timestamp, file size and file name of a file leader from a packet stream. The stream
 * must already stand at the timestamp, past the two 16-bit fields that CGEVFilePacketWriter puts
 * before it.
 */
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_reader.h"

#include <cstring>

#include "channels/zq_gev_stream_chain.h"

namespace zq {

TStatus CGEVFilePacketReader::readLeaderPacketAdditionalData(CMemoryStream& stream,
                                                             uint64_t& timestamp,
                                                             uint64_t& fileSize,
                                                             const char*& fileName) {
  timestamp = 0;
  fileSize = 0;
  fileName = nullptr;
  uint32_t timestampHigh = 0;
  uint32_t timestampLow = 0;
  uint32_t fileSizeHigh = 0;
  uint32_t fileSizeLow = 0;
  CGEVStreamReadChain chain(stream);
  chain.u32(timestampHigh).u32(timestampLow).u32(fileSizeHigh).u32(fileSizeLow);
  if (!chain.ok()) return chain.status();

  unsigned long long position = 0;
  unsigned long long length = 0;
  TStatus status = stream.getPosition(position);
  if (ZQ_FAILED(status)) return status;
  status = stream.getLength(length);
  if (ZQ_FAILED(status)) return status;
  // The name must end inside the packet.
  const unsigned char* name = stream.getBuffer() + position;
  if (position >= length || std::memchr(name, 0, length - position) == nullptr) {
    return StatusSyntaxError;
  }
  // Outputs are set only after every check has passed, so a failure leaves them at 0 and null.
  timestamp = (static_cast<uint64_t>(timestampHigh) << 32) | timestampLow;
  fileSize = (static_cast<uint64_t>(fileSizeHigh) << 32) | fileSizeLow;
  // Points into the stream's buffer without a copy, so the name is usable only while that buffer
  // lives and stays unchanged.
  fileName = reinterpret_cast<const char*>(name);
  return StatusOk;
}

}  // namespace zq
