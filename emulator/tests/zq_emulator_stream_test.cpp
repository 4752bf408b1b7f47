#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_scene.h"
#include "zq_emulator_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using test::CSensorHost;
using test::CUdpClient;

constexpr uint32_t sSensor = 0x7F000002;

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

struct SPacket {
  uint16_t mStatus;
  bool mResent;
  uint8_t mFormat;
  uint64_t mBlock;
  uint32_t mId;
  std::vector<uint8_t> mBytes;
};

SPacket parse(const std::vector<uint8_t>& b) {
  SPacket p{};
  if (b.size() < 20) return p;
  p.mStatus = uint16_t(b[0] | (b[1] << 8));
  p.mResent = (b[3] & 1) != 0;
  p.mFormat = b[4];
  p.mBlock = (uint64_t(be32(&b[8])) << 32) | be32(&b[12]);
  p.mId = be32(&b[16]);
  p.mBytes = b;
  return p;
}

// The checks of the stream's layout compare the moving ramp, whose every column differs.
class EmulatorStreamTest : public test::CEmulatorHostTest {
 protected:
  EmulatorStreamTest() { mModel = makeRampEmulatorModel(); }
  void SetUp() override {
    CEmulatorHostTest::SetUp();
    if (HasFatalFailure()) return;
    openStream();
  }
  // Every datagram until the stream is quiet for quietMs. The first may take up to firstMs: under
  // TSan on a loaded machine the emulated sensor makes a scene's first block for longer than a
  // gap between datagrams.
  std::vector<SPacket> collect(int quietMs = 300, int firstMs = 30000) {
    std::vector<SPacket> packets;
    std::vector<uint8_t> bytes;
    uint16_t port = 0;
    while (mHostSocket->receive(bytes, packets.empty() ? std::max(firstMs, quietMs) : quietMs,
                                nullptr, &port)) {
      EXPECT_EQ(port, mEmulator.getSensor(0).readRegister(0x0D1C));
      packets.push_back(parse(bytes));
      if (packets.size() > 200000) break;
    }
    return packets;
  }
};

TEST_F(EmulatorStreamTest, TestPacketsFollowTheHostsFireSizeUnfireOrder) {
  // fire → size → unfire: the packet of the new size arrives, from the source port.
  ASSERT_EQ(mHost->set("GevSCPSFireTestPacket", 1).mStatus, 0);
  ASSERT_EQ(mHost->set("GevSCPSPacketSize", 3800).mStatus, 0);
  ASSERT_EQ(mHost->set("GevSCPSFireTestPacket", 0).mStatus, 0);
  auto packets = collect(200);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().mBytes.size() + 28, 3800u);
  // An unchanged size is not written again (the host's cache): the fire alone sends it.
  ASSERT_EQ(mHost->set("GevSCPSFireTestPacket", 1).mStatus, 0);
  ASSERT_EQ(mHost->set("GevSCPSFireTestPacket", 0).mStatus, 0);
  packets = collect(200);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].mBytes.size() + 28, 3800u);
  // The standard way: bit 31 of SCPS.
  ASSERT_EQ(mHost->writeReg(0x0D04, 0x80000000u | 1500).mStatus, 0);
  packets = collect(200);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].mBytes.size() + 28, 1500u);
  EXPECT_EQ(mHost->readValue(0x0D04), 1500u);
}

// The host's profile decoder: four components at [offset, offset + width/8 *
// count) of the block payload, the extended-data record 8 bytes into its range
// and read only when at least 300 bytes long (u32 little-endian: sequence
// number at 0, profile index at 8, status at 256, scan period at 260).
struct SDecodedProfile {
  std::vector<uint16_t> mProfile, mIntensity, mThickness;
  uint32_t mSequence = 0, mIndex = 0, mStatus = 0, mScanPeriod = 0;
};

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t(p[3]) << 24);
}

