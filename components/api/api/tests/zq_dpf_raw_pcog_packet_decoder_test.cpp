/*
 * Builds image blocks of leader, payload and trailer packets, delivers them to the raw packet
 * decoder through a driver and inspects the samples collected from its two outputs, candidates and
 * extended data rows. The leader says where both parts lie in the payload, so the tests vary its
 * offsets, lengths and count. Blocks that are refused or have lost their leader must leave
 * substitutes, so that the numbering of profiles and sequences goes on. The fixture derives a
 * block's sequence number and profile index from its id, and these have to agree with its
 * settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_packet_decoder_operator.h"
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

constexpr uint32_t sMaxWidth = 64;

// The defaults describe a consistent block: 100 candidates of 8 bytes fill 0 to 799, and the
// extended record of 320 bytes follows at 800.
struct SRawLeader {
  uint16_t mPayloadType = 0x8001;
  uint32_t mCandidateOffset = 0;
  uint32_t mCandidateLength = 800;
  uint32_t mExtendedOffset = 800;
  uint32_t mExtendedLength = 320;
  uint32_t mCount = 100;
};

// The decoder gets these fields in big-endian order, while the payload below is little-endian.
TBytes leaderBody(const SRawLeader& l) {
  TBytes fields;
  test::putBigEndian(fields, 0, 2);
  test::putBigEndian(fields, l.mPayloadType, 2);
  for (uint32_t value : {1u, 2u, 3u, 4u, l.mCandidateOffset, l.mCandidateLength, l.mExtendedOffset,
                         l.mExtendedLength, l.mCount})
    test::putBigEndian(fields, value, 4);
  fields.push_back(0);
  return fields;
}

// Candidates i = 0.. as distinct bytes; the extended record with its identity.
TBytes rawPayload(const SRawLeader& l, uint64_t block, uint32_t sequence, uint32_t index) {
  TBytes bytes;
  for (uint32_t i = 0; i < l.mCandidateLength; ++i)
    test::putLittleEndian(bytes, l.mCandidateOffset + i, uint8_t(block * 13 + i), 1);
  // Writes the record's last byte so that the payload reaches the record's end even when the
  // record comes last, at byte 1119 by default.
  test::putLittleEndian(bytes, l.mExtendedOffset + l.mExtendedLength - 1, 0x5A, 1);
  // The output leaves out the record's first 8 bytes, so these two fields appear there at 0 and 8.
  test::putLittleEndian(bytes, l.mExtendedOffset + 8, sequence, 4);
  test::putLittleEndian(bytes, l.mExtendedOffset + 16, index, 4);
  return bytes;
}

class RawPCOGPacketDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CLogger* logger = CLogger::getOrCreate("Dpf.Operator.PCOGPacketDecoder"))
      logger->setLevel(ELogLevel::Error);
    mEnvironment.mSettings.mMaxWidth = sMaxWidth;
    mEnvironment.mSettings.mRoiWidth = sMaxWidth;
    // Two profiles per sequence is also what block() assumes when it turns ids into identities.
    mEnvironment.mSettings.mProfilesPerSequence = 2;
    mEnvironment.mSettings.mFpgaClockFrequency = 100000000;
    mDecoder.setEnvironment(&mEnvironment);
    start();
  }
  // Gives a case a restarted decoder and a new driver with empty outputs. The old driver goes
  // first, before the decoder it was attached to is started again.
  void start() {
    mDriver.reset();
    ASSERT_EQ(mDecoder.onStart(), 0);
    ASSERT_TRUE(mDecoder.isReady());
    mDriver = std::make_unique<CDecoderDriver>(
        mDecoder, std::vector<ESampleKind>{ESampleKind::Candidates, ESampleKind::Rows});
  }
  // The payload is laid out as the leader says, unless the leader announces more than a block
  // can carry (then as the default one).
  CGvspBlockBuilder block(uint64_t id, const SRawLeader& leader = {}, uint32_t perPacket = 300) {
    const SRawLeader layout = leader.mExtendedLength > 0x10000 ? SRawLeader() : leader;
    // Block ids count from 1: 1 and 2 are profiles 1 and 2 of sequence 1, and 3 is profile 1 of
    // sequence 2.
    const uint32_t sequence = uint32_t((id - 1) / 2 + 1);
    const uint32_t index = uint32_t((id - 1) % 2 + 1);
    CGvspBlockBuilder builder(id);
    TBytes trailer;
    test::putBigEndian(trailer, 0, 2);
    test::putBigEndian(trailer, 0x8001, 2);
    builder.leader(leaderBody(leader))
        .payload(rawPayload(layout, id, sequence, index), perPacket)
        .trailer(trailer);
    return builder;
  }
  // Reduces samples to sequence number, profile index, flags and width, so that a whole output can
  // be compared in one step.
  static std::vector<std::vector<uint32_t>> identities(const std::vector<SDecoded>& items) {
    std::vector<std::vector<uint32_t>> ids;
    for (const SDecoded& d : items)
      ids.push_back({d.mSequenceNumber, d.mProfileIndex, d.mFlags, d.mWidth});
    return ids;
  }

  test::CManualClock mClock;
  test::CFakeDecoderEnvironment mEnvironment;
  CDPFContext mContext;
  CDPFSensorRawPCOGPacketDecoderOperator mDecoder{&mContext, mClock};
  // Declared last, so it is destroyed before the decoder it drives.
  std::unique_ptr<CDecoderDriver> mDriver;
};

TEST_F(RawPCOGPacketDecoderTest, TheLeaderPlacesCandidatesAndExtendedDataInEitherOrder) {
  // The record takes bytes 0 to 319 and the candidates 320 to 1119, the reverse of the default
  // order.
  SRawLeader extendedFirst;
  extendedFirst.mExtendedOffset = 0;
  extendedFirst.mCandidateOffset = 320;
  std::vector<SDecoded> reference;
  for (const SRawLeader& leader : {SRawLeader(), extendedFirst}) {
    SCOPED_TRACE(leader.mCandidateOffset);
    start();
    mDriver->deliver(block(1, leader).build());
    const auto& candidates = mDriver->outputs()[0];
    const auto& extended = mDriver->outputs()[1];
    ASSERT_EQ(candidates.size(), 1u);
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(candidates[0].mWidth, 100u);
    EXPECT_EQ(candidates[0].mFlags, uint32_t(DPFSampleFirstProfile));
    const TBytes payload = rawPayload(leader, 1, 1, 1);
    EXPECT_EQ(candidates[0].mBytes, TBytes(payload.begin() + leader.mCandidateOffset,
                                           payload.begin() + leader.mCandidateOffset + 800));
    // 320 bytes less the 8 that are left out.
    EXPECT_EQ(extended[0].mWidth, 312u);
    EXPECT_EQ(extended[0].mHeight, 1u);
    EXPECT_EQ(extended[0].mBytes, TBytes(payload.begin() + leader.mExtendedOffset + 8,
                                         payload.begin() + leader.mExtendedOffset + 320));
    // The first order is stored and the second compared with it: the layout must not show in the
    // samples.
    if (reference.empty()) {
      reference = {candidates[0], extended[0]};
    } else {
      EXPECT_EQ(candidates[0].mBytes, reference[0].mBytes);
      EXPECT_EQ(extended[0].mBytes, reference[1].mBytes);
    }
  }
}

// A refused leader leaves its block without samples: a filler takes its place, no warning.
TEST_F(RawPCOGPacketDecoderTest, RefusedLeadersYieldNoSamples) {
  struct SCase {
    const char* mName;
    SRawLeader mLeader;
  };
  // Each leader breaks one rule: 801 is not 100 * 8, and a record at 792 begins inside candidates
  // that end at 800.
  SRawLeader longer;
  longer.mCandidateLength = 801;
  SRawLeader shortExtended;
  shortExtended.mExtendedLength = 307;
  SRawLeader overlapping;
  overlapping.mExtendedOffset = 792;
  SRawLeader image;
  image.mPayloadType = 1;
  SRawLeader tooMany;  // more than 4 candidates per column of the maximum width
  // 257 candidates with length and offset adjusted to match, so that the count alone is the reason
  // for the refusal.
  tooMany.mCount = 4 * sMaxWidth + 1;
  tooMany.mCandidateLength = 8 * tooMany.mCount;
  tooMany.mExtendedOffset = tooMany.mCandidateLength;
  SRawLeader hugeExtended;
  hugeExtended.mExtendedLength = 0x7FFFFFF0;
  for (const SCase& c : std::vector<SCase>{{"801", longer},
                                           {"307", shortExtended},
                                           {"overlap", overlapping},
                                           {"type", image},
                                           {"count", tooMany},
                                           {"extended", hugeExtended}}) {
    SCOPED_TRACE(c.mName);
    start();
    mDriver->deliver(block(1, c.mLeader).build());
    EXPECT_TRUE(mDriver->outputs()[0].empty());
    // The filler appears once the next block arrives. It keeps the first-profile flag, so the
    // sequence still begins and ends properly.
    mDriver->deliver(block(2).build());
    EXPECT_EQ(
        identities(mDriver->outputs()[0]),
        (std::vector<std::vector<uint32_t>>{{1, 1, DPFSampleFirstProfile | DPFSampleSubstitute, 0},
                                            {1, 2, 0, 100},
                                            {1, 2, DPFSampleSequenceEnd, 0}}));
    EXPECT_TRUE(mEnvironment.mMessages.empty());
    EXPECT_EQ(mDriver->mStalls, 0u);
  }
  // 4 candidates per column is still taken.
  SRawLeader most;
  // Exactly 256 candidates, the largest count accepted, in 2048 bytes.
  most.mCount = 4 * sMaxWidth;
  most.mCandidateLength = 8 * most.mCount;
  most.mExtendedOffset = most.mCandidateLength;
  start();
  mDriver->deliver(block(1, most, 1400).build());
  ASSERT_EQ(mDriver->outputs()[0].size(), 1u);
  EXPECT_EQ(mDriver->outputs()[0][0].mWidth, 4 * sMaxWidth);
}

TEST_F(RawPCOGPacketDecoderTest, ALostLeaderGivesASubstituteHoldingOnlyTheIdentity) {
  mDriver->deliver(block(1).build());
  // Without packet 0, the leader, the decoder does not know where the payload's parts lie, so it
  // can fill in nothing but the identity.
  mDriver->deliver(block(2).lose(0).build());
  const auto candidates = identities(mDriver->outputs()[0]);
  EXPECT_EQ(candidates, (std::vector<std::vector<uint32_t>>{{1, 1, DPFSampleFirstProfile, 100},
                                                            {1, 2, DPFSampleSubstitute, 0},
                                                            {1, 2, DPFSampleSequenceEnd, 0}}));
  EXPECT_EQ(mDriver->outputs()[0][1].mBytes.size(), 0u);
  const SDecoded& extended = mDriver->outputs()[1][1];
  EXPECT_EQ(extended.mFlags, uint32_t(DPFSampleSubstitute));
  ASSERT_EQ(extended.mBytes.size(), 312u);
  // Zeros except for sequence number 1 and profile index 2, at the places where a received record
  // has them.
  TBytes expected(312, 0);
  expected[0] = 1;
  expected[8] = 2;
  EXPECT_EQ(extended.mBytes, expected);
  // A lost leader is reported, whereas a refused one is not.
  ASSERT_EQ(mEnvironment.mMessages.size(), 1u);
  EXPECT_NE(mEnvironment.mMessages[0].mText.find("for profile 2."), std::string::npos);
  // A block that begins without its leader is lost as well.
  auto headless = block(3).build();
  headless.erase(headless.begin());
  mDriver->deliver(headless);
  EXPECT_EQ(identities(mDriver->outputs()[0]).back(),
            (std::vector<uint32_t>{2, 1, DPFSampleFirstProfile | DPFSampleSubstitute, 0}));
}

// There are two outputs, 0 and 1, so port 2 has to be refused by each call. The candidates' type
// belongs to output 0 and is not accepted on output 1.
TEST_F(RawPCOGPacketDecoderTest, PortContract) {
  uint32_t type = 1;
  EXPECT_EQ(mDecoder.getOutputAvailableType(2, 0, type), -4097);
  EXPECT_EQ(mDecoder.getOutputAvailableType(0, 0, type), 0);
  EXPECT_EQ(type, 0x6EF454FBu);
  EXPECT_EQ(mDecoder.setOutputType(1, 0x6EF454FB), DPFStatusTypeNotAccepted);
  EXPECT_EQ(mDecoder.setOutputType(2, 0x6EF454FB), DPFStatusNoSuchPort);
  // The port is checked before anything else: a null destination gives no such port on 2 and no
  // output on the idle port 1.
  EXPECT_EQ(mDecoder.getOutput(2, nullptr, 0), DPFStatusNoSuchPort);
  EXPECT_EQ(mDecoder.getOutput(1, nullptr, 0), DPFStatusNoOutput);
}

}  // namespace
}  // namespace zq
