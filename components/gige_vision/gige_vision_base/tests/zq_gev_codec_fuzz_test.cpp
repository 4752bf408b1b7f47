// Seeded mutation of valid packets through every reader. Each input lives in a
// heap block of exactly its size, so the sanitizers catch any read beyond it.
// Deterministic: fixed seed and iteration count; a time bound guards slow builds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "zq/gev/bootstrap/zq_gev_bootstrap.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"
#include "zq/gev/channels/zq_gev_message_channel_packet_reader.h"
#include "zq_gev_test_bytes.h"

namespace zq {
namespace {

using namespace test;
using Reader = CGEVControlChannelPacketReader;

// Counts mutated inputs per test; the unchanged seeds run before them and are not part of this
// number.
constexpr unsigned kIterations = 150000;
// Compared with the elapsed time after each mutated input, so one slow input can overrun it.
// Reaching it ends the loop without a failure, and a slow build simply covers fewer inputs.
constexpr auto kTimeBound = std::chrono::seconds(60);

// A packet in a heap block of exactly its size.
class CExactPacket {
 public:
  explicit CExactPacket(const TBytes& bytes)
      : mSize(static_cast<unsigned>(bytes.size())),
        mData(new unsigned char[bytes.empty() ? 1 : bytes.size()]) {
    // The guard is needed because data() of an empty vector may be null, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (!bytes.empty()) std::memcpy(mData.get(), bytes.data(), bytes.size());
  }
  // Every call gives a new stream at the start of the same block, so one reader's position never
  // carries over to the next. The stream views the block rather than a copy, so the packet must
  // outlive it. get() yields a mutable pointer even in a const method; the cast is what presents
  // the bytes as read-only.
  CMemoryStream stream() const {
    return CMemoryStream(static_cast<const unsigned char*>(mData.get()), mSize);
  }
  const unsigned char* data() const { return mData.get(); }
  unsigned size() const { return mSize; }

 private:
  unsigned mSize;
  std::unique_ptr<unsigned char[]> mData;
};

// Turns a valid packet into a damaged one. All randomness comes from the one generator, which
// fuzz() also uses to pick the seed, so an added draw or an added seed packet changes every later
// input of that test.
class CMutator {
 public:
  explicit CMutator(uint32_t seed) : mRandom(seed) {}

  // The packet is taken by value, so the seed itself stays intact for later iterations. One to
  // four steps are stacked, and each works on the result of the one before; a step may therefore
  // meet a packet already cut to nothing.
  TBytes mutate(TBytes bytes) {
    const unsigned steps = 1 + below(4);
    for (unsigned i = 0; i < steps; ++i) {
      switch (below(7)) {
        case 0:
          // An earlier truncation can leave no bytes, and below(0) answers 0, which would index
          // into an empty vector. The other steps that write to a fixed offset check the size for
          // the same reason.
          if (!bytes.empty())
            bytes[below(bytes.size())] ^= static_cast<unsigned char>(1u << below(8));
          break;
        case 1:
          if (!bytes.empty()) bytes[below(bytes.size())] = static_cast<unsigned char>(below(256));
          break;
        case 2:
          // The bound is size + 1, so the new size ranges from 0 to the present size, where the
          // last value changes nothing.
          bytes.resize(below(bytes.size() + 1));
          break;
        case 3:
          for (unsigned n = below(32); n > 0; --n)
            bytes.push_back(static_cast<unsigned char>(below(256)));
          break;
        case 4:
          // The GVCP length field, where most of the validation lives.
          if (bytes.size() >= 6) {
            // One draw in four lands within 4 of the length that matches the packet, to probe the
            // edges of the length test. For 12 bytes this is 4 + (0 to 8) - 4, thus 0 to 8 with 4
            // correct. Packets of 6 or 7 bytes make the subtraction wrap, which is harmless
            // because only the low 16 bits are stored.
            const unsigned length = below(4) == 0
                                        ? static_cast<unsigned>(bytes.size() - 8) + below(9) - 4
                                        : below(0x10000);
            // The field is big-endian, high byte first; the casts drop whatever lies above 16
            // bits.
            bytes[4] = static_cast<unsigned char>(length >> 8);
            bytes[5] = static_cast<unsigned char>(length);
          }
          break;
        // Sets the top bit at random and the low four bits to 0 through 15, leaving bits 4 to 6
        // clear. In a GVCP packet the same offset is the high byte of the length, so this step
        // damages those seeds as well.
        case 5:
          // The GVSP format byte: both forms and all packet formats.
          if (bytes.size() >= 5) bytes[4] = static_cast<unsigned char>((below(2) << 7) | below(16));
          break;
        default:
          if (bytes.size() >= 8) {
            const size_t from = below(bytes.size());
            const size_t count = below(bytes.size() - from + 1);
            bytes.insert(bytes.begin() + static_cast<long>(below(bytes.size())),
                         bytes.begin() + static_cast<long>(from),
                         bytes.begin() + static_cast<long>(from + count));
          }
          break;
      }
    }
    return bytes;
  }