testing::AssertionResult decodeProfile(CSensorHost& host, const std::vector<uint8_t>& payload,
                                       SDecodedProfile& out) {
  struct SRange {
    const char* mName;
    size_t mBegin, mEnd;
    uint32_t mWidth;
  };
  std::vector<SRange> ranges;
  for (const char* c : {"Profile", "Intensity", "LLT", "ExtendedData"}) {
    const std::string n = std::string("DD_") + c;
    const size_t offset = host.get(n + "Offset");
    const uint32_t width = host.get(n + "ElementBitWidth");
    const size_t end = offset + size_t(width / 8) * host.get(n + "ElementNb");
    ranges.push_back({c, offset + (ranges.size() == 3 ? 8 : 0), end, width});
  }
  std::vector<SRange> sorted = ranges;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SRange& a, const SRange& b) { return a.mBegin < b.mBegin; });
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].mEnd > payload.size() || (i && sorted[i].mBegin < sorted[i - 1].mEnd))
      return testing::AssertionFailure()
             << sorted[i].mName << " range out of the payload or overlapping";
  }
  if (ranges[0].mWidth != 16 || ranges[1].mWidth != 8 || ranges[2].mWidth != 8)
    return testing::AssertionFailure() << "element widths";
  auto words = [&](const SRange& r, std::vector<uint16_t>& v) {
    v.clear();
    for (size_t i = r.mBegin; i < r.mEnd; i += r.mWidth / 8)
      v.push_back(r.mWidth == 16 ? uint16_t(payload[i] | (payload[i + 1] << 8)) : payload[i]);
  };
  words(ranges[0], out.mProfile);
  words(ranges[1], out.mIntensity);
  words(ranges[2], out.mThickness);
  if (ranges[3].mEnd - ranges[3].mBegin < 300)
    return testing::AssertionFailure() << "extended-data record shorter than 300 bytes";
  const uint8_t* record = &payload[ranges[3].mBegin];
  out.mSequence = le32(record);
  out.mIndex = le32(record + 8);
  out.mStatus = le32(record + 256);
  out.mScanPeriod = le32(record + 260);
  return testing::AssertionSuccess();
}

