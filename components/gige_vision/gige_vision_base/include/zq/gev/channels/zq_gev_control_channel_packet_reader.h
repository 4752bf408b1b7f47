#pragma once
// Reads and validates GVCP headers, the device role's command payloads and the
// host role's acknowledge payloads from memory streams. Stateless; any thread.

#include <cstdint>

#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

class CMemoryStream;

// The header readers need a stream that holds exactly one datagram and stands
// at its start: the length field is checked against the whole stream. The
// payload readers trust only what the header reader established.
class CGEVControlChannelPacketReader {
 public:
  CGEVControlChannelPacketReader() = delete;

  static EGigEVisionStatus readCommandHeader(CMemoryStream& stream, SGEVCommandHeader& header);
  // Does not look at mStatus: a reported failure is still a valid acknowledgement.
  static EGigEVisionStatus readAcknowledgeHeader(CMemoryStream& stream,
                                                 SGEVAcknowledgeHeader& header);

  static EGigEVisionStatus readReadRegCmdPayload(CMemoryStream& stream,
                                                 const SGEVCommandHeader& header,
                                                 SGEVReadRegCmdPayload& payload);
  static EGigEVisionStatus readWriteRegCmdPayload(CMemoryStream& stream,
                                                  const SGEVCommandHeader& header,
                                                  SGEVWriteRegCmdPayload& payload);
  static EGigEVisionStatus readReadMemCmdPayload(CMemoryStream& stream,
                                                 const SGEVCommandHeader& header,
                                                 SGEVReadMemCmdPayload& payload);
  static EGigEVisionStatus readWriteMemCmdPayload(CMemoryStream& stream,
                                                  const SGEVCommandHeader& header,
                                                  SGEVWriteMemCmdPayload& payload);
  static EGigEVisionStatus readLegacyPacketResendCmdPayload(
      CMemoryStream& stream, const SGEVCommandHeader& header,
      SGEVPacketResendCmdPayloadLegacy& payload);
  static EGigEVisionStatus readExtendedPacketResendCmdPayload(
      CMemoryStream& stream, const SGEVCommandHeader& header,
      SGEVPacketResendCmdPayloadExtended& payload);

  static EGigEVisionStatus readDiscoveryAckPayload(const SGEVAcknowledgeHeader& header,
                                                   CMemoryStream& stream,
                                                   SGEVDiscoveryAckPayload& payload);
  static EGigEVisionStatus readReadRegAckPayload(const SGEVAcknowledgeHeader& header,
                                                 CMemoryStream& stream,
                                                 SGEVReadRegAckPayload& payload);
  static EGigEVisionStatus readWriteRegAckPayload(const SGEVAcknowledgeHeader& header,
                                                  CMemoryStream& stream,
                                                  SGEVWriteRegAckPayload& payload);
  static EGigEVisionStatus readWriteMemAckPayload(const SGEVAcknowledgeHeader& header,
                                                  CMemoryStream& stream,
                                                  SGEVWriteMemAckPayload& payload);
  // Stores at most capacity data bytes; the rest stays unread.
  static EGigEVisionStatus readReadMemAckPayload(const SGEVAcknowledgeHeader& header,
                                                 CMemoryStream& stream, uint32_t& address,
                                                 void* buffer, uint16_t capacity, uint16_t& count);
  static EGigEVisionStatus readReadMemAckPayload(const SGEVAcknowledgeHeader& header,
                                                 CMemoryStream& stream,
                                                 SGEVReadMemAckPayload& payload);
};

}  // namespace zq
