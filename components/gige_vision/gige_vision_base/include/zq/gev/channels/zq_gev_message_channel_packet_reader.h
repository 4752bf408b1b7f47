#pragma once
// Reads the event records of GVCP EVENT and EVENTDATA commands from memory
// streams. Stateless; any thread.

#include <cstdint>

#include "zq/base/zq_status.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"

namespace zq {

class CMemoryStream;

class CGEVMessageChannelPacketReader {
 public:
  CGEVMessageChannelPacketReader() = delete;

  // One record (16 bytes, or 24 with the header's extended-id flag); an EVENT
  // packet is read by calling again until a read fails at the end of the data.
  ZQ_NODISCARD static TStatus readEventCmdPayload(const SGEVCommandHeader& header,
                                                  CMemoryStream& stream,
                                                  SGEVEventCmdPayloadExtended& payload);
  // The record, then the rest of the packet as the event data: a pointer into
  // the stream's buffer, valid only while that buffer is.
  ZQ_NODISCARD static TStatus readEventDataCmdPayload(const SGEVCommandHeader& header,
                                                      CMemoryStream& stream,
                                                      SGEVEventCmdPayloadExtended& payload,
                                                      const unsigned char*& data, uint32_t& size);
};

}  // namespace zq
