#pragma once
// Writes the packets of a GVSP file transfer (leader, payload header, trailer)
// into caller buffers. Stateless; any thread.

#include <cstdint>

#include "zq/base/time/zq_timestamp.h"

namespace zq {

// Each sets length to 0, then to the bytes written. Block id 0 is accepted.
class CGEVFilePacketWriter {
 public:
  CGEVFilePacketWriter() = delete;

  // False for a null buffer or name, a name above 254 characters, or a buffer
  // below 295 bytes (the room for the longest name).
  static bool writeLeader(uint64_t blockId, const CTimestamp& timestamp, const char* fileName,
                          uint64_t fileSize, uint16_t bufferSize, unsigned char* data,
                          uint16_t& length);
  static bool writePayloadHeader(uint64_t blockId, uint32_t packetId, uint16_t bufferSize,
                                 unsigned char* data, uint16_t& length);
  static bool writeTrailer(uint64_t blockId, uint32_t packetId, uint16_t bufferSize,
                           unsigned char* data, uint16_t& length);
};

}  // namespace zq
