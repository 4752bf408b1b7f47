#pragma once
// Writes the packets of a GVSP raw candidate block (leader, payload header,
// trailer) into caller buffers. Stateless; any thread.

#include <cstdint>

namespace zq {

// Each sets length to 0, then to the bytes written; false for a null buffer,
// block id 0, a buffer below the packet's size or a failing write.
class CGEVRawPCOGPacketWriter {
 public:
  CGEVRawPCOGPacketWriter() = delete;

  static bool writeLeader(uint64_t blockId, uint32_t deviceWord1, uint32_t deviceWord2,
                          uint32_t deviceWord3, uint32_t deviceWord4, uint32_t pcogOffset,
                          uint32_t pcogSize, uint32_t extendedDataOffset, uint32_t extendedDataSize,
                          uint32_t pcogElementCount, uint8_t deviceByte, uint16_t bufferSize,
                          unsigned char* data, uint16_t& length);
  static bool writePayloadHeader(uint64_t blockId, uint32_t packetId, uint16_t bufferSize,
                                 unsigned char* data, uint16_t& length);
  static bool writeTrailer(uint64_t blockId, uint32_t packetId, uint16_t bufferSize,
                           unsigned char* data, uint16_t& length);
};

}  // namespace zq