  // Gives a value from 0 to bound - 1. A bound of 0 is answered without a draw, since bound - 1
  // would wrap to the largest size_t and the result could be any index.
  size_t below(size_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(mRandom);
  }

 private:
  std::mt19937 mRandom;
};

// The complete set of answers a GVCP payload reader may give to damaged input; any other status
// counts as a failure.
bool isReaderStatus(EGigEVisionStatus status) {
  return status == EGigEVisionStatus::Success || status == EGigEVisionStatus::InvalidHeader ||
         status == EGigEVisionStatus::InvalidParameter;
}

// Runs a payload reader from behind a valid header: a length rejection leaves
// the stream unmoved, and no reader goes beyond the data.
template <typename TRead>
void checkPayloadReader(const CExactPacket& packet, TRead read) {
  CMemoryStream stream = packet.stream();
  // Payload readers expect the stream just behind the 8 header bytes. The header was already
  // accepted by the caller, so this position exists.
  EXPECT_GE(stream.seek(AStream::SeekBegin, sGEVPacketHeaderSize), 0);
  const EGigEVisionStatus status = read(stream);
  ASSERT_TRUE(isReaderStatus(status)) << static_cast<unsigned>(status);
  const unsigned long long position = positionOf(stream);
  // Complements the sanitizers: they notice a read beyond the block, this notices a position moved
  // beyond it without a read.
  ASSERT_LE(position, packet.size());
  // Only InvalidHeader promises an unmoved stream. InvalidParameter is found in the payload's
  // content, so part of the payload may have been consumed by then.
  if (status == EGigEVisionStatus::InvalidHeader) {
    ASSERT_EQ(position, sGEVPacketHeaderSize);
  }
}

// Once the header is accepted, every command payload reader runs on the packet whatever its
// command code says. Each reader therefore also sees payloads shaped for the others and has to
// reject them by length or content.
void fuzzCommand(const CExactPacket& packet) {
  CMemoryStream stream = packet.stream();
  SGEVCommandHeader header;
  const EGigEVisionStatus status = Reader::readCommandHeader(stream, header);
  ASSERT_TRUE(status == EGigEVisionStatus::Success || status == EGigEVisionStatus::InvalidHeader);
  if (status != EGigEVisionStatus::Success) {
    // Below 8 bytes the reader gives up before the first field, so the key must read 0. For longer
    // rejected packets the key may hold whatever the packet carried, and nothing is claimed about
    // it.
    if (packet.size() < 8) {
      ASSERT_EQ(header.mKey, 0);
    }
    return;
  }
  // These three facts are what the payload readers build on: the right key, a nonzero request id,
  // and a length that accounts for every byte after the header.
  ASSERT_EQ(header.mKey, sGEVCommandKey);
  ASSERT_NE(header.mRequestId, 0);
  ASSERT_EQ(header.mLength + 8u, packet.size());

  SGEVReadRegCmdPayload readReg;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    const EGigEVisionStatus result = Reader::readReadRegCmdPayload(s, header, readReg);
    if (result == EGigEVisionStatus::Success) {
      // Each register address takes 4 bytes, so the count must account for the whole payload with
      // no remainder.
      EXPECT_EQ(readReg.mCount * 4u, header.mLength);
    }
    return result;
  });
  SGEVWriteRegCmdPayload writeReg;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readWriteRegCmdPayload(s, header, writeReg);
  });
  SGEVReadMemCmdPayload readMem;
  checkPayloadReader(
      packet, [&](CMemoryStream& s) { return Reader::readReadMemCmdPayload(s, header, readMem); });
  SGEVWriteMemCmdPayload writeMem;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readWriteMemCmdPayload(s, header, writeMem);
  });
  SGEVPacketResendCmdPayloadLegacy legacy;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readLegacyPacketResendCmdPayload(s, header, legacy);
  });
  SGEVPacketResendCmdPayloadExtended extended;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readExtendedPacketResendCmdPayload(s, header, extended);
  });

  // Message channel: EVENT records until the data ends, and EVENTDATA.
  CMemoryStream events = packet.stream();
  EXPECT_GE(events.seek(AStream::SeekBegin, sGEVPacketHeaderSize), 0);
  SGEVEventCmdPayloadExtended record;
  unsigned records = 0;
  while (
      ZQ_SUCCEEDED(CGEVMessageChannelPacketReader::readEventCmdPayload(header, events, record))) {
    // Keeps the loop finite: a reader that succeeded without advancing would never end it. A
    // record is counted as at least 16 bytes, so the 56-byte event seed allows at most 3 and holds
    // 2.
    ASSERT_LE(++records, packet.size() / 16);
  }
  ASSERT_LE(positionOf(events), packet.size());
  CMemoryStream eventData = packet.stream();
  EXPECT_GE(eventData.seek(AStream::SeekBegin, sGEVPacketHeaderSize), 0);
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  if (ZQ_SUCCEEDED(CGEVMessageChannelPacketReader::readEventDataCmdPayload(header, eventData,
                                                                           record, data, size))) {
    // The data pointer refers into the packet itself, and the reported block must end exactly at
    // the packet's last byte.
    ASSERT_EQ(data + size, packet.data() + packet.size());
  } else {
    ASSERT_EQ(data, nullptr);
    ASSERT_EQ(size, 0u);
  }
}