TEST_F(EmulatorStreamTest, ProfileBlocksFollowTheLayoutTheHostReads) {
  struct SCase {
    uint32_t mWidth;
    const char* mBinning;
    bool mLeader;
  };
  const SCase cases[] = {{2048, "Off", false}, {1024, "Off", true}, {2048, "x2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mWidth) + c.mBinning);
    mHost->set("ROIWidthDesired", c.mWidth);
    mHost->set("ROIApply", 1);
    mHost->setEntry("BinningHorizontal", c.mBinning);
    mHost->set("SendGVSPImageLeader", c.mLeader);
    mHost->set("SendGVSPImageTrailer", c.mLeader);
    mHost->setEntry("AcquisitionMode", "SingleFrame");  // one sequence
    mHost->set("SequenceLength", 50);
    mHost->setEntry("TriggerSource", "InternalFrequency");
    mHost->set("InternalFrequency", 5000);
    const uint32_t payload = mHost->get("PayloadSize");
    const uint32_t columns = mHost->get("DD_ProfileElementNb");
    ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
    const auto packets = collect();
    std::map<uint64_t, std::vector<uint8_t>> blocks;
    std::map<uint64_t, uint32_t> nextId;
    std::map<uint64_t, uint32_t> leaderHeight;
    for (const auto& p : packets) {
      EXPECT_EQ(p.mStatus, 0);
      const uint8_t format = p.mFormat & 0x0F;
      EXPECT_EQ(p.mFormat & 0x80, 0x80);
      if (format == 1) {
        // The host takes 16-bit mono leaders of payload type 1 only ...
        ASSERT_TRUE(c.mLeader);
        EXPECT_EQ(p.mId, 0u);
        EXPECT_EQ(p.mBytes[23], 1);
        EXPECT_EQ(be32(&p.mBytes[32]), 0x01100007u);
        leaderHeight[p.mBlock] = be32(&p.mBytes[40]);
        continue;
      }
      if (format == 2) {
        // ... and trailers of that height.
        ASSERT_TRUE(c.mLeader);
        EXPECT_EQ(p.mBytes[23], 1);
        EXPECT_EQ(be32(&p.mBytes[24]), leaderHeight[p.mBlock]);
        EXPECT_EQ(p.mId, nextId[p.mBlock] + 1);
        continue;
      }
      ASSERT_EQ(format, 3);
      EXPECT_EQ(p.mId, ++nextId[p.mBlock]);  // in order, no gap
      blocks[p.mBlock].insert(blocks[p.mBlock].end(), p.mBytes.begin() + 20, p.mBytes.end());
    }
    ASSERT_EQ(blocks.size(), 50u);
    EXPECT_EQ(blocks.begin()->first, 1u);
    uint32_t index = 0;
    for (const auto& [id, data] : blocks) {
      ASSERT_EQ(data.size(), payload);
      SDecodedProfile d;
      ASSERT_TRUE(decodeProfile(*mHost, data, d));
      EXPECT_EQ(d.mSequence, 1u);
      EXPECT_EQ(d.mIndex, ++index);  // 1..N without a gap
      EXPECT_EQ(d.mStatus, 0u);
      EXPECT_EQ(d.mScanPeriod, 100000000u / 5000);
      ASSERT_EQ(d.mProfile.size(), columns);
      ASSERT_EQ(d.mIntensity.size(), columns);
      EXPECT_EQ(d.mProfile[0] >> 4, 200 + (id % 256));  // the surface moves with the block
      EXPECT_EQ(d.mIntensity[1], 101);
      EXPECT_EQ(d.mThickness[1], 5);
    }
  }
}

class EmulatorSmallRingTest : public EmulatorStreamTest {
 protected:
  EmulatorSmallRingTest() { mModel.mResendRingBlocks = 8; }
};

TEST_F(EmulatorSmallRingTest, TheRingHoldsTheConfiguredNumberOfBlocks) {
  mHost->setEntry("AcquisitionMode", "SingleFrame");
  mHost->set("SequenceLength", 20);
  mHost->setEntry("TriggerSource", "InternalFrequency");
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  ASSERT_FALSE(collect().empty());
  // Blocks 13..20 are held, 12 is not.
  for (const auto& [block, status] : {std::pair<uint8_t, uint16_t>{13, 0}, {20, 0}, {12, 0x800C}}) {
    SCOPED_TRACE(int(block));
    const std::vector<uint8_t> request = {0x42, 0x10, 0x00, 0x40, 0x00, 0x14, 0x00, block, 0, 0,
                                          0,    0,    0,    0,    0,    1,    0,    0,     0, 1,
                                          0,    0,    0,    0,    0,    0,    0,    block};
    mControlSocket->sendTo(sSensor, 40, request);
    const auto packets = collect(200);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].mBlock, block);
    EXPECT_EQ(packets[0].mStatus, status);
  }
}

// Packets a held block does not have (no leader, no trailer, past the last) are unavailable,
// as are the packets of a block that left the ring; those it has are resent.
TEST_F(EmulatorSmallRingTest, ResendsOfPacketsTheBlockDoesNotHaveAreUnavailable) {
  mHost->set("SendGVSPImageLeader", 0);
  mHost->set("SendGVSPImageTrailer", 0);
  mHost->setEntry("AcquisitionMode", "SingleFrame");
  mHost->set("SequenceLength", 2);
  mHost->setEntry("TriggerSource", "InternalFrequency");
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  uint32_t last = 0;  // block 2's last packet
  for (const auto& p : collect()) {
    ASSERT_EQ(p.mFormat & 0x0F, 3) << "a payload packet only";
    if (p.mBlock == 2) last = std::max(last, p.mId);
  }
  ASSERT_GE(last, 2u);
  struct SCase {
    uint32_t mFirst, mLast;
    std::vector<std::pair<uint32_t, uint16_t>> mAnswers;  // packet id, status
  };
  const SCase cases[] = {
      {0, 0, {{0, 0x800C}}},                       // the leader switched off
      {last + 1, last + 1, {{last + 1, 0x800C}}},  // the trailer switched off
      {last + 5, last + 6, {{last + 5, 0x800C}, {last + 6, 0x800C}}},
      {1, 1, {{1, 0}}},
      {0, 1, {{0, 0x800C}, {1, 0}}},
      {last, last + 1, {{last, 0}, {last + 1, 0x800C}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mFirst) + ".." + std::to_string(c.mLast));
    mControlSocket->sendTo(sSensor, 40, test::resendRequest(mHost->nextId(), 2, c.mFirst, c.mLast));
    const auto packets = collect(200);
    std::vector<std::pair<uint32_t, uint16_t>> answers;
    for (const auto& p : packets) {
      EXPECT_EQ(p.mBlock, 2u);
      EXPECT_TRUE(p.mResent || p.mStatus != 0);
      answers.push_back({p.mId, p.mStatus});
    }
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, c.mAnswers);
  }
  // Blocks the ring does not hold.
  for (const uint64_t block : {uint64_t(0), uint64_t(3)}) {
    mControlSocket->sendTo(sSensor, 40, test::resendRequest(mHost->nextId(), block, 1, 2));
    const auto packets = collect(200);
    ASSERT_EQ(packets.size(), 2u) << block;
    EXPECT_EQ(packets[0].mStatus, 0x800C) << block;
  }
}

