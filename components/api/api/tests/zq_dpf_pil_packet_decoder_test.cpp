#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/log/zq_log.h"
#include "zq_dpf_decoder_test_support.h"
#include "zq_test/zq_manual_clock.h"

namespace zq {
namespace {

using test::CDecoderDriver;
using test::CGvspBlockBuilder;
using test::ESampleKind;
using test::SDecoded;
using test::TBytes;

constexpr uint32_t sWidth = 64;
constexpr uint32_t sFirst = DPFSampleFirstProfile;
constexpr uint32_t sEnd = DPFSampleSequenceEnd;
constexpr uint32_t sSubstitute = DPFSampleSubstitute;

// Where the components lie: offsets of profile, intensity, thickness, extended data.
struct SLayout {
  uint32_t mOffsets[4];
  uint32_t mExtendedLength;
};
const SLayout sSensorLayout = {{0, 2 * sWidth, 3 * sWidth, 4 * sWidth}, 308};

uint16_t profileValue(uint64_t block, uint32_t x) {
  // Zeros ("no measurement") here and there.
  return x % 7 == 3 ? 0 : uint16_t(1000 + 3 * block + x);
}

// One profile block's payload; the extended record carries sequence and index when it has
// its full size.
TBytes pilPayload(const SLayout& layout, uint64_t block, uint32_t sequence, uint32_t index) {
  TBytes bytes;
  for (uint32_t x = 0; x < sWidth; ++x) {
    test::putLittleEndian(bytes, layout.mOffsets[0] + 2 * x, profileValue(block, x), 2);
    test::putLittleEndian(bytes, layout.mOffsets[1] + x, uint8_t(block + x), 1);
    test::putLittleEndian(bytes, layout.mOffsets[2] + x, uint8_t(7 * block + x), 1);
  }
  const uint32_t record = layout.mOffsets[3] + 8;
  test::putLittleEndian(bytes, layout.mOffsets[3] + layout.mExtendedLength - 1, 0, 1);
  if (layout.mExtendedLength >= 308) {
    test::putLittleEndian(bytes, record, sequence, 4);
    test::putLittleEndian(bytes, record + 8, index, 4);
    test::putLittleEndian(bytes, record + 256, 2, 4);      // status word
    test::putLittleEndian(bytes, record + 260, 20000, 4);  // scan period
    test::putLittleEndian(bytes, record + 276, 40000, 4);  // external trigger period
  }
  return bytes;
}

class PILPacketDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thousands of blocks in some tests: only what goes wrong is logged.
    if (CLogger* logger = CLogger::getOrCreate("Dpf.Operator.PILPacketDecoder"))
      logger->setLevel(ELogLevel::Warning);
    mEnvironment.mSettings.mMaxWidth = sWidth;
    mEnvironment.mSettings.mRoiWidth = sWidth;
    mEnvironment.mSettings.mRoiHeight = 100;
    mEnvironment.mSettings.mProfilesPerSequence = 4;
    mEnvironment.mSettings.mCogBitShift = 6;
    mEnvironment.mSettings.mFpgaClockFrequency = 100000000;
    setLayout(sSensorLayout);
    mDecoder.setEnvironment(&mEnvironment);
  }

