#pragma once
// Reads image leaders and trailers behind a GVSP header. Stateless; any thread.

#include "zq/base/zq_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_data.h"

namespace zq {

class CMemoryStream;

// Each zeroes the record, reads from right behind the header (reserved word
// and payload type included) and stops at the first failing read. The payload
// type is the caller's to check.
class CGEVImagePacketReader {
 public:
  CGEVImagePacketReader() = delete;

  ZQ_NODISCARD static TStatus readLeaderPacketAdditionalData(CMemoryStream& stream,
                                                             SGEVImageLeaderPacketData& data);
  ZQ_NODISCARD static TStatus readTrailerPacketAdditionalData(CMemoryStream& stream,
                                                              SGEVImageTrailerPacketData& data);
};

}  // namespace zq