TEST_F(EmulatorStreamTest, LiveImagesCarryLeaderPayloadAndTrailer) {
  mHost->setEntry("ComponentSelector", "Live2D");
  mHost->setEntry("AcquisitionMode", "SingleFrame");
  mHost->set("ROIWidthDesired", 640);
  mHost->set("ROIHeightDesired", 480);
  mHost->set("ROIApply", 1);
  const uint32_t width = mHost->get("Width"), height = mHost->get("Height");
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  const auto packets = collect(1500);
  ASSERT_GE(packets.size(), 3u);
  EXPECT_EQ(packets.front().mFormat & 0x0F, 1);
  EXPECT_EQ(be32(&packets.front().mBytes[36]), width);
  EXPECT_EQ(be32(&packets.front().mBytes[40]), height);
  EXPECT_EQ(packets.back().mFormat & 0x0F, 2);
  std::vector<uint8_t> image;
  for (size_t i = 1; i + 1 < packets.size(); ++i)
    image.insert(image.end(), packets[i].mBytes.begin() + 20, packets[i].mBytes.end());
  ASSERT_EQ(image.size(), size_t(width) * height);
  // The moving ramp, whole across packet borders: line y starts at (y + block id) & 255.
  const uint64_t id = packets.front().mBlock;
  size_t wrong = 0;
  for (size_t at = 0; at < image.size(); ++at)
    wrong += image[at] != uint8_t(((at / width + id) & 255) + at % width);
  EXPECT_EQ(wrong, 0u);
}

// The default sensor: a plane with a box and a ramp passing the line.
class EmulatorSceneStreamTest : public EmulatorStreamTest {
 protected:
  EmulatorSceneStreamTest() { mModel.mScene = EEmulatorScene::Objects; }

  // Profile blocks of one SingleFrame sequence, by profile index (from 1).
  std::map<uint32_t, SDecodedProfile> acquire(uint32_t profiles) {
    mHost->setEntry("AcquisitionMode", "SingleFrame");
    mHost->set("SequenceLength", profiles);
    mHost->setEntry("TriggerSource", "InternalFrequency");
    mHost->set("InternalFrequency", 1000);
    std::map<uint32_t, SDecodedProfile> decoded;
    if (mHost->set("AcquisitionStart", 1).mStatus != 0) return decoded;
    std::map<uint64_t, std::vector<uint8_t>> blocks;
    for (const auto& p : collect()) {
      if ((p.mFormat & 0x0F) == 3)
        blocks[p.mBlock].insert(blocks[p.mBlock].end(), p.mBytes.begin() + 20, p.mBytes.end());
    }
    const uint32_t payload = mHost->get("PayloadSize");
    for (const auto& [id, data] : blocks) {
      SDecodedProfile d;
      if (data.size() == payload && decodeProfile(*mHost, data, d)) decoded[d.mIndex] = d;
    }
    return decoded;
  }
};

