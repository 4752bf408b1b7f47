// The sensor's message-channel events, the LUT as a GVSP file block and the
// raw-candidate blocks, read as a plain host would read them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "zq/emulator/zq_emulator.h"
#include "zq_emulator_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using test::CSensorHost;
using test::CUdpClient;
using TBytes = std::vector<uint8_t>;

constexpr uint32_t sSensor = 0x7F000002;
constexpr uint32_t sHost = 0x7F000001;

// Each byte is widened to 32 bits before its shift, so a first byte of 0x80 or more cannot
// overflow a signed int. There is no length check: the caller must know that four bytes are there.
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
// Packet headers are big-endian, but the frame drop counts, the candidates and the extended record
// are little-endian; swapping this with be32 would turn a count of 3 into 0x03000000.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Needs a datagram of at least 20 bytes. The leader has id 0, payload packets count from 1 and the
// trailer takes the id after the last of them.
uint32_t packetId(const TBytes& p) { return be32(&p[16]); }
// The low nibble tells the packet kind: 1 leader, 2 trailer, 3 payload. The upper bits are masked
// off, so 0x83 reads as 3.
uint8_t format(const TBytes& p) { return p[4] & 0x0F; }

// A selected feature set for one selector entry.
void setSelected(CSensorHost& host, const std::string& selector, const std::string& entry,
                 const std::string& feature, uint32_t value) {
  // The selector goes first, because the feature written next applies to the entry selected at
  // that moment. A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(host.setEntry(selector, entry).mStatus, 0);
  ASSERT_EQ(host.set(feature, value).mStatus, 0);
}

// Every stream datagram the sensor has for the host at nowMs, in-process.
std::vector<TBytes> takeAll(CEmulatedSensor& sensor, uint64_t nowMs) {
  // Callers count in milliseconds and takeStream in microseconds, hence the factor 1000 below. The
  // result keeps the order in which the sensor hands the packets out.
  std::vector<TBytes> packets;
  SEmulatorStreamOutput out;
  // The packets stay valid until the next take: copied at once.
  while (sensor.takeStream(nowMs * 1000, out)) {
    for (const SEmulatorStreamPacket& p : out.mPackets)
      packets.emplace_back(p.mData, p.mData + p.mSize);
    out = {};
  }
  return packets;
}

// One log record is five bytes, the sensor id and then the float's bits with the high byte first:
// id 1 with 0x42260000 gives {1, 0x42, 0x26, 0, 0}.
TBytes temperatureRecord(uint8_t id, uint32_t floatBits) {
  return {id, uint8_t(floatBits >> 24), uint8_t(floatBits >> 16), uint8_t(floatBits >> 8),
          uint8_t(floatBits)};
}

// Runs the sensor without sockets or real time: commands go through mHost, and each test names the
// instant at which it asks for events or packets. That makes exact checks one millisecond before
// and at a due time possible.
class DeviceEventsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mHost.takeControl()); }
  // Takes the events due by ms out of the sensor, so asking again for the same instant finds them
  // gone. It does not move the host's own clock, at which commands are carried out.
  std::vector<SEmulatorEvent> at(uint64_t ms) { return mSensor.takeEvents(ms); }
  // Members are built in the order they are declared: the model before the sensor made from it,
  // and the sensor before the host that talks to it. Reordering them would hand over an object not
  // yet built.
  SEmulatorModel mModel = makeRampEmulatorModel();
  CEmulatedSensor mSensor{mModel, {}, sSensor, 1000};
  CSensorHost mHost{mSensor};
};

// With a start at 1000 and an interval of 250, logs fall due at 1250 and 1500. After the late turn
// at 2600 the checks at 2700 and 2850 hold whether the next log is due at 2750, on the old grid,
// or at 2850, counted from the late turn; the test leaves that open.
TEST_F(DeviceEventsTest, TemperatureLogComesEveryIntervalWithTheEnabledSensors) {
  // Entries Sensor1, Sensor2 carry the ids 0, 1 that the records name.
  setSelected(mHost, "TemperatureSelector", "Sensor1", "TemperatureLoggingEnable", 1);
  setSelected(mHost, "TemperatureSelector", "Sensor2", "TemperatureLoggingEnable", 1);
  ASSERT_EQ(mHost.set("TemperatureLoggingInterval", 250).mStatus, 0);
  EXPECT_TRUE(at(1300).empty()) << "nothing before the start";
  ASSERT_EQ(mHost.set("TemperatureLoggingStart", 1).mStatus, 0);  // at 1000
  EXPECT_TRUE(at(1249).empty());
  auto events = at(1250);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mId, 0x9100);
  EXPECT_EQ(events[0].mTimestamp, 1250u * 100000u);        // ticks of the 100 MHz clock
  TBytes both = temperatureRecord(0, 0x421A0000);          // 38.5 °C, big-endian float
  const TBytes second = temperatureRecord(1, 0x42260000);  // 41.5 °C
  // Both sensors share one event, their records back to back in id order, ten bytes in all.
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(events[0].mData, both);
  EXPECT_TRUE(at(1499).empty());
  EXPECT_EQ(at(1500).size(), 1u);
  // A late turn sends one log, not the ones it missed.
  EXPECT_EQ(at(2600).size(), 1u);
  EXPECT_TRUE(at(2700).empty());
  setSelected(mHost, "TemperatureSelector", "Sensor2", "TemperatureLoggingEnable", 0);
  events = at(2850);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mData, temperatureRecord(0, 0x421A0000));
  ASSERT_EQ(mHost.set("TemperatureLoggingStop", 1).mStatus, 0);
  EXPECT_TRUE(at(5000).empty());
}

