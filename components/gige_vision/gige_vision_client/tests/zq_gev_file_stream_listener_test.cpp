// The file stream listener fed with GVSP file blocks built here, and the
// temperature-logging record codec.

#include "zq/gev/client/file_stream/zq_gev_file_stream_listener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_writer.h"
#include "zq/gev/client/events/zq_temperature_data_logging_v1.h"

namespace zq {
namespace {

// Keeps what the listener reports, so a test can compare it once feed() has returned. There is no
// locking, so the callbacks must have finished by then.
class CRecordingFileListener : public AGevFileStreamListener {
 public:
  std::vector<std::pair<std::string, unsigned>> mBegins;
  // Counted apart from the bytes, because mBytes alone cannot show in how many pieces the data
  // came.
  unsigned mDataCalls = 0;
  std::vector<unsigned char> mBytes;
  // A list rather than a flag, so that a missing end or a second one fails the comparison.
  std::vector<bool> mEnds;

 protected:
  void onFileBegin(const char* fileName, unsigned int fileSize) override {
    mBegins.emplace_back(fileName, fileSize);
  }
  void onData(const unsigned char* data, unsigned int length) override {
    ++mDataCalls;
    // The bytes are copied, so the record does not depend on the packet's memory after the call.
    mBytes.insert(mBytes.end(), data, data + length);
  }
  void onFileEnd(bool ok) override { mEnds.push_back(ok); }
};

// One received datagram in the receiver's slot layout: length, then bytes.
struct SPacket {
  std::vector<uint16_t> mStorage;
  // A lost packet keeps its place and its id in the block, but ref() hands over an empty
  // reference.
  bool mLost = false;

  explicit SPacket(const std::vector<unsigned char>& bytes) {
    // One word for the length plus the bytes rounded up to whole words: 21 bytes take 1 + 11
    // words. The length is held in 16 bits, so a packet must stay below 65536 bytes.
    mStorage.resize(1 + (bytes.size() + 1) / 2);
    mStorage[0] = static_cast<uint16_t>(bytes.size());
    std::memcpy(mStorage.data() + 1, bytes.data(), bytes.size());
  }
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(mStorage.data() + 1); }
  // The reference points into mStorage without owning it (the first member is null), so the packet
  // must stay alive and unresized while the listener uses it.
  IGevStreamListener::CPacketRef ref() {
    if (mLost) return {};
    return {nullptr, reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(mStorage.data())};
  }
};

constexpr unsigned sPieceSize = 3760;  // 266 payload packets for 1 000 000 bytes

std::vector<unsigned char> fileBytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  // The product alone repeats every 256 bytes. The shifted term changes every 512, so pieces that
  // are swapped or misplaced show up in the comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131) ^ (i >> 9));
  return bytes;
}

// Leader, one payload packet per piece, trailer.
std::vector<SPacket> fileBlock(const char* name, const std::vector<unsigned char>& file,
                               uint64_t announced) {
  std::vector<SPacket> packets;
  // The 64 spare bytes leave room for headers. The writers get the buffer's size as their limit
  // and return the bytes used in length.
  std::vector<unsigned char> buffer(sPieceSize + 64);
  uint16_t length = 0;
  // The announced size is independent of file.size(), so a test can make the leader disagree with
  // the data.
  EXPECT_TRUE(CGEVFilePacketWriter::writeLeader(7, CTimestamp(), name, announced,
                                                static_cast<uint16_t>(buffer.size()), buffer.data(),
                                                length));
  packets.emplace_back(std::vector<unsigned char>(buffer.begin(), buffer.begin() + length));
  uint32_t id = 1;
  for (size_t offset = 0; offset < file.size(); offset += sPieceSize, ++id) {
    EXPECT_TRUE(CGEVFilePacketWriter::writePayloadHeader(
        7, id, static_cast<uint16_t>(buffer.size()), buffer.data(), length));
    std::vector<unsigned char> packet(buffer.begin(), buffer.begin() + length);
    // The last piece is shorter: 265 full pieces make 996400 bytes, leaving 3600 for the 266th.
    const size_t piece = std::min<size_t>(sPieceSize, file.size() - offset);
    packet.insert(packet.end(), file.begin() + offset, file.begin() + offset + piece);
    packets.emplace_back(packet);
  }
  // After the loop id is one past the last payload, 267 for 1000000 bytes.
  EXPECT_TRUE(CGEVFilePacketWriter::writeTrailer(7, id, static_cast<uint16_t>(buffer.size()),
                                                 buffer.data(), length));
  packets.emplace_back(std::vector<unsigned char>(buffer.begin(), buffer.begin() + length));
  return packets;
}

