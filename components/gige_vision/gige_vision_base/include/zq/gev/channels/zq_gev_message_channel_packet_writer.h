#pragma once
// Writes the extended event records of GVCP EVENTDATA commands into memory
// streams. Stateless; any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

class CMemoryStream;

class CGEVMessageChannelPacketWriter {
 public:
  CGEVMessageChannelPacketWriter() = delete;

  // The 24-byte record of the extended-id layout, then the data unchanged.
  // The caller's command header carries the extended-id flag 0x10.
  ZQ_NODISCARD static TStatus writeEventDataExtendedCmdPayload(
      CMemoryStream& stream, uint16_t eventId, uint16_t streamChannelIndex, uint64_t blockId,
      uint64_t timestamp, const unsigned char* data, uint32_t size);
};

}  // namespace zq