  void setLayout(const SLayout& layout) {
    mLayout = layout;
    for (uint32_t c = 0; c < 3; ++c)
      mEnvironment.mPacketInfo.mComponents[c] = {layout.mOffsets[c], sWidth, c == 0 ? 16u : 8u};
    mEnvironment.mPacketInfo.mComponents[3] = {layout.mOffsets[3], layout.mExtendedLength, 8};
  }
  // A disabled decoder starts without reading anything and is never ready.
  void start(bool ready = true) {
    mDriver.reset();
    ASSERT_EQ(mDecoder.onStart(), 0);
    ASSERT_EQ(mDecoder.isReady(), ready);
    mDriver = std::make_unique<CDecoderDriver>(
        mDecoder, std::vector<ESampleKind>{ESampleKind::Profile, ESampleKind::Rows,
                                           ESampleKind::Rows, ESampleKind::Rows});
  }
  CGvspBlockBuilder block(uint64_t id, uint32_t bytesPerPacket = 100) {
    const uint32_t n = mEnvironment.mSettings.mProfilesPerSequence;
    const uint32_t sequence = n ? uint32_t((id - 1) / n + 1) : 1;
    const uint32_t index = n ? uint32_t((id - 1) % n + 1) : uint32_t(id);
    test::SGvspImageLeader leader;
    leader.mSizeX = sWidth;
    CGvspBlockBuilder builder(id);
    builder.imageLeader(leader)
        .payload(pilPayload(mLayout, id, sequence, index), bytesPerPacket)
        .imageTrailer(1);
    return builder;
  }
  void deliver(uint64_t first, uint64_t last) {
    for (uint64_t id = first; id <= last; ++id) mDriver->deliver(block(id).build());
  }
  // (sequence, index, flags) of every item of an output.
  static std::vector<std::vector<uint32_t>> identities(const std::vector<SDecoded>& items) {
    std::vector<std::vector<uint32_t>> ids;
    for (const SDecoded& d : items) ids.push_back({d.mSequenceNumber, d.mProfileIndex, d.mFlags});
    return ids;
  }
  static TBytes profileBytes(uint64_t block, uint16_t offset = 0) {
    TBytes bytes;
    for (uint32_t x = 0; x < sWidth; ++x) {
      const uint16_t v = profileValue(block, x);
      test::putLittleEndian(bytes, 2 * x, v == 0 ? 0 : v + offset, 2);
    }
    return bytes;
  }

  test::CManualClock mClock;
  test::CFakeDecoderEnvironment mEnvironment;
  CDPFContext mContext;
  CDPFSensorPILPacketDecoderOperator mDecoder{&mContext, mClock};
  std::unique_ptr<CDecoderDriver> mDriver;
  SLayout mLayout = sSensorLayout;
};

TEST_F(PILPacketDecoderTest, EveryOutputDeliversEachSequenceInOrderAndClosesIt) {
  start();
  deliver(1, 8);
  const std::vector<std::vector<uint32_t>> expected = {
      {1, 1, sFirst}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 4, sEnd},
      {2, 1, sFirst}, {2, 2, 0}, {2, 3, 0}, {2, 4, 0}, {2, 4, sEnd}};
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(identities(mDriver->outputs()[p]), expected) << p;
  EXPECT_EQ(mDriver->mRefusedInputs, 0u);
  EXPECT_EQ(mDriver->mFailedOutputs, 0u);
  EXPECT_TRUE(mEnvironment.mMessages.empty());
  const SDecoded& profile = mDriver->outputs()[0][5];
  EXPECT_EQ(profile.mWidth, sWidth);
  EXPECT_EQ(profile.mHeight, 1u);
  EXPECT_EQ(profile.mBytes, profileBytes(5));
  const SDecoded& end = mDriver->outputs()[0][4];
  EXPECT_FALSE(end.mHasBuffer);
  EXPECT_EQ(end.mWidth, 0u);
  // Intensity and thickness bytes widen to 16 bits; the extended record keeps its bytes.
  const TBytes& intensity = mDriver->outputs()[1][0].mBytes;
  ASSERT_EQ(intensity.size(), 2 * sWidth);
  EXPECT_EQ(intensity[2 * 10], uint8_t(1 + 10));
  EXPECT_EQ(intensity[2 * 10 + 1], 0);
  EXPECT_EQ(mDriver->outputs()[3][0].mWidth, 300u);
  EXPECT_EQ(mDriver->outputs()[3][0].mBytes.size(), 300u);
}

// Where the components lie and how the packets cut the payload change nothing in the samples.
TEST_F(PILPacketDecoderTest, LayoutAndPacketCutsLeaveTheSamplesAlike) {
  struct SCase {
    SLayout mLayout;
    uint32_t mBytesPerPacket;
  };
  const std::vector<SCase> cases = {
      {sSensorLayout, 8000},  // one payload packet
      {sSensorLayout, 48},    // the profile over three packets, intensity from mid-packet
      {{{308 + 16, 308 + 16 + 128 + 4, 308 + 16 + 192 + 4, 0}, 308}, 100},  // extended data first
  };
  std::vector<std::vector<SDecoded>> reference;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mBytesPerPacket);
    setLayout(c.mLayout);
    start();
    for (uint64_t id = 1; id <= 2; ++id) mDriver->deliver(block(id, c.mBytesPerPacket).build());
    auto outputs = mDriver->outputs();
    ASSERT_EQ(outputs[0].size(), 2u);
    if (reference.empty()) {
      reference = outputs;
      continue;
    }
    for (uint32_t p = 0; p < 4; ++p) {
      for (size_t i = 0; i < outputs[p].size(); ++i)
        EXPECT_EQ(outputs[p][i].mBytes, reference[p][i].mBytes);
    }
  }
}

