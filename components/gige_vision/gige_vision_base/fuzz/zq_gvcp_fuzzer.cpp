// libFuzzer target: any datagram through the GVCP command, acknowledgement and message-channel
// readers; no reader goes beyond the datagram, and what a header accepts fits it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_message_channel_packet_reader.h"

namespace zq::fuzz {

using Reader = CGEVControlChannelPacketReader;

// Uses abort rather than assert, so the conditions still hold in a build with NDEBUG; libFuzzer
// treats the abort as a crash and keeps the input.
void check(bool condition) {
  if (!condition) std::abort();
}

unsigned long long positionOf(const CMemoryStream& stream) {
  unsigned long long position = 0;
  stream.getPosition(position);
  return position;
}

// A payload reader from behind the header: it stays within the datagram.
template <typename TRead>
void readPayload(const unsigned char* data, unsigned size, TRead read) {
  CMemoryStream stream(data, size);
  // Every payload reader gets its own stream placed behind the header, so what one reader
  // consumes, or where it fails, has no effect on the next.
  stream.seek(AStream::SeekBegin, sGEVPacketHeaderSize);
  (void)read(stream);
  // The reader's result is ignored because refusing a payload is a valid outcome; only the final
  // position counts.
  check(positionOf(stream) <= size);
}

void readCommand(const unsigned char* data, unsigned size) {
  CMemoryStream stream(data, size);
  SGEVCommandHeader header;
  if (Reader::readCommandHeader(stream, header) != EGigEVisionStatus::Success) return;
  // An accepted header must describe the datagram exactly: with mLength 4 only a 12-byte datagram
  // may pass, neither a shorter nor a longer one.
  check(header.mLength + 8u == size);
  SGEVReadRegCmdPayload readReg;
  // From here each payload reader runs for every accepted header, whatever its command, so a
  // reader also meets payloads meant for another one.
  readPayload(data, size,
              [&](CMemoryStream& s) { return Reader::readReadRegCmdPayload(s, header, readReg); });
  SGEVWriteRegCmdPayload writeReg;
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readWriteRegCmdPayload(s, header, writeReg);
  });
  SGEVReadMemCmdPayload readMem;
  readPayload(data, size,
              [&](CMemoryStream& s) { return Reader::readReadMemCmdPayload(s, header, readMem); });
  SGEVWriteMemCmdPayload writeMem;
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readWriteMemCmdPayload(s, header, writeMem);
  });
  SGEVPacketResendCmdPayloadLegacy legacy;
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readLegacyPacketResendCmdPayload(s, header, legacy);
  });
  SGEVPacketResendCmdPayloadExtended extended;
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readExtendedPacketResendCmdPayload(s, header, extended);
  });
  CMemoryStream events(data, size);
  events.seek(AStream::SeekBegin, sGEVPacketHeaderSize);
  SGEVEventCmdPayloadExtended record;
  unsigned records = 0;
  while (
      ZQ_SUCCEEDED(CGEVMessageChannelPacketReader::readEventCmdPayload(header, events, record))) {
    // Each record read must account for at least 16 bytes, so 48 bytes allow three at most. The
    // limit also ends the loop if a reader keeps succeeding without advancing.
    check(++records <= size / 16);
  }
  check(positionOf(events) <= size);
  CMemoryStream eventData(data, size);
  eventData.seek(AStream::SeekBegin, sGEVPacketHeaderSize);
  const unsigned char* payload = nullptr;
  uint32_t payloadSize = 0;
  if (ZQ_SUCCEEDED(CGEVMessageChannelPacketReader::readEventDataCmdPayload(
          header, eventData, record, payload, payloadSize))) {
    // The event data is a pointer into the datagram, not a copy, and must run exactly to its end.
    check(payload + payloadSize == data + size);
  }
}

void readAcknowledgement(const unsigned char* data, unsigned size) {
  CMemoryStream stream(data, size);
  SGEVAcknowledgeHeader header;
  if (Reader::readAcknowledgeHeader(stream, header) != EGigEVisionStatus::Success) return;
  check(header.mLength + 8u == size);
  auto discovery = std::make_unique<SGEVDiscoveryAckPayload>();
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readDiscoveryAckPayload(header, s, *discovery);
  });
  SGEVReadRegAckPayload readReg;
  readPayload(data, size,
              [&](CMemoryStream& s) { return Reader::readReadRegAckPayload(header, s, readReg); });
  SGEVWriteRegAckPayload writeReg;
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readWriteRegAckPayload(header, s, writeReg);
  });
  SGEVWriteMemAckPayload writeMem;
  readPayload(data, size, [&](CMemoryStream& s) {
    return Reader::readWriteMemAckPayload(header, s, writeMem);
  });
  SGEVReadMemAckPayload readMem;
  readPayload(data, size,
              [&](CMemoryStream& s) { return Reader::readReadMemAckPayload(header, s, readMem); });
  // The reader is told of 8 bytes only; the other four are a guard, filled with 0xEE, that shows a
  // write past the given capacity.
  unsigned char small[12];
  std::memset(small, 0xEE, sizeof(small));
  readPayload(data, size, [&](CMemoryStream& s) {
    // Both start at zero, so a reader that fails before setting the count still meets the check
    // below.
    uint32_t address = 0;
    uint16_t count = 0;
    const EGigEVisionStatus result =
        Reader::readReadMemAckPayload(header, s, address, small, 8, count);
    check(count <= 8);
    return result;
  });
  check(small[8] == 0xEE);
}

}  // namespace zq::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  // A copy of exactly the datagram's size, so that any read beyond it is seen.
  std::unique_ptr<unsigned char[]> packet(new unsigned char[size == 0 ? 1 : size]);
  // memcpy needs valid pointers even for zero bytes, so an empty input skips the copy and the
  // readers get size 0.
  if (size != 0) std::memcpy(packet.get(), data, size);
  zq::fuzz::readCommand(packet.get(), static_cast<unsigned>(size));
  zq::fuzz::readAcknowledgement(packet.get(), static_cast<unsigned>(size));
  return 0;
}