// The first number given to addFrameDropEvent is the hardware count and the second the software
// count, and they keep that order in the event data. The fault makes events of one hardware drop
// and no software drop.
TEST_F(DeviceEventsTest, FrameDropsComeOnDemandAndByFaultWhileAcquiring) {
  mSensor.addFrameDropEvent(3, 0x01020304);
  auto events = at(1000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mId, 0x9000);
  EXPECT_EQ(events[0].mData, (TBytes{3, 0, 0, 0, 4, 3, 2, 1}));  // u32 LE each
  SEmulatorStreamFaults faults;
  faults.mFrameDropEventMs = 100;
  mSensor.setStreamFaults(faults);
  EXPECT_TRUE(at(1000).empty());
  EXPECT_TRUE(at(1200).empty()) << "not while idle";
  ASSERT_EQ(mHost.set("AcquisitionStart", 1).mStatus, 0);
  // By 1300 more than one period of 100 ms has gone by, yet a single event comes; the next is due
  // at 1400, so 1350 finds nothing.
  events = at(1300);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].mData, (TBytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(at(1350).empty());
  EXPECT_EQ(at(1400).size(), 1u);
}

// The file block as a host reassembles it.
struct SFileTransfer {
  bool mLeader = false;
  bool mTrailer = false;
  std::string mName;
  uint64_t mAnnounced = 0;
  std::map<uint32_t, TBytes> mPayload;  // by packet id
  uint32_t mTrailerId = 0;
  size_t mResent = 0;
  // Sorts one datagram into the transfer by its format. The ASSERTs return from add alone, so a
  // caller that must stop on a bad packet has to check HasFatalFailure, as receiveFile does.
  void add(const TBytes& p) {
    ASSERT_GE(p.size(), 20u);
    ASSERT_EQ(be64(&p[8]), 1u) << "a file block is block 1";
    // The lowest flag bit marks a packet sent again in answer to a resend request.
    if (p[3] & 1) ++mResent;
    if (format(p) == 1) {
      ASSERT_GE(p.size(), 41u);
      EXPECT_EQ(packetId(p), 0u);
      EXPECT_EQ((p[22] << 8) | p[23], 3) << "file payload type";
      // The announced size is kept apart from the bytes that really arrive, so a stream that is
      // too short or too long can be told from a correct one.
      mAnnounced = be64(&p[32]);
      // The name runs from byte 40 to its zero byte, so a leader is 41 bytes plus the name: 44 for
      // "LUT".
      mName.assign(reinterpret_cast<const char*>(&p[40]));
      EXPECT_EQ(p.size(), 41 + mName.size());
      mLeader = true;
    } else if (format(p) == 3) {
      // Keyed by packet id, a packet that arrives twice replaces its first copy instead of
      // doubling the data, and late resends fall into their place.
      mPayload[packetId(p)].assign(p.begin() + 20, p.end());
    } else if (format(p) == 2) {
      EXPECT_EQ(p.size(), 24u);
      EXPECT_EQ((p[22] << 8) | p[23], 3);
      mTrailerId = packetId(p);
      mTrailer = true;
    }
  }
  // Lists the gaps in the payload ids; last is exclusive. With a trailer of id 10 the ids 1 to 9
  // are checked. Without one the highest id seen sets the end: 1, 2 and 5 give 3 and 4, while
  // losses after 5 stay unknown. A lost leader is not listed, and an empty transfer reports
  // nothing.
  std::vector<uint32_t> missing() const {
    std::vector<uint32_t> ids;
    const uint32_t last =
        mTrailer ? mTrailerId : (mPayload.empty() ? 0 : mPayload.rbegin()->first + 1);
    for (uint32_t id = 1; id < last; ++id) {
      if (!mPayload.count(id)) ids.push_back(id);
    }
    return ids;
  }
  // The map is ordered by packet id, so joining the parts gives the file in order whatever the
  // arrival order was. Gaps are closed up silently; check missing() first.
  TBytes bytes() const {
    TBytes all;
    for (const auto& p : mPayload) all.insert(all.end(), p.second.begin(), p.second.end());
    return all;
  }
};

