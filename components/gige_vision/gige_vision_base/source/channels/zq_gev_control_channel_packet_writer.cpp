/*
 * Builds the acknowledge packets that answer control channel commands, each as a header followed
 * by its payload. Every writer works out the payload's length first, since the header that states
 * it goes out ahead of the data. Answers to register and memory commands repeat the request id of
 * the command, by which the other side matches them. The discovery answer is taken directly from
 * the bootstrap record instead of from a payload record.
 */
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"

#include <algorithm>
#include <cstring>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_math_i.h"
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"

namespace zq {

// The writers answer the length they left in the stream, which the caller checks against the
// packet's size; the status of each single write says nothing more and is dropped.

namespace {

// Gives the length of the whole stream, not of the last write, so a packet's size comes out right
// only if the stream held nothing before its header.
uint64_t streamLength(const CMemoryStream& stream) {
  unsigned long long length = 0;
  (void)stream.CMemoryStream::getLength(length);
  return length;
}

}  // namespace

// The values are written whatever the status is, so a failure can still carry the registers read
// before it. Three values give a length field of 12 and, with the 8-byte header, a packet of 20
// bytes.
uint64_t CGEVControlChannelPacketWriter::writeReadRegAck(CMemoryStream& stream,
                                                         const SGEVCommandHeader& command,
                                                         EGigEVisionStatus status,
                                                         const SGEVReadRegAckPayload& payload) {
  // mCount is 8 bits wide; never read beyond the 135 values the record holds.
  const unsigned count = std::min<unsigned>(payload.mCount, sGEVMaxReadRegCount);
  writeAcknowledgeHeader(stream, status, static_cast<uint16_t>(EGEVPacketType::ReadRegAck),
                         static_cast<uint16_t>(4 * count), command.mRequestId);
  for (unsigned i = 0; i < count; ++i) (void)stream.writeUInt32BigEndian(payload.mValues[i]);
  return streamLength(stream);
}

// The payload is 4 bytes for success and failure alike, which is the one length
// readWriteRegAckPayload accepts.
uint64_t CGEVControlChannelPacketWriter::writeWriteRegAck(CMemoryStream& stream,
                                                          const SGEVCommandHeader& command,
                                                          EGigEVisionStatus status,
                                                          const SGEVWriteRegAckPayload& payload) {
  writeAcknowledgeHeader(stream, status, static_cast<uint16_t>(EGEVPacketType::WriteRegAck), 4,
                         command.mRequestId);
  (void)stream.writeUInt16BigEndian(payload.mReserved);
  (void)stream.writeUInt16BigEndian(payload.mIndex);
  return streamLength(stream);
}

uint64_t CGEVControlChannelPacketWriter::writeReadMemAck(CMemoryStream& stream,
                                                         const SGEVCommandHeader& command,
                                                         EGigEVisionStatus status,
                                                         const SGEVReadMemAckPayload& payload) {
  const uint16_t answer = static_cast<uint16_t>(EGEVPacketType::ReadMemAck);
  // A failed read is answered by the header alone, with length 0 and neither address nor data.
  if (isGigEVisionFailure(status)) {
    return writeAcknowledgeHeader(stream, status, answer, 0, command.mRequestId);
  }
  // Limited before the header is written, so that the length field and the data that follows
  // agree. A count of 8 gives a length of 12. readReadMemAckPayload takes only lengths that are
  // multiples of 4 from 8 up, so the count has to be a nonzero multiple of 4 for it.
  const uint16_t count =
      static_cast<uint16_t>(std::min<unsigned>(payload.mCount, sGEVMaxMemoryDataSize));
  writeAcknowledgeHeader(stream, status, answer, static_cast<uint16_t>(count + 4),
                         command.mRequestId);
  (void)stream.writeUInt32BigEndian(payload.mAddress);
  if (count > 0) {
    unsigned written = 0;
    (void)stream.writeData(payload.mData, count, written);
  }
  return streamLength(stream);
}

// Like writeWriteRegAck, this sends its 4 payload bytes whatever the status is.
uint64_t CGEVControlChannelPacketWriter::writeWriteMemAck(CMemoryStream& stream,
                                                          const SGEVCommandHeader& command,
                                                          EGigEVisionStatus status,
                                                          const SGEVWriteMemAckPayload& payload) {
  writeAcknowledgeHeader(stream, status, static_cast<uint16_t>(EGEVPacketType::WriteMemAck), 4,
                         command.mRequestId);
  (void)stream.writeUInt16BigEndian(payload.mReserved);
  (void)stream.writeUInt16BigEndian(payload.mIndex);
  return streamLength(stream);
}

// Relies on the start of the bootstrap record having the very layout of the discovery payload. The
// words before the manufacturer's name are held in host order and turned to big-endian one by one,
// while the texts behind them are copied unchanged.
uint64_t CGEVControlChannelPacketWriter::writeDiscoveryAck(CMemoryStream& stream,
                                                           const SGEVBootstrap& bootstrap) {
  constexpr unsigned wordCount = SGEVBootstrap::sManufacturerNameAddress / 4;
  constexpr unsigned textSize =
      sGEVDiscoveryAckPayloadSize - SGEVBootstrap::sManufacturerNameAddress;
  // 18 words are 72 bytes, the same as readDiscoveryAckPayload reads ahead of its texts.
  static_assert(wordCount == 18, "eighteen words precede the texts");

  // The acknowledge id is 1 whatever the discovery command's request id was.
  writeAcknowledgeHeader(stream, EGigEVisionStatus::Success,
                         static_cast<uint16_t>(EGEVPacketType::DiscoveryAck),
                         sGEVDiscoveryAckPayloadSize, 1);
  const unsigned char* record = reinterpret_cast<const unsigned char*>(&bootstrap);
  for (unsigned i = 0; i < wordCount; ++i) {
    uint32_t word = 0;
    // memcpy reads the word without any demand on alignment or on the type of the field there.
    std::memcpy(&word, record + 4 * i, sizeof(word));
    (void)stream.writeUInt32BigEndian(word);
  }
  unsigned written = 0;
  (void)stream.writeData(record + SGEVBootstrap::sManufacturerNameAddress, textSize, written);
  return streamLength(stream);
}

}  // namespace zq
