/*
 * Checks the readers and writers of EVENT and EVENTDATA command payloads on byte arrays, without
 * sockets. A reader is handed the command header, read first by readHeader(), and a stream
 * standing at the payload. The header's flags decide the record layout: 24 bytes with a 64-bit
 * block id for 0x11, 16 bytes with a 16-bit one for 0x01. A successful EVENT read moves the stream
 * on by one record, so a caller repeats it until the data ends. The last tests write records and
 * read them back, or run the writer out of room.
 */
#include <gtest/gtest.h>

#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"
#include "zq/gev/channels/zq_gev_message_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_message_channel_packet_writer.h"
#include "zq_gev_test_bytes.h"

namespace zq {
namespace {

using namespace test;
using Reader = CGEVMessageChannelPacketReader;
using Writer = CGEVMessageChannelPacketWriter;

// Reads the command header of a packet; the stream stands at the payload.
SGEVCommandHeader readHeader(CMemoryStream& stream) {
  SGEVCommandHeader header;
  // ASSERT would not compile in a function that returns a value; a failure is recorded here and
  // the test goes on.
  EXPECT_EQ(CGEVControlChannelPacketReader::readCommandHeader(stream, header),
            EGigEVisionStatus::Success);
  return header;
}

TEST(GevMessageChannelPacketTest, ExtendedEventPacketYieldsRecordsUntilTheDataEnds) {
  // Length 0x30 is 48: two records of 24 bytes, each a zero word, event id, channel, another zero
  // word, block id and time stamp.
  const TBytes packet = hexBytes(
      "42 11 00 C0 00 30 00 01"
      "| 00 00 90 01 00 02 00 00 | 00 00 00 00 00 00 01 00 | 00 00 00 00 3B 9A CA 00"
      "| 00 00 90 02 00 03 00 00 | 11 22 33 44 55 66 77 88 | 80 00 00 00 00 00 00 01");
  CMemoryStream stream = readStream(packet);
  const SGEVCommandHeader header = readHeader(stream);
  SGEVEventCmdPayloadExtended record;
  ASSERT_EQ(Reader::readEventCmdPayload(header, stream, record), StatusOk);
  EXPECT_EQ(record.mEventId, 0x9001);
  EXPECT_EQ(record.mStreamChannelIndex, 2);
  EXPECT_EQ(record.mBlockId, 0x100u);
  EXPECT_EQ(record.mTimestamp, 1000000000u);
  ASSERT_EQ(Reader::readEventCmdPayload(header, stream, record), StatusOk);
  EXPECT_EQ(record.mEventId, 0x9002);
  EXPECT_EQ(record.mBlockId, 0x1122334455667788ull);
  EXPECT_EQ(record.mTimestamp, 0x8000000000000001ull);
  // The stream stands exactly behind the last record. This regular end has its own status,
  // different from that of an event record cut in the middle.
  EXPECT_EQ(Reader::readEventCmdPayload(header, stream, record), StatusEndOfStream);
}

TEST(GevMessageChannelPacketTest, StandardEventRecordCarriesASixteenBitBlockId) {
  // Without the 0x10 flag a record has 16 bytes. Length 0x1A is 26: one whole record and 10 bytes
  // of a second, which leaves 2 of its 8 time stamp bytes.
  const TBytes packet = hexBytes(
      "42 01 00 C0 00 1A 00 02 | 00 00 00 07 00 01 01 02 | 00 00 00 00 00 00 00 09 | 00 00"
      " 00 08 00 01 01 03 00 00");
  CMemoryStream stream = readStream(packet);
  const SGEVCommandHeader header = readHeader(stream);
  SGEVEventCmdPayloadExtended record;
  ASSERT_EQ(Reader::readEventCmdPayload(header, stream, record), StatusOk);
  EXPECT_EQ(record.mEventId, 7);
  EXPECT_EQ(record.mBlockId, 0x0102u);
  EXPECT_EQ(record.mTimestamp, 9u);
  EXPECT_EQ(positionOf(stream), 8u + 16u);
  // A truncated second record: its timestamp is incomplete.
  EXPECT_EQ(Reader::readEventCmdPayload(header, stream, record), StatusUnknownError);
}

TEST(GevMessageChannelPacketTest, EventDataPointsIntoTheDatagram) {
  TBytes packet = hexBytes(
      "42 11 00 C2 00 28 00 03 | 00 00 90 10 00 00 00 00 | 00 00 00 00 00 00 00 2A"
      "| 00 00 00 00 00 00 00 05");
  for (unsigned char i = 0; i < 16; ++i) packet.push_back(static_cast<unsigned char>(0xA0 + i));
  CMemoryStream stream = readStream(packet);
  const SGEVCommandHeader header = readHeader(stream);
  SGEVEventCmdPayloadExtended record;
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(Reader::readEventDataCmdPayload(header, stream, record, data, size), StatusOk);
  EXPECT_EQ(record.mEventId, 0x9010);
  EXPECT_EQ(record.mBlockId, 42u);
  // The pointer leads into packet itself, past 8 bytes of header and 24 of record: nothing is
  // copied, so it holds only as long as the datagram's buffer.
  EXPECT_EQ(data, packet.data() + 8 + 24);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(data[15], 0xAF);

  // A record that does not fit leaves no data behind.
  const TBytes truncated(packet.begin(), packet.begin() + 8 + 16);
  // 16 of the 24 record bytes are there. data and size still hold the values of the first read, so
  // the checks below show that a failed read clears them.
  CMemoryStream shortStream = readStream(truncated);
  EXPECT_GE(shortStream.seek(AStream::SeekBegin, 8), 0);
  EXPECT_EQ(Reader::readEventDataCmdPayload(header, shortStream, record, data, size),
            StatusEndOfStream);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(GevMessageChannelPacketTest, ExtendedEventDataRoundTripsWithReservedFirstWord) {
  struct SCase {
    const char* mName;
    TBytes mData;
  };
  const SCase cases[] = {
      {"NoData", {}}, {"SomeData", hexBytes("01 02 03")}, {"MostData", TBytes(516, 0x5A)}};
  for (const SCase& c : cases) {
    unsigned char buffer[sGEVControlChannelPacketSize];
    CMemoryStream stream(buffer, sizeof(buffer));
    // Written with length 0, which is put right below once the payload is in the stream.
    const uint64_t headerEnd = CGEVControlChannelPacketWriter::writeCommandHeader(
        stream, sGEVFlagAcknowledge | sGEVFlagExtendedIds, EGEVPacketType::EventDataCmd, 0, 1);
    ASSERT_EQ(Writer::writeEventDataExtendedCmdPayload(stream, 0x9001, 3, 0x0102030405060708ull,
                                                       0x1112131415161718ull, c.mData.data(),
                                                       static_cast<uint32_t>(c.mData.size())),
              StatusOk)
        << c.mName;
    TBytes packet = streamBytes(stream);
    ASSERT_EQ(packet.size(), 8 + 24 + c.mData.size()) << c.mName;
    EXPECT_EQ(toHex(TBytes(packet.begin() + 8, packet.begin() + 32)),
              "00 00 90 01 00 03 00 00 01 02 03 04 05 06 07 08 11 12 13 14 15 16 17 18")
        << c.mName;
    EXPECT_GE(stream.seek(AStream::SeekBegin, 4), 0);
    // The length leaves out the header: 35 - 8 = 27 for three bytes of data. packet is taken from
    // the stream again afterwards because the first copy still has length 0.
    EXPECT_GE(stream.writeUInt16BigEndian(static_cast<uint16_t>(packet.size() - headerEnd)), 0);
    packet = streamBytes(stream);

    CMemoryStream in = readStream(packet);
    const SGEVCommandHeader header = readHeader(in);
    SGEVEventCmdPayloadExtended record;
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(Reader::readEventDataCmdPayload(header, in, record, data, size), StatusOk);
    EXPECT_EQ(record.mReserved, 0);
    EXPECT_EQ(record.mEventId, 0x9001);
    EXPECT_EQ(record.mStreamChannelIndex, 3);
    EXPECT_EQ(record.mBlockId, 0x0102030405060708ull);
    EXPECT_EQ(record.mTimestamp, 0x1112131415161718ull);
    EXPECT_EQ(TBytes(data, data + size), c.mData) << c.mName;
  }
}

TEST(GevMessageChannelPacketTest, EventDataWriterStopsAtTheFirstRefusedWrite) {
  unsigned char buffer[30];
  const TBytes data(8, 0x33);
  CMemoryStream stream(buffer, sizeof(buffer));
  EXPECT_EQ(Writer::writeEventDataExtendedCmdPayload(stream, 1, 0, 2, 3, data.data(), 8),
            StatusWrongState);
  // The record takes 24 of the 30 bytes; 8 data bytes do not fit in the remaining 6, and none of
  // them is written.
  EXPECT_EQ(streamBytes(stream).size(), 24u);
  CMemoryStream tiny(buffer, 10);
  EXPECT_EQ(Writer::writeEventDataExtendedCmdPayload(tiny, 1, 0, 2, 3, nullptr, 0),
            StatusWrongState);
  // Four 16-bit fields fit in 10 bytes, the 64-bit block id after them does not.
  EXPECT_EQ(streamBytes(tiny).size(), 8u);
}

}  // namespace
}  // namespace zq