// Runs the sensor behind real UDP sockets and real time, so these tests work with time-outs and
// bounds where DeviceEventsTest names exact instants. The model is chosen in the constructor
// because gtest runs that before SetUp.
class EmulatorEventsTest : public test::CEmulatorHostTest {
 protected:
  EmulatorEventsTest() { mModel = makeRampEmulatorModel(); }
  // Writes the time-out, the retry count and the destination address before the port, since a port
  // other than 0 is what opens the channel: the first event then already goes out under the right
  // settings. A time-out of 0 means that no acknowledgement is asked for.
  void openMessageChannel(uint32_t timeoutMs, uint32_t retries) {
    ASSERT_EQ(mHost->writeReg(0x0B14, timeoutMs).mStatus, 0);
    ASSERT_EQ(mHost->writeReg(0x0B18, retries).mStatus, 0);
    ASSERT_EQ(mHost->writeReg(0x0B10, sHost).mStatus, 0);
    ASSERT_EQ(mHost->writeReg(0x0B00, mHostSocket->port()).mStatus, 0);
  }
  // The next datagram on the host's socket and the port it came from.
  bool receive(TBytes& bytes, int timeoutMs, uint16_t* port = nullptr) {
    return mHostSocket->receive(bytes, timeoutMs, nullptr, port);
  }
  // The file block until the stream is quiet, then resend rounds for what is missing.
  SFileTransfer receiveFile(int rounds) {
    SFileTransfer file;
    TBytes bytes;
    // Round 0 only listens, so rounds = 0 asks for no resend and rounds = 3 allows three requests
    // for each lost packet. A silence of 300 ms ends a round.
    for (int round = 0; round <= rounds; ++round) {
      while (receive(bytes, 300)) {
        file.add(bytes);
        if (testing::Test::HasFatalFailure()) return file;
      }
      const std::vector<uint32_t> missing = file.missing();
      if (missing.empty() || round == rounds) break;
      // Every missing id gets a request of its own with the same first and last id, so scattered
      // losses do not bring back the packets between them. Block 1 is the file block.
      for (uint32_t id : missing)
        mControlSocket->sendTo(sSensor, 40, test::resendRequest(mHost->nextId(), 1, id, id));
    }
    return file;
  }
};

TEST_F(EmulatorEventsTest, EventsComeFromMcspWithIdsFromOneUntilAcknowledged) {
  // Read first because it is needed twice: events must come from this port, and acknowledgements
  // must be sent to it.
  const uint32_t mcsp = mHost->readValue(0x0B1C);
  ASSERT_NE(mcsp, 0u);
  EXPECT_NE(mcsp, mHost->readValue(0x0D1C)) << "its own socket, not the stream's";
  openMessageChannel(60, 2);
  sensor().addFrameDropEvent(3, 5);
  // Not acknowledged: sent 1 + MCRC times with the same id, then given up.
  std::vector<TBytes> sends;
  TBytes bytes;
  uint16_t port = 0;
  // Waiting 400 ms for each datagram outlasts the 60 ms time-out by far, so the loop ends only
  // once the sensor has given up.
  while (receive(bytes, 400, &port)) {
    sends.push_back(bytes);
    EXPECT_EQ(port, mcsp);
  }
  ASSERT_EQ(sends.size(), 3u);
  const TBytes& first = sends[0];
  // An 8-byte command header, a 24-byte event header and two 4-byte counts. The length field in
  // the header counts only what follows it, 24 + 8 = 32.
  ASSERT_EQ(first.size(), 8u + 24 + 8);
  EXPECT_EQ(TBytes(first.begin(), first.begin() + 8),
            (TBytes{0x42, 0x11, 0x00, 0xC2, 0, 32, 0, 1}));
  EXPECT_EQ((first[10] << 8) | first[11], 0x9000);
  EXPECT_EQ(TBytes(first.end() - 8, first.end()), (TBytes{3, 0, 0, 0, 5, 0, 0, 0}));
  // A repeat is the same datagram byte for byte, including id and timestamp, which lets a host
  // recognise it.
  EXPECT_EQ(sends[1], first);
  EXPECT_EQ(sends[2], first);
  // The next event takes the next id; acknowledged, it is sent once.
  sensor().addFrameDropEvent(1, 0);
  ASSERT_TRUE(receive(bytes, 1000));
  EXPECT_EQ((bytes[6] << 8) | bytes[7], 2);
  // An acknowledgement is a bare 8-byte header: status 0, command 0x00C3, length 0 and the id of
  // the event it answers, here 2.
  mHostSocket->sendTo(sSensor, uint16_t(mcsp), {0, 0, 0x00, 0xC3, 0, 0, 0, 2});
  EXPECT_FALSE(receive(bytes, 300)) << "resent after its acknowledgement";
  // MCP = 0 closes the channel: events go nowhere; reopened, ids start at 1 again.
  ASSERT_EQ(mHost->writeReg(0x0B00, 0).mStatus, 0);
  usleep(50000);
  sensor().addFrameDropEvent(1, 1);
  EXPECT_FALSE(receive(bytes, 300));
  openMessageChannel(0, 0);  // no acknowledgement asked for
  sensor().addFrameDropEvent(2, 2);
  ASSERT_TRUE(receive(bytes, 1000, &port));
  EXPECT_EQ(port, mcsp) << "a reopened channel sends from MCSP too";
  // The flag byte is 0x10 here and 0x11 above: the lowest bit asks for an acknowledgement and is
  // clear when the time-out is 0. The id is 1 again, although the first opening had reached 2.
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 8),
            (TBytes{0x42, 0x10, 0x00, 0xC2, 0, 32, 0, 1}));
  EXPECT_FALSE(receive(bytes, 200));
}

