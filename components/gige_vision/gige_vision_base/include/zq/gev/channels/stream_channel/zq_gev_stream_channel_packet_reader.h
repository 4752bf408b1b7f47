#pragma once
// Reads GVSP headers of both forms and the generic first fields of leaders and
// trailers. Stateless; any thread.

#include <cstdint>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_math_i.h"
#include "zq/base/zq_status.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_data.h"

namespace zq {

class CGEVStreamChannelPacketReader {
 public:
  CGEVStreamChannelPacketReader() = delete;

  // The stream holds one packet and stands at its start (the length tests use
  // the whole stream). 0 with the stream behind the header; StatusSyntaxError when the
  // packet is too short for its form; else the first failing read.
  ZQ_NODISCARD static TStatus readPacketHeader(CMemoryStream& stream,
                                               SStreamChannelPacketHeaderExtended& header) {
    // Inline for every packet of the receive path, which stands at the start of the stream;
    // the rest takes the general reader, with the same results.
    unsigned long long position = 0;
    unsigned long long length = 0;
    (void)stream.getPosition(position);
    (void)stream.getLength(length);
    if (position != 0) return readPacketHeaderGeneral(stream, header);
    if (length < sGVSPStandardHeaderSize) {
      header = SStreamChannelPacketHeaderExtended{};
      return StatusSyntaxError;
    }
    const unsigned char* packet = stream.getBuffer();
    // Little-endian, unlike every other GVSP field: the sensors send it so.
    header.mStatus = static_cast<EGigEVisionStatus>(CMathI::readUInt16LittleEndian(packet));
    header.mPacketFormat = packet[4];
    if ((header.mPacketFormat & sGVSPExtendedIdFlag) == 0) {
      header.mFlags = 0;
      header.mBlockId = CMathI::readUInt16BigEndian(packet + 2);
      header.mPacketId = CMathI::readUInt32BigEndian(packet + 4) & 0xFFFFFFu;
      return stream.seek(AStream::SeekBegin, sGVSPStandardHeaderSize);
    }
    header.mFlags = CMathI::readUInt16BigEndian(packet + 2);
    if (length < sGVSPExtendedHeaderSize) {
      header.mBlockId = 0;
      header.mPacketId = 0;
      (void)stream.seek(AStream::SeekBegin, sGVSPStandardHeaderSize);
      return StatusSyntaxError;
    }
    header.mBlockId = CMathI::readUInt64BigEndian(packet + 8);
    header.mPacketId = CMathI::readUInt32BigEndian(packet + 16);
    return stream.seek(AStream::SeekBegin, sGVSPExtendedHeaderSize);
  }
  ZQ_NODISCARD static TStatus readLeaderPacketHeaderAdditionalData(CMemoryStream& stream,
                                                                   uint16_t& reserved,
                                                                   uint16_t& payloadType);
  ZQ_NODISCARD static TStatus readTrailerPacketHeaderAdditionalData(CMemoryStream& stream,
                                                                    uint16_t& payloadType);

 private:
  // A packet that does not stand at the start of the stream.
  ZQ_NODISCARD static TStatus readPacketHeaderGeneral(CMemoryStream& stream,
                                                      SStreamChannelPacketHeaderExtended& header);
};

}  // namespace zq