void feed(AGevFileStreamListener& listener, std::vector<SPacket>& packets) {
  listener.onBlockBegin(7);
  for (size_t i = 0; i < packets.size(); ++i) {
    // The id passed on is the position in the vector, not the one in the header. Erasing or
    // inserting a packet therefore renumbers those behind it.
    listener.onNextPacket(static_cast<unsigned>(i), packets[i].ref());
  }
  // The block is always reported as ended with true, so a bad transfer has to be recognised from
  // its packets or the size limits.
  listener.onBlockEnd(true);
}

TEST(FileStreamListenerTest, FileBlockArrivesAsBeginDataInOrderAndEnd) {
  const std::vector<unsigned char> file = fileBytes(1000000);
  std::vector<SPacket> packets = fileBlock("LUT", file, file.size());
  ASSERT_EQ(packets.size(), 268u);
  CRecordingFileListener listener;
  listener.setExpectedFileSize(1000000);
  feed(listener, packets);
  ASSERT_EQ(listener.mBegins.size(), 1u);
  EXPECT_EQ(listener.mBegins[0].first, "LUT");
  EXPECT_EQ(listener.mBegins[0].second, 1000000u);
  EXPECT_EQ(listener.mDataCalls, 266u);
  EXPECT_TRUE(listener.mBytes == file);
  EXPECT_EQ(listener.mEnds, std::vector<bool>{true});
}

// One fault and what must be recorded after it. The fault may change the packets, the listener's
// limits, or both.
struct SFaultCase {
  const char* mName;
  std::function<void(std::vector<SPacket>&, AGevFileStreamListener&)> mFault;
  size_t mBegins;
  unsigned mDataCalls;
  bool mOk;
};

void setStatus(SPacket& packet, uint16_t status) {
  // The GVSP status word travels little-endian from these sensors.
  packet.bytes()[0] = static_cast<unsigned char>(status);
  // The low byte goes first: 0x800C is stored as 0C, then 80.
  packet.bytes()[1] = static_cast<unsigned char>(status >> 8);
}

TEST(FileStreamListenerTest, AFileWithAHoleOrAFaultNeverEndsWell) {
  const std::vector<unsigned char> file = fileBytes(1000000);
  // p[0] is the leader and p[n] the nth payload, so a fault at p[17] leaves 16 data calls. Cases
  // refused before the file begins still expect exactly one end, with false.
  const SFaultCase cases[] = {
      {"payload 17 lost for good", [](auto& p, auto&) { p[17].mLost = true; }, 1, 16, false},
      {"resend answered packet unavailable", [](auto& p, auto&) { setStatus(p[17], 0x800C); }, 1,
       16, false},
      {"leader of an image block", [](auto& p, auto&) { p[0].bytes()[20 + 3] = 1; }, 0, 0, false},
      {"size above the cap", [](auto&, auto& l) { l.setMaxFileSize(999999); }, 0, 0, false},
      {"size other than expected", [](auto&, auto& l) { l.setExpectedFileSize(4096); }, 0, 0,
       false},
      {"trailer lost", [](auto& p, auto&) { p.back().mLost = true; }, 1, 266, false},
      {"last payload missing from the block", [](auto& p, auto&) { p.erase(p.end() - 2); }, 1, 265,
       false},
      {"second leader", [](auto& p, auto&) { p[5] = p[0]; }, 1, 4, false},
      {"payload before the leader", [](auto& p, auto&) { p.erase(p.begin()); }, 0, 0, false},
      {"trailer of an image block", [](auto& p, auto&) { p.back().bytes()[20 + 3] = 1; }, 1, 266,
       false},
      {"payload with only its header",
       [](auto& p, auto&) {
         // The first 20 bytes are the header alone. The copy goes in front of payload 1 and must
         // cause no data call, and the file must still end well.
         std::vector<unsigned char> header(p[1].bytes(), p[1].bytes() + 20);
         p.insert(p.begin() + 1, SPacket(header));
       },
       1, 266, true},
  };
  for (const SFaultCase& c : cases) {
    SCOPED_TRACE(c.mName);
    std::vector<SPacket> packets = fileBlock("LUT", file, file.size());
    CRecordingFileListener listener;
    c.mFault(packets, listener);
    feed(listener, packets);
    EXPECT_EQ(listener.mBegins.size(), c.mBegins);
    EXPECT_EQ(listener.mDataCalls, c.mDataCalls);
    EXPECT_EQ(listener.mEnds, std::vector<bool>{c.mOk});

    // The next block starts afresh.
    listener.setMaxFileSize(AGevFileStreamListener::sDefaultMaxFileSize);
    // Zero lifts the demand for an exact size, which the 4096 case had set.
    listener.setExpectedFileSize(0);
    std::vector<SPacket> next = fileBlock("LUT", file, file.size());
    // Only the bytes are cleared. mEnds keeps the first result, so the check below sees both
    // transfers.
    listener.mBytes.clear();
    feed(listener, next);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(listener.mEnds, (std::vector<bool>{c.mOk, true}));
    EXPECT_TRUE(listener.mBytes == file);
  }
}

