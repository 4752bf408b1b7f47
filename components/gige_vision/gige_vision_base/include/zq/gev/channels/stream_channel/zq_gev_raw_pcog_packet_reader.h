#pragma once
// Reads raw candidate leaders and trailers behind a GVSP header. Stateless;
// any thread.

#include "zq/base/zq_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_data.h"

namespace zq {

class CMemoryStream;

// As the image reader: zeroed record, table order, stop at the first failing
// read, payload type unchecked.
class CGEVRawPCOGPacketReader {
 public:
  CGEVRawPCOGPacketReader() = delete;

  ZQ_NODISCARD static TStatus readLeaderPacketAdditionalData(CMemoryStream& stream,
                                                             SGEVRawPCOGLeaderPacketData& data);
  ZQ_NODISCARD static TStatus readTrailerPacketAdditionalData(CMemoryStream& stream,
                                                              SGEVRawPCOGTrailerPacketData& data);
};

}  // namespace zq