TEST_F(PILPacketDecoderTest, ALostPacketGivesAZeroFilledSubstituteAndOneWarning) {
  start();
  deliver(1, 5);
  mDriver->deliver(block(6).lose(3).build());
  EXPECT_TRUE(mEnvironment.mMessages.empty());
  deliver(7, 7);
  const SDecoded& lost = mDriver->outputs()[0][6];
  EXPECT_EQ(std::vector<uint32_t>({lost.mSequenceNumber, lost.mProfileIndex, lost.mFlags}),
            std::vector<uint32_t>({2, 2, sSubstitute}));
  EXPECT_EQ(lost.mBytes, TBytes(2 * sWidth, 0));
  // The substitute's extended data holds the identity only.
  const TBytes& extended = mDriver->outputs()[3][6].mBytes;
  ASSERT_EQ(extended.size(), 300u);
  EXPECT_EQ(extended[0], 2);
  EXPECT_EQ(extended[8], 2);
  ASSERT_EQ(mEnvironment.mMessages.size(), 1u);
  const auto& message = mEnvironment.mMessages[0];
  EXPECT_EQ(message.mType, 2);
  EXPECT_EQ(message.mSubType, 1);
  EXPECT_EQ(message.mValue, 16);
  EXPECT_EQ(message.mText,
            "3D Sensor Index 3: Warning! Unstable data transmission on network interface is "
            "leading to data loss for profile 2. Hint: Possible reasons could be unstable or "
            "under-performing network interface components (e.g.: Network card or switch). "
            "Please check performance and wiring of your network interface, or try to reduce "
            "the scan rate to see if it helps to overcome the issue.");
  // The last profile of a sequence lost: the warning at once, the sequence still closed.
  mDriver->deliver(block(8).lose(1).build());
  ASSERT_EQ(mEnvironment.mMessages.size(), 2u);
  EXPECT_NE(mEnvironment.mMessages[1].mText.find("for profile 4."), std::string::npos);
  const auto ids = identities(mDriver->outputs()[2]);
  EXPECT_EQ(std::vector<std::vector<uint32_t>>(ids.end() - 2, ids.end()),
            (std::vector<std::vector<uint32_t>>{{2, 4, sSubstitute}, {2, 4, sEnd}}));
}

TEST_F(PILPacketDecoderTest, ABlockIdJumpIsFilledNumberedAndReported) {
  // No identity in the extended data: the decoder counts.
  setLayout({{0, 2 * sWidth, 3 * sWidth, 4 * sWidth}, 24});
  start();
  deliver(1, 5);
  deliver(9, 9);
  const std::vector<std::vector<uint32_t>> tail = {
      {2, 1, sFirst},      {2, 2, sSubstitute},        {2, 3, sSubstitute},
      {2, 4, sSubstitute}, {2, 4, sEnd | sSubstitute}, {3, 1, 0}};
  for (uint32_t p = 0; p < 4; ++p) {
    const auto ids = identities(mDriver->outputs()[p]);
    ASSERT_GE(ids.size(), tail.size());
    EXPECT_EQ(std::vector<std::vector<uint32_t>>(ids.end() - 6, ids.end()), tail) << p;
  }
  EXPECT_EQ(mDriver->outputs()[0][6].mBytes, TBytes(2 * sWidth, 0));
  ASSERT_EQ(mEnvironment.mMessages.size(), 1u);
  EXPECT_NE(mEnvironment.mMessages[0].mText.find("for profiles 2 to 4."), std::string::npos);
  // A first block whose id is not 1 starts the first sequence.
  start();
  deliver(7, 8);
  EXPECT_EQ(identities(mDriver->outputs()[0]),
            (std::vector<std::vector<uint32_t>>{{1, 1, sFirst}, {1, 2, 0}}));
}