TEST(FileStreamListenerTest, DataBeyondTheAnnouncedSizeFailsTheTransfer) {
  const std::vector<unsigned char> file = fileBytes(10000);
  std::vector<SPacket> packets = fileBlock("LUT", file, 9000);
  CRecordingFileListener listener;
  feed(listener, packets);
  // The pieces are 3760, 3760 and 2480 bytes. Two make 7520, but the third would reach 10000,
  // beyond the announced 9000, so it is not delivered.
  EXPECT_EQ(listener.mDataCalls, 2u);
  EXPECT_EQ(listener.mEnds, std::vector<bool>{false});
}

TEST(TemperatureDataLoggingTest, RecordsReadAndWriteBigEndian) {
  struct SCase {
    std::vector<unsigned char> mBytes;
    bool mOk;
    unsigned mIndex;
    float mTemperature;
  };
  const SCase cases[] = {
      {{0x02, 0x42, 0x28, 0x00, 0x00}, true, 2, 42.0f},
      {{0x05, 0x41, 0x20}, false, 5, 0.0f},
      {{}, false, 0, 0.0f},
  };
  for (const SCase& c : cases) {
    CMemoryStream stream(c.mBytes.data(), static_cast<unsigned>(c.mBytes.size()));
    CTemperatureDataLoggingV1::SMeasurementInfo info;
    // The 99s show that readInfo overwrites both fields even when it fails: the cut-off record
    // gives index 5 and temperature 0.
    info.mSensorIndex = 99;
    info.mTemperature = 99.0f;
    const TStatus status = CTemperatureDataLoggingV1::readInfo(stream, info);
    EXPECT_EQ(status >= 0, c.mOk);
    EXPECT_EQ(info.mSensorIndex, c.mIndex);
    EXPECT_EQ(info.mTemperature, c.mTemperature);
  }

  unsigned char out[16] = {};
  CMemoryStream stream(out, sizeof(out));
  CTemperatureDataLoggingV1::SMeasurementInfo info;
  info.mSensorIndex = 1;
  info.mTemperature = 25.5f;
  ASSERT_GE(CTemperatureDataLoggingV1::writeInfo(info, stream), 0);
  ASSERT_GE(CTemperatureDataLoggingV1::writeInfo(info, stream), 0);
  unsigned long long length = 0;
  // The length is what was written, 10 bytes for two 5-byte records, not the 16 of the buffer.
  ASSERT_EQ(stream.getLength(length), StatusOk);
  const std::vector<unsigned char> expected = {0x01, 0x41, 0xCC, 0x00, 0x00,
                                               0x01, 0x41, 0xCC, 0x00, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(out, out + length), expected);

  // Records follow each other until the stream ends.
  CMemoryStream back(static_cast<const unsigned char*>(out), static_cast<unsigned>(length));
  ASSERT_GE(CTemperatureDataLoggingV1::readInfo(back, info), 0);
  ASSERT_GE(CTemperatureDataLoggingV1::readInfo(back, info), 0);
  // Checked before the third read, since a failing read overwrites the temperature too.
  EXPECT_EQ(info.mTemperature, 25.5f);
  EXPECT_LT(CTemperatureDataLoggingV1::readInfo(back, info), 0);

  // A full stream refuses the record.
  unsigned char small[3] = {};
  CMemoryStream full(small, sizeof(small));
  // A record needs five bytes, one for the index and four for the float, and only three are there.
  EXPECT_LT(CTemperatureDataLoggingV1::writeInfo(info, full), 0);
}

}  // namespace
}  // namespace zq
