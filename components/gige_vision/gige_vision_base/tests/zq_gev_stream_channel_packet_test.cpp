/*
 * Checks the GVSP packet writers and readers against each other and against fixed byte strings.
 * The first tests pin the common header, the timestamp conversion and the image leader byte for
 * byte, so that a mistake shared by a writer and its reader cannot cancel out. A table then drives
 * the image, raw PCOG and file writers through accepted and refused arguments. The round-trip test
 * builds each packet into a buffer, parses the common header, and hands the same stream, now just
 * behind that header, to a check for the packet's own fields. The remaining tests cover truncated
 * input, unterminated file names and headers that begin in the middle of a stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "zq/gev/channels/stream_channel/zq_gev_file_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_image_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_raw_pcog_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_writer.h"
#include "zq_gev_test_bytes.h"

namespace zq {
namespace {

using namespace test;
using HeaderReader = CGEVStreamChannelPacketReader;
using HeaderWriter = CGEVStreamChannelPacketWriter;

// The status is the one little-endian field: PacketUnavailable is 0x800C and appears as 0C 80. The
// fields after it are big-endian, so block 5 ends in 05 and packet 7 in 07. The format byte is
// 0x82, which is trailer 2 with the extended-id bit 0x80 set.
TEST(GevStreamChannelPacketTest, HeaderWriterPutsTheStatusLittleEndian) {
  unsigned char buffer[20];
  CMemoryStream stream(buffer, sizeof(buffer));
  EXPECT_EQ(HeaderWriter::writePacketHeader(EGVSPPacketFormat::Trailer,
                                            EGigEVisionStatus::PacketUnavailable, 0, 5, 7, stream),
            StatusOk);
  // The expected text goes through hexBytes and back through toHex, so the bars that group the
  // fields do not take part in the comparison.
  EXPECT_EQ(toHex(streamBytes(stream)),
            toHex(hexBytes("0C 80 00 00 82 00 00 00 | 00 00 00 00 00 00 00 05 | 00 00 00 07")));

  // Twelve bytes hold the first eight and a part of the ids, yet the extended header needs 20, so
  // the write has to report an error.
  CMemoryStream tooSmall(buffer, 12);
  EXPECT_EQ(HeaderWriter::writePacketHeader(EGVSPPacketFormat::Payload, EGigEVisionStatus::Success,
                                            0, 5, 7, tooSmall),
            StatusWrongState);
}

// Bit 0x80 of the fifth byte selects the form. Without it the header is 8 bytes, with a 16-bit
// block id and a 24-bit packet id; with it the header is 20 bytes, with 64-bit and 32-bit ids.
TEST(GevStreamChannelPacketTest, HeaderReaderTellsTheFormsApart) {
  struct SCase {
    const char* mName;
    const char* mBytes;
    TStatus mResult;
    uint16_t mStatus;
    uint16_t mFlags;
    uint8_t mFormat;
    uint64_t mBlockId;
    uint32_t mPacketId;
    unsigned long long mPosition;
  };
  // In "Standard", 12 34 is the block id, 01 the format and 00 01 02 the packet id 0x102. In
  // "Extended" the same two bytes are flags, and the three bytes after the format are ignored even
  // when they are FF. "ExtendedInNineteenBytes" contains a complete block id of 1 but lacks the
  // last packet id byte: both ids are then reported as 0 and the stream stays at 8, while status,
  // flags and format keep what was read. Seven bytes yield nothing, and the position stays at 0.
  const SCase cases[] = {
      {"TooShort", "00 00 12 34 01 00 01", StatusSyntaxError, 0, 0, 0, 0, 0, 0},
      {"Standard", "00 00 12 34 01 00 01 02", StatusOk, 0, 0, 0x01, 0x1234, 0x102, 8},
      {"StandardWithData", "0C 80 FF FF 03 FF FF FF AA BB", StatusOk, 0x800C, 0, 0x03, 0xFFFF,
       0xFFFFFF, 8},
      {"ExtendedInEightBytes", "0C 80 00 01 83 00 00 00", StatusSyntaxError, 0x800C, 1, 0x83, 0, 0,
       8},
      {"ExtendedInNineteenBytes", "00 00 00 02 81 00 00 00 00 00 00 00 00 00 00 01 00 00 00",
       StatusSyntaxError, 0, 2, 0x81, 0, 0, 8},
      {"Extended", "00 00 00 01 83 FF FF FF 01 02 03 04 05 06 07 08 00 00 01 00", StatusOk, 0, 1,
       0x83, 0x0102030405060708ull, 0x100, 20},
  };
  for (const SCase& c : cases) {
    const TBytes bytes = hexBytes(c.mBytes);
    CMemoryStream stream = readStream(bytes);
    // Starts from nonzero values, so that a field expected to be 0 proves the reader cleared it
    // and did not just leave it alone.
    SStreamChannelPacketHeaderExtended header{EGigEVisionStatus::Error, 9, 9, 9, 9};
    EXPECT_EQ(HeaderReader::readPacketHeader(stream, header), c.mResult) << c.mName;
    EXPECT_EQ(static_cast<uint16_t>(header.mStatus), c.mStatus) << c.mName;
    EXPECT_EQ(header.mFlags, c.mFlags) << c.mName;
    EXPECT_EQ(header.mPacketFormat, c.mFormat) << c.mName;
    EXPECT_EQ(header.mBlockId, c.mBlockId) << c.mName;
    EXPECT_EQ(header.mPacketId, c.mPacketId) << c.mName;
    EXPECT_EQ(positionOf(stream), c.mPosition) << c.mName;
  }
}

// Seconds and nanoseconds are merged into one count: 1 s and 5 ns give 1000000005, or 0x3B9ACA05.
// The largest 32-bit seconds value still fits below bit 63, so the clearing of that bit costs no
// information there.
TEST(GevStreamChannelPacketTest, TimestampsBecomeNanosecondsWithBit63Clear) {
  EXPECT_EQ(HeaderWriter::convertTimestamp(CTimestamp(1, 5)), 1000000005ull);
  EXPECT_EQ(HeaderWriter::convertTimestamp(CTimestamp(0x7FFFFFFF, 999999999)),
            0x7FFFFFFFull * 1000000000ull + 999999999ull);
  // -1 ns is all ones in 64 bits; bit 63 goes.
  EXPECT_EQ(HeaderWriter::convertTimestamp(CTimestamp(0, -1)), 0x7FFFFFFFFFFFFFFFull);
  // Both words start at 1 so that the expected zero in the high word must have been written.
  uint32_t high = 1;
  uint32_t low = 1;
  HeaderWriter::writeTimestamp(CTimestamp(1, 5), high, low);
  // The bytes are examined in memory because this overload delivers words already in network byte
  // order. Their numeric value would depend on the host, while the byte sequence 3B 9A CA 05 does
  // not.
  const unsigned char* highBytes = reinterpret_cast<const unsigned char*>(&high);
  const unsigned char* lowBytes = reinterpret_cast<const unsigned char*>(&low);
  EXPECT_EQ(toHex(TBytes(highBytes, highBytes + 4)), "00 00 00 00");
  EXPECT_EQ(toHex(TBytes(lowBytes, lowBytes + 4)), "3B 9A CA 05");
  unsigned char buffer[8];
  CMemoryStream stream(buffer, sizeof(buffer));
  EXPECT_EQ(HeaderWriter::writeTimestamp(CTimestamp(1, 5), stream), StatusOk);
  EXPECT_EQ(toHex(streamBytes(stream)), "00 00 00 00 3B 9A CA 05");
}

// The 56 bytes are the 20-byte extended header and 36 bytes of leader data. The payload type 1
// follows two reserved bytes, and the paddings 1 and 2 share the last four bytes as two 16-bit
// values. The leader takes no packet id argument and is written with id 0.
TEST(GevStreamChannelPacketTest, ImageLeaderIsWrittenByteExact) {
  unsigned char buffer[64];
  uint16_t length = 99;
  ASSERT_EQ(CGEVImagePacketWriter::writeLeader(0x0102, CTimestamp(1, 5), 0x01100007, 2048, 100, 4,
                                               8, 1, 2, 56, buffer, length),
            StatusOk);
  ASSERT_EQ(length, 56);
  EXPECT_EQ(
      toHex(TBytes(buffer, buffer + 56)),
      toHex(hexBytes("00 00 00 00 81 00 00 00 00 00 00 00 00 00 01 02 00 00 00 00"
                     "| 00 00 00 01 | 00 00 00 00 3B 9A CA 05 | 01 10 00 07"
                     "| 00 00 08 00 | 00 00 00 64 | 00 00 00 04 | 00 00 00 08 | 00 01 00 02")));
}

// Every writer's refusals: the result, and length back at 0.
TEST(GevStreamChannelPacketTest, WritersRefuseBadArgumentsAndSmallBuffers) {
  // Larger than the biggest size in the table, 400, so that the byte just behind the claimed size
  // can be inspected in each case.
  unsigned char buffer[512];
  using TWrite = std::function<TStatus(uint64_t blockId, uint16_t size, unsigned char* data,
                                       uint16_t& length)>;
  // The raw and file writers return only a bool. Mapping it to a status lets them share one table
  // with the image writers, but a refusal then carries no reason.
  auto fromBool = [](bool written) { return written ? StatusOk : StatusUnknownError; };
  // The two names lie on either side of the limit: 254 characters and the terminator make 255
  // bytes and are accepted, while 255 characters are refused even with 400 bytes of room. The
  // strings must outlive the table, whose writers keep only pointers to their characters.
  const std::string name254(254, 'n');
  const std::string name255(255, 'n');
  const TWrite imageLeader = [](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return CGEVImagePacketWriter::writeLeader(b, CTimestamp(), 1, 2, 3, 4, 5, 6, 7, s, d, l);
  };
  const TWrite imagePayload = [](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return CGEVImagePacketWriter::writePayloadHeader(b, 1, s, d, l);
  };
  const TWrite imageTrailer = [](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return CGEVImagePacketWriter::writeTrailer(b, 2, 100, s, d, l);
  };
  const TWrite rawLeader = [&](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return fromBool(
        CGEVRawPCOGPacketWriter::writeLeader(b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, s, d, l));
  };
  const TWrite rawPayload = [&](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return fromBool(CGEVRawPCOGPacketWriter::writePayloadHeader(b, 1, s, d, l));
  };
  const TWrite rawTrailer = [&](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return fromBool(CGEVRawPCOGPacketWriter::writeTrailer(b, 2, s, d, l));
  };
  // The name pointer is captured by value because it is a parameter of this outer lambda and would
  // be gone by the time the returned writer runs. The reference capture is enough for fromBool,
  // which lives until the test ends.
  auto fileLeader = [&](const char* name) -> TWrite {
    return [&, name](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
      return fromBool(CGEVFilePacketWriter::writeLeader(b, CTimestamp(), name, 10, s, d, l));
    };
  };
  const TWrite filePayload = [&](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return fromBool(CGEVFilePacketWriter::writePayloadHeader(b, 1, s, d, l));
  };
  const TWrite fileTrailer = [&](uint64_t b, uint16_t s, unsigned char* d, uint16_t& l) {
    return fromBool(CGEVFilePacketWriter::writeTrailer(b, 2, s, d, l));
  };
  // The status that fromBool gives for false, named so that the table shows which refusals come
  // from a bool.
  constexpr TStatus kFalse = StatusUnknownError;
  struct SCase {
    const char* mName;
    TWrite mWrite;
    uint64_t mBlockId;
    uint16_t mBufferSize;
    bool mNullBuffer;
    TStatus mResult;
    uint16_t mLength;
  };
  // Most writers are tried at their exact size and one byte below it. Block id 0 is refused by the
  // image and raw leaders but accepted by the file writers. A file leader needs 40 bytes before
  // the name, so "a.bin" takes 40 + 5 + 1 = 46 and the longest name 40 + 254 + 1 = 295. The buffer
  // must hold 295 bytes whatever the name: "a" would need only 42, yet 294 is refused.
  const SCase cases[] = {
      {"ImageLeader", imageLeader, 1, 56, false, StatusOk, 56},
      {"ImageLeaderShort", imageLeader, 1, 55, false, StatusNoRoom, 0},
      {"ImageLeaderBlockZero", imageLeader, 0, 56, false, StatusInvalidArgument, 0},
      {"ImageLeaderNull", imageLeader, 1, 56, true, StatusInvalidArgument, 0},
      {"ImagePayload", imagePayload, 1, 20, false, StatusOk, 20},
      {"ImagePayloadShort", imagePayload, 1, 19, false, StatusNoRoom, 0},
      {"ImageTrailer", imageTrailer, 1, 28, false, StatusOk, 28},
      {"ImageTrailerShort", imageTrailer, 1, 27, false, StatusNoRoom, 0},
      {"ImageTrailerBlockZero", imageTrailer, 0, 28, false, StatusInvalidArgument, 0},
      {"RawLeader", rawLeader, 1, 61, false, StatusOk, 61},
      {"RawLeaderShort", rawLeader, 1, 60, false, kFalse, 0},
      {"RawLeaderBlockZero", rawLeader, 0, 61, false, kFalse, 0},
      {"RawPayloadNull", rawPayload, 1, 20, true, kFalse, 0},
      {"RawPayload", rawPayload, 1, 20, false, StatusOk, 20},
      {"RawTrailer", rawTrailer, 1, 24, false, StatusOk, 24},
      {"RawTrailerShort", rawTrailer, 1, 23, false, kFalse, 0},
      {"FileLeaderLongestName", fileLeader(name254.c_str()), 1, 295, false, StatusOk, 295},
      {"FileLeaderNameTooLong", fileLeader(name255.c_str()), 1, 400, false, kFalse, 0},
      {"FileLeaderBufferForShortNameOnly", fileLeader("a"), 1, 294, false, kFalse, 0},
      {"FileLeaderNullName", fileLeader(nullptr), 1, 295, false, kFalse, 0},
      {"FileLeaderBlockZero", fileLeader("a.bin"), 0, 295, false, StatusOk, 46},
      {"FilePayloadBlockZero", filePayload, 0, 20, false, StatusOk, 20},
      {"FilePayloadShort", filePayload, 0, 19, false, kFalse, 0},
      {"FileTrailer", fileTrailer, 0, 24, false, StatusOk, 24},
      {"FileTrailerNull", fileTrailer, 0, 24, true, kFalse, 0},
  };
  for (const SCase& c : cases) {
    // The fill pattern is renewed for each case, since an earlier, longer packet would otherwise
    // hide or fake an overrun.
    std::memset(buffer, 0xEE, sizeof(buffer));
    // A nonzero start value shows that a refusing writer resets the length to 0.
    uint16_t length = 77;
    EXPECT_EQ(c.mWrite(c.mBlockId, c.mBufferSize, c.mNullBuffer ? nullptr : buffer, length),
              c.mResult)
        << c.mName;
    EXPECT_EQ(length, c.mLength) << c.mName;
    // The first byte behind the claimed size must still hold the fill pattern, after a refusal as
    // well as after a success.
    EXPECT_EQ(buffer[c.mBufferSize], 0xEE) << c.mName << ": wrote beyond the buffer";
  }
}

// One block of each payload type, written and then read as the receiver and
// the decoders do.
TEST(GevStreamChannelPacketTest, EveryPacketKindRoundTrips) {
  struct SPacket {
    const char* mName;
    TBytes mBytes;
    EGVSPPacketFormat mFormat;
    uint32_t mPacketId;
    // Receives the stream directly after the common header and reads on from there. Payload
    // packets have an empty check, because nothing but the header was written.
    std::function<void(CMemoryStream&)> mCheckRest;
  };
  // Copies out just the bytes that the writer reported through length. A writer that refuses
  // leaves length at 0, which gives an empty vector and is caught in the loop below; this matters
  // for the raw and file writers, whose bool result is dropped here.
  auto build = [](const std::function<void(unsigned char*, uint16_t&)>& write) {
    unsigned char buffer[sGVSPFileLeaderBufferSize];
    uint16_t length = 0;
    write(buffer, length);
    return TBytes(buffer, buffer + length);
  };
  // Uses the high half too, so a block id cut to 32 bits would not survive the round trip.
  const uint64_t block = 0xABCDEF0012345678ull;
  const CTimestamp time(1700000000, 123456789);
  // The conversion itself serves as the expected value here; the timestamp test above checks it
  // against literal numbers.
  const uint64_t nanoseconds = HeaderWriter::convertTimestamp(time);

  const SPacket packets[] = {
      {"ImageLeader", build([&](unsigned char* d, uint16_t& l) {
         EXPECT_GE(CGEVImagePacketWriter::writeLeader(block, time, 0x01100007, 2048, 512, 16, 32, 3,
                                                      4, 400, d, l),
                   0);
       }),
       EGVSPPacketFormat::Leader, 0,
       [&](CMemoryStream& s) {
         SGEVImageLeaderPacketData data;
         // A failed ASSERT inside this lambda leaves only the lambda. The loop goes on with the
         // next packet.
         ASSERT_EQ(CGEVImagePacketReader::readLeaderPacketAdditionalData(s, data), StatusOk);
         EXPECT_EQ(data.mPayloadType, sGVSPPayloadTypeImage);
         // The high word is widened before the shift, as shifting a 32-bit value by 32 is
         // undefined.
         EXPECT_EQ((uint64_t{data.mTimestampHigh} << 32) | data.mTimestampLow, nanoseconds);
         EXPECT_EQ(data.mPixelFormat, 0x01100007u);
         EXPECT_EQ(data.mSizeX, 2048u);
         EXPECT_EQ(data.mSizeY, 512u);
         EXPECT_EQ(data.mOffsetX, 16u);
         EXPECT_EQ(data.mOffsetY, 32u);
         EXPECT_EQ(data.mPaddingX, 3);
         EXPECT_EQ(data.mPaddingY, 4);
       }},
      {"ImagePayload", build([&](unsigned char* d, uint16_t& l) {
         EXPECT_GE(CGEVImagePacketWriter::writePayloadHeader(block, 17, 400, d, l), 0);
       }),
       EGVSPPacketFormat::Payload, 17, [](CMemoryStream&) {}},
      {"ImageTrailer", build([&](unsigned char* d, uint16_t& l) {
         EXPECT_GE(CGEVImagePacketWriter::writeTrailer(block, 18, 512, 400, d, l), 0);
       }),
       EGVSPPacketFormat::Trailer, 18,
       [](CMemoryStream& s) {
         SGEVImageTrailerPacketData data;
         ASSERT_EQ(CGEVImagePacketReader::readTrailerPacketAdditionalData(s, data), StatusOk);
         EXPECT_EQ(data.mPayloadType, sGVSPPayloadTypeImage);
         EXPECT_EQ(data.mSizeY, 512u);
       }},
      {"RawLeader", build([&](unsigned char* d, uint16_t& l) {
         CGEVRawPCOGPacketWriter::writeLeader(block, 11, 12, 13, 14, 0, 800, 800, 308, 100, 0x5A,
                                              400, d, l);
       }),
       EGVSPPacketFormat::Leader, 0,
       [](CMemoryStream& s) {
         SGEVRawPCOGLeaderPacketData data;
         // The image and raw readers take in the payload type themselves, so they are called right
         // after the common header, unlike the file reader further down.
         ASSERT_EQ(CGEVRawPCOGPacketReader::readLeaderPacketAdditionalData(s, data), StatusOk);
         EXPECT_EQ(data.mPayloadType, sGVSPPayloadTypeRawPCOG);
         // The four words are written as 11 to 14, all different, so a swapped or shifted field
         // shows up in the first or last one.
         EXPECT_EQ(data.mDeviceWord1, 11u);
         EXPECT_EQ(data.mDeviceWord4, 14u);
         EXPECT_EQ(data.mPcogOffset, 0u);
         EXPECT_EQ(data.mPcogSize, 800u);
         EXPECT_EQ(data.mExtendedDataOffset, 800u);
         EXPECT_EQ(data.mExtendedDataSize, 308u);
         EXPECT_EQ(data.mPcogElementCount, 100u);
         EXPECT_EQ(data.mDeviceByte, 0x5A);
       }},
      {"RawPayload", build([&](unsigned char* d, uint16_t& l) {
         CGEVRawPCOGPacketWriter::writePayloadHeader(block, 1, 400, d, l);
       }),
       EGVSPPacketFormat::Payload, 1, [](CMemoryStream&) {}},
      {"RawTrailer", build([&](unsigned char* d, uint16_t& l) {
         CGEVRawPCOGPacketWriter::writeTrailer(block, 2, 400, d, l);
       }),
       EGVSPPacketFormat::Trailer, 2,
       [](CMemoryStream& s) {
         SGEVRawPCOGTrailerPacketData data;
         ASSERT_EQ(CGEVRawPCOGPacketReader::readTrailerPacketAdditionalData(s, data), StatusOk);
         EXPECT_EQ(data.mPayloadType, sGVSPPayloadTypeRawPCOG);
       }},
      {"FileLeader", build([&](unsigned char* d, uint16_t& l) {
         // The size 0x100000001 needs more than 32 bits; if the high word were lost, it would come
         // back as 1.
         CGEVFilePacketWriter::writeLeader(block, time, "ProductModelParameters", 0x100000001ull,
                                           sGVSPFileLeaderBufferSize, d, l);
       }),
       EGVSPPacketFormat::Leader, 0,
       [&](CMemoryStream& s) {
         uint16_t reserved = 9;
         uint16_t payloadType = 0;
         // A file leader is read in two steps. This call consumes the reserved word and the
         // payload type, 4 bytes, and only then can the file reader find the timestamp and size.
         ASSERT_EQ(HeaderReader::readLeaderPacketHeaderAdditionalData(s, reserved, payloadType),
                   StatusOk);
         EXPECT_EQ(reserved, 0);
         EXPECT_EQ(payloadType, sGVSPPayloadTypeFile);
         uint64_t timestamp = 0;
         uint64_t fileSize = 0;
         const char* name = nullptr;
         ASSERT_EQ(
             CGEVFilePacketReader::readLeaderPacketAdditionalData(s, timestamp, fileSize, name),
             StatusOk);
         EXPECT_EQ(timestamp, nanoseconds);
         EXPECT_EQ(fileSize, 0x100000001ull);
         EXPECT_STREQ(name, "ProductModelParameters");
         // 20 bytes of header, 4 of payload type and 16 of timestamp and size have been consumed.
         // The name is handed out as a pointer and not skipped.
         EXPECT_EQ(positionOf(s), 40u) << "the stream stays at the name";
       }},
      {"FilePayload", build([&](unsigned char* d, uint16_t& l) {
         // The largest 32-bit packet id, which the 24-bit field of the short header could not
         // carry.
         CGEVFilePacketWriter::writePayloadHeader(block, 0xFFFFFFFF, 400, d, l);
       }),
       EGVSPPacketFormat::Payload, 0xFFFFFFFF, [](CMemoryStream&) {}},
      {"FileTrailer", build([&](unsigned char* d, uint16_t& l) {
         CGEVFilePacketWriter::writeTrailer(block, 3, 400, d, l);
       }),
       EGVSPPacketFormat::Trailer, 3,
       [](CMemoryStream& s) {
         uint16_t payloadType = 0;
         ASSERT_EQ(HeaderReader::readTrailerPacketHeaderAdditionalData(s, payloadType), StatusOk);
         EXPECT_EQ(payloadType, sGVSPPayloadTypeFile);
       }},
  };
  for (const SPacket& packet : packets) {
    SCOPED_TRACE(packet.mName);
    // Stops the test here when a writer produced nothing, before the empty input turns into a less
    // telling parse error.
    ASSERT_FALSE(packet.mBytes.empty());
    CMemoryStream stream = readStream(packet.mBytes);
    SStreamChannelPacketHeaderExtended header;
    ASSERT_EQ(HeaderReader::readPacketHeader(stream, header), StatusOk);
    EXPECT_EQ(header.mStatus, EGigEVisionStatus::Success);
    EXPECT_EQ(header.mFlags, 0);
    // The format byte combines the packet kind with the extended-id bit, so each part is masked
    // out and checked on its own. The writers set that bit for each packet in the table.
    EXPECT_EQ(header.mPacketFormat & sGVSPPacketFormatMask, static_cast<uint8_t>(packet.mFormat));
    EXPECT_NE(header.mPacketFormat & sGVSPExtendedIdFlag, 0);
    EXPECT_EQ(header.mBlockId, block);
    EXPECT_EQ(header.mPacketId, packet.mPacketId);
    EXPECT_EQ(positionOf(stream), sGVSPExtendedHeaderSize);
    packet.mCheckRest(stream);
  }
}

// The reader returns the name without copying it, so it has to make sure that a zero byte lies
// within the remaining data; otherwise string functions would run past the end.
TEST(GevStreamChannelPacketTest, FileLeaderReaderNeedsATerminatedName) {
  // Timestamp 1000000005 and file size 0x1000, the 16 bytes that precede the name. They are
  // complete in each case, so only the name decides the result.
  const TBytes fixed = hexBytes("00 00 00 00 3B 9A CA 05 | 00 00 00 00 00 00 10 00");
  struct SCase {
    const char* mName;
    TBytes mName_;
    TStatus mResult;
  };
  // A lone zero byte is a valid empty name. In "ZeroInside" the name ends at the zero after 41,
  // and the 42 behind it does no harm.
  const SCase cases[] = {
      {"Unterminated", hexBytes("41 42 43"), StatusSyntaxError},
      {"NothingLeft", {}, StatusSyntaxError},
      {"Empty", hexBytes("00"), StatusOk},
      {"ZeroInside", hexBytes("41 00 42"), StatusOk},
  };
  for (const SCase& c : cases) {
    const TBytes bytes = concat(fixed, c.mName_);
    CMemoryStream stream = readStream(bytes);
    uint64_t timestamp = 1;
    uint64_t fileSize = 1;
    const char* name = "x";
    EXPECT_EQ(
        CGEVFilePacketReader::readLeaderPacketAdditionalData(stream, timestamp, fileSize, name),
        c.mResult)
        << c.mName;
    if (c.mResult == StatusOk) {
      EXPECT_EQ(timestamp, 1000000005u) << c.mName;
      EXPECT_EQ(fileSize, 0x1000u) << c.mName;
      // Compares addresses, not text: the name points into the caller's bytes at offset 16, so it
      // is valid only as long as that memory is.
      EXPECT_EQ(name, reinterpret_cast<const char*>(bytes.data() + 16)) << c.mName;
    } else {
      // Timestamp and size could be read, but a missing terminator fails the whole call and clears
      // all three outputs, so no half-filled result is left.
      EXPECT_EQ(timestamp, 0u) << c.mName;
      EXPECT_EQ(fileSize, 0u) << c.mName;
      EXPECT_EQ(name, nullptr) << c.mName;
    }
  }
}

// The leader breaks off after two of the four bytes of the X size. The fields before it (4 + 8 + 4
// = 16 bytes) keep their values and the later ones read as 0.
TEST(GevStreamChannelPacketTest, TruncatedLeadersKeepTheUnreadFieldsZero) {
  const TBytes leader = hexBytes("00 00 00 01 | 00 00 00 00 3B 9A CA 05 | 01 10 00 07 | 00 00");
  CMemoryStream stream = readStream(leader);
  SGEVImageLeaderPacketData data;
  // Fills the structure with ones, so that the zeros checked below must come from the reader.
  std::memset(&data, 0xFF, sizeof(data));
  EXPECT_EQ(CGEVImagePacketReader::readLeaderPacketAdditionalData(stream, data),
            StatusUnknownError);
  EXPECT_EQ(data.mPayloadType, 1);
  EXPECT_EQ(data.mPixelFormat, 0x01100007u);
  EXPECT_EQ(data.mSizeX, 0u);
  EXPECT_EQ(data.mPaddingY, 0);
  EXPECT_EQ(positionOf(stream), 16u) << "the partial field is given back";

  // With no bytes at all the result is StatusEndOfStream, which differs from the error for a field
  // cut in the middle. The payload type is still cleared from 7 to 0.
  CMemoryStream empty = readStream(TBytes{});
  SGEVRawPCOGTrailerPacketData trailer{7, 7};
  EXPECT_EQ(CGEVRawPCOGPacketReader::readTrailerPacketAdditionalData(empty, trailer),
            StatusEndOfStream);
  EXPECT_EQ(trailer.mPayloadType, 0);
}

// Header lengths must be measured from the current position, not from the start of the stream. One
// stray byte and 20 header bytes end at position 21.
TEST(GevStreamChannelPacketTest, HeaderReaderAlsoReadsFromAStreamNotAtItsStart) {
  const TBytes bytes = hexBytes("AA | 0C 80 00 01 83 00 00 00 00 00 00 00 00 00 00 09 00 00 00 02");
  CMemoryStream stream = readStream(bytes);
  EXPECT_GE(stream.seek(AStream::SeekBegin, 1), 0);
  SStreamChannelPacketHeaderExtended header;
  EXPECT_EQ(HeaderReader::readPacketHeader(stream, header), StatusOk);
  EXPECT_EQ(header.mStatus, EGigEVisionStatus::PacketUnavailable);
  EXPECT_EQ(header.mFlags, 1);
  EXPECT_EQ(header.mPacketFormat, 0x83);
  EXPECT_EQ(header.mBlockId, 9u);
  EXPECT_EQ(header.mPacketId, 2u);
  EXPECT_EQ(positionOf(stream), 21u);

  CMemoryStream standard = readStream(bytes);
  // From offset 13 the tail of the same bytes reads as a short header: 00 00 status, 00 09 block
  // id, 00 format, 00 00 02 packet id. The format lacks bit 0x80, so 8 bytes are enough and the
  // position again ends at 21.
  EXPECT_GE(standard.seek(AStream::SeekBegin, 13), 0);
  EXPECT_EQ(HeaderReader::readPacketHeader(standard, header), StatusOk);
  EXPECT_EQ(header.mBlockId, 9u);
  EXPECT_EQ(header.mPacketFormat, 0x00);
  EXPECT_EQ(header.mPacketId, 2u);
  EXPECT_EQ(positionOf(standard), 21u);
}

}  // namespace
}  // namespace zq
