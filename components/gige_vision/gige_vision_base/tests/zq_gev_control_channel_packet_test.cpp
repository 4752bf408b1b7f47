/*
 * Checks the control channel's packet code from both ends: written commands against exact bytes,
 * readers against accepted and refused packets, and writers and readers against each other.
 * Packets go through two steps, since payload readers take their length from the header read just
 * before them on the same stream. For refused packets the tests also fix how far the stream moved
 * and which header fields were already filled. In the hex strings a bar merely separates header
 * and payload for the eye.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <variant>

#include "zq/gev/channels/zq_gev_control_channel_command_writer.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"
#include "zq_gev_test_bytes.h"

namespace zq {
namespace {

using namespace test;
using Reader = CGEVControlChannelPacketReader;
using Writer = CGEVControlChannelPacketWriter;
using Commands = CGEVControlChannelCommandWriter;

constexpr EGigEVisionStatus kSuccess = EGigEVisionStatus::Success;
// In these tests InvalidHeader from a payload reader means the length was refused before any
// payload byte was read. InvalidParameter means the length passed but the content did not, so the
// stream may have moved.
constexpr EGigEVisionStatus kInvalidHeader = EGigEVisionStatus::InvalidHeader;
constexpr EGigEVisionStatus kInvalidParameter = EGigEVisionStatus::InvalidParameter;

// As the host control channel assembles a command: header with length 0, the
// payload, then the payload length patched in at offset 4.
TBytes buildCommand(const Commands::SCommandInfo& info, uint16_t requestId) {
  unsigned char buffer[sGEVControlChannelPacketSize];
  CMemoryStream stream(buffer, sizeof(buffer));
  // A resend command always gets the extended-id flag here, matching the 20-byte payload with a
  // 64-bit block id that the writer produces.
  uint8_t flags = info.mAckRequired ? sGEVFlagAcknowledge : 0;
  if (info.mCommand == EGEVPacketType::PacketResendCmd) flags |= sGEVFlagExtendedIds;
  // The returned value is the header's size, 8, and serves below to separate the payload from the
  // whole packet.
  const uint64_t headerEnd = Writer::writeCommandHeader(stream, flags, info.mCommand, 0, requestId);
  EXPECT_GE(Commands::writeCommandPayload(stream, info), 0);
  const TBytes packet = streamBytes(stream);
  // The payload length is known only once the payload is written, hence the step back. For a
  // register read the packet has 12 bytes, so 12 - 8 = 4 goes into the two length bytes. Moving
  // the stream back does not shorten the packet: streamBytes still returns all of it afterwards.
  EXPECT_GE(stream.seek(AStream::SeekBegin, 4), 0);
  EXPECT_GE(stream.writeUInt16BigEndian(static_cast<uint16_t>(packet.size() - headerEnd)), 0);
  return streamBytes(stream);
}

// Nothing here checks that the data alternative fits the command code. The refusal test relies on
// that to build a mismatched command.
Commands::SCommandInfo command(bool ack, EGEVPacketType code, Commands::TCommandData data) {
  Commands::SCommandInfo info;
  info.mAckRequired = ack;
  info.mCommand = code;
  info.mData = std::move(data);
  return info;
}

// Five bytes, deliberately no multiple of 4, to show that the writer adds no padding.
const unsigned char kWriteMemData[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};

TEST(GevControlChannelPacketTest, CommandsAreWrittenByteExact) {
  // Four value bytes in memory order, whatever the host's byte order.
  uint32_t registerImage = 0;
  std::memcpy(&registerImage, "\x12\x34\x56\x78", 4);

  struct SCase {
    const char* mName;
    Commands::SCommandInfo mInfo;
    uint16_t mRequestId;
    const char* mExpected;
  };
  // The resend arguments are block 7, packets 3 to 5, channel 0; on the wire the block id comes
  // last, in 8 bytes. The unpadded write has length 9, from 4 address bytes and 5 data bytes. The
  // read without acknowledgement has a flag byte of 0.
  const SCase cases[] = {
      {"ReadReg", command(true, EGEVPacketType::ReadRegCmd, Commands::SReadRegCmdInfo{0x0938, {}}),
       5, "42 01 00 80 00 04 00 05 | 00 00 09 38"},
      {"ReadMemWithoutAck",
       command(false, EGEVPacketType::ReadMemCmd,
               Commands::SReadMemCmdInfo{0x200, nullptr, 512, {}}),
       0x1234, "42 00 00 84 00 08 12 34 | 00 00 02 00 00 00 02 00"},
      {"PacketResendExtended",
       command(false, EGEVPacketType::PacketResendCmd, Commands::SPacketResendCmdInfo{7, 3, 5, 0}),
       0x0042,
       "42 10 00 40 00 14 00 42 | 00 00 00 00 00 00 00 03 00 00 00 05 00 00 00 00 00 00 00 07"},
      {"WriteRegValueImage",
       command(true, EGEVPacketType::WriteRegCmd,
               Commands::SWriteRegCmdInfo{0x0A00, registerImage, nullptr, 0, nullptr, {}}),
       9, "42 01 00 82 00 08 00 09 | 00 00 0A 00 12 34 56 78"},
      {"WriteMemUnpadded",
       command(true, EGEVPacketType::WriteMemCmd,
               Commands::SWriteMemCmdInfo{0x10000, kWriteMemData, 5, {}}),
       0xFFFF, "42 01 00 86 00 09 FF FF | 00 01 00 00 DE AD BE EF 01"},
  };
  for (const SCase& c : cases) {
    // Both sides are compared as hex text, so a failure prints readable bytes, and the expected
    // string is normalized by the same function.
    EXPECT_EQ(toHex(buildCommand(c.mInfo, c.mRequestId)), toHex(hexBytes(c.mExpected))) << c.mName;
  }

  // The buffer is exactly one header long, so this also shows that the header writer needs no
  // spare room.
  unsigned char buffer[8];
  CMemoryStream stream(buffer, sizeof(buffer));
  EXPECT_EQ(
      Writer::writeCommandHeader(stream, sGEVFlagAcknowledge, EGEVPacketType::DiscoveryCmd, 0, 1),
      8u);
  EXPECT_EQ(toHex(streamBytes(stream)), "42 01 00 02 00 00 00 01");
}

TEST(GevControlChannelPacketTest, CommandPayloadWriterRefusesWhatItCannotWrite) {
  unsigned char buffer[sGEVControlChannelPacketSize];
  {
    CMemoryStream stream(buffer, sizeof(buffer));
    // A discovery command consists of its header alone, so the payload writer has nothing to write
    // for it. It reports an error and must leave the stream untouched.
    EXPECT_EQ(
        Commands::writeCommandPayload(stream, command(true, EGEVPacketType::DiscoveryCmd, {})),
        StatusUnknownError);
    EXPECT_TRUE(streamBytes(stream).empty());
  }
  {
    // Count 0: the address goes out, the data write reports -4097.
    CMemoryStream stream(buffer, sizeof(buffer));
    EXPECT_EQ(Commands::writeWriteMemCmdPayload(stream, {0x20, kWriteMemData, 0, {}}),
              StatusInvalidArgument);
    EXPECT_EQ(toHex(streamBytes(stream)), "00 00 00 20");
  }
  {
    CMemoryStream stream(buffer, sizeof(buffer));
    // The command code selects which data alternative is taken, so register-read code with
    // register-write data throws instead of returning a status.
    EXPECT_THROW(
        (void)Commands::writeCommandPayload(
            stream, command(true, EGEVPacketType::ReadRegCmd, Commands::SWriteRegCmdInfo{})),
        std::bad_variant_access);
  }
  {
    // A fixed buffer refuses a field whole; the writer reports the last write.
    CMemoryStream stream(buffer, 6);
    // The 4 address bytes and 2 zero bytes fill the 6-byte buffer; the 2-byte count of 16 no
    // longer fits, and its failure becomes the result. Earlier successful writes stay in the
    // buffer.
    EXPECT_EQ(Commands::writeReadMemCmdPayload(stream, {0x200, nullptr, 16, {}}), StatusWrongState);
    EXPECT_EQ(toHex(streamBytes(stream)), "00 00 02 00 00 00");
  }
}

// One header packet and everything the reader leaves behind: result, field values and stream
// position. For refused packets the fields record which ones were read before the refusal and
// which are 0.
struct SHeaderCase {
  const char* mName;
  const char* mBytes;
  EGigEVisionStatus mResult;
  SGEVCommandHeader mHeader;
  unsigned long long mPosition;
};

TEST(GevControlChannelPacketTest, CommandHeaderReaderValidatesAndKeepsWhatItRead) {
  // The positions show the order of the checks. Seven bytes are refused unread, at 0; a wrong key
  // stops at 1. A length that disagrees with the packet stops at 6, before the id: 16 bytes need
  // 8, not 4. A zero request id is found only after the whole header, at 8.
  const SHeaderCase cases[] = {
      {"TooShort", "42 01 00 80 00 04 00", kInvalidHeader, {0, 0, 0, 0, 0}, 0},
      {"WrongKey", "43 01 00 80 00 04 00 05 00 00 09 38", kInvalidHeader, {0x43, 0, 0, 0, 0}, 1},
      {"LengthFieldShort",
       "42 01 00 80 00 04 00 05 00 00 09 38 00 00 00 00",
       kInvalidHeader,
       {0x42, 1, 0x80, 4, 0},
       6},
      {"LengthFieldLong",
       "42 01 00 80 00 08 00 05 00 00 09 38",
       kInvalidHeader,
       {0x42, 1, 0x80, 8, 0},
       6},
      {"ZeroRequestId",
       "42 01 00 80 00 08 00 00 00 00 09 38 00 00 00 00",
       kInvalidHeader,
       {0x42, 1, 0x80, 8, 0},
       8},
      {"Valid", "42 11 00 C2 00 04 FF FF 01 02 03 04", kSuccess, {0x42, 0x11, 0xC2, 4, 0xFFFF}, 8},
      {"HeaderOnly", "42 00 00 C0 00 00 00 07", kSuccess, {0x42, 0, 0xC0, 0, 7}, 8},
  };
  for (const SHeaderCase& c : cases) {
    const TBytes bytes = hexBytes(c.mBytes);
    CMemoryStream stream = readStream(bytes);
    // The nines are leftovers the reader must clear. A field it never reached has to come back as
    // 0, so a stale value from an earlier packet cannot pass for a new one.
    SGEVCommandHeader header{9, 9, 9, 9, 9};
    EXPECT_EQ(Reader::readCommandHeader(stream, header), c.mResult) << c.mName;
    EXPECT_EQ(header.mKey, c.mHeader.mKey) << c.mName;
    EXPECT_EQ(header.mFlags, c.mHeader.mFlags) << c.mName;
    EXPECT_EQ(header.mCommand, c.mHeader.mCommand) << c.mName;
    EXPECT_EQ(header.mLength, c.mHeader.mLength) << c.mName;
    EXPECT_EQ(header.mRequestId, c.mHeader.mRequestId) << c.mName;
    EXPECT_EQ(positionOf(stream), c.mPosition) << c.mName;
  }
}

TEST(GevControlChannelPacketTest, AcknowledgeHeaderReaderAcceptsReportedFailures) {
  struct SCase {
    const char* mName;
    const char* mBytes;
    EGigEVisionStatus mResult;
    SGEVAcknowledgeHeader mHeader;
    unsigned long long mPosition;
  };
  // The DeviceError case returns success although the status word is 0x8002. The reader's result
  // speaks only of the packet's form; a failure reported by the device is left in mStatus for the
  // caller. The length is again tested before the id, as positions 6 and 8 show.
  const SCase cases[] = {
      {"TooShort", "00 00 00 81 00 04 00", kInvalidHeader, {0, 0, 0, 0}, 0},
      {"ZeroAckId", "00 00 00 81 00 04 00 00 00 00 0B B8", kInvalidHeader, {0, 0x81, 4, 0}, 8},
      {"LengthMismatch", "00 00 00 81 00 08 00 05 00 00 0B B8", kInvalidHeader, {0, 0x81, 8, 0}, 6},
      {"DeviceError", "80 02 00 81 00 04 00 05 00 00 00 00", kSuccess, {0x8002, 0x81, 4, 5}, 8},
      {"Valid", "00 00 00 03 00 00 12 34", kSuccess, {0, 3, 0, 0x1234}, 8},
  };
  for (const SCase& c : cases) {
    const TBytes bytes = hexBytes(c.mBytes);
    CMemoryStream stream = readStream(bytes);
    SGEVAcknowledgeHeader header{9, 9, 9, 9};
    EXPECT_EQ(Reader::readAcknowledgeHeader(stream, header), c.mResult) << c.mName;
    EXPECT_EQ(header.mStatus, c.mHeader.mStatus) << c.mName;
    EXPECT_EQ(header.mAnswer, c.mHeader.mAnswer) << c.mName;
    EXPECT_EQ(header.mLength, c.mHeader.mLength) << c.mName;
    EXPECT_EQ(header.mAckId, c.mHeader.mAckId) << c.mName;
    EXPECT_EQ(positionOf(stream), c.mPosition) << c.mName;
  }
}

// A datagram whose header announces `length` payload bytes 01 02 03 ...
TBytes datagram(const char* header, uint16_t length) {
  // The header argument holds only the first four bytes; length and id are appended here. The id
  // must be nonzero, or the header readers would refuse the packet before the payload reader is
  // reached.
  TBytes bytes = hexBytes(header);
  bytes.push_back(static_cast<unsigned char>(length >> 8));
  bytes.push_back(static_cast<unsigned char>(length));
  bytes.push_back(0x00);
  bytes.push_back(0x07);
  // Each payload byte is its offset plus 1, so a value read back tells where it was taken from.
  // The pattern wraps at 256: offset 255 holds 0 and offset 539 holds 540 - 512 = 28.
  for (unsigned i = 0; i < length; ++i) bytes.push_back(static_cast<unsigned char>(i + 1));
  return bytes;
}

// Reads the header, then runs the payload reader; the stream stands behind the header.
template <typename THeader, typename TReadPayload>
EGigEVisionStatus readPayload(const TBytes& bytes, unsigned long long& position,
                              TReadPayload readPayload) {
  CMemoryStream stream = readStream(bytes);
  THeader header{};
  EGigEVisionStatus status;
  // The header type chosen by the caller selects the matching reader at compile time.
  if constexpr (std::is_same_v<THeader, SGEVCommandHeader>) {
    status = Reader::readCommandHeader(stream, header);
  } else {
    status = Reader::readAcknowledgeHeader(stream, header);
  }
  // The header has to be valid here, so that a refusal seen by the test can only come from the
  // payload reader.
  EXPECT_EQ(status, kSuccess);
  // This calls the function passed in, whose parameter name hides the template's own name; it is
  // not a recursion.
  status = readPayload(header, stream);
  position = positionOf(stream);
  return status;
}

TEST(GevControlChannelPacketTest, PayloadReadersCheckTheLengthBeforeReading) {
  using TRead = std::function<EGigEVisionStatus(const TBytes&, unsigned long long&)>;
  // The payload records live outside the table because the closures below hold them by reference.
  // Every case for the same reader fills the same record, and the checks after the loop look at
  // what the last read left there.
  SGEVReadRegCmdPayload readRegCmd;
  SGEVWriteRegCmdPayload writeRegCmd;
  SGEVReadMemCmdPayload readMemCmd;
  SGEVWriteMemCmdPayload writeMemCmd;
  SGEVPacketResendCmdPayloadLegacy resendLegacy;
  SGEVPacketResendCmdPayloadExtended resendExtended;
  SGEVReadRegAckPayload readRegAck;
  SGEVWriteRegAckPayload writeRegAck;
  SGEVWriteMemAckPayload writeMemAck;
  SGEVReadMemAckPayload readMemAck;
  SGEVDiscoveryAckPayload discoveryAck;
  // The two adapters exist because the command readers take the stream first and the
  // acknowledgement readers take the header first. Both give the table a single call shape. The
  // reader is captured by value, as the outer parameter is gone once the adapter returns, while
  // the payload stays a reference.
  auto cmd = [](auto reader, auto& payload) -> TRead {
    return [reader, &payload](const TBytes& bytes, unsigned long long& position) {
      return readPayload<SGEVCommandHeader>(
          bytes, position, [&](const SGEVCommandHeader& header, CMemoryStream& stream) {
            return reader(stream, header, payload);
          });
    };
  };
  auto ack = [](auto reader, auto& payload) -> TRead {
    return [reader, &payload](const TBytes& bytes, unsigned long long& position) {
      return readPayload<SGEVAcknowledgeHeader>(
          bytes, position, [&](const SGEVAcknowledgeHeader& header, CMemoryStream& stream) {
            return reader(header, stream, payload);
          });
    };
  };
  const TRead readReadRegCmd = cmd(Reader::readReadRegCmdPayload, readRegCmd);
  const TRead readWriteRegCmd = cmd(Reader::readWriteRegCmdPayload, writeRegCmd);
  const TRead readReadMemCmd = cmd(Reader::readReadMemCmdPayload, readMemCmd);
  const TRead readWriteMemCmd = cmd(Reader::readWriteMemCmdPayload, writeMemCmd);
  const TRead readLegacy = cmd(Reader::readLegacyPacketResendCmdPayload, resendLegacy);
  const TRead readExtended = cmd(Reader::readExtendedPacketResendCmdPayload, resendExtended);
  const TRead readReadRegAck = ack(Reader::readReadRegAckPayload, readRegAck);
  const TRead readWriteRegAck = ack(Reader::readWriteRegAckPayload, writeRegAck);
  const TRead readWriteMemAck = ack(Reader::readWriteMemAckPayload, writeMemAck);
  const TRead readDiscovery = ack(Reader::readDiscoveryAckPayload, discoveryAck);
  // This reader has a second overload that fills a caller's buffer, so the bare name does not tell
  // the adapter which one is meant. The cast picks the one that fills a record.
  const TRead readReadMemAck =
      ack(static_cast<EGigEVisionStatus (*)(const SGEVAcknowledgeHeader&, CMemoryStream&,
                                            SGEVReadMemAckPayload&)>(Reader::readReadMemAckPayload),
          readMemAck);

  // All command cases share one command code and all acknowledgement cases one answer code. That
  // is enough because the payload readers go by the length and leave the code to their caller.
  const char* kCmd = "42 01 00 80";
  const char* kAck = "00 00 00 81";
  // An expected position of 8 means refused unread, 8 + length means fully consumed. Only the
  // InvalidParameter cases end in between, at 12, after the address.
  struct SCase {
    const char* mName;
    TRead mRead;
    const char* mHeader;
    uint16_t mLength;
    EGigEVisionStatus mResult;
    unsigned long long mPosition;
  };
  // The limits follow from 540 payload bytes: 135 addresses of 4 bytes, or 67 address and value
  // pairs in 536. Twelve bytes are a multiple of 4 but not of 8, so a register write refuses them.
  // Memory data may fill 536 bytes behind the 4-byte address; a write command takes any data
  // length up to there, while a read acknowledgement needs a multiple of 4. A discovery answer
  // must have exactly 248 bytes.
  const SCase cases[] = {
      {"ReadRegCmdEmpty", readReadRegCmd, kCmd, 0, kInvalidHeader, 8},
      {"ReadRegCmdUnaligned", readReadRegCmd, kCmd, 6, kInvalidHeader, 8},
      {"ReadRegCmdTooMany", readReadRegCmd, kCmd, 544, kInvalidHeader, 8},
      {"ReadRegCmdMost", readReadRegCmd, kCmd, 540, kSuccess, 548},
      {"WriteRegCmdUnaligned", readWriteRegCmd, kCmd, 12, kInvalidHeader, 8},
      {"WriteRegCmdTooMany", readWriteRegCmd, kCmd, 544, kInvalidHeader, 8},
      {"WriteRegCmdMost", readWriteRegCmd, kCmd, 536, kSuccess, 544},
      {"ReadMemCmdTooLong", readReadMemCmd, kCmd, 12, kInvalidHeader, 8},
      {"ReadMemCmdShort", readReadMemCmd, kCmd, 4, kInvalidParameter, 12},
      {"WriteMemCmdNoData", readWriteMemCmd, kCmd, 4, kInvalidParameter, 12},
      {"WriteMemCmdTooLong", readWriteMemCmd, kCmd, 541, kInvalidHeader, 8},
      {"WriteMemCmdMost", readWriteMemCmd, kCmd, 540, kSuccess, 548},
      {"ResendLegacyGivenExtended", readLegacy, kCmd, 20, kInvalidHeader, 8},
      {"ResendLegacy", readLegacy, kCmd, 12, kSuccess, 20},
      {"ResendExtendedGivenLegacy", readExtended, kCmd, 12, kInvalidHeader, 8},
      {"ResendExtended", readExtended, kCmd, 20, kSuccess, 28},
      {"ReadRegAckEmpty", readReadRegAck, kAck, 0, kInvalidHeader, 8},
      {"ReadRegAckUnaligned", readReadRegAck, kAck, 6, kInvalidHeader, 8},
      {"ReadRegAckTooMany", readReadRegAck, kAck, 544, kInvalidHeader, 8},
      {"ReadRegAckMost", readReadRegAck, kAck, 540, kSuccess, 548},
      {"WriteRegAck", readWriteRegAck, kAck, 4, kSuccess, 12},
      {"WriteRegAckLong", readWriteRegAck, kAck, 8, kInvalidHeader, 8},
      {"WriteMemAckEmpty", readWriteMemAck, kAck, 0, kInvalidHeader, 8},
      {"ReadMemAckNoData", readReadMemAck, kAck, 4, kInvalidHeader, 8},
      {"ReadMemAckUnaligned", readReadMemAck, kAck, 10, kInvalidHeader, 8},
      {"ReadMemAckTooLong", readReadMemAck, kAck, 544, kInvalidHeader, 8},
      {"ReadMemAckMost", readReadMemAck, kAck, 540, kSuccess, 548},
      {"DiscoveryShort", readDiscovery, kAck, 247, kInvalidHeader, 8},
      {"DiscoveryLong", readDiscovery, kAck, 249, kInvalidHeader, 8},
      {"Discovery", readDiscovery, kAck, 248, kSuccess, 256},
  };
  for (const SCase& c : cases) {
    unsigned long long position = 0;
    EXPECT_EQ(c.mRead(datagram(c.mHeader, c.mLength), position), c.mResult) << c.mName;
    EXPECT_EQ(position, c.mPosition) << c.mName;
  }
  // The last successful reads hold what the payloads carried.
  EXPECT_EQ(readRegAck.mCount, 135);
  EXPECT_EQ(writeMemCmd.mAddress, 0x01020304u);
  // Data index 535 is payload offset 539 because the address comes first, and that offset holds
  // 540 cut to a byte.
  EXPECT_EQ(writeMemCmd.mData[535], 540 % 256);
  EXPECT_EQ(readMemAck.mCount, 536);
  // The extended block id starts at payload offset 12, so its bytes run from 0D to 14. The legacy
  // form keeps a 16-bit id at offset 2, giving 03 04.
  EXPECT_EQ(resendExtended.mBlockId, 0x0D0E0F1011121314ull);
  EXPECT_EQ(resendLegacy.mBlockId, 0x0304);
}

TEST(GevControlChannelPacketTest, MemoryCommandCountsOutsideTheLimitsAreInvalidParameters) {
  struct SCase {
    const char* mBytes;
    EGigEVisionStatus mResult;
    uint16_t mCount;
  };
  // Counts 1 and 536 are the accepted edges, 0 and 537 (hex 02 19) the refused neighbours. A count
  // of 1 also shows that a memory read command needs no multiple of 4.
  const SCase cases[] = {
      {"42 01 00 84 00 08 00 01 00 00 02 00 00 00 00 00", kInvalidParameter, 0},
      {"42 01 00 84 00 08 00 01 00 00 02 00 00 00 02 19", kInvalidParameter, 537},
      {"42 01 00 84 00 08 00 01 00 00 02 00 00 00 02 18", kSuccess, 536},
      {"42 01 00 84 00 08 00 01 00 00 02 00 00 00 00 01", kSuccess, 1},
  };
  for (const SCase& c : cases) {
    const TBytes bytes = hexBytes(c.mBytes);
    CMemoryStream stream = readStream(bytes);
    SGEVCommandHeader header;
    ASSERT_EQ(Reader::readCommandHeader(stream, header), kSuccess);
    SGEVReadMemCmdPayload payload;
    // Address and count are checked for the refused cases too: the reader stores both before it
    // judges the count, so a caller can still see what was asked for.
    EXPECT_EQ(Reader::readReadMemCmdPayload(stream, header, payload), c.mResult) << c.mBytes;
    EXPECT_EQ(payload.mAddress, 0x200u);
    EXPECT_EQ(payload.mCount, c.mCount);
  }
}

TEST(GevControlChannelPacketTest, ReadMemAcknowledgementStoresNoMoreThanTheCapacity) {
  // The length of 12 covers 4 address bytes and 8 data bytes, twice what the destination is said
  // to hold.
  const TBytes bytes = hexBytes("00 00 00 85 00 0C 00 03 | 00 00 02 00 | 11 22 33 44 55 66 77 88");
  CMemoryStream stream = readStream(bytes);
  SGEVAcknowledgeHeader header;
  ASSERT_EQ(Reader::readAcknowledgeHeader(stream, header), kSuccess);
  // The last two bytes lie beyond the announced capacity of 4 and must keep their 0xEE.
  unsigned char buffer[6] = {0, 0, 0, 0, 0xEE, 0xEE};
  uint32_t address = 1;
  uint16_t count = 1;
  // A destination that is too small is no error: the call succeeds and count tells how much was
  // stored, 4 of the 8 bytes.
  EXPECT_EQ(Reader::readReadMemAckPayload(header, stream, address, buffer, 4, count), kSuccess);
  EXPECT_EQ(address, 0x200u);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(toHex(TBytes(buffer, buffer + 6)), "11 22 33 44 EE EE");
  // 8 header bytes, 4 address bytes and the 4 stored ones; the data that did not fit stays unread
  // in the stream.
  EXPECT_EQ(positionOf(stream), 16u);
}

TEST(GevControlChannelPacketTest, ReadRegAcknowledgementKeepsTheWireImage) {
  const TBytes bytes = hexBytes("00 00 00 81 00 04 00 05 | 00 00 0B B8");
  CMemoryStream stream = readStream(bytes);
  SGEVAcknowledgeHeader header;
  ASSERT_EQ(Reader::readAcknowledgeHeader(stream, header), kSuccess);
  SGEVReadRegAckPayload payload;
  ASSERT_EQ(Reader::readReadRegAckPayload(header, stream, payload), kSuccess);
  ASSERT_EQ(payload.mCount, 1);
  // Compared byte by byte because the value is kept in wire order, not converted to a number. On a
  // little-endian host the same four bytes read as an integer would give 0xB80B0000.
  const unsigned char* image = reinterpret_cast<const unsigned char*>(&payload.mValues[0]);
  EXPECT_EQ(toHex(TBytes(image, image + 4)), "00 00 0B B8");
}

TEST(GevControlChannelPacketTest, DiscoveryTextsKeepTheirFullUnterminatedWidth) {
  // The length field 00 F8 is 248, the only size the discovery reader accepts.
  TBytes bytes = hexBytes("00 00 00 03 00 F8 00 01");
  // In the numeric part every byte equals its payload offset, so each expected value names its own
  // place: the current address 0x24252627 starts at offset 36, the default gateway at 68.
  for (unsigned i = 0; i < 72; ++i) bytes.push_back(static_cast<unsigned char>(i));
  // The text fields get capital letters throughout and no zero byte, so a reader that stopped a
  // character early to make room for a terminator would be noticed.
  for (unsigned i = 72; i < 248; ++i) bytes.push_back('A' + (i % 26));
  CMemoryStream stream = readStream(bytes);
  SGEVAcknowledgeHeader header;
  ASSERT_EQ(Reader::readAcknowledgeHeader(stream, header), kSuccess);
  SGEVDiscoveryAckPayload payload;
  ASSERT_EQ(Reader::readDiscoveryAckPayload(header, stream, payload), kSuccess);
  EXPECT_EQ(payload.mVersion, 0x00010203u);
  EXPECT_EQ(payload.mReserved, 0x0809);
  EXPECT_EQ(payload.mMacAddressHigh, 0x0A0B);
  EXPECT_EQ(payload.mMacAddressLow, 0x0C0D0E0Fu);
  EXPECT_EQ(payload.mCurrentIpAddress, 0x24252627u);
  EXPECT_EQ(payload.mDefaultGateway, 0x44454647u);
  // The width is passed explicitly because the field has no terminator to stop at. Its place in
  // the packet is 80, from the 8 header bytes and payload offset 72.
  EXPECT_EQ(std::string(payload.mManufacturerName, 32),
            std::string(bytes.begin() + 80, bytes.begin() + 112));
  EXPECT_EQ(std::string(payload.mUserDefinedName, 16), std::string(bytes.end() - 16, bytes.end()));
}

TEST(GevControlChannelPacketTest, AcknowledgementsRoundTripThroughTheHostReaders) {
  // The answers copy only the request id 0x0102 from this header. The command code is left 0,
  // which shows that each writer supplies its own answer code.
  const SGEVCommandHeader commandHeader{sGEVCommandKey, sGEVFlagAcknowledge, 0, 0, 0x0102};
  unsigned char buffer[sGEVControlChannelPacketSize];

  SGEVReadRegAckPayload readReg{};
  readReg.mCount = 2;
  // Register values are given to the writer as numbers and leave it big-endian, unlike the wire
  // image that the host reader keeps in the same record type.
  readReg.mValues[0] = 0x00000BB8;
  readReg.mValues[1] = 0xCAFEBABE;
  {
    CMemoryStream stream(buffer, sizeof(buffer));
    EXPECT_EQ(Writer::writeReadRegAck(stream, commandHeader, kSuccess, readReg), 16u);
    EXPECT_EQ(toHex(streamBytes(stream)), "00 00 00 81 00 08 01 02 00 00 0B B8 CA FE BA BE");
  }
  {
    // The count is 8 bits wide; no more than the record's 135 values go out.
    SGEVReadRegAckPayload tooMany{};
    tooMany.mCount = 200;
    CMemoryStream stream(buffer, sizeof(buffer));
    // 8 header bytes and 135 values of 4 bytes make 548; the count of 200 would have needed 808.
    EXPECT_EQ(Writer::writeReadRegAck(stream, commandHeader, kSuccess, tooMany), 548u);
  }

  SGEVReadMemAckPayload readMem{};
  readMem.mAddress = 0x200;
  readMem.mCount = 6;
  std::memcpy(readMem.mData, "Local:", 6);
  {
    CMemoryStream stream(buffer, sizeof(buffer));
    // 8 header bytes, 4 address bytes and 6 data bytes; the length field counts the last two
    // parts, hex 0A. The writer takes the count as it is, without rounding it up to a multiple of
    // 4.
    EXPECT_EQ(Writer::writeReadMemAck(stream, commandHeader, kSuccess, readMem), 18u);
    EXPECT_EQ(toHex(streamBytes(stream)), "00 00 00 85 00 0A 01 02 00 00 02 00 4C 6F 63 61 6C 3A");
  }
  {
    CMemoryStream stream(buffer, sizeof(buffer));
    // A failure status makes the writer drop address and data, although the record is filled: only
    // the header goes out, with length 0. The host's header reader accepts such an answer, while
    // the payload reader refuses it, so the caller has to look at mStatus first.
    EXPECT_EQ(
        Writer::writeReadMemAck(stream, commandHeader, EGigEVisionStatus::BadAlignment, readMem),
        8u);
    const TBytes failed = streamBytes(stream);
    EXPECT_EQ(toHex(failed), "80 05 00 85 00 00 01 02");
    CMemoryStream in = readStream(failed);
    SGEVAcknowledgeHeader header;
    ASSERT_EQ(Reader::readAcknowledgeHeader(in, header), kSuccess);
    SGEVReadMemAckPayload payload;
    EXPECT_EQ(Reader::readReadMemAckPayload(header, in, payload), kInvalidHeader);
  }
  {
    // The round trip needs 8 data bytes because the host reader refuses payloads that are no
    // multiple of 4, as the 10 bytes of the previous packet would be. The two added bytes are
    // zeros from the record's initialization.
    SGEVReadMemAckPayload aligned = readMem;
    aligned.mCount = 8;
    CMemoryStream stream(buffer, sizeof(buffer));
    Writer::writeReadMemAck(stream, commandHeader, kSuccess, aligned);
    const TBytes packet = streamBytes(stream);
    CMemoryStream in = readStream(packet);
    SGEVAcknowledgeHeader header;
    ASSERT_EQ(Reader::readAcknowledgeHeader(in, header), kSuccess);
    SGEVReadMemAckPayload payload;
    ASSERT_EQ(Reader::readReadMemAckPayload(header, in, payload), kSuccess);
    EXPECT_EQ(payload.mAddress, 0x200u);
    EXPECT_EQ(payload.mCount, 8);
    EXPECT_EQ(std::memcmp(payload.mData, aligned.mData, 8), 0);
  }
  for (EGEVPacketType answer : {EGEVPacketType::WriteRegAck, EGEVPacketType::WriteMemAck}) {
    CMemoryStream stream(buffer, sizeof(buffer));
    // The memory write answer is sent with a failure status on purpose. Unlike a failed memory
    // read it keeps its payload, so both answers come to 12 bytes and the index still reaches the
    // host.
    const uint64_t size =
        answer == EGEVPacketType::WriteRegAck
            ? Writer::writeWriteRegAck(stream, commandHeader, kSuccess,
                                       SGEVWriteRegAckPayload{0, 1})
            : Writer::writeWriteMemAck(stream, commandHeader, EGigEVisionStatus::Error,
                                       SGEVWriteMemAckPayload{0xAAAA, 536});
    ASSERT_EQ(size, 12u);
    const TBytes packet = streamBytes(stream);
    CMemoryStream in = readStream(packet);
    SGEVAcknowledgeHeader header;
    ASSERT_EQ(Reader::readAcknowledgeHeader(in, header), kSuccess);
    EXPECT_EQ(header.mAnswer, static_cast<uint16_t>(answer));
    EXPECT_EQ(header.mAckId, 0x0102);
    SGEVWriteRegAckPayload payload{7, 7};
    if (answer == EGEVPacketType::WriteRegAck) {
      ASSERT_EQ(Reader::readWriteRegAckPayload(header, in, payload), kSuccess);
      EXPECT_EQ(payload.mIndex, 1);
    } else {
      // The sevens differ from everything sent, so the checks can tell a stored field from one
      // left alone. The 0xAAAA given to the writer as the reserved word must not turn up here.
      SGEVWriteMemAckPayload memPayload{7, 7};
      ASSERT_EQ(Reader::readWriteMemAckPayload(header, in, memPayload), kSuccess);
      EXPECT_EQ(header.mStatus, 0x8FFF);
      EXPECT_EQ(memPayload.mIndex, 536);
      EXPECT_EQ(memPayload.mReserved, 7) << "the reserved word is read and dropped";
    }
  }
}

// Each command is built the way the host sends it and then read with the functions a device would
// use, so both sides must agree on layout, limits and byte order.
TEST(GevControlChannelPacketTest, CommandsRoundTripThroughTheDeviceReaders) {
  const unsigned char data[] = {1, 2, 3, 4, 5, 6, 7};
  uint32_t image = 0;
  // The host passes the register value as four bytes in memory order. Copying them in keeps CA FE
  // BA BE on the wire whatever the host's byte order, and the device reader then turns them into
  // the number 0xCAFEBABE.
  std::memcpy(&image, "\xCA\xFE\xBA\xBE", 4);
  const TBytes readReg = buildCommand(
      command(true, EGEVPacketType::ReadRegCmd, Commands::SReadRegCmdInfo{0x0A00, {}}), 1);
  const TBytes writeReg =
      buildCommand(command(true, EGEVPacketType::WriteRegCmd,
                           Commands::SWriteRegCmdInfo{0x0938, image, nullptr, 0, nullptr, {}}),
                   2);
  const TBytes readMem = buildCommand(
      command(true, EGEVPacketType::ReadMemCmd, Commands::SReadMemCmdInfo{0x400, nullptr, 536, {}}),
      3);
  const TBytes writeMem = buildCommand(
      command(true, EGEVPacketType::WriteMemCmd, Commands::SWriteMemCmdInfo{0x800, data, 7, {}}),
      4);
  const TBytes resend =
      buildCommand(command(false, EGEVPacketType::PacketResendCmd,
                           Commands::SPacketResendCmdInfo{0x1122334455667788ull, 10, 20, 3}),
                   5);

  // One header serves all the blocks below. That works because each successful read sets every
  // field, and each payload reader is given the header read directly before it.
  SGEVCommandHeader header;
  {
    CMemoryStream in = readStream(readReg);
    ASSERT_EQ(Reader::readCommandHeader(in, header), kSuccess);
    SGEVReadRegCmdPayload payload;
    ASSERT_EQ(Reader::readReadRegCmdPayload(in, header, payload), kSuccess);
    EXPECT_EQ(payload.mCount, 1);
    EXPECT_EQ(payload.mAddresses[0], 0x0A00u);
  }
  {
    CMemoryStream in = readStream(writeReg);
    ASSERT_EQ(Reader::readCommandHeader(in, header), kSuccess);
    SGEVWriteRegCmdPayload payload;
    ASSERT_EQ(Reader::readWriteRegCmdPayload(in, header, payload), kSuccess);
    EXPECT_EQ(payload.mCount, 1);
    EXPECT_EQ(payload.mRegisters[0].mAddress, 0x0938u);
    EXPECT_EQ(payload.mRegisters[0].mValue, 0xCAFEBABEu) << "the device side reads numbers";
  }
  {
    CMemoryStream in = readStream(readMem);
    ASSERT_EQ(Reader::readCommandHeader(in, header), kSuccess);
    EXPECT_EQ(header.mFlags, sGEVFlagAcknowledge);
    SGEVReadMemCmdPayload payload;
    ASSERT_EQ(Reader::readReadMemCmdPayload(in, header, payload), kSuccess);
    EXPECT_EQ(payload.mAddress, 0x400u);
    EXPECT_EQ(payload.mCount, 536);
  }
  {
    CMemoryStream in = readStream(writeMem);
    ASSERT_EQ(Reader::readCommandHeader(in, header), kSuccess);
    SGEVWriteMemCmdPayload payload;
    ASSERT_EQ(Reader::readWriteMemCmdPayload(in, header, payload), kSuccess);
    EXPECT_EQ(payload.mAddress, 0x800u);
    // The payload record has no count for the written data. The device has to derive it from the
    // header: 11 bytes of length less 4 for the address leave 7.
    EXPECT_EQ(header.mLength - 4u, 7u);
    EXPECT_EQ(std::memcmp(payload.mData, data, 7), 0);
  }
  {
    CMemoryStream in = readStream(resend);
    ASSERT_EQ(Reader::readCommandHeader(in, header), kSuccess);
    // The extended-id flag stands alone, since this command asks for no acknowledgement. The
    // resend payload has two layouts with a reader each, and this flag marks which one was sent.
    EXPECT_EQ(header.mFlags, sGEVFlagExtendedIds);
    SGEVPacketResendCmdPayloadExtended payload;
    ASSERT_EQ(Reader::readExtendedPacketResendCmdPayload(in, header, payload), kSuccess);
    EXPECT_EQ(payload.mStreamChannelIndex, 3);
    EXPECT_EQ(payload.mFirstPacketId, 10u);
    EXPECT_EQ(payload.mLastPacketId, 20u);
    EXPECT_EQ(payload.mBlockId, 0x1122334455667788ull);
  }
}

// Callers hand over a stream at the packet's start, where the headers are read
// in place; a stream standing elsewhere is read field by field with the same
// rules (the length test still uses the whole stream).
TEST(GevControlChannelPacketTest, HeaderReadersAlsoReadFromAStreamNotAtItsStart) {
  // The length field says 5 although only 4 bytes follow the header. The test compares it with the
  // whole stream less 8, and the leading byte counts there: 13 - 8 = 5.
  const TBytes command = hexBytes("FF | 42 01 00 80 00 05 00 05 | 00 00 09 38");
  CMemoryStream commandStream = readStream(command);
  EXPECT_GE(commandStream.seek(AStream::SeekBegin, 1), 0);
  SGEVCommandHeader commandHeader;
  EXPECT_EQ(Reader::readCommandHeader(commandStream, commandHeader), kSuccess);
  EXPECT_EQ(commandHeader.mKey, 0x42);
  EXPECT_EQ(commandHeader.mFlags, 1);
  EXPECT_EQ(commandHeader.mCommand, 0x80);
  EXPECT_EQ(commandHeader.mRequestId, 5);
  // The position counts from the start of the stream: 1 skipped byte and 8 header bytes.
  EXPECT_EQ(positionOf(commandStream), 9u);

  const TBytes badKey = hexBytes("FF | 43 01 00 80 00 05 00 05 | 00 00 09 38");
  CMemoryStream badKeyStream = readStream(badKey);
  EXPECT_GE(badKeyStream.seek(AStream::SeekBegin, 1), 0);
  EXPECT_EQ(Reader::readCommandHeader(badKeyStream, commandHeader), kInvalidHeader);
  EXPECT_EQ(commandHeader.mKey, 0x43);
  // The header object still held flags 1 from the read before, so 0 shows that this path clears
  // old values as well.
  EXPECT_EQ(commandHeader.mFlags, 0);
  EXPECT_EQ(positionOf(badKeyStream), 2u);

  // The stream has 12 bytes, so the length test expects 12 - 8 = 4 and refuses the 5 found here.
  // Status, answer code and length are read by then but the id is not, which leaves the position
  // at 2 + 6 = 8.
  const TBytes ack = hexBytes("FF FF | 80 02 00 81 00 05 00 07 | 00 00");
  CMemoryStream ackStream = readStream(ack);
  EXPECT_GE(ackStream.seek(AStream::SeekBegin, 2), 0);
  SGEVAcknowledgeHeader ackHeader;
  EXPECT_EQ(Reader::readAcknowledgeHeader(ackStream, ackHeader), kInvalidHeader);
  EXPECT_EQ(ackHeader.mStatus, 0x8002);
  EXPECT_EQ(ackHeader.mLength, 5);
  EXPECT_EQ(ackHeader.mAckId, 0) << "the length test uses the whole stream";
  EXPECT_EQ(positionOf(ackStream), 8u);
}

}  // namespace
}  // namespace zq
