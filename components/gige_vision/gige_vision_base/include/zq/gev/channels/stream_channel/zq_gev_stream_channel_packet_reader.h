#pragma once
// Reads GVSP headers of both forms and the generic first fields of leaders and
// trailers. Stateless; any thread.

#include <cstdint>

#include "zq/base/zq_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_data.h"

namespace zq {

class CMemoryStream;

class CGEVStreamChannelPacketReader {
 public:
  CGEVStreamChannelPacketReader() = delete;

  // The stream holds one packet and stands at its start (the length tests use
  // the whole stream). 0 with the stream behind the header; StatusSyntaxError when the
  // packet is too short for its form; else the first failing read.
  ZQ_NODISCARD static TStatus readPacketHeader(CMemoryStream& stream,
                                               SStreamChannelPacketHeaderExtended& header);
  ZQ_NODISCARD static TStatus readLeaderPacketHeaderAdditionalData(CMemoryStream& stream,
                                                                   uint16_t& reserved,
                                                                   uint16_t& payloadType);
  ZQ_NODISCARD static TStatus readTrailerPacketHeaderAdditionalData(CMemoryStream& stream,
                                                                    uint16_t& payloadType);
};

}  // namespace zq