// An acknowledgement header has no key, its first two bytes being the status, so the command seeds
// can pass this header check too and reach the payload readers. The reverse does not hold: seeds
// starting with 00 or 80 fail the key test in fuzzCommand unless a mutation repairs them.
void fuzzAcknowledgement(const CExactPacket& packet) {
  CMemoryStream stream = packet.stream();
  SGEVAcknowledgeHeader header;
  const EGigEVisionStatus status = Reader::readAcknowledgeHeader(stream, header);
  ASSERT_TRUE(status == EGigEVisionStatus::Success || status == EGigEVisionStatus::InvalidHeader);
  if (status != EGigEVisionStatus::Success) return;
  ASSERT_NE(header.mAckId, 0);
  ASSERT_EQ(header.mLength + 8u, packet.size());

  SGEVDiscoveryAckPayload discovery;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readDiscoveryAckPayload(header, s, discovery);
  });
  SGEVReadRegAckPayload readReg;
  checkPayloadReader(
      packet, [&](CMemoryStream& s) { return Reader::readReadRegAckPayload(header, s, readReg); });
  SGEVWriteRegAckPayload writeReg;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readWriteRegAckPayload(header, s, writeReg);
  });
  SGEVWriteMemAckPayload writeMem;
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    return Reader::readWriteMemAckPayload(header, s, writeMem);
  });
  SGEVReadMemAckPayload readMem;
  checkPayloadReader(
      packet, [&](CMemoryStream& s) { return Reader::readReadMemAckPayload(header, s, readMem); });
  // A small destination: nothing lands beyond its capacity.
  unsigned char small[12];
  // The reader is told 8 of the 12 bytes; the remaining ones keep the 0xEE pattern, and the first
  // of them is checked at the end.
  std::memset(small, 0xEE, sizeof(small));
  checkPayloadReader(packet, [&](CMemoryStream& s) {
    uint32_t address = 0;
    uint16_t count = 0;
    const EGigEVisionStatus result =
        Reader::readReadMemAckPayload(header, s, address, small, 8, count);
    EXPECT_LE(count, 8);
    if (result != EGigEVisionStatus::Success) {
      EXPECT_EQ(count, 0);
    }
    return result;
  });
  ASSERT_EQ(small[8], 0xEE);
}