TEST_F(PILPacketDecoderTest, ProfileOffsetIsAddedToMeasuredValuesOnly) {
  struct SCase {
    int32_t mRoiY;
    uint32_t mShift;
    bool mX2;
    uint16_t mOffset;
  };
  const SLayout extendedFirst = {{308 + 16, 308 + 16 + 128 + 4, 308 + 16 + 192 + 4, 0}, 308};
  for (const SLayout& layout : {sSensorLayout, extendedFirst}) {
    for (const SCase& c :
         std::vector<SCase>{{0, 6, true, 0}, {10, 6, true, 320}, {10, 6, false, 640}}) {
      SCOPED_TRACE(c.mOffset);
      mEnvironment.mSettings.mRoiY = c.mRoiY;
      mEnvironment.mSettings.mCogBitShift = c.mShift;
      mEnvironment.mSettings.mVerticalSubsamplingX2 = c.mX2;
      setLayout(layout);
      start();
      EXPECT_EQ(mDecoder.getProfileOffset(), c.mOffset);
      deliver(1, 1);
      ASSERT_EQ(mDriver->outputs()[0].size(), 1u);
      EXPECT_EQ(mDriver->outputs()[0][0].mBytes, profileBytes(1, c.mOffset));
    }
  }
}

TEST_F(PILPacketDecoderTest, TransmissionRateAndAcquisitionInfoArePublished) {
  mEnvironment.mSettings.mProfilesPerSequence = 10000;
  start();
  for (uint64_t id = 1; id <= 2500; ++id) {
    if (id % 5 == 0) mClock.advanceMilliseconds(1);
    mDriver->deliver(block(id, 8000).build());
  }
  ASSERT_EQ(mEnvironment.mPublished.size(), 2500u);
  EXPECT_EQ(mEnvironment.mPublished.back().mTransmissionRate, 5000u);
  EXPECT_EQ(mEnvironment.mPublished[2498].mTransmissionRate, 0u);
  EXPECT_EQ(mEnvironment.mPublished.back().mScanPeriod, 20000u);
  EXPECT_EQ(mEnvironment.mPublished.back().mStatusWord, 2u);
  EXPECT_EQ(mEnvironment.mPublished.back().mExternalTriggerPeriod, 40000u);
  // An extended-data component one byte short of its record is never read.
  mEnvironment.mPublished.clear();
  setLayout({{0, 2 * sWidth, 3 * sWidth, 4 * sWidth}, 307});
  start();
  for (uint64_t id = 1; id <= 3000; ++id) {
    mClock.advanceMilliseconds(1);
    mDriver->deliver(block(id, 8000).build());
  }
  EXPECT_TRUE(mEnvironment.mPublished.empty());
  EXPECT_EQ(mDriver->outputs()[3].back().mWidth, 300u);
}

TEST_F(PILPacketDecoderTest, DisabledOutputsStaySilentAndTheRestIsUnchanged) {
  mDecoder.mIntensityOutputEnabled = false;
  start();
  deliver(1, 4);
  EXPECT_TRUE(mDriver->outputs()[1].empty());
  EXPECT_EQ(mDriver->outputs()[2].size(), 5u);
  EXPECT_EQ(mDriver->outputs()[0][3].mBytes, profileBytes(4));
  mDecoder.mIntensityOutputEnabled = true;
  // A disabled decoder (candidate mode) decodes nothing, and a layout it would refuse does not
  // fail its start.
  mDecoder.mOperatorEnabled = false;
  mEnvironment.mPacketInfo.mComponents[0].mElementBitWidth = 12;
  start(false);
  deliver(1, 2);
  EXPECT_TRUE(mDriver->outputs()[0].empty());
}