TEST_F(EmulatorEventsTest, TemperatureLogReachesTheHostAtItsInterval) {
  openMessageChannel(100, 2);
  setSelected(*mHost, "TemperatureSelector", "Sensor2", "TemperatureLoggingEnable", 1);
  ASSERT_EQ(mHost->set("TemperatureLoggingInterval", 200).mStatus, 0);
  // Taken before the start: the sensor's schedule begins after it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(mHost->set("TemperatureLoggingStart", 1).mStatus, 0);
  std::vector<double> arrivals;
  TBytes bytes;
  // The id the next new log must carry. After log 3 is counted this is 4, so another datagram with
  // id 3 meets id + 1 == 4 and is passed over.
  uint16_t expectedId = 1;
  const uint16_t mcsp = uint16_t(mHost->readValue(0x0B1C));
  while (arrivals.size() < 5 && receive(bytes, 1000)) {
    const double arrival =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(bytes.size(), 8u + 24 + 5);
    const uint16_t id = uint16_t((bytes[6] << 8) | bytes[7]);
    // Sent before the check for a repeat, so that repeats are acknowledged as well; otherwise the
    // sensor could go on resending a log already counted.
    mHostSocket->sendTo(sSensor, mcsp, {0, 0, 0x00, 0xC3, 0, 0, uint8_t(id >> 8), uint8_t(id)});
    // Acknowledged after the time-out (a loaded machine), a log comes again
    // with its id: counted once.
    if (id + 1 == expectedId) continue;
    arrivals.push_back(arrival);
    EXPECT_EQ(id, expectedId);
    EXPECT_EQ((bytes[10] << 8) | bytes[11], 0x9100);
    EXPECT_EQ(TBytes(bytes.end() - 5, bytes.end()), temperatureRecord(1, 0x42260000));
    ++expectedId;
  }
  ASSERT_EQ(arrivals.size(), 5u);
  // Five logs never come faster than five intervals (a late turn does not make up what it
  // missed, so single gaps may be shorter); the 1 s default would take five seconds.
  EXPECT_GE(arrivals[4], 5 * 200.0 - 1);  // the sensor counts whole milliseconds
  EXPECT_LT(arrivals[4], 4500.0);
  ASSERT_EQ(mHost->set("TemperatureLoggingStop", 1).mStatus, 0);
  // Empties the socket of logs that were on their way when the stop took effect. The 500 ms of
  // silence asked for afterwards span two full intervals of 200 ms.
  while (receive(bytes, 100)) {
  }
  EXPECT_FALSE(receive(bytes, 500)) << "logging after the stop";
}

TEST_F(EmulatorEventsTest, AStreamThatFallsBehindTheTriggerReportsSoftwareFrameDrops) {
  openMessageChannel(100, 2);
  CUdpClient events;  // the stream goes to the host socket; events apart from it
  // Only the port changes, which moves the events to the second socket; address, time-out and
  // retries stay as openMessageChannel wrote them. Sharing one socket would bury the events among
  // the stream packets.
  ASSERT_EQ(mHost->writeReg(0x0B00, events.port()).mStatus, 0);
  openStream();
  // 1 ms per packet and several packets per profile at 1 kHz: the link cannot keep up.
  ASSERT_EQ(mHost->writeReg(0x0D08, 100000).mStatus, 0);
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  TBytes bytes;
  bool dropped = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!dropped && std::chrono::steady_clock::now() < end) {
    if (!events.receive(bytes, 500)) continue;
    // The size is checked before the counts are read: 8 + 24 header bytes put them at offsets 32
    // and 36. Events are not acknowledged here, which does no harm, as the first match ends the
    // loop.
    if (bytes.size() == 40 && ((bytes[10] << 8) | bytes[11]) == 0x9000) {
      EXPECT_EQ(le32(&bytes[32]), 0u) << "hardware drops";
      EXPECT_GT(le32(&bytes[36]), 0u) << "software drops";
      dropped = true;
    }
  }
  EXPECT_TRUE(dropped);
  ASSERT_EQ(mHost->set("AcquisitionAbort", 1).mStatus, 0);
}