void fuzzStreamPacket(const CExactPacket& packet) {
  CMemoryStream stream = packet.stream();
  SStreamChannelPacketHeaderExtended header;
  const TStatus status = CGEVStreamChannelPacketReader::readPacketHeader(stream, header);
  // Taken before the status is examined, because the format byte decides how long the header had
  // to be: 8 bytes in the plain form, 20 in the extended one.
  const bool extended = (header.mPacketFormat & sGVSPExtendedIdFlag) != 0;
  // Shortness is the only permitted reason for a refusal, and both ids must then read 0, so a
  // caller cannot mistake leftovers for a block.
  if (ZQ_FAILED(status)) {
    ASSERT_EQ(status, StatusSyntaxError);
    ASSERT_TRUE(packet.size() < 8 || (extended && packet.size() < 20));
    ASSERT_EQ(header.mBlockId, 0u);
    ASSERT_EQ(header.mPacketId, 0u);
    return;
  }
  ASSERT_EQ(positionOf(stream), extended ? 20u : 8u);
  const unsigned long long start = positionOf(stream);

  // The additional-data readers all start where the packet header ends. Without going back, each
  // would begin where the one before it stopped.
  auto rewind = [&] {
    ASSERT_EQ(stream.seek(AStream::SeekBegin, static_cast<long long>(start)), StatusOk);
  };
  SGEVImageLeaderPacketData imageLeader;
  // Random bytes: failing is an answer too; what counts is that nothing is read beyond them.
  (void)CGEVImagePacketReader::readLeaderPacketAdditionalData(stream, imageLeader);
  rewind();
  SGEVImageTrailerPacketData imageTrailer;
  (void)CGEVImagePacketReader::readTrailerPacketAdditionalData(stream, imageTrailer);
  rewind();
  SGEVRawPCOGLeaderPacketData rawLeader;
  if (ZQ_FAILED(CGEVRawPCOGPacketReader::readLeaderPacketAdditionalData(stream, rawLeader))) {
    ASSERT_EQ(rawLeader.mDeviceByte, 0);
  }
  rewind();
  SGEVRawPCOGTrailerPacketData rawTrailer;
  (void)CGEVRawPCOGPacketReader::readTrailerPacketAdditionalData(stream, rawTrailer);
  rewind();
  uint16_t reserved = 0;
  uint16_t payloadType = 0;
  // The file reader continues from where the common leader fields end, so here the stream is
  // deliberately not rewound between the two calls.
  if (ZQ_SUCCEEDED(CGEVStreamChannelPacketReader::readLeaderPacketHeaderAdditionalData(
          stream, reserved, payloadType))) {
    uint64_t timestamp = 0;
    uint64_t fileSize = 0;
    const char* name = nullptr;
    if (ZQ_SUCCEEDED(CGEVFilePacketReader::readLeaderPacketAdditionalData(stream, timestamp,
                                                                          fileSize, name))) {
      // The name points into the packet instead of being copied. A terminator must therefore lie
      // before the packet's end, or using it as a C string would run past the block.
      const char* end = reinterpret_cast<const char*>(packet.data() + packet.size());
      ASSERT_LT(name, end);
      ASSERT_NE(std::memchr(name, 0, static_cast<size_t>(end - name)), nullptr);
    } else {
      ASSERT_EQ(name, nullptr);
      ASSERT_EQ(timestamp, 0u);
      ASSERT_EQ(fileSize, 0u);
    }
  }
  ASSERT_LE(positionOf(stream), packet.size());
}

// Hand-written commands and acknowledgements plus one generated discovery answer. Both GVCP tests
// use the same list, so valid packets of the other direction serve as input too.
std::vector<TBytes> gvcpSeeds() {
  std::vector<TBytes> seeds = {
      hexBytes("42 01 00 80 00 04 00 05 00 00 09 38"),
      hexBytes("42 00 00 84 00 08 12 34 00 00 02 00 00 00 02 00"),
      hexBytes(
          "42 10 00 40 00 14 00 42 00 00 00 00 00 00 00 03 00 00 00 05 00 00 00 00 00 00 00 07"),
      hexBytes("42 01 00 82 00 08 00 09 00 00 0A 00 12 34 56 78"),
      hexBytes("42 01 00 86 00 09 FF FF 00 01 00 00 DE AD BE EF 01"),
      hexBytes("42 00 00 40 00 0C 00 01 00 00 00 07 00 00 00 03 00 00 00 05"),
      hexBytes("42 11 00 C0 00 30 00 01 00 00 90 01 00 02 00 00 00 00 00 00 00 00 01 00 00 00 00 "
               "00 3B 9A CA 00"
               " 00 00 90 02 00 03 00 00 11 22 33 44 55 66 77 88 80 00 00 00 00 00 00 01"),
      hexBytes(
          "42 01 00 C2 00 14 00 02 00 00 00 07 00 01 01 02 00 00 00 00 00 00 00 09 AA BB CC DD"),
      hexBytes("00 00 00 81 00 08 00 05 00 00 0B B8 CA FE BA BE"),
      hexBytes("00 00 00 85 00 0C 00 03 00 00 02 00 11 22 33 44 55 66 77 88"),
      hexBytes("00 00 00 83 00 04 00 03 00 00 00 01"),
      hexBytes("80 05 00 85 00 00 01 02"),
  };
  auto bootstrap = std::make_unique<SGEVBootstrap>();
  bootstrap->mVersion = 0x00020001;
  // Fills the field to its last byte, so the seed carries a name without any terminator.
  std::memset(bootstrap->mManufacturerName, 'O', sizeof(bootstrap->mManufacturerName));
  unsigned char buffer[sGEVControlChannelPacketSize];
  CMemoryStream stream(buffer, sizeof(buffer));
  CGEVControlChannelPacketWriter::writeDiscoveryAck(stream, *bootstrap);
  seeds.push_back(streamBytes(stream));
  return seeds;
}

