#pragma once
// Writes the packets of a GVSP image block (leader, payload header, trailer)
// into caller buffers. Stateless; any thread.

#include <cstdint>

#include "zq/base/time/zq_timestamp.h"
#include "zq/base/zq_status.h"

namespace zq {

// Each sets length to 0, then to the bytes written on success. StatusInvalidArgument for a
// null buffer or block id 0, StatusNoRoom for a buffer below the packet's size, or
// the first failing write.
class CGEVImagePacketWriter {
 public:
  CGEVImagePacketWriter() = delete;

  ZQ_NODISCARD static TStatus writeLeader(uint64_t blockId, const CTimestamp& timestamp,
                                          uint32_t pixelFormat, uint32_t sizeX, uint32_t sizeY,
                                          uint32_t offsetX, uint32_t offsetY, uint16_t paddingX,
                                          uint16_t paddingY, uint16_t bufferSize,
                                          unsigned char* data, uint16_t& length);
  ZQ_NODISCARD static TStatus writePayloadHeader(uint64_t blockId, uint32_t packetId,
                                                 uint16_t bufferSize, unsigned char* data,
                                                 uint16_t& length);
  ZQ_NODISCARD static TStatus writeTrailer(uint64_t blockId, uint32_t packetId, uint32_t sizeY,
                                           uint16_t bufferSize, unsigned char* data,
                                           uint16_t& length);
};

}  // namespace zq