TEST_F(EmulatorEventsTest, TheLutArrivesAsOneFileBlockByteExact) {
  const TBytes lut = sensor().getFile("LUT");
  ASSERT_GT(lut.size(), 100000u);
  struct SCase {
    uint32_t mPacketSize;
    uint32_t mDropPercent;
    EEmulatorFileStreamFault mFault;
  };
  // The first three cases must deliver the file exactly, at two packet sizes and with losses. The
  // last three break the end of the stream in one way each.
  const SCase cases[] = {
      {1500, 0, EEmulatorFileStreamFault::None}, {3800, 0, EEmulatorFileStreamFault::None},
      {1500, 1, EEmulatorFileStreamFault::None}, {1500, 0, EEmulatorFileStreamFault::Short},
      {1500, 0, EEmulatorFileStreamFault::Long}, {1500, 0, EEmulatorFileStreamFault::Endless},
  };
  openStream();
  // 20 us per packet: the host's socket keeps up, and the pace is the sensor's.
  ASSERT_EQ(mHost->writeReg(0x0D08, 2000).mStatus, 0);
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mPacketSize << " bytes, " << c.mDropPercent
                                    << " % lost, fault " << int(c.mFault));
    SEmulatorStreamFaults faults;
    faults.mDropPercent = c.mDropPercent;
    faults.mSeed = 7;
    faults.mFileStream = c.mFault;
    sensor().setStreamFaults(faults);
    ASSERT_EQ(mHost->writeReg(0x0D04, c.mPacketSize).mStatus, 0);
    ASSERT_EQ(mHost->setEntry("FileStreamSelector", "Stream0").mStatus, 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(mHost->set("FileStreamStart", 1).mStatus, 0);
    // The first packet is fetched on its own because receiveFile takes 300 ms of silence for the
    // end of the stream, which a slow start could reach.
    TBytes first;
    // Generous: the first packet waits for the sensor's loop on a loaded machine.
    ASSERT_TRUE(receive(first, 10000));
    SFileTransfer file;
    file.add(first);
    const SFileTransfer rest = receiveFile(c.mDropPercent ? 3 : 0);
    // Leader fields are not merged from rest, so the first datagram must have been the leader;
    // payload and trailer come from the later ones.
    file.mPayload.insert(rest.mPayload.begin(), rest.mPayload.end());
    file.mTrailer = rest.mTrailer;
    file.mTrailerId = rest.mTrailerId;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(file.mLeader);
    EXPECT_EQ(file.mName, "LUT");
    EXPECT_EQ(file.mAnnounced, lut.size());
    // The packet size counts the 28 bytes of IP and UDP header, and the stream header takes 20
    // more: 1500 leaves 1452 bytes of file per packet, 3800 leaves 3752.
    const size_t perPacket = c.mPacketSize - 28 - 20;
    for (const auto& p : file.mPayload) {
      // The last payload packet holds the remainder and may be shorter. With a trailer of id 10,
      // packets 1 to 8 must be full and 9 is exempt.
      if (c.mFault == EEmulatorFileStreamFault::None && p.first + 1 < file.mTrailerId) {
        EXPECT_EQ(p.second.size(), perPacket) << "packet " << p.first;
      }
    }
    const size_t packets = (lut.size() + perPacket - 1) / perPacket;
    EXPECT_GE(ms, 0.8 * 0.020 * double(packets)) << "GevSCPD paces the transfer";
    switch (c.mFault) {
      case EEmulatorFileStreamFault::None:
        EXPECT_TRUE(file.mTrailer);
        EXPECT_TRUE(file.missing().empty());
        EXPECT_TRUE(file.bytes() == lut);
        if (c.mDropPercent) {
          EXPECT_GT(rest.mResent, 0u) << "a loss was repaired by resends";
        }
        break;
      // The leader announces the true size in every case, and short and long streams still have a
      // trailer and no gaps. Only comparing the received size with the announced one shows that
      // they are wrong.
      case EEmulatorFileStreamFault::Short:
        EXPECT_TRUE(file.mTrailer && file.missing().empty());
        EXPECT_LT(file.bytes().size(), lut.size());
        break;
      case EEmulatorFileStreamFault::Long:
        EXPECT_TRUE(file.mTrailer && file.missing().empty());
        EXPECT_GT(file.bytes().size(), lut.size());
        break;
      case EEmulatorFileStreamFault::Endless:
        // All bytes arrive but no trailer follows, so a host that waits for the trailer would
        // never finish.
        EXPECT_FALSE(file.mTrailer);
        EXPECT_EQ(file.bytes(), lut);
        break;
    }
  }
}