TEST_F(EmulatorSceneStreamTest, ProfilesShowTheSceneThroughTheTableInsideTheRegion) {
  // A region of rows 64 to 959 and columns 512 to 1535, no subsampling: values count 1/16 rows
  // from the region's first row.
  mHost->setEntry("SubsamplingVertical", "Off");
  mHost->setEntry("SubsamplingHorizontal", "Off");
  mHost->set("ROIOffsetXDesired", 512);
  mHost->set("ROIWidthDesired", 1024);
  mHost->set("ROIOffsetYDesired", 64);
  mHost->set("ROIHeightDesired", 896);
  ASSERT_EQ(mHost->set("ROIApply", 1).mStatus, 0);
  const CEmulatorScene scene(mModel);
  const auto profiles = acquire(CEmulatorScene::sPeriodProfiles);
  // A loaded machine may drop datagrams of the plain socket; the scene is checked on most.
  ASSERT_GE(profiles.size(), size_t(CEmulatorScene::sPeriodProfiles) * 8 / 10);
  std::set<std::vector<uint16_t>> distinct;
  size_t onBox = 0, onRamp = 0, compared = 0;
  for (const auto& [index, d] : profiles) {
    SCOPED_TRACE(index);
    ASSERT_EQ(d.mProfile.size(), 1024u);
    distinct.insert(d.mProfile);
    const uint64_t k = index - 1;
    for (uint32_t i = 0; i < 1024; ++i) {
      const uint16_t v = d.mProfile[i];
      ASSERT_GT(v, 0u) << i;  // the line in every column, inside the region
      ASSERT_LT(v, 896u * 16) << i;
      const double row = 64.0 + v / 16.0;
      const double column = 512.0 + i;
      const double y = scene.lateralAt(column, row);
      // Near an edge the line may fall on either side.
      const double h = CEmulatorScene::objectHeight(y, k);
      if (h != CEmulatorScene::objectHeight(y - 0.5, k) ||
          h != CEmulatorScene::objectHeight(y + 0.5, k))
        continue;
      ++compared;
      onBox += h == double(CEmulatorScene::sBoxHeight);
      onRamp += h > 0.0 && h != double(CEmulatorScene::sBoxHeight);
      // Within one step of the profile value.
      EXPECT_NEAR(scene.heightAtRow(row), CEmulatorScene::sPlaneZ + h, 0.005) << i;
      EXPECT_GT(d.mIntensity[i], 0u);
    }
  }
  EXPECT_GT(compared, profiles.size() * 1000);
  EXPECT_GT(onBox, 10000u);
  EXPECT_GT(onRamp, 10000u);
  // Plane, box and every step of the ramp.
  EXPECT_GT(distinct.size(), 300u);
}

TEST_F(EmulatorSceneStreamTest, ALineOutsideTheRegionIsNoMeasurement) {
  mHost->setEntry("SubsamplingVertical", "Off");
  mHost->set("ROIHeightDesired", 64);  // rows 0 to 63, far from the plane's row
  ASSERT_EQ(mHost->set("ROIApply", 1).mStatus, 0);
  const auto profiles = acquire(20);
  ASSERT_FALSE(profiles.empty());
  for (const auto& [index, d] : profiles) {
    EXPECT_EQ(std::count(d.mProfile.begin(), d.mProfile.end(), 0), long(d.mProfile.size()));
    EXPECT_EQ(std::count(d.mIntensity.begin(), d.mIntensity.end(), 0), long(d.mIntensity.size()));
  }
}

