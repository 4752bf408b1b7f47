#pragma once
// Writes GVCP command and acknowledge headers and the device role's complete
// acknowledgements into memory streams. Stateless; any thread.

#include <cstdint>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_math_i.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/gev/channels/zq_gev_packet_type.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

struct SGEVBootstrap;

// Each operation returns the stream's length after its writes, whatever the
// single writes reported: a fixed buffer refuses a field whole, so a shortfall
// shows in the length.
class CGEVControlChannelPacketWriter {
 public:
  CGEVControlChannelPacketWriter() = delete;

  static uint64_t writeCommandHeader(CMemoryStream& stream, uint8_t flags, EGEVPacketType command,
                                     uint16_t length, uint16_t requestId) {
    const uint16_t words[4] = {static_cast<uint16_t>((sGEVCommandKey << 8) | flags),
                               static_cast<uint16_t>(command), length, requestId};
    return writeHeaderWords(stream, words, true);
  }
  // mKey is not used: the key written is always 0x42.
  static uint64_t writeCommandHeader(CMemoryStream& stream, const SGEVCommandHeader& header) {
    return writeCommandHeader(stream, header.mFlags, static_cast<EGEVPacketType>(header.mCommand),
                              header.mLength, header.mRequestId);
  }
  static uint64_t writeAcknowledgeHeader(CMemoryStream& stream, EGigEVisionStatus status,
                                         uint16_t answer, uint16_t length, uint16_t ackId) {
    const uint16_t words[4] = {static_cast<uint16_t>(status), answer, length, ackId};
    return writeHeaderWords(stream, words, false);
  }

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

 private:
  // The eight header bytes in one write when they fit (inline: every packet has them), else
  // word by word: a fixed buffer refuses a field whole, and both ways leave the same bytes.
  static uint64_t writeHeaderWords(CMemoryStream& stream, const uint16_t (&words)[4],
                                   bool keyAndFlags) {
    unsigned long long position = 0;
    (void)stream.getPosition(position);
    if (!stream.canWrite() || stream.getCapacity() - position < sGEVPacketHeaderSize) {
      return writeHeaderWordsByField(stream, words, keyAndFlags);
    }
    unsigned char bytes[sGEVPacketHeaderSize];
    CMathI::writeUInt64BigEndian((uint64_t{words[0]} << 48) | (uint64_t{words[1]} << 32) |
                                     (uint64_t{words[2]} << 16) | words[3],
                                 bytes);
    unsigned written = 0;
    (void)stream.writeData(bytes, sizeof(bytes), written);
    unsigned long long length = 0;
    (void)stream.getLength(length);
    return length;
  }
  static uint64_t writeHeaderWordsByField(CMemoryStream& stream, const uint16_t (&words)[4],
                                          bool keyAndFlags) {
    if (keyAndFlags) {
      (void)stream.writeUInt8(static_cast<uint8_t>(words[0] >> 8));
      (void)stream.writeUInt8(static_cast<uint8_t>(words[0]));
    } else {
      (void)stream.writeUInt16BigEndian(words[0]);
    }
    for (unsigned i = 1; i < 4; ++i) (void)stream.writeUInt16BigEndian(words[i]);
    unsigned long long length = 0;
    (void)stream.getLength(length);
    return length;
  }
};

}  // namespace zq