// The raw-candidate blocks as a plain receiver lays them out.
TEST_F(DeviceEventsTest, RawCandidateBlocksCarryTheLeadersNonOverlappingRanges) {
  // The stream needs a destination to be open, but takeAll fetches the packets in-process, so no
  // socket has to listen on port 50010.
  ASSERT_EQ(mHost.writeReg(0x0D18, sHost).mStatus, 0);
  ASSERT_EQ(mHost.writeReg(0x0D00, 50010).mStatus, 0);
  ASSERT_EQ(mHost.setEntry("ComponentSelector", "rawpCOG").mStatus, 0);
  struct SCase {
    uint32_t mExposures;
    uint32_t mPacketSize;
    bool mBinning;
  };
  const SCase cases[] = {{1, 1500, false}, {2, 3800, false}, {3, 576, true}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mExposures << " exposures, packets of " << c.mPacketSize
                                    << (c.mBinning ? ", binned" : ""));
    ASSERT_EQ(mHost.set("ExposureNb", c.mExposures).mStatus, 0);
    ASSERT_EQ(mHost.writeReg(0x0D04, c.mPacketSize).mStatus, 0);
    ASSERT_EQ(mHost.set("BinningHorizontal", c.mBinning ? 1 : 0).mStatus, 0);
    ASSERT_EQ(mHost.setEntry("AcquisitionMode", "SingleFrame").mStatus, 0);
    ASSERT_EQ(mHost.set("SequenceLength", 3).mStatus, 0);
    // Read after exposures and binning are set, as the expected candidate count is built from this
    // width.
    const uint32_t columns = mHost.get("Width");
    const uint32_t payloadSize = mHost.get("PayloadSize");
    // The case before took packets up to 19 ms past its start; the jump puts this acquisition
    // clearly after them.
    mHost.mNowMs += 1000;
    ASSERT_EQ(mHost.set("AcquisitionStart", 1).mStatus, 0);
    std::vector<TBytes> packets;
    for (uint64_t t = mHost.mNowMs; t < mHost.mNowMs + 20; ++t) {
      const auto more = takeAll(mSensor, t);
      packets.insert(packets.end(), more.begin(), more.end());
    }
    std::map<uint64_t, std::vector<TBytes>> blocks;
    // Groups the datagrams by block id; within a block they stay in send order, which makes
    // front() the leader and back() the trailer.
    for (const TBytes& p : packets) blocks[be64(&p[8])].push_back(p);
    ASSERT_EQ(blocks.size(), 3u);
    uint32_t profile = 0;
    for (const auto& b : blocks) {
      const std::vector<TBytes>& block = b.second;
      const TBytes& leader = block.front();
      ASSERT_EQ(leader.size(), 61u);
      ASSERT_EQ(format(leader), 1);
      EXPECT_EQ((leader[22] << 8) | leader[23], 0x8001);
      const uint32_t candidateOffset = be32(&leader[40]), candidateSize = be32(&leader[44]);
      const uint32_t extendedOffset = be32(&leader[48]), extendedSize = be32(&leader[52]);
      const uint32_t count = be32(&leader[56]);
      EXPECT_EQ(count, columns * c.mExposures);
      EXPECT_EQ(candidateSize, 8 * count);
      EXPECT_GE(extendedSize, 308u);
      // Either range may come first in the payload; all that counts is that one ends before the
      // other begins.
      EXPECT_TRUE(candidateOffset >= extendedOffset + extendedSize ||
                  extendedOffset >= candidateOffset + candidateSize);
      const TBytes& trailer = block.back();
      ASSERT_EQ(trailer.size(), 28u) << "24 the host reads, and size y 1";
      EXPECT_EQ(be32(&trailer[24]), 1u);
      EXPECT_EQ(format(trailer), 2);
      EXPECT_EQ((trailer[22] << 8) | trailer[23], 0x8001);
      EXPECT_EQ(packetId(trailer), block.size() - 1);
      TBytes data;
      // Skips the leader and the trailer. Nothing is lost in-process, so a packet's position in
      // the block must equal its id.
      for (size_t i = 1; i + 1 < block.size(); ++i) {
        EXPECT_EQ(packetId(block[i]), i);
        EXPECT_EQ(format(block[i]), 3);
        EXPECT_LE(block[i].size(), c.mPacketSize - 28);
        data.insert(data.end(), block[i].begin() + 20, block[i].end());
      }
      ASSERT_EQ(data.size(), payloadSize) << "PayloadSize as the host reads it";
      ASSERT_GE(data.size(), size_t(extendedOffset) + extendedSize);
      // Candidates: every column once per exposure, at its column.
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        // Builds the 64-bit candidate from its highest byte down. The column is in bits 0 to 11,
        // the row in bits 16 to 27 and the intensity from bit 48 up.
        for (int k = 7; k >= 0; --k) v = (v << 8) | data[candidateOffset + 8 * i + uint32_t(k)];
        // Candidates are sorted by column, then exposure: with three exposures, 0 to 2 belong to
        // column 0 and 3 to 5 to column 1.
        EXPECT_EQ(v & 0xFFF, i / c.mExposures) << "candidate " << i;
        // The row is a signed 12-bit number. Shifting left by 52 brings its sign bit to the top,
        // and the shift back copies it down: 0x0C8 gives 200, 0xFFF gives -1.
        const int32_t row = int32_t(int64_t((v >> 16) & 0xFFF) << 52 >> 52);
        EXPECT_GE(row, 200);
        EXPECT_LT(row, int32_t(mModel.mHeightMax));
        // One bad candidate is enough; thousands more would only flood the log.
        if (testing::Test::HasFailure()) break;
      }
      // The extended record behind its 8-byte prefix: sequence 1, profiles 1..3.
      const uint8_t* record = &data[extendedOffset + 8];
      EXPECT_EQ(le32(record), 1u);
      EXPECT_EQ(le32(record + 8), ++profile);
      EXPECT_EQ(le32(record + 260), 100000u) << "scan period in clock ticks at 1 kHz";
    }
  }
}