// With nobody reading the extended data its output gets nothing, and the other outputs are what
// they are with it: the identities still come from it (a first block numbered from the data, a
// lost packet's substitute, a block of one packet), and its one buffer is refilled per block.
TEST_F(PILPacketDecoderTest, AnUnreadExtendedDataOutputStaysEmptyAndTheRestIsUnchanged) {
  std::vector<std::vector<SDecoded>> outputs[2];
  for (bool extended : {true, false}) {
    mDecoder.mExtendedDataOutputEnabled = extended;
    start();
    deliver(7, 9);
    mDriver->deliver(block(10).lose(3).build());
    deliver(11, 13);
    mDriver->deliver(block(14, 8000).build());
    outputs[extended ? 0 : 1] = mDriver->outputs();
  }
  mDecoder.mExtendedDataOutputEnabled = true;
  EXPECT_FALSE(outputs[0][3].empty());
  EXPECT_TRUE(outputs[1][3].empty());
  // Block 7 is the data's (2, 3), the first the decoder saw, behind fillers from (1, 1).
  const auto ids = identities(outputs[1][0]);
  EXPECT_NE(std::find(ids.begin(), ids.end(), std::vector<uint32_t>{2, 3, sFirst}), ids.end());
  for (uint32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(outputs[1][p].size(), outputs[0][p].size());
    EXPECT_EQ(identities(outputs[1][p]), identities(outputs[0][p]));
    for (size_t k = 0; k < outputs[0][p].size(); ++k)
      EXPECT_EQ(outputs[1][p][k].mBytes, outputs[0][p][k].mBytes) << k;
  }
}

// Sequences of one profile, lost packets and id jumps make the most items per input; a consumer
// that reads only when the decoder refuses input gets every item that one reading at once gets.
TEST_F(PILPacketDecoderTest, ASlowConsumerHoldsTheInputBackAndLosesNothing) {
  struct SCase {
    const char* mName;
    uint32_t mProfilesPerSequence;
    std::vector<uint64_t> mIds;
    std::vector<uint64_t> mLosing;  // blocks that lose their third packet
  };
  const std::vector<SCase> cases = {
      {"one-profile sequences", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
      {"lost packets", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 3, 4, 7, 8}},
      {"id jumps", 2, {1, 2, 5, 6, 11, 12, 13, 20, 21}, {6, 12, 13}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    mEnvironment.mSettings.mProfilesPerSequence = c.mProfilesPerSequence;
    std::vector<std::vector<std::vector<uint32_t>>> expected(4), slow(4);
    for (bool slowConsumer : {false, true}) {
      start();
      mDriver->mSlowConsumer = slowConsumer;
      for (uint64_t id : c.mIds) {
        CGvspBlockBuilder builder = block(id, 64);
        if (std::find(c.mLosing.begin(), c.mLosing.end(), id) != c.mLosing.end()) {
          builder.lose(3);
        }
        mDriver->deliver(builder.build());
      }
      mDriver->drain();
      for (uint32_t p = 0; p < 4; ++p)
        (slowConsumer ? slow : expected)[p] = identities(mDriver->outputs()[p]);
      EXPECT_EQ(mDecoder.getDroppedItemCount(), 0u);
      EXPECT_EQ(mDriver->mRefusedInputs, 0u);
      EXPECT_EQ(mDriver->mStalls, 0u);
      if (slowConsumer) {
        EXPECT_GT(mDriver->mWaits, 0u);
      }
    }
    for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(slow[p], expected[p]) << p;
  }
}

// N = 0 is one sequence without end; an identity behind what an output already has is dropped
// instead of stalling it.
TEST_F(PILPacketDecoderTest, UnboundedSequencesAndRepeatedIdentitiesNeverStall) {
  mEnvironment.mSettings.mProfilesPerSequence = 0;
  start();
  deliver(1, 3);
  // The sensor repeats identity (1, 2), then goes on with 4.
  test::SGvspImageLeader leader;
  leader.mSizeX = sWidth;
  mDriver->deliver(CGvspBlockBuilder(4)
                       .imageLeader(leader)
                       .payload(pilPayload(mLayout, 4, 1, 2), 100)
                       .imageTrailer(1)
                       .build());
  deliver(5, 5);
  EXPECT_EQ(identities(mDriver->outputs()[0]),
            (std::vector<std::vector<uint32_t>>{
                {1, 1, sFirst}, {1, 2, 0}, {1, 3, 0}, {1, 4, sSubstitute}, {1, 5, 0}}));
  EXPECT_EQ(mDriver->mStalls, 0u);
}

TEST_F(PILPacketDecoderTest, ALayoutBeyondTheBuffersIsRefusedAtStart) {
  struct SCase {
    uint32_t mComponent;
    SDPFComponentLayout mLayout;
  };
  const std::vector<SCase> cases = {
      {0, {0, sWidth + 1, 16}},       // more values than the maximum width
      {1, {128, sWidth, 16}},         // 16-bit intensity would widen to 32 bits a value
      {3, {256, 0x100000, 8}},        // a record of a MiB
      {2, {0xFFFFFFF0u, sWidth, 8}},  // past 32-bit offsets
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mComponent);
    setLayout(sSensorLayout);
    mEnvironment.mPacketInfo.mComponents[c.mComponent] = c.mLayout;
    EXPECT_LT(mDecoder.onStart(), 0);
    EXPECT_FALSE(mDecoder.isReady());
  }
  setLayout(sSensorLayout);
  mEnvironment.mSettings.mRoiWidth = sWidth + 16;
  EXPECT_LT(mDecoder.onStart(), 0);
  mDecoder.setEnvironment(nullptr);
  EXPECT_EQ(mDecoder.onStart(), 0);
  EXPECT_FALSE(mDecoder.isReady());
}

