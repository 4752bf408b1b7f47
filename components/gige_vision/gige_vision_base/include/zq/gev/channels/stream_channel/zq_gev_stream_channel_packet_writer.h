#pragma once
// Writes the 20-byte GVSP header and converts block timestamps to the wire's
// nanosecond count. Stateless; any thread.

#include <cstdint>

#include "zq/base/time/zq_timestamp.h"
#include "zq/base/zq_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_data.h"

namespace zq {

class CMemoryStream;

class CGEVStreamChannelPacketWriter {
 public:
  CGEVStreamChannelPacketWriter() = delete;

  // Always the extended-id form; the first negative write result, else 0.
  ZQ_NODISCARD static TStatus writePacketHeader(EGVSPPacketFormat format, EGigEVisionStatus status,
                                                uint16_t flags, uint64_t blockId, uint32_t packetId,
                                                CMemoryStream& stream);
  // Seconds * 1e9 + nanoseconds with bit 63 cleared.
  static uint64_t convertTimestamp(const CTimestamp& timestamp);
  // The upper and lower halves as big-endian byte images (wire order in memory).
  static void writeTimestamp(const CTimestamp& timestamp, uint32_t& high, uint32_t& low);
  ZQ_NODISCARD static TStatus writeTimestamp(const CTimestamp& timestamp, CMemoryStream& stream);
};

}  // namespace zq