TEST_F(EmulatorSceneStreamTest, LiveImagesShowTheLineWhereTheProfilesHaveIt) {
  mHost->setEntry("ComponentSelector", "Live2D");
  mHost->setEntry("AcquisitionMode", "SingleFrame");
  const uint32_t width = mHost->get("Width"), height = mHost->get("Height");
  ASSERT_EQ(height, mModel.mHeightMax);
  ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
  std::vector<uint8_t> image;
  for (const auto& p : collect(1500)) {
    if ((p.mFormat & 0x0F) == 3) image.insert(image.end(), p.mBytes.begin() + 20, p.mBytes.end());
  }
  ASSERT_EQ(image.size(), size_t(width) * height);
  // Frame 0 is the scene's first profile: the plane's row in every column, dark elsewhere.
  const CEmulatorScene scene(mModel);
  size_t wrong = 0;
  for (uint32_t x = 0; x < width; x += 7) {
    uint32_t brightest = 0;
    for (uint32_t y = 0; y < height; ++y) {
      if (image[size_t(y) * width + x] > image[size_t(brightest) * width + x]) brightest = y;
    }
    wrong += std::abs(double(brightest) - scene.lineRow(x, 0)) > 1.0 ||
             image[size_t(brightest) * width + x] < 200 || image[x] > 20;
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// One acquisition of 20 profile blocks (leader, 3 payload packets, trailer)
// under each stream fault, checked on what a plain receiver gets.
class EmulatorStreamFaultTest : public EmulatorStreamTest {};

struct SBlocks {
  std::map<uint64_t, std::vector<SPacket>> mById;  // in arrival order
  std::vector<uint64_t> mOrder;                    // block of each arrival
  size_t mPackets = 0;
};

SBlocks byBlock(const std::vector<SPacket>& packets) {
  SBlocks b;
  for (const auto& p : packets) {
    b.mById[p.mBlock].push_back(p);
    b.mOrder.push_back(p.mBlock);
    ++b.mPackets;
  }
  return b;
}

TEST_F(EmulatorStreamFaultTest, EachFaultShowsOnTheWireAndNothingElseChanges) {
  struct SCase {
    const char* mName;
    std::function<void(SEmulatorStreamFaults&)> mSet;
    std::function<void(const SBlocks&)> mCheck;
  };
  const SCase cases[] = {
      {"none", [](SEmulatorStreamFaults&) {},
       [](const SBlocks& b) {
         ASSERT_EQ(b.mById.size(), 20u);
         EXPECT_EQ(b.mPackets, 20u * 5);
       }},
      {"drop-block-every=5", [](SEmulatorStreamFaults& f) { f.mDropBlockEveryNth = 5; },
       [](const SBlocks& b) {
         EXPECT_EQ(b.mById.size(), 16u);
         for (uint64_t id : {5, 10, 15, 20}) EXPECT_FALSE(b.mById.count(id)) << id;
       }},
      {"lose-block-every=5 lose-block-run=2",
       [](SEmulatorStreamFaults& f) {
         f.mLoseBlockEveryNth = 5;
         f.mLoseBlockRun = 2;
       },
       [](const SBlocks& b) {
         EXPECT_EQ(b.mById.size(), 13u);
         for (uint64_t id : {5, 6, 10, 11, 15, 16, 20}) EXPECT_FALSE(b.mById.count(id)) << id;
       }},
      {"drop-tail-every=4", [](SEmulatorStreamFaults& f) { f.mDropTailEveryNth = 4; },
       [](const SBlocks& b) {
         ASSERT_EQ(b.mById.size(), 20u);
         for (const auto& [id, packets] : b.mById) {
           EXPECT_EQ(packets.size(), id % 4 ? 5u : 3u) << id;
           EXPECT_EQ(packets.back().mFormat & 0x0F, id % 4 ? 2 : 3) << id;
         }
       }},
      {"reorder-every=3", [](SEmulatorStreamFaults& f) { f.mReorderEveryNth = 3; },
       [](const SBlocks& b) {
         EXPECT_EQ(b.mPackets, 20u * 5);
         size_t swapped = 0;
         for (const auto& [id, packets] : b.mById) {
           for (size_t i = 1; i < packets.size(); ++i)
             swapped += packets[i].mId < packets[i - 1].mId;
         }
         EXPECT_EQ(swapped, 20u);  // every third of 60 payload packets
       }},
      {"duplicate-every=3", [](SEmulatorStreamFaults& f) { f.mDuplicateEveryNth = 3; },
       [](const SBlocks& b) { EXPECT_EQ(b.mPackets, 20u * 5 + 20); }},
      {"delay-every=30",
       [](SEmulatorStreamFaults& f) {
         f.mDelayEveryNth = 30;
         f.mDelayMs = 100;
       },
       [](const SBlocks& b) {
         EXPECT_EQ(b.mPackets, 20u * 5);
         // Packets of blocks 10 and 20 arrive after the last block's trailer.
         ASSERT_GE(b.mOrder.size(), 2u);
         EXPECT_EQ(b.mOrder[b.mOrder.size() - 2], 10u);
         EXPECT_EQ(b.mOrder.back(), 20u);
       }},
      {"status-every=2", [](SEmulatorStreamFaults& f) { f.mStatusEveryNth = 2; },
       [](const SBlocks& b) {
         for (const auto& [id, packets] : b.mById) {
           for (const auto& p : packets) EXPECT_EQ(p.mStatus, id % 2 ? 0 : 0x8FFF) << id;
         }
       }},
      {"block-id-gap-every=5 first-block-id=65401",
       [](SEmulatorStreamFaults& f) {
         f.mBlockIdGapEveryNth = 5;
         f.mFirstBlockId = 65401;
       },
       [](const SBlocks& b) {
         ASSERT_EQ(b.mById.size(), 20u);
         EXPECT_EQ(b.mById.begin()->first, 65401u);
         EXPECT_EQ(b.mById.rbegin()->first, 65401u + 19 + 4);
         EXPECT_FALSE(b.mById.count(65401 + 4));  // skipped before the fifth block
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    SEmulatorStreamFaults faults;
    c.mSet(faults);
    mEmulator.getSensor(0).setStreamFaults(faults);
    mHost->set("SendGVSPImageLeader", 1);
    mHost->set("SendGVSPImageTrailer", 1);
    mHost->setEntry("AcquisitionMode", "SingleFrame");
    mHost->set("SequenceLength", 20);
    mHost->setEntry("TriggerSource", "InternalFrequency");
    mHost->set("InternalFrequency", 200);
    mHost->writeReg(0x0D04, 3800);
    ASSERT_EQ(mHost->set("AcquisitionStart", 1).mStatus, 0);
    c.mCheck(byBlock(collect(400)));
  }
}

TEST_F(EmulatorStreamFaultTest, TestPacketFaultsNeverOrWrongSize) {
  SEmulatorStreamFaults faults;
  faults.mTestPacketSizeError = 64;
  mEmulator.getSensor(0).setStreamFaults(faults);
  ASSERT_EQ(mHost->writeReg(0x0D04, 0x80000000u | 1500).mStatus, 0);
  auto packets = collect(200);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].mBytes.size() + 28, 1500u - 64);
  faults = {};
  faults.mNoTestPackets = true;
  mEmulator.getSensor(0).setStreamFaults(faults);
  ASSERT_EQ(mHost->writeReg(0x0D04, 0x80000000u | 1500).mStatus, 0);
  EXPECT_TRUE(collect(200, 200).empty());
}

}  // namespace
}  // namespace zq

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zq {
namespace {

// The sensor in this namespace, the host in a second one behind a veth pair
// of MTU 1500: test packets larger than the path must not arrive.
class EmulatorPathMtuTest : public testing::Test {
 protected:
  static constexpr uint32_t sSensorAddress = 0x0A4D0001;  // 10.77.0.1
  static constexpr uint32_t sHostAddress = 0x0A4D0002;    // 10.77.0.2
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    // A process that holds the host's namespace while the test runs.
    mHolder = ::fork();
    ASSERT_GE(mHolder, 0);
    if (mHolder == 0) {
      if (::unshare(CLONE_NEWNET) != 0) _exit(1);
      ::sleep(120);
      _exit(0);
    }
    const std::string self = test::capture("readlink /proc/self/ns/net");
    const std::string other = "/proc/" + std::to_string(mHolder) + "/ns/net";
    ASSERT_TRUE(test::waitFor([&] { return test::capture("readlink " + other) != self; }));
    const std::string in = "nsenter -t " + std::to_string(mHolder) + " -n ";
    ASSERT_EQ(test::run("ip link add zqs mtu 1500 type veth peer name zqh mtu 1500 && "
                        "ip link set zqh netns " +
                        std::to_string(mHolder) +
                        " && ip addr add 10.77.0.1/24 dev zqs && ip link set zqs up && " + in +
                        "ip addr add 10.77.0.2/24 dev zqh && " + in + "ip link set zqh up && " +
                        in + "ip link set lo up"),
              0);
    SEmulatorModel model;
    mEmulator.addSensor(model, {}, sSensorAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({40}, error)) << error;
    // The host's sockets belong to the namespace they are made in.
    const int mine = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int theirs = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::setns(theirs, CLONE_NEWNET), 0);
    mControl = std::make_unique<test::CUdpClient>(sHostAddress);
    mStream = std::make_unique<test::CUdpClient>(sHostAddress);
    ASSERT_EQ(::setns(mine, CLONE_NEWNET), 0);
    ::close(mine);
    ::close(theirs);
    mHost = std::make_unique<test::CSensorHost>(mEmulator.getSensor(0), sHostAddress);
    mHost->useNetwork(mControl.get(), sSensorAddress, 40);
    ASSERT_TRUE(test::waitFor([&] { return mHost->takeControl(); }));
    ASSERT_EQ(mHost->writeReg(0x0938, 60000).mStatus, 0);
    ASSERT_EQ(mHost->writeReg(0x0D18, sHostAddress).mStatus, 0);
    ASSERT_EQ(mHost->writeReg(0x0D00, mStream->port()).mStatus, 0);
  }
  void TearDown() override {
    mEmulator.stop();
    if (mHolder > 0) {
      ::kill(mHolder, SIGKILL);
      ::waitpid(mHolder, nullptr, 0);
    }
  }
  // The host's fire -> size -> unfire; an unchanged size is not written again.
  // The fire itself sends one of the size before, so, as the host does, the
  // last datagram decides.
  size_t fire(uint32_t size) {
    mHost->set("GevSCPSFireTestPacket", 1);
    if (size != mWrittenSize) mHost->set("GevSCPSPacketSize", size);
    mWrittenSize = size;
    mHost->set("GevSCPSFireTestPacket", 0);
    std::vector<uint8_t> bytes;
    size_t last = 0;
    // Silence is a size too large: wait long enough for a loaded machine.
    for (int wait = 300; mStream->receive(bytes, wait); wait = 50) last = bytes.size() + 28;
    return last == size ? last : 0;
  }
  pid_t mHolder = -1;
  CEmulator mEmulator;
  std::unique_ptr<test::CUdpClient> mControl, mStream;
  std::unique_ptr<test::CSensorHost> mHost;
  uint32_t mWrittenSize = 1500;
};

