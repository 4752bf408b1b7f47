#pragma once
// Reads and validates GVCP headers, the device role's command payloads and the
// host role's acknowledge payloads from memory streams. Stateless; any thread.

#include <cstdint>
#include <cstring>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_math_i.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/gev/channels/zq_gige_vision_status.h"

namespace zq {

// The header readers need a stream that holds exactly one datagram and stands
// at its start: the length field is checked against the whole stream. The
// payload readers trust only what the header reader established.
class CGEVControlChannelPacketReader {
 public:
  CGEVControlChannelPacketReader() = delete;

  // The header readers and the READREG acknowledgement reader are inline for a datagram at the
  // start of its stream (every caller's case); a stream standing elsewhere takes the general
  // readers. Both ways give the same results and stream positions.
  static EGigEVisionStatus readCommandHeader(CMemoryStream& stream, SGEVCommandHeader& header) {
    uint16_t words[4];
    EGigEVisionStatus result = EGigEVisionStatus::InvalidHeader;
    if (!readHeaderAtStart(stream, true, words, result)) {
      return readCommandHeaderGeneral(stream, header);
    }
    header.mKey = static_cast<uint8_t>(words[0] >> 8);
    header.mFlags = static_cast<uint8_t>(words[0]);
    header.mCommand = words[1];
    header.mLength = words[2];
    header.mRequestId = words[3];
    return result;
  }
  // Does not look at mStatus: a reported failure is still a valid acknowledgement.
  static EGigEVisionStatus readAcknowledgeHeader(CMemoryStream& stream,
                                                 SGEVAcknowledgeHeader& header) {
    uint16_t words[4];
    EGigEVisionStatus result = EGigEVisionStatus::InvalidHeader;
    if (!readHeaderAtStart(stream, false, words, result)) {
      return readAcknowledgeHeaderGeneral(stream, header);
    }
    header.mStatus = words[0];
    header.mAnswer = words[1];
    header.mLength = words[2];
    header.mAckId = words[3];
    return result;
  }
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
  // A stream holding less than the length says gives the whole values it holds and zeros.
  static EGigEVisionStatus readReadRegAckPayload(const SGEVAcknowledgeHeader& header,
                                                 CMemoryStream& stream,
                                                 SGEVReadRegAckPayload& payload) {
    payload.mCount = 0;
    const unsigned count = header.mLength / 4u;
    if (header.mLength % 4u != 0 || count < 1 || count > sGEVMaxReadRegCount) {
      return EGigEVisionStatus::InvalidHeader;
    }
    payload.mCount = static_cast<uint8_t>(count);
    unsigned long long position = 0;
    unsigned long long length = 0;
    (void)stream.getPosition(position);
    (void)stream.getLength(length);
    const unsigned long long held = (length - position) / 4;
    // The wire images, unchanged: the caller converts by the register's byte order. One
    // register is the usual read and a fixed-size copy.
    if (count == 1 && held >= 1) {
      std::memcpy(payload.mValues, stream.getBuffer() + position, 4);
    } else {
      const unsigned whole = held < count ? static_cast<unsigned>(held) : count;
      if (whole > 0) std::memcpy(payload.mValues, stream.getBuffer() + position, 4 * whole);
      std::memset(payload.mValues + whole, 0, 4 * (count - whole));
      if (whole < count) {
        (void)stream.seek(AStream::SeekBegin, static_cast<long long>(position + 4 * whole));
        // The failed read of the first missing value marks the end as a reader would.
        uint32_t missing = 0;
        (void)stream.readUInt32BigEndian(missing);
        return EGigEVisionStatus::Success;
      }
    }
    (void)stream.seek(AStream::SeekBegin, static_cast<long long>(position + 4 * count));
    return EGigEVisionStatus::Success;
  }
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

 private:
  // False for a stream that does not stand at its start. Else the four header words (zeros for
  // a datagram too short to hold them, only the key for a wrong key, no id for a length field
  // that disagrees with the datagram's), the stream behind what was read, and the result.
  static bool readHeaderAtStart(CMemoryStream& stream, bool withKey, uint16_t (&words)[4],
                                EGigEVisionStatus& result) {
    unsigned long long position = 0;
    unsigned long long total = 0;
    (void)stream.getPosition(position);
    (void)stream.getLength(total);
    if (position != 0) return false;
    for (uint16_t& word : words) word = 0;
    result = EGigEVisionStatus::InvalidHeader;
    if (total < sGEVPacketHeaderSize) return true;
    const unsigned char* packet = stream.getBuffer();
    if (withKey && packet[0] != sGEVCommandKey) {
      words[0] = static_cast<uint16_t>(packet[0] << 8);
      (void)stream.seek(AStream::SeekBegin, 1);
      return true;
    }
    for (unsigned i = 0; i < 4; ++i) words[i] = CMathI::readUInt16BigEndian(packet + 2 * i);
    if (total != words[2] + unsigned{sGEVPacketHeaderSize}) {
      words[3] = 0;
      (void)stream.seek(AStream::SeekBegin, 6);
      return true;
    }
    (void)stream.seek(AStream::SeekBegin, sGEVPacketHeaderSize);
    if (words[3] != 0) result = EGigEVisionStatus::Success;
    return true;
  }
  static EGigEVisionStatus readCommandHeaderGeneral(CMemoryStream& stream,
                                                    SGEVCommandHeader& header);
  static EGigEVisionStatus readAcknowledgeHeaderGeneral(CMemoryStream& stream,
                                                        SGEVAcknowledgeHeader& header);
};

}  // namespace zq
