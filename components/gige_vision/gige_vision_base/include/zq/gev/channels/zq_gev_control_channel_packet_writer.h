#pragma once
// Writes GVCP command and acknowledge headers and the device role's complete
// acknowledgements into memory streams. Stateless; any thread.

#include <cstdint>

#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/gev/channels/zq_gev_packet_type.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

class CMemoryStream;
struct SGEVBootstrap;

// Each operation returns the stream's length after its writes, whatever the
// single writes reported: a fixed buffer refuses a field whole, so a shortfall
// shows in the length.
class CGEVControlChannelPacketWriter {
 public:
  CGEVControlChannelPacketWriter() = delete;

  static uint64_t writeCommandHeader(CMemoryStream& stream, uint8_t flags, EGEVPacketType command,
                                     uint16_t length, uint16_t requestId);
  // mKey is not used: the key written is always 0x42.
  static uint64_t writeCommandHeader(CMemoryStream& stream, const SGEVCommandHeader& header);
  static uint64_t writeAcknowledgeHeader(CMemoryStream& stream, EGigEVisionStatus status,
                                         uint16_t answer, uint16_t length, uint16_t ackId);

  static uint64_t writeReadRegAck(CMemoryStream& stream, const SGEVCommandHeader& command,
                                  EGigEVisionStatus status, const SGEVReadRegAckPayload& payload);
  static uint64_t writeWriteRegAck(CMemoryStream& stream, const SGEVCommandHeader& command,
                                   EGigEVisionStatus status, const SGEVWriteRegAckPayload& payload);
  // A failure status gives the header alone, with length 0.
  static uint64_t writeReadMemAck(CMemoryStream& stream, const SGEVCommandHeader& command,
                                  EGigEVisionStatus status, const SGEVReadMemAckPayload& payload);
  static uint64_t writeWriteMemAck(CMemoryStream& stream, const SGEVCommandHeader& command,
                                   EGigEVisionStatus status, const SGEVWriteMemAckPayload& payload);
  // The whole 256-byte DISCOVERY acknowledgement from the record's first 248
  // bytes, always with acknowledge id 1.
  static uint64_t writeDiscoveryAck(CMemoryStream& stream, const SGEVBootstrap& bootstrap);
};

}  // namespace zq