TEST_F(EmulatorPathMtuTest, DiscoveryFindsThePathInTheHostsCandidateOrder) {
  // The host's search: three silent fires make a size too large; the bracket
  // halves until its bounds are at most 4 apart.
  std::vector<uint32_t> asked;
  uint32_t lower = 0, upper = 3804, next = 3800, silent = 0;
  while (asked.size() < 64) {
    asked.push_back(next);
    const size_t got = fire(next);
    if (got) {
      EXPECT_EQ(got, next);
      EXPECT_LE(next, 1500u);
      lower = std::max(lower, next);
      silent = 0;
      if (upper - lower <= 4) break;
    } else {
      EXPECT_GT(next, 1500u);
      if (++silent < 3) continue;
      silent = 0;
      upper = std::min(upper, next);
      if (upper - lower <= 4) break;
    }
    next = (lower + (upper - lower) / 2) & ~3u;
  }
  EXPECT_EQ(lower, 1500u);
  std::vector<uint32_t> candidates;
  for (uint32_t size : asked) {
    if (candidates.empty() || candidates.back() != size) candidates.push_back(size);
  }
  const std::vector<uint32_t> expected = {3800, 1900, 948,  1424, 1660, 1540,
                                          1480, 1508, 1492, 1500, 1504};
  EXPECT_EQ(candidates, expected);
  // A device whose test packets may fragment passes any size.
  SEmulatorStreamFaults faults;
  faults.mTestPacketsAlways = true;
  mEmulator.getSensor(0).setStreamFaults(faults);
  EXPECT_EQ(fire(3800), 3800u);
}

}  // namespace
}  // namespace zq