// A reflecting sensor: runs of 8 columns, one in every period, see a second, brighter candidate
// a fixed distance below the line; PayloadSize and the leader's count include them.
TEST(EmulatorReflectionTest, ReflectingColumnsCarryABrighterCandidateBelowTheLine) {
  SEmulatorModel model;
  model.mReflectionPeriod = 4;
  CEmulatedSensor sensor{model, {}, sSensor, 1000};
  CSensorHost host{sensor};
  ASSERT_TRUE(host.takeControl());
  ASSERT_EQ(host.writeReg(0x0D18, sHost).mStatus, 0);
  ASSERT_EQ(host.writeReg(0x0D00, 50010).mStatus, 0);
  ASSERT_EQ(host.writeReg(0x0D04, 9000).mStatus, 0);
  ASSERT_EQ(host.setEntry("ComponentSelector", "rawpCOG").mStatus, 0);
  ASSERT_EQ(host.set("ExposureNb", 2).mStatus, 0);
  ASSERT_EQ(host.set("SequenceLength", 1).mStatus, 0);
  const uint32_t columns = host.get("Width");
  ASSERT_EQ(columns, 2048u);
  // Columns 8..15 of every 32: a quarter of them.
  const uint32_t count = 2 * (columns + columns / 4);
  // For 2048 columns count is 2 * (2048 + 512) = 5120, so the payload is 40960 + 308 = 41268
  // bytes.
  EXPECT_EQ(host.get("PayloadSize"), 8 * count + 308);
  host.mNowMs += 1000;
  ASSERT_EQ(host.set("AcquisitionStart", 1).mStatus, 0);
  std::vector<TBytes> block;
  for (uint64_t t = host.mNowMs; t < host.mNowMs + 20 && block.empty(); ++t)
    block = takeAll(sensor, t);
  ASSERT_GT(block.size(), 2u);
  ASSERT_EQ(be32(&block.front()[56]), count);
  const uint32_t candidateOffset = be32(&block.front()[40]);
  TBytes data;
  for (size_t i = 1; i + 1 < block.size(); ++i)
    data.insert(data.end(), block[i].begin() + 20, block[i].end());
  ASSERT_GE(data.size(), candidateOffset + 8 * size_t(count));
  struct SCandidate {
    uint32_t mColumn, mIntensity;
    int32_t mRow;
  };
  std::map<uint32_t, std::vector<SCandidate>> byColumn;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | data[candidateOffset + 8 * i + uint32_t(k)];
    const SCandidate c{uint32_t(v & 0xFFF), uint32_t(v >> 48),
                       int32_t(int64_t((v >> 16) & 0xFFF) << 52 >> 52)};
    // Appending keeps the order of the payload, on which the indexes e and 2 + e below depend.
    byColumn[c.mColumn].push_back(c);
  }
  ASSERT_EQ(byColumn.size(), columns);
  for (const auto& column : byColumn) {
    const std::vector<SCandidate>& c = column.second;
    SCOPED_TRACE(column.first);
    // Runs are numbered from 0, and those with remainder 1 reflect: columns 8 to 15, then 40 to
    // 47, since 40 / 8 = 5 and 5 % 4 = 1.
    const bool reflecting = (column.first / 8) % 4 == 1;
    ASSERT_EQ(c.size(), reflecting ? 4u : 2u);
    if (!reflecting) continue;
    // Each exposure's line, then each exposure's reflection.
    for (size_t e = 0; e < 2; ++e) {
      EXPECT_EQ(c[2 + e].mRow, c[e].mRow + CEmulatorBlockBuilder::sReflectionRows);
      // Both exposures are measured against the line of exposure 0: if that has intensity 100, the
      // reflections must have 200 and 210.
      EXPECT_EQ(c[2 + e].mIntensity, 2 * c[0].mIntensity + 10 * e);
    }
  }
}

