// GVSP header parse, acknowledgement + READREG payload parse and command build
// through the codecs, each beside a plain memcpy + ntohl parse of the same bytes.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_command_writer.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"

// Set-up steps run on loopback with arguments known to be good: their statuses are dropped
// ((void)); a failing one shows as a wrong figure or a stalled run, not as a wrong pass.
namespace {

using namespace zq;

// The short layout: format byte 0x03 has its top bit clear, the block id is 0x1234 and the 24-bit
// packet id is 0x000102, or 258.
const unsigned char kStandardHeader[] = {0x00, 0x00, 0x12, 0x34, 0x03, 0x00, 0x01, 0x02};
// The long layout: the top bit of 0x83 marks it. The same ids now fill 64 bits at offset 8 and 32
// bits at offset 16.
const unsigned char kExtendedHeader[] = {0x00, 0x00, 0x00, 0x00, 0x83, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x12, 0x34, 0x00, 0x00, 0x01, 0x02};
// An 8-byte header with payload length 4 and id 5, followed by one register value, 0x00000BB8, or
// 3000.
const unsigned char kReadRegAck[] = {0x00, 0x00, 0x00, 0x81, 0x00, 0x04,
                                     0x00, 0x05, 0x00, 0x00, 0x0B, 0xB8};

// Holds both layouts in their widest form. The contents count only when plainParse returns true; a
// long header cut short leaves just status and format written.
struct SPlainHeader {
  uint16_t mStatus;
  uint16_t mFlags;
  uint8_t mFormat;
  uint64_t mBlockId;
  uint32_t mPacketId;
};

// The baseline: the same checks and fields, read with memcpy and ntohl/ntohs.
bool plainParse(const unsigned char* data, unsigned size, SPlainHeader& header) {
  // Both layouts share the first 8 bytes, so this check must come before any read.
  if (size < 8) return false;
  uint16_t word16;
  uint32_t word32;
  std::memcpy(&header.mStatus, data, 2);  // little-endian on the wire
  std::memcpy(&word16, data + 2, 2);
  header.mFormat = data[4];
  // This word also covers the format byte. In the short layout it is masked off: 0x03000102 &
  // 0xFFFFFF gives 0x102.
  std::memcpy(&word32, data + 4, 4);
  if ((header.mFormat & 0x80) == 0) {
    header.mFlags = 0;
    // In the short layout bytes 2 and 3 carry the block id; in the long one the same bytes are the
    // flags.
    header.mBlockId = ntohs(word16);
    header.mPacketId = ntohl(word32) & 0xFFFFFF;
    return true;
  }
  // The fields at offsets 8 to 19 exist only in the long layout, hence the second size check.
  if (size < 20) return false;
  header.mFlags = ntohs(word16);
  uint32_t high, low;
  std::memcpy(&high, data + 8, 4);
  std::memcpy(&low, data + 12, 4);
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined. Here high is 0
  // and low is 0x1234.
  header.mBlockId = (uint64_t{ntohl(high)} << 32) | ntohl(low);
  std::memcpy(&word32, data + 16, 4);
  header.mPacketId = ntohl(word32);
  return true;
}

// Packet and size are template arguments, so one body serves both layouts. The size is separate
// because the array decays to a pointer.
template <const unsigned char* kPacket, unsigned kSize>
void BM_ReadPacketHeader(benchmark::State& state) {
  for (auto _ : state) {
    const unsigned char* packet = kPacket;
    // Hides the pointer's value from the optimizer, which could otherwise parse the constant bytes
    // at compile time.
    benchmark::DoNotOptimize(packet);
    // A new stream per pass starts reading at the first byte again; its construction is part of
    // the measured cost.
    CMemoryStream stream(packet, kSize);
    SStreamChannelPacketHeaderExtended header;
    benchmark::DoNotOptimize(CGEVStreamChannelPacketReader::readPacketHeader(stream, header));
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK_TEMPLATE(BM_ReadPacketHeader, kStandardHeader, sizeof(kStandardHeader))
    ->Name("ReadPacketHeader/8");
BENCHMARK_TEMPLATE(BM_ReadPacketHeader, kExtendedHeader, sizeof(kExtendedHeader))
    ->Name("ReadPacketHeader/20");

// Same loop and same packets as BM_ReadPacketHeader, without the stream, so the difference between
// the two is the cost of the codec.
template <const unsigned char* kPacket, unsigned kSize>
void BM_PlainPacketHeader(benchmark::State& state) {
  for (auto _ : state) {
    const unsigned char* packet = kPacket;
    benchmark::DoNotOptimize(packet);
    SPlainHeader header;
    benchmark::DoNotOptimize(plainParse(packet, kSize, header));
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK_TEMPLATE(BM_PlainPacketHeader, kStandardHeader, sizeof(kStandardHeader))
    ->Name("PlainPacketHeader/8");
BENCHMARK_TEMPLATE(BM_PlainPacketHeader, kExtendedHeader, sizeof(kExtendedHeader))
    ->Name("PlainPacketHeader/20");

void BM_ReadRegAcknowledgement(benchmark::State& state) {
  for (auto _ : state) {
    const unsigned char* packet = kReadRegAck;
    benchmark::DoNotOptimize(packet);
    CMemoryStream stream(packet, sizeof(kReadRegAck));
    SGEVAcknowledgeHeader header;
    SGEVReadRegAckPayload payload;
    // Both reads share one stream: the header read leaves it at the payload, so their order is
    // fixed. The payload is read only after a good header.
    if (CGEVControlChannelPacketReader::readAcknowledgeHeader(stream, header) ==
        EGigEVisionStatus::Success) {
      CGEVControlChannelPacketReader::readReadRegAckPayload(header, stream, payload);
    }
    benchmark::DoNotOptimize(payload.mValues[0]);
  }
}
BENCHMARK(BM_ReadRegAcknowledgement);

void BM_PlainReadRegAcknowledgement(benchmark::State& state) {
  for (auto _ : state) {
    const unsigned char* packet = kReadRegAck;
    benchmark::DoNotOptimize(packet);
    // The four header words in order: status, 0x0081, length 4 and id 5.
    uint16_t fields[4];
    std::memcpy(fields, packet, 8);
    const uint16_t length = ntohs(fields[2]);
    uint32_t value = 0;
    // Accepts a nonzero id, a length that accounts for the whole packet (4 + 8 = 12) and a payload
    // of whole 4-byte registers.
    if (ntohs(fields[3]) != 0 && length + 8u == sizeof(kReadRegAck) && length % 4 == 0) {
      std::memcpy(&value, packet + 8, 4);
    }
    benchmark::DoNotOptimize(fields);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_PlainReadRegAcknowledgement);

// Adds nothing of its own; it is a short name for reaching the command writer's nested types and
// payload writer.
class CCommands : public CGEVControlChannelCommandWriter {};

void BM_BuildReadRegCommand(benchmark::State& state) {
  CCommands::SCommandInfo info;
  info.mCommand = EGEVPacketType::ReadRegCmd;
  info.mData = CCommands::SReadRegCmdInfo{0x0938, {}};
  unsigned char buffer[sGEVControlChannelPacketSize];
  uint16_t requestId = 1;
  for (auto _ : state) {
    // Rebuilt each pass so that writing starts at the front of the same buffer.
    CMemoryStream stream(buffer, sizeof(buffer));
    // The payload length is not known yet, so 0 is written as a placeholder. After the payload is
    // out, the real length is patched in at offset 4: with an 8-byte header and one 4-byte
    // address, 12 - 8 = 4.
    const uint64_t headerEnd = CGEVControlChannelPacketWriter::writeCommandHeader(
        stream, sGEVFlagAcknowledge, info.mCommand, 0, requestId++);
    (void)CCommands::writeCommandPayload(stream, info);
    unsigned long long size = 0;
    (void)stream.getLength(size);
    (void)stream.seek(AStream::SeekBegin, 4);
    (void)stream.writeUInt16BigEndian(static_cast<uint16_t>(size - headerEnd));
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_BuildReadRegCommand);

void BM_PlainBuildReadRegCommand(benchmark::State& state) {
  unsigned char buffer[sGEVControlChannelPacketSize];
  uint16_t requestId = 1;
  for (auto _ : state) {
    uint32_t address = 0x0938;
    // Keeps the address from being treated as a constant, so the byte swap is really done in each
    // pass.
    benchmark::DoNotOptimize(address);
    // The length is the constant 4, as there is one address, so no patching step is needed. Only
    // the request id changes between passes.
    const uint16_t header[4] = {htons(0x4201), htons(0x0080), htons(4), htons(requestId++)};
    std::memcpy(buffer, header, 8);
    const uint32_t wireAddress = htonl(address);
    std::memcpy(buffer + 8, &wireAddress, 4);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_PlainBuildReadRegCommand);

}  // namespace

BENCHMARK_MAIN();