std::vector<TBytes> gvspSeeds() {
  std::vector<TBytes> seeds = {hexBytes("00 00 12 34 01 00 01 02 00 00 00 01 00 00 00 00")};
  unsigned char buffer[sGVSPFileLeaderBufferSize];
  uint16_t length = 0;
  // All writers share one buffer, so each packet has to be copied out before the next writer
  // overwrites it. The lambda reads length at the time of the call, and only that many bytes are
  // taken.
  auto add = [&] { seeds.emplace_back(buffer, buffer + length); };
  EXPECT_EQ(CGEVImagePacketWriter::writeLeader(7, CTimestamp(1, 5), 0x01100007, 2048, 100, 0, 0, 0,
                                               0, sizeof(buffer), buffer, length),
            StatusOk);
  add();
  EXPECT_GE(CGEVImagePacketWriter::writeTrailer(7, 9, 100, sizeof(buffer), buffer, length), 0);
  add();
  CGEVRawPCOGPacketWriter::writeLeader(7, 1, 2, 3, 4, 0, 800, 800, 308, 100, 5, sizeof(buffer),
                                       buffer, length);
  add();
  CGEVRawPCOGPacketWriter::writeTrailer(7, 9, sizeof(buffer), buffer, length);
  add();
  CGEVFilePacketWriter::writeLeader(7, CTimestamp(2, 0), "LUT", 4096, sizeof(buffer), buffer,
                                    length);
  add();
  CGEVFilePacketWriter::writePayloadHeader(7, 1, sizeof(buffer), buffer, length);
  add();
  return seeds;
}

template <typename TRun>
void fuzz(const std::vector<TBytes>& seeds, uint32_t seed, TRun run) {
  CMutator mutator(seed);
  const auto start = std::chrono::steady_clock::now();
  // The unchanged seeds come first, which lets the readers' success paths run even if the
  // mutations that follow would mostly be rejected.
  for (const TBytes& bytes : seeds) run(CExactPacket(bytes));
  for (unsigned i = 0; i < kIterations; ++i) {
    const TBytes input = mutator.mutate(seeds[mutator.below(seeds.size())]);
    run(CExactPacket(input));
    // An ASSERT inside the run functions only leaves the function it stands in. The loop has to
    // ask for the failure itself, and then prints the input in hex so it can be replayed as a
    // seed.
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "input: " << toHex(input);
      return;
    }
    if (std::chrono::steady_clock::now() - start > kTimeBound) break;
  }
}

// Each test passes its own generator seed, so the two that share the GVCP packets still see
// different mutations, and each repeats its own sequence on every run.
TEST(GevCodecFuzzTest, CommandReadersSurviveMutatedPackets) { fuzz(gvcpSeeds(), 1, fuzzCommand); }

TEST(GevCodecFuzzTest, AcknowledgementReadersSurviveMutatedPackets) {
  fuzz(gvcpSeeds(), 2, fuzzAcknowledgement);
}

TEST(GevCodecFuzzTest, StreamPacketReadersSurviveMutatedPackets) {
  fuzz(gvspSeeds(), 3, fuzzStreamPacket);
}

}  // namespace
}  // namespace zq
