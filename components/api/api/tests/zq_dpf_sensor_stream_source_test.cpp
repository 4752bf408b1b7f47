/*
 * Feeds a CDPFSensorStreamSourceOperator the way a receiver would, through onBlockBegin,
 * onNextPacket and onBlockEnd, and pulls the resulting samples out again with hasOutputAvailable
 * and getOutput. Expectations compare block id, packet id and whether a packet is attached, since
 * a lost packet still yields a sample at its position. The fixture registers an event listener and
 * starts the source before each test, so a test can check separately what is ready for output and
 * how much has been announced. Feeding mostly happens on the test thread; the batch test adds a
 * second thread that feeds while the test thread takes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_gvsp_feed.h"

namespace zq {
namespace {

using test::CGvspBlockBuilder;
using test::CGvspFeed;

// Sums the announced counts, not the calls, so six packets announced at once or one by one give
// the same total. The total is a plain integer: the tests that read it feed from the test thread.
class CAnnounceCounter : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t, uint32_t count) override {
    mAnnounced += count;
    return 0;
  }
  void onInputAcceptDataChanged() override {}
  uint32_t mAnnounced = 0;
};

// What a test keeps of a sample once the sample itself is destroyed. mHasPacket is false for a
// position the source filled in because its packet did not arrive.
struct SForwarded {
  uint64_t mBlockId;
  uint32_t mPacketId;
  bool mHasPacket;
  bool operator==(const SForwarded& other) const {
    return mBlockId == other.mBlockId && mPacketId == other.mPacketId &&
           mHasPacket == other.mHasPacket;
  }
};

// gtest finds this operator and prints a mismatch as {1,3,lost} instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SForwarded& f) {
  return out << "{" << f.mBlockId << "," << f.mPacketId << (f.mHasPacket ? "" : ",lost") << "}";
}

class StreamSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSource.setEventListener(&mCounter);
    ASSERT_EQ(mSource.onStart(), 0);
  }
  // Detaches the counter because members are destroyed in reverse order: mCounter goes before
  // mSource, which would otherwise still point to it.
  void TearDown() override { mSource.setEventListener(nullptr); }

  // Takes samples until none is available and returns them in output order. Packets of a block
  // still in progress may not be available yet, so they are missing from the result.
  std::vector<SForwarded> drain() {
    std::vector<SForwarded> forwarded;
    while (mSource.hasOutputAvailable(0)) {
      // Raw aligned storage: getOutput constructs the sample in it, so no sample exists here
      // beforehand.
      alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
      EXPECT_EQ(mSource.getOutput(0, out, sizeof(out)), 0);
      auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
      forwarded.push_back({sample->mBlockId, sample->mPacketId, bool(sample->mPacket)});
      // The buffer is only bytes, so the destructor has to be run by hand to let go of what the
      // sample holds through mPacket.
      sample->~CDPFSensorStreamPacketType();
    }
    return forwarded;
  }

  // Block id with a leader, one payload packet and a trailer.
  static std::vector<test::SGvspPacket> smallBlock(uint64_t id) {
    // Eight bytes at eight per packet make one payload packet, so the packet ids are 0, 1 and 2.
    return CGvspBlockBuilder(id).payload(test::TBytes(8, 0xAB), 8).build();
  }

  // Declared before mSource, which is constructed with its address, and therefore destroyed after
  // it.
  CDPFContext mContext;
  CDPFSensorStreamSourceOperator mSource{&mContext};
  CAnnounceCounter mCounter;
  CGvspFeed mFeed;
};

// A missing block id does not hold back the blocks after it, whatever the width of the ids;
// the decoders number and report what is missing.
TEST_F(StreamSourceTest, ForwardsEveryBlockAcrossMissingIdsAndTheSixteenBitWrap) {
  // The source is not restarted between the cases, so the steps from 5 to 7 and from 8 to 65534
  // are jumps as well. The last case wraps from 65535 to 1, as 16-bit block ids leave out 0.
  const std::vector<std::vector<uint64_t>> cases = {{1, 2, 4, 5}, {7, 8}, {65534, 65535, 1, 2}};
  for (const auto& ids : cases) {
    std::vector<SForwarded> expected;
    for (uint64_t id : ids) {
      mFeed.block(mSource, smallBlock(id));
      for (uint32_t p = 0; p < 3; ++p) expected.push_back({id, p, true});
    }
    EXPECT_EQ(drain(), expected) << "first id " << ids.front();
  }
}

TEST_F(StreamSourceTest, FillsPacketGapsAndDropsRepeatedOrEarlierPackets) {
  // 40 bytes at 10 per packet give payload ids 1 to 4 between leader 0 and trailer 5.
  const auto packets = CGvspBlockBuilder(1).payload(test::TBytes(40, 1), 10).build();  // 0..5
  mSource.onBlockBegin(1);
  // Id 4 after 2 makes the source fill in 3 as lost. The second 4 and the late 3 are then behind
  // the position already reached and are dropped, so seven calls give six samples.
  for (uint32_t id : {0u, 1u, 2u, 4u, 4u, 3u, 5u})
    mSource.onNextPacket(id, mFeed.slot(packets[id]));
  mSource.onBlockEnd(true);
  const std::vector<SForwarded> expected = {{1, 0, true},  {1, 1, true}, {1, 2, true},
                                            {1, 3, false}, {1, 4, true}, {1, 5, true}};
  EXPECT_EQ(drain(), expected);
  // The filled-in sample is announced like a received one: five packets plus one gap.
  EXPECT_EQ(mCounter.mAnnounced, 6u);
}

TEST_F(StreamSourceTest, ForwardsALostPacketAtItsPositionWithTheReceivedBytes) {
  // 30 bytes at 10 per packet give payload ids 1 to 3 and trailer 4; the middle payload packet is
  // the lost one.
  mFeed.block(mSource, CGvspBlockBuilder(1).payload(test::TBytes(30, 7), 10).lose(2).build());
  alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
  std::vector<SForwarded> forwarded;
  while (mSource.hasOutputAvailable(0)) {
    ASSERT_EQ(mSource.getOutput(0, out, sizeof(out)), 0);
    auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
    forwarded.push_back({sample->mBlockId, sample->mPacketId, bool(sample->mPacket)});
    // Packet 1 is the first payload packet, so its bytes after the header must be the 7s put in
    // above. The lock is released before the sample is destroyed.
    if (sample->mPacketId == 1) {
      uint8_t* data = nullptr;
      uint32_t max = 0, length = 0;
      ASSERT_EQ(sample->mPacket->lock(data, max, length), 0);
      ASSERT_EQ(length, CGvspBlockBuilder::sHeaderSize + 10);
      EXPECT_EQ(data[CGvspBlockBuilder::sHeaderSize], 7);
      EXPECT_EQ(sample->mPacket->unlock(), 0);
    }
    sample->~CDPFSensorStreamPacketType();
  }
  const std::vector<SForwarded> expected = {
      {1, 0, true}, {1, 1, true}, {1, 2, false}, {1, 3, true}, {1, 4, true}};
  EXPECT_EQ(forwarded, expected);
}

// A jump no receiver makes would have the source invent samples without end.
TEST_F(StreamSourceTest, AnImplausiblePacketGapEndsTheBlocksForwarding) {
  const auto packets = smallBlock(1);
  mSource.onBlockBegin(1);
  mSource.onNextPacket(0, mFeed.slot(packets[0]));
  // From 0 to the limit + 2 there are limit + 1 missing ids, one more than the source fills.
  mSource.onNextPacket(CDPFSensorStreamSourceOperator::sMaxFilledPacketGap + 2,
                       mFeed.slot(packets[1]));
  // This id follows the refused one directly, yet it is not forwarded either: the block stays
  // closed until the next begin.
  mSource.onNextPacket(CDPFSensorStreamSourceOperator::sMaxFilledPacketGap + 3,
                       mFeed.slot(packets[2]));
  // Block 1 never gets an onBlockEnd; the begin of block 2 releases its packet 0.
  mFeed.block(mSource, smallBlock(2));
  const std::vector<SForwarded> expected = {{1, 0, true}, {2, 0, true}, {2, 1, true}, {2, 2, true}};
  EXPECT_EQ(drain(), expected);
  // The largest gap still filled.
  mSource.onBlockBegin(3);
  mSource.onNextPacket(0, mFeed.slot(packets[0]));
  // Here exactly the limit of ids is missing, so the output is that many lost samples plus the two
  // real packets.
  mSource.onNextPacket(CDPFSensorStreamSourceOperator::sMaxFilledPacketGap + 1,
                       mFeed.slot(packets[1]));
  mSource.onBlockEnd(true);
  EXPECT_EQ(drain().size(), CDPFSensorStreamSourceOperator::sMaxFilledPacketGap + 2);
}

// The node hears of a block's packets at its end, of a long block's every so many packets, of
// an aborted block's at the next begin; a stop drops the unfinished block's packets.
TEST_F(StreamSourceTest, PacketsAreAnnouncedByBlockAndAStopDropsAnUnfinishedBlock) {
  constexpr uint32_t sAtMost = CDPFSensorStreamSourceOperator::sAnnouncedPacketsAtMost;
  // One byte per packet gives 2 * sAtMost + 5 payload packets plus leader and trailer, enough for
  // the longest feed below.
  const auto packets = CGvspBlockBuilder(1).payload(test::TBytes(2 * sAtMost + 5, 1), 1).build();
  // Starts at packet id 0 on each call, so it needs a fresh onBlockBegin before it.
  auto feed = [&](uint32_t count) {
    for (uint32_t id = 0; id < count; ++id) mSource.onNextPacket(id, mFeed.slot(packets[id]));
  };
  mSource.onBlockBegin(1);
  feed(5);
  EXPECT_EQ(mCounter.mAnnounced, 0u);
  EXPECT_FALSE(mSource.hasOutputAvailable(0));
  mSource.onBlockEnd(true);
  EXPECT_EQ(mCounter.mAnnounced, 5u);
  EXPECT_EQ(drain().size(), 5u);
  // A long block: in steps while it comes.
  mSource.onBlockBegin(2);
  feed(2 * sAtMost + 3);
  // Two full steps have been announced; the remaining 3 packets wait for the end of the block.
  EXPECT_EQ(mCounter.mAnnounced, 5u + 2 * sAtMost);
  mSource.onBlockEnd(true);
  EXPECT_EQ(mCounter.mAnnounced, 5u + 2 * sAtMost + 3);
  EXPECT_EQ(drain().size(), 2 * sAtMost + 3);
  // An aborted block (no end): its packets go on at the next block's begin.
  mSource.onBlockBegin(3);
  feed(3);
  mSource.onBlockBegin(4);
  EXPECT_EQ(drain(), (std::vector<SForwarded>{{3, 0, true}, {3, 1, true}, {3, 2, true}}));
  // Stopped inside block 4: its packets are dropped, never announced.
  feed(2);
  // Read after block 3 was announced, so an unchanged total shows that the stop announces nothing
  // of block 4.
  const uint32_t announced = mCounter.mAnnounced;
  ASSERT_EQ(mSource.onStop(), 0);
  EXPECT_EQ(mCounter.mAnnounced, announced);
  EXPECT_FALSE(mSource.hasOutputAvailable(0));
  ASSERT_EQ(mSource.onStart(), 0);
  mFeed.block(mSource, smallBlock(5));
  EXPECT_EQ(drain(), (std::vector<SForwarded>{{5, 0, true}, {5, 1, true}, {5, 2, true}}));
}

// The node takes what waits in one go and hands it out from there: what comes meanwhile follows
// it, in order, whether it comes between two takes or while the node takes.
TEST_F(StreamSourceTest, PacketsTakenInBatchesKeepTheirOrderWhileTheReceiverFeeds) {
  // Takes a single sample and returns false when getOutput has none to give, without asking
  // hasOutputAvailable first.
  auto take = [this](std::vector<SForwarded>& into) {
    alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
    if (mSource.getOutput(0, out, sizeof(out)) != 0) return false;
    auto* sample = reinterpret_cast<CDPFSensorStreamPacketType*>(out);
    into.push_back({sample->mBlockId, sample->mPacketId, bool(sample->mPacket)});
    sample->~CDPFSensorStreamPacketType();
    return true;
  };
  std::vector<SForwarded> forwarded;
  mFeed.block(mSource, smallBlock(1));
  ASSERT_TRUE(take(forwarded));
  // Two packets of block 1 are still waiting when block 2 arrives; they must come out first.
  mFeed.block(mSource, smallBlock(2));
  for (const SForwarded& f : drain()) forwarded.push_back(f);
  EXPECT_EQ(
      forwarded,
      (std::vector<SForwarded>{
          {1, 0, true}, {1, 1, true}, {1, 2, true}, {2, 0, true}, {2, 1, true}, {2, 2, true}}));

  constexpr uint64_t sBlocks = 2000;
  std::thread receiver([this] {
    for (uint64_t id = 3; id < 3 + sBlocks; ++id) mFeed.block(mSource, smallBlock(id));
  });
  forwarded.clear();
  // Bounds the wait so that a lost packet fails the test instead of hanging it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (forwarded.size() < 3 * sBlocks && std::chrono::steady_clock::now() < limit) {
    if (!take(forwarded)) std::this_thread::yield();
  }
  // Joined before the next ASSERT, which may return early: destroying a joinable std::thread
  // terminates the program.
  receiver.join();
  ASSERT_EQ(forwarded.size(), 3 * sBlocks);
  for (size_t k = 0; k < forwarded.size(); ++k) {
    // Three packets per block from id 3 on: k = 7 must be block 5, packet 1.
    ASSERT_EQ(forwarded[k], (SForwarded{3 + k / 3, uint32_t(k % 3), true})) << k;
  }
}

// Block 1 was complete before the stop and stays available, unlike the unfinished block in the
// announcement test. Block 2 arrives while stopped and leaves no trace.
TEST_F(StreamSourceTest, IgnoresPacketsWhileStoppedAndKeepsWhatWasQueued) {
  mFeed.block(mSource, smallBlock(1));
  ASSERT_EQ(mSource.onStop(), 0);
  mFeed.block(mSource, smallBlock(2));
  EXPECT_EQ(drain().size(), 3u);
  ASSERT_EQ(mSource.onStart(), 0);
  mFeed.block(mSource, smallBlock(3));
  EXPECT_EQ(drain().front().mBlockId, 3u);
}

TEST_F(StreamSourceTest, GetOutputAnswersItsErrorsAndHandsPacketsBack) {
  uint32_t type = 1;
  EXPECT_EQ(mSource.getOutputAvailableType(0, 0, type), 0);
  EXPECT_EQ(type, CDPFSensorStreamPacketType::getDesc().mId);
  EXPECT_EQ(mSource.getOutputAvailableType(0, 1, type), DPFStatusTypeIndexPastEnd);
  EXPECT_EQ(mSource.getOutputAvailableType(1, 0, type), DPFStatusNoSuchPort);
  EXPECT_EQ(mSource.setOutputType(0, 0x1234), DPFStatusTypeNotAccepted);
  EXPECT_EQ(mSource.setOutputType(0, CDPFSensorStreamPacketType::getDesc().mId), 0);
  // With nothing queued the answer is the wrong state, even though the destination is null as
  // well.
  EXPECT_EQ(mSource.getOutput(0, nullptr, 0), DPFStatusWrongState);
  EXPECT_EQ(mSource.getOutput(1, nullptr, 0), DPFStatusNoSuchPort);
  mFeed.block(mSource, smallBlock(1));
  alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
  // A wrong size drops the oldest sample; a null destination too.
  EXPECT_EQ(mSource.getOutput(0, out, 3), DPFStatusInvalidArgument);
  EXPECT_EQ(mSource.getOutput(0, nullptr, 0), 0);
  // Packet 0 went with the wrong size and packet 1 with the null destination, which leaves the
  // trailer.
  const auto rest = drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest.front().mPacketId, 2u);
}

}  // namespace
}  // namespace zq