// A capture file of UDP datagrams from the sensor's stream port to the host's
// (raw IPv4 link type), as a capture on the wire would hold them.
void writeCapture(const std::string& path, const std::vector<TBytes>& datagrams) {
  std::ofstream out(path, std::ios::binary);
  // Writes the lowest bytes of v, low byte first, whatever the byte order of the machine.
  auto le = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char(v >> (8 * i)));
  };
  // The pcap file header: the magic number from which readers learn the byte order, version 2.4,
  // two unused zeros, the longest packet kept, and link type 101, raw IP without an Ethernet
  // header.
  le(0xA1B2C3D4, 4), le(2, 2), le(4, 2), le(0, 4), le(0, 4), le(65535, 4), le(101, 4);
  uint32_t sequence = 0;
  for (const TBytes& d : datagrams) {
    // 20 bytes of IPv4 header and 8 of UDP. Lengths, packet number and IP checksum are filled in
    // below; the UDP checksum stays 0, which in IPv4 means that none was computed.
    TBytes ip = {0x45, 0, 0,   0, 0, 0, 0x40, 0,    64,   17,   0, 0, 127, 0,
                 0,    2, 127, 0, 0, 1, 0xC3, 0x50, 0xC3, 0x5A, 0, 0, 0,   0};  // 50000 -> 50010
    const size_t total = ip.size() + d.size();
    ip[2] = uint8_t(total >> 8), ip[3] = uint8_t(total);
    ip[4] = uint8_t(sequence >> 8), ip[5] = uint8_t(sequence);
    uint32_t sum = 0;
    // The sum runs over the ten header words while the checksum field is still 0, so it must come
    // after the length and number are written and before the result is stored. Carries are folded
    // back into the low 16 bits, then the complement is taken.
    for (size_t i = 0; i < 20; i += 2) sum += (uint32_t(ip[i]) << 8) | ip[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = uint8_t(~sum >> 8), ip[11] = uint8_t(~sum);
    const size_t udp = 8 + d.size();
    ip[24] = uint8_t(udp >> 8), ip[25] = uint8_t(udp);
    // Seconds, microseconds, then the captured and original length, equal as nothing is cut.
    // Packets are 1 ms apart: number 1500 is stamped 1001 s and 500000 us.
    le(1000 + sequence / 1000, 4), le(sequence % 1000 * 1000, 4), le(uint32_t(total), 4),
        le(uint32_t(total), 4);
    out.write(reinterpret_cast<const char*>(ip.data()), long(ip.size()));
    out.write(reinterpret_cast<const char*>(d.data()), long(d.size()));
    ++sequence;
  }
}

TEST(EmulatorDissectorTest, RawCandidateAndFileBlocksDecodeWithoutAMalformedMark) {
  ZQ_REQUIRE_PEER(test::haveTool("tshark"), "tshark");
  SEmulatorRawCandidates raw;
  raw.mBlockId = 7;
  raw.mColumns = 640;
  raw.mExposures = 2;
  raw.mProfileIndex = 7;
  std::vector<TBytes> packets = CEmulatorBlockBuilder::buildRawCandidateBlock(raw, 1500);
  const size_t rawPackets = packets.size();
  TBytes file(20000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7);
  const auto fileBlock = CEmulatorBlockBuilder::buildFileBlock("LUT", file, 1500, 123456789);
  packets.insert(packets.end(), fileBlock.begin(), fileBlock.end());
  ASSERT_GT(rawPackets, 3u);
  // Leader, trailer and the file rounded up to whole packets: (20000 + 1451) / 1452 = 14, so 16
  // packets.
  ASSERT_EQ(fileBlock.size(), 2 + (file.size() + 1451) / 1452);
  // A writable array, because mkdtemp replaces the X's in place with the name it picked.
  char directory[] = "/tmp/zq_emulator_gvsp_XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string capture = std::string(directory) + "/blocks.pcap";
  writeCapture(capture, packets);
  // Decoded as GVSP by port: this tshark's heuristic takes no leader at all.
  const std::string read = "tshark -r " + capture + " -d udp.port==50010,gvsp ";
  const std::string fields = test::capture(
      read + "-Y gvsp -T fields -e gvsp.format -e gvsp.payloadtype -e gvsp.filename 2>/dev/null");
  std::istringstream lines(fields);
  std::string line;
  std::vector<std::string> decoded;
  while (std::getline(lines, line)) {
    if (line.rfind("0x8", 0) == 0) decoded.push_back(line);  // a format byte; not tshark's notes
  }
  // Fatal on a mismatch, since the checks below index decoded by packet number; rawPackets is the
  // position of the file leader.
  ASSERT_EQ(decoded.size(), packets.size()) << fields;
  // Leaders name their payload type; the file leader its name.
  EXPECT_NE(decoded.front().find("0x8001"), std::string::npos) << decoded.front();
  EXPECT_NE(decoded[rawPackets].find("LUT"), std::string::npos) << decoded[rawPackets];
  // The filter prints only packets marked malformed or with an error, so empty output is the good
  // result. The grep removes a notice that is no packet.
  const std::string malformed = test::capture(
      read +
      "-Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null | grep -v 'Running as user'");
  EXPECT_TRUE(malformed.empty()) << malformed;
  // The capture goes first, as rmdir removes only an empty directory.
  std::remove(capture.c_str());
  ::rmdir(directory);
}

}  // namespace
}  // namespace zq