TEST_F(PILPacketDecoderTest, PortContract) {
  uint32_t type = 1;
  EXPECT_EQ(mDecoder.getOutputAvailableType(4, 0, type), -4097);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(mDecoder.getOutputAvailableType(2, 1, type), DPFStatusTypeIndexPastEnd);
  EXPECT_EQ(mDecoder.getOutputAvailableType(3, 0, type), 0);
  EXPECT_EQ(type, 0x43481E09u);
  EXPECT_EQ(mDecoder.setOutputType(1, 0xFF4F006C), DPFStatusTypeNotAccepted);
  EXPECT_EQ(mDecoder.setOutputType(4, 0xFF4F006C), DPFStatusNoSuchPort);
  EXPECT_EQ(mDecoder.setInputType(0, 0xB114FB2B), 0);
  EXPECT_EQ(mDecoder.setInputType(1, 0xB114FB2B), DPFStatusNoSuchPort);
  EXPECT_EQ(mDecoder.getOutput(0, nullptr, 0), DPFStatusNoOutput);
  EXPECT_EQ(mDecoder.getOutput(4, nullptr, 0), DPFStatusNoSuchPort);
  start();
  // Nobody takes the outputs meanwhile: a wrong size takes nothing, the item stays due.
  test::CAnnouncements held;
  mDecoder.setEventListener(&held);
  deliver(1, 1);
  // Room for what one more input may queue: still taken.
  EXPECT_TRUE(mDecoder.canInputAcceptData(0));
  alignas(std::max_align_t) unsigned char out[sizeof(CDPFSensorProfileType)];
  EXPECT_EQ(mDecoder.getOutput(0, out, 3), DPFStatusInvalidArgument);
  ASSERT_EQ(mDecoder.getOutput(0, out, sizeof(out)), 0);
  auto* sample = reinterpret_cast<CDPFSensorProfileType*>(out);
  EXPECT_EQ(sample->mProfileIndex, 1u);
  sample->~CDPFSensorProfileType();
  // Without a destination the item is discarded.
  EXPECT_EQ(mDecoder.getOutput(1, nullptr, 0), 0);
  EXPECT_FALSE(mDecoder.hasOutputAvailable(1));
  EXPECT_TRUE(mDecoder.hasOutputAvailable(2));
  // Blocks 2 to 4 and the sequence's end fill output 2 past that room: refused until read.
  deliver(2, 4);
  EXPECT_FALSE(mDecoder.canInputAcceptData(0));
  EXPECT_EQ(mDecoder.getOutput(2, nullptr, 0), 0);
  EXPECT_FALSE(mDecoder.canInputAcceptData(0));
  EXPECT_EQ(mDecoder.getOutput(3, nullptr, 0), 0);
  EXPECT_TRUE(mDecoder.canInputAcceptData(0));
  EXPECT_EQ(mDecoder.getDroppedItemCount(), 0u);
}

}  // namespace
}  // namespace zq
