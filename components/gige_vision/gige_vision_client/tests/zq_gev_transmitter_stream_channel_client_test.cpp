#include <gtest/gtest.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>

#include "zq_gev_receiver_test_support.h"

namespace zq {
namespace test {
namespace {

using Strings = std::vector<std::string>;
using P = EGVSPPacketFormat;

TEST_F(ReceiverTest, SlotCountFollowsTheRealBookkeepingSize) {
  // i386: 3772 + 2 + 4 + 28 + 1 = 3807 bytes a slot (13771);
  // x86-64: 3772 + 2 + 8 + 56 + 1 = 3839 (13656).
  const unsigned expected = sizeof(void*) == 4 ? 13771u : 13656u;
  EXPECT_EQ(CGEVTransmitterStreamChannelClient::computeSlotCount(52428800, 3772), expected);
  openReceiver(52428800, 3800);
  EXPECT_EQ(mReceiver->getSlotCount(), expected);
  EXPECT_EQ(mReceiver->getMaxDatagramSize(), 3772);
  EXPECT_EQ(log().count("Packet buffer capacity: 52428800  Number of packets handled at once: " +
                        std::to_string(expected)),
            1u);
  // The regions fit inside the buffer.
  const unsigned perSlot =
      3772 + 2 + sizeof(void*) + sizeof(CGEVTransmitterStreamChannelClient::SPacketRef) + 1;
  EXPECT_LE(static_cast<uint64_t>(expected) * perSlot + 32, 52428800u);
  // Neither allocating nor cutting the buffer writes its 50 MiB (that took
  // half a second a connect): only the bookkeeping is touched. Arming
  // faults every page in at once (without writing them), so that the stream
  // takes no page fault. TSan's allocator writes every byte itself.
  const size_t pages = 52428800 / static_cast<size_t>(sysconf(_SC_PAGESIZE));
#if !defined(__SANITIZE_THREAD__)
  EXPECT_LT(residentPages(mReceiver->getPacketBuffer(), 52428800), pages / 4);
#endif
  start();
  for (uint64_t block = 1; block <= 4; ++block) sendBlock(block, 40);
  pump();
  EXPECT_EQ(mReceiver->getDeliveredBlockCount(), 4u);
  if (populatesOnRequest()) {
    EXPECT_GT(residentPages(mReceiver->getPacketBuffer(), 52428800), pages - 2);
  }
}

TEST_F(ReceiverTest, GapsArePendingAndDeliveryWaitsInOrder) {
  openReceiver();
  start();
  for (uint32_t id : {0u, 1u, 2u, 5u}) send(makePacket(id == 0 ? P::Leader : P::Payload, 1, id));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1", "P2"}));
  // 3 and 4 pending, 6 anticipated: their requests come after 10 ms.
  mClock.advanceMs(10);
  mReceiver->runManagerTask();
  EXPECT_EQ(mDevice.takeResends(), (std::vector<SResend>{{1, 3, 4}, {1, 6, 6}}));
  send(makePacket(P::Payload, 1, 4));
  send(makePacket(P::Payload, 1, 3));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"P3", "P4", "P5"}));
  send(makePacket(P::Trailer, 1, 6));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"P6", "E"}));
  // The trailer ended the block: nothing anticipated after it.
  mClock.advanceMs(500);
  mReceiver->runManagerTask();
  EXPECT_TRUE(mDevice.takeResends().empty());
  EXPECT_EQ(mReceiver->getDeliveredBlockCount(), 1u);
}

TEST_F(ReceiverTest, LaterBlockCreatesEmptyBlocksInBetween) {
  openReceiver();
  start();
  for (uint64_t b = 1; b <= 4; ++b) sendBlock(b, 2);
  pump();
  mListener.take();
  send(makePacket(P::Leader, 7, 0));
  pump();
  EXPECT_EQ(log().count("Create empty block: 5"), 1u);
  EXPECT_EQ(log().count("Create empty block: 6"), 1u);
  EXPECT_EQ(log().count("Create empty block: 7"), 0u);
  // Block 5 is being read and waits for its leader.
  EXPECT_EQ(mListener.take(), (Strings{"B5"}));
  for (uint64_t b = 5; b <= 6; ++b) sendBlock(b, 1);
  sendBlock(7, 1);
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"P0", "P1", "P2", "E", "B6", "P0", "P1", "P2", "E", "B7",
                                       "P0", "P1", "P2", "E"}));
}

// Records as its base does, then throws where it is told to.
class CThrowingListener : public CRecordingListener {
 public:
  void onBlockBegin(unsigned long long blockId) override {
    CRecordingListener::onBlockBegin(blockId);
    if (blockId == 2) throw 2;  // of no standard type
  }
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override {
    ++mPackets;
    CRecordingListener::onNextPacket(packetId, std::move(packet));
    if (mPackets == 2) throw std::bad_alloc();
  }
  void onBlockEnd(bool complete) override {
    CRecordingListener::onBlockEnd(complete);
    if (++mEnds == 3) throw std::runtime_error("end");
  }
  int mPackets = 0;
  int mEnds = 0;
};

// A listener that throws loses nothing of the stream but the call that threw: the receiver's
// bookkeeping goes on, the blocks after it arrive whole, every slot comes back.
TEST_F(ReceiverTest, AListenerThatThrowsStillGetsTheRestOfTheStream) {
  openReceiver();
  CThrowingListener listener;
  mReceiver->setStreamListener(&listener);
  start();
  for (uint64_t b = 1; b <= 4; ++b) sendBlock(b, 1);
  pump();
  EXPECT_EQ(listener.take(), (Strings{"B1", "P0", "P1", "P2", "E", "B2", "P0", "P1", "P2", "E",
                                      "B3", "P0", "P1", "P2", "E", "B4", "P0", "P1", "P2", "E"}));
  EXPECT_EQ(log().count("The stream listener failed (1 times so far): std::bad_alloc"), 1u);
  EXPECT_EQ(
      log().count("The stream listener failed (2 times so far): an exception of no standard type"),
      1u);
  mReceiver->setStreamListener(nullptr);
  EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
}

TEST_F(ReceiverTest, WithoutLeaderEmptyBlocksStartAtPacketOne) {
  openReceiver();
  mReceiver->setIsLeaderAndTrailerExpected(false, true);
  start();
  send(makePacket(P::Payload, 1, 1));
  send(makePacket(P::Trailer, 1, 2));
  send(makePacket(P::Payload, 3, 1));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P1", "P2", "E", "B2"}));
  mClock.advanceMs(10);
  mReceiver->runManagerTask();
  const auto resends = mDevice.takeResends();
  ASSERT_FALSE(resends.empty());
  EXPECT_EQ(resends[0].mBlockId, 2u);
  EXPECT_EQ(resends[0].mFirst, 1u);
}

TEST_F(ReceiverTest, WithoutTrailerTheExpectedLastIdEndsTheBlock) {
  mDevice.mPayloadSize = 3 * (3772 - 20);  // three extended payload packets
  openReceiver();
  mReceiver->setIsLeaderAndTrailerExpected(true, false);
  start();
  EXPECT_EQ(mReceiver->getExtendedLastPacketId(), 3u);
  for (uint32_t id = 0; id <= 3; ++id) send(makePacket(id == 0 ? P::Leader : P::Payload, 1, id));
  send(makePacket(P::Payload, 3, 2));
  pump();
  // Block 2 was created empty with pending records 0 to 3.
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1", "P2", "P3", "E", "B2"}));
  mClock.advanceMs(10);
  mReceiver->runManagerTask();
  const auto resends = mDevice.takeResends();
  ASSERT_FALSE(resends.empty());
  EXPECT_EQ(resends[0], (SResend{2, 0, 3}));
}

TEST_F(ReceiverTest, AbortMidBlockNeverEndsItAndNothingFollows) {
  openReceiver();
  start();
  send(makePacket(P::Leader, 1, 0));
  send(makePacket(P::Payload, 1, 1));
  pump();
  mReceiver->onAcquisitionAborted();
  send(makePacket(P::Payload, 1, 2));
  send(makePacket(P::Trailer, 1, 3));
  pump();
  mClock.advanceMs(1000);
  mReceiver->runManagerTask();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1"}));
  EXPECT_TRUE(mDevice.takeResends().empty());
  EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
}

TEST_F(ReceiverTest, StandardHeaderRunStartsAnywhereAndFollowsTheSixteenBitWrap) {
  openReceiver();
  start();
  // Aravis's fake camera starts its runs at 65401.
  sendBlock(65401, 1, false);
  sendBlock(65402, 1, false);
  pump();
  EXPECT_EQ(mListener.take(),
            (Strings{"B65401", "P0", "P1", "P2", "E", "B65402", "P0", "P1", "P2", "E"}));
  // Walk to just before the wrap (a jump there would be too far).
  for (uint64_t b = 65403; b <= 65534; ++b) {
    sendBlock(b, 0, false);
    pump();
  }
  mListener.take();
  // Id 0 is skipped: block 1 follows 65535, here while 65535 still waits for
  // its trailer.
  send(makePacket(P::Leader, 65535, 0, false));
  send(makePacket(P::Payload, 65535, 1, false));
  sendBlock(1, 1, false);
  send(makePacket(P::Trailer, 65535, 2, false));
  sendBlock(2, 0, false);
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B65535", "P0", "P1", "P2", "E", "B1", "P0", "P1", "P2", "E",
                                       "B2", "P0", "P1", "E"}));
  EXPECT_EQ(log().count("Circular block buffer overrun"), 0u);
}

TEST_F(ReceiverTest, OutOfWindowPacketsAreDroppedWithOneWarningPerSecond) {
  openReceiver();
  start();
  sendBlock(10, 0);
  pump();
  mListener.take();
  for (int i = 0; i < 5; ++i) send(makePacket(P::Payload, 9, 1));
  pump();
  log().flush();
  EXPECT_EQ(log().count("Circular block buffer overrun! (packet BlockId: 9, ReadingBlockId: 11)"),
            1u);
  mClock.advanceMs(1000);
  send(makePacket(P::Payload, 9, 1));
  pump();
  EXPECT_EQ(log().count("Circular block buffer overrun!"), 2u);
  EXPECT_EQ(log().count("4 more since the last warning"), 1u);
  EXPECT_TRUE(mListener.take().empty());
}

TEST_F(ReceiverTest, FarAheadBlockIdIsDroppedUnlessTheStreamStaysThere) {
  openReceiver();
  start();
  sendBlock(1, 0);
  pump();
  mListener.take();
  // A corrupt id does not open thousands of empty blocks.
  send(makePacket(P::Payload, 1 + 1 + CGEVTransmitterStreamChannelClient::sMaxBlockIdJump + 1, 1));
  pump();
  EXPECT_EQ(log().count("Create empty block: "), 0u);
  mClock.advanceMs(20);
  mReceiver->runManagerTask();
  EXPECT_TRUE(mDevice.takeResends().empty());
  EXPECT_TRUE(mListener.take().empty());
  // Within the bound the gap is filled as usual.
  sendBlock(4, 0);
  pump();
  EXPECT_EQ(log().count("Create empty block: "), 2u);
  // A device that really moved far on: after a run of such packets the
  // receiver follows, giving up what was open.
  mListener.take();
  for (unsigned i = 0; i < CGEVTransmitterStreamChannelClient::sResyncPacketCount; ++i) {
    send(makePacket(P::Payload, 5000, 1 + i));
    pump();
  }
  send(makePacket(P::Trailer, 5000, 1 + CGEVTransmitterStreamChannelClient::sResyncPacketCount));
  send(makePacket(P::Leader, 5000, 0));
  pump();
  Strings events = mListener.take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "P0-");  // block 2, begun before
  const auto b3 = std::find(events.begin(), events.end(), "B3");
  const auto b4 = std::find(b3, events.end(), "B4");
  EXPECT_NE(std::find(b4, events.end(), "B5000"), events.end());
  EXPECT_EQ(log().count("Create empty block: "), 2u);
}

TEST_F(ReceiverTest, ResendRangesFollowConsecutiveMissingIds) {
  struct SCase {
    std::vector<uint32_t> present;
    std::vector<SResend> expected;
  };
  const SCase cases[] = {
      {{0, 1, 2, 6}, {{9, 3, 5}, {9, 7, 7}}},
      {{0, 1, 2, 4, 6}, {{9, 3, 3}, {9, 5, 5}, {9, 7, 7}}},
  };
  for (const SCase& c : cases) {
    mReceiver.reset();
    openReceiver();
    start();
    sendBlock(8, 0);
    for (uint32_t id : c.present) send(makePacket(id == 0 ? P::Leader : P::Payload, 9, id));
    pump();
    mClock.advanceMs(10);
    mReceiver->runManagerTask();
    EXPECT_EQ(mDevice.takeResends(), c.expected);
  }
  EXPECT_GE(log().count("Resend request for packets 9[3-5]"), 1u);
  EXPECT_GE(log().count("Resend request for packets 9[3-3]"), 1u);
  EXPECT_GE(log().count("Resend request for packets 9[5-5]"), 1u);
}

TEST_F(ReceiverTest, TailOfABlockIsRequestedUpToTheLargestLastId) {
  openReceiver();
  start();
  sendBlock(8, 199);  // last id 200
  pump();
  for (uint32_t id = 0; id < 120; ++id) send(makePacket(id == 0 ? P::Leader : P::Payload, 9, id));
  send(makePacket(P::Leader, 10, 0));
  pump();
  mClock.advanceMs(10);
  mReceiver->runManagerTask();
  EXPECT_EQ(mDevice.takeResends(), (std::vector<SResend>{{9, 120, 200}, {10, 1, 1}}));
}

TEST_F(ReceiverTest, NeverArrivingPacketIsRequestedThriceThenGivenUp) {
  // The receiver's windows, and the same stretched as a rig may ask.
  for (unsigned factor : {1u, 3u}) {
    SCOPED_TRACE(factor);
    mResendWindowFactor = factor;
    const size_t givenUpLines = log().count("No more attempt for 9[2]");
    openReceiver();
    start();
    send(makePacket(P::Leader, 9, 0));
    send(makePacket(P::Payload, 9, 1));
    send(makePacket(P::Payload, 9, 3));
    send(makePacket(P::Trailer, 9, 4));
    pump();
    EXPECT_EQ(mListener.take(), (Strings{"B9", "P0", "P1"}));
    // Time since packet 2 was found missing, and the requests due then.
    struct SStep {
      int64_t at;
      size_t requests;
    };
    const SStep steps[] = {{9, 0},   {10, 1},  {59, 0},  {60, 1},
                           {159, 0}, {160, 1}, {259, 0}, {260, 0}};
    int64_t elapsed = 0;
    for (const SStep& s : steps) {
      // Steps just before a due time stay just before it.
      const int64_t at = s.at % 10 == 9 ? (s.at + 1) * factor - 1 : s.at * factor;
      mClock.advanceMs(at - elapsed);
      elapsed = at;
      mReceiver->runManagerTask();
      const auto resends = mDevice.takeResends();
      EXPECT_EQ(resends.size(), s.requests) << "at " << at << " ms";
      for (const SResend& r : resends) EXPECT_EQ(r, (SResend{9, 2, 2}));
    }
    EXPECT_EQ(log().count("No more attempt for 9[2]"), givenUpLines + 1);
    EXPECT_EQ(mListener.take(), (Strings{"P2-", "P3", "P4", "E"}));
    EXPECT_EQ(mReceiver->getGivenUpPacketCount(), 1u);
    EXPECT_EQ(mReceiver->getGapBlockCount(), 1u);
    EXPECT_EQ(mReceiver->getResendRequestCount(), 3u);
    mClock.advanceMs(1000);
    mReceiver->runManagerTask();
    EXPECT_TRUE(mDevice.takeResends().empty());
    mReceiver->onAcquisitionAborted();
    mReceiver.reset();
  }
}

// A reading task held back (a loaded machine) while the manager's timer runs:
// the answer to the last request waits unread in the socket past its window,
// and is placed once read, not given up.
TEST_F(ReceiverTest, AnswerUnreadInTheSocketIsNotGivenUp) {
  openReceiver();
  start();
  send(makePacket(P::Leader, 9, 0));
  send(makePacket(P::Payload, 9, 1));
  send(makePacket(P::Trailer, 9, 3));
  pump();
  for (int64_t step : {10, 50, 100}) {
    mClock.advanceMs(step);
    mReceiver->runManagerTask();
  }
  EXPECT_EQ(mReceiver->getResendRequestCount(), 3u);
  send(makePacket(P::Payload, 9, 2));
  for (int64_t step : {100, 1000}) {
    mClock.advanceMs(step);
    mReceiver->runManagerTask();
  }
  EXPECT_EQ(mReceiver->getGivenUpPacketCount(), 0u);
  EXPECT_EQ(mListener.take(), (Strings{"B9", "P0", "P1"}));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"P2", "P3", "E"}));
  EXPECT_EQ(mReceiver->getGivenUpPacketCount(), 0u);
  EXPECT_EQ(log().count("No more attempt for"), 0u);
}

TEST_F(ReceiverTest, QuietStreamAsksTheDeviceQueueForBlocksLostWhole) {
  // The device still holds two blocks after the newest seen (9): a count, so
  // 10 and 11 are asked for, though the count is below the reading block id.
  mDevice.mQueueAnswer = 2;
  openReceiver();
  start();
  for (uint64_t block = 1; block <= 9; ++block) sendBlock(block, 1);
  pump();
  mListener.take();
  mClock.advanceMs(49);
  mReceiver->runManagerTask();
  EXPECT_EQ(mDevice.mQueueQueries, 0);  // not quiet for 50 ms yet
  mClock.advanceMs(1);
  mReceiver->runManagerTask();  // query; the answer arrives at once
  EXPECT_EQ(mDevice.mQueueQueries, 1);
  mReceiver->runManagerTask();  // blocks 10 and 11 created
  EXPECT_EQ(log().count("Create empty block: 10"), 1u);
  EXPECT_EQ(log().count("Create empty block: 11"), 1u);
  EXPECT_EQ(log().count("Create empty block: 12"), 0u);
  mClock.advanceMs(10);
  mReceiver->runManagerTask();
  // Block 10 is not the last: its request reaches the largest last id seen.
  EXPECT_EQ(mDevice.takeResends(), (std::vector<SResend>{{10, 0, 2}, {11, 0, 0}}));
  // Quiet on: the same count asks for the same blocks, no new ones.
  mClock.advanceMs(50);
  mReceiver->runManagerTask();
  mReceiver->runManagerTask();
  EXPECT_EQ(mDevice.mQueueQueries, 2);
  EXPECT_EQ(log().count("Create empty block: 12"), 0u);
  mDevice.takeResends();
  sendBlock(10, 1);
  sendBlock(11, 1);
  pump();
  EXPECT_EQ(mListener.take(),
            (Strings{"B10", "P0", "P1", "P2", "E", "B11", "P0", "P1", "P2", "E"}));
  // A stop ends the asking, also while a block still comes in after it.
  mReceiver->onAcquisitionStopped();
  sendBlock(12, 1);
  pump();
  for (int i = 0; i < 4; ++i) {
    mClock.advanceMs(50);
    mReceiver->runManagerTask();
  }
  EXPECT_EQ(mDevice.mQueueQueries, 2);
}

TEST_F(ReceiverTest, StaleRetryTimeDoesNotHoldDeliveryBack) {
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Warning);
  openReceiver();
  start();
  sendBlock(1, 1);  // its anticipated packets set a retry time 10 ms ahead
  pump();
  mClock.advanceMs(20);  // nothing missing: that time is now stale
  mListener.take();
  sendBlock(2, 98);
  mReceiver->runReadingTask();
  mReceiver->runManagerTask();  // one run delivers the whole block
  const Strings events = mListener.take();
  ASSERT_EQ(events.size(), 102u);
  EXPECT_EQ(events.back(), "E");
}

TEST_F(ReceiverTest, FailingStatusIsDeliveredAsMissing) {
  openReceiver();
  start();
  send(makePacket(P::Leader, 1, 0));
  send(makePacket(P::Payload, 1, 2, true, 0x8001));
  send(makePacket(P::Payload, 1, 1, true, 0x800C));  // a resend answer: unavailable
  send(makePacket(P::Trailer, 1, 3));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1-", "P2-", "P3", "E"}));
  EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
  // One block with gaps, one packet of each cause; nothing given up.
  EXPECT_EQ(mReceiver->getGapBlockCount(), 1u);
  EXPECT_EQ(mReceiver->getUnavailablePacketCount(), 1u);
  EXPECT_EQ(mReceiver->getFailedStatusPacketCount(), 1u);
  EXPECT_EQ(mReceiver->getGivenUpPacketCount(), 0u);
  sendBlock(2, 2);
  pump();
  EXPECT_EQ(mReceiver->getDeliveredBlockCount(), 2u);
  EXPECT_EQ(mReceiver->getGapBlockCount(), 1u);
}

// Blocks behind a gap that fill every packet record: what comes then is
// dropped and counted, and a block made while no record was left waits for
// its packets like any other (it once ended at once, empty and complete).
// Once the packets are sent again every block arrives whole.
TEST_F(ReceiverTest, BlocksMadeWithoutRoomWaitForTheirPacketsAndDropsAreCounted) {
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Warning);
  openReceiver(64u << 10, 576);
  start();
  // Leader and trailer of each block: 29 missing packets between them hold
  // records but no slots, so the records run out long before the slots.
  constexpr uint32_t last = 30;
  uint64_t block = 1;
  for (; block < 100 && mReceiver->getNoRoomPacketCount() == 0; ++block) {
    send(makePacket(P::Leader, block, 0));
    send(makePacket(P::Trailer, block, last));
    pump();
  }
  ASSERT_GT(mReceiver->getNoRoomPacketCount(), 0u);
  // A leader a block further on: the block between is made without a record.
  send(makePacket(P::Leader, block + 1, 0));
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0"}));
  const uint64_t lastBlock = block + 1;
  mDevice.takeResends();
  Strings expected;
  for (uint64_t b = 1; b <= lastBlock; ++b) {
    if (b != 1) expected.push_back("B" + std::to_string(b));
    for (uint32_t id = 0; id <= last; ++id) {
      send(makePacket(id == 0 ? P::Leader : (id == last ? P::Trailer : P::Payload), b, id));
      if (b != 1 || id != 0) expected.push_back("P" + std::to_string(id));
    }
    expected.push_back("E");
    pump();
    const auto resends = mDevice.takeResends();
    if (b + 1 == block) {
      // The empty block is reached once a later block's packet came: overdue,
      // its first packet is asked for at once (the clock has not moved).
      EXPECT_NE(std::find(resends.begin(), resends.end(), SResend{block, 0, 0}), resends.end());
    }
  }
  EXPECT_EQ(mListener.take(), expected);
  EXPECT_EQ(mReceiver->getDeliveredBlockCount(), lastBlock);
  EXPECT_EQ(mReceiver->getGapBlockCount(), 0u);
  EXPECT_EQ(mReceiver->getEmptyBlockCount(), 0u);
  EXPECT_EQ(mReceiver->getGivenUpPacketCount(), 0u);
}

// While the head block waits for its resends, complete blocks behind it take every slot: the
// head's missing packets hold records without slots, so one record a slot runs out first and
// drops packets that had room. The default's head room places them all.
TEST_F(ReceiverTest, RecordsOutlastTheSlotsWhileTheHeadBlockWaits) {
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Warning);
  for (const unsigned records : {1u, 0u}) {
    SCOPED_TRACE("records a slot " + std::to_string(records));
    mRecordsPerSlot = records;
    openReceiver(64u << 10, 576);
    start();
    constexpr uint32_t last = 30;
    constexpr uint32_t payloads = 10;
    send(makePacket(P::Leader, 1, 0));
    send(makePacket(P::Trailer, 1, last));
    pump();
    uint64_t block = 2;
    for (; freeSlots() >= payloads + 2 + 4 && block < 100; ++block) {
      sendBlock(block, payloads);
      pump();
    }
    if (records == 1) {
      EXPECT_GT(mReceiver->getNoRoomPacketCount(), 0u);
      mReceiver.reset();
      continue;
    }
    EXPECT_EQ(
        mReceiver->getRecordCount(),
        mReceiver->getSlotCount() * CGEVTransmitterStreamChannelClient::sDefaultRecordsPerSlot);
    EXPECT_EQ(mReceiver->getNoRoomPacketCount(), 0u);
    EXPECT_EQ(mReceiver->getDeliveredBlockCount(), 0u);
    // The head's resends come: it and every block behind it go out complete.
    for (uint32_t id = 1; id < last; ++id) send(makePacket(P::Payload, 1, id));
    pump();
    EXPECT_EQ(mReceiver->getDeliveredBlockCount(), block - 1);
    EXPECT_EQ(mReceiver->getGapBlockCount(), 0u);
    EXPECT_EQ(mReceiver->getNoRoomPacketCount(), 0u);
    EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
  }
}

TEST_F(ReceiverTest, DuplicatesAndReorderingGiveByteExactBlocks) {
  openReceiver();
  start();
  std::vector<std::vector<unsigned char>> packets;
  packets.push_back(makePacket(P::Leader, 1, 0));
  for (uint32_t id = 1; id <= 6; ++id)
    packets.push_back(makePacket(P::Payload, 1, id, true, 0, 100));
  packets.push_back(makePacket(P::Trailer, 1, 7));
  for (size_t i : {0, 3, 1, 1, 2, 5, 4, 3, 7, 6, 6, 0}) send(packets[i]);
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "E"}));
  ASSERT_EQ(mListener.mBytes.size(), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(mListener.mBytes[i], packets[i]) << i;
  EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
}

// Datagrams the sender hands over as one segmented send (UDP_SEGMENT) may
// reach the receiver coalesced (UDP_GRO): each is still placed on its own,
// byte for byte, and counted with its own headers. Of the agreed size they
// are received straight into their slots; smaller ones are moved there, and
// more of them than a message has slots take further free slots.
TEST_F(ReceiverTest, CoalescedDatagramsArePlacedOneByOne) {
  struct SCase {
    const char* mName;
    uint16_t mPacketSize;
    unsigned mSegment;
    unsigned mPayloadPackets;
    unsigned mLastSize;  // of the last payload datagram, 0: as the others
  };
  const SCase cases[] = {{"smaller than agreed", 3800, 1000, 6, 0},
                         {"smaller, shorter last", 3800, 1000, 5, 300},
                         {"agreed size", 1028, 1000, 6, 0},
                         {"agreed size, shorter last", 1028, 1000, 5, 300},
                         {"more than a message's slots", 3800, 100, 30, 0}};
  int peer = -1;
  ASSERT_TRUE(mPeer->getNativeHandle(&peer, sizeof(peer)));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    openReceiver(1u << 20, c.mPacketSize);
    start();
    const uint64_t bytesBefore = mReceiver->getReceivedBytes();
    std::vector<std::vector<unsigned char>> packets;
    packets.push_back(makePacket(P::Leader, 1, 0));
    std::vector<unsigned char> burst;
    for (uint32_t id = 1; id <= c.mPayloadPackets; ++id) {
      const unsigned size = id == c.mPayloadPackets && c.mLastSize ? c.mLastSize : c.mSegment;
      packets.push_back(makePacket(P::Payload, 1, id, true, 0, size - 20));
      burst.insert(burst.end(), packets.back().begin(), packets.back().end());
    }
    packets.push_back(makePacket(P::Trailer, 1, c.mPayloadPackets + 1));
    send(packets.front());
    int segment = static_cast<int>(c.mSegment);
    ASSERT_EQ(setsockopt(peer, SOL_UDP, UDP_SEGMENT, &segment, sizeof(segment)), 0);
    send(burst);
    segment = 0;
    ASSERT_EQ(setsockopt(peer, SOL_UDP, UDP_SEGMENT, &segment, sizeof(segment)), 0);
    send(packets.back());
    pump();
    ASSERT_EQ(mListener.mBytes.size(), packets.size());
    uint64_t bytes = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(mListener.mBytes[i], packets[i]) << i;
      bytes += packets[i].size() + 28;
    }
    EXPECT_EQ(mReceiver->getReceivedBytes() - bytesBefore, bytes);
    // One message carried the burst.
    EXPECT_EQ(mReceiver->getReceivedMessageCount(), 3u);
    EXPECT_EQ(mReceiver->getReceivedDatagramCount(), packets.size());
    mListener.take();
    mListener.mBytes.clear();
    mReceiver->onAcquisitionAborted();
    mReceiver->runManagerTask();
    EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
    mClock.advanceMs(30);
  }
}

TEST_F(ReceiverTest, ExpectedPacketCountsAndStatistics) {
  uint32_t standard = 0, extended = 0;
  CGEVTransmitterStreamChannelClient::computePacketCounts(1000000, 3772, standard, extended);
  EXPECT_EQ(standard, 266u);
  EXPECT_EQ(extended, 267u);
  mDevice.mPayloadSize = 1000000;
  openReceiver(1u << 20, 3800);
  start();
  EXPECT_EQ(mReceiver->getStandardLastPacketId(), 267u);
  EXPECT_EQ(mReceiver->getExtendedLastPacketId(), 268u);

  const auto s = CGEVTransmitterStreamChannelClient::computeStatistics(
      CTimespan::fromMilliseconds(10000), 10000, 1048576000ull);
  EXPECT_EQ(s.mDurationMs, 10000u);
  EXPECT_EQ(s.mBlocksPerSecond, 1000u);
  EXPECT_EQ(s.mMbps, 800u);
  EXPECT_EQ(s.mMBps, 100u);
  const auto zero = CGEVTransmitterStreamChannelClient::computeStatistics(
      CTimespan::fromMicroseconds(900), 5, 5000);
  EXPECT_EQ(zero.mBlocksPerSecond + zero.mMbps + zero.mMBps, 0u);

  sendBlock(1, 2);
  pump();
  mClock.advanceMs(2000);
  mReceiver->onAcquisitionAborted();
  EXPECT_EQ(log().count("      Blocks: 1"), 1u);
  EXPECT_EQ(log().count("Received bytes: " + std::to_string(4 * (36 + 28))), 1u);
}

TEST_F(ReceiverTest, StopThenStartWithoutAbortStartsANewRun) {
  openReceiver();
  start();
  sendBlock(1, 0);
  pump();
  mReceiver->onAcquisitionStopped();
  sendBlock(2, 0);  // still placed and delivered while stopping
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1", "E", "B2", "P0", "P1", "E"}));
  mClock.advanceMs(30);
  start();
  sendBlock(1, 0);
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1", "E"}));
}

TEST_F(ReceiverTest, HeldReferencesStallTheReaderUntilOneIsReleased) {
  openReceiver(64 * 1024, 3800);
  const unsigned slots = mReceiver->getSlotCount();
  ASSERT_GT(slots, 4u);
  mListener.mKeep = true;
  start();
  send(makePacket(P::Leader, 1, 0));
  for (uint32_t id = 1; id <= slots + 2; ++id) send(makePacket(P::Payload, 1, id));
  pump();
  EXPECT_EQ(mListener.mHeld.size(), slots);
  EXPECT_EQ(freeSlots(), 0u);
  EXPECT_TRUE(mReceiver->isReaderStalled());
  EXPECT_GE(log().count("isPacketBufferRBViewEmpty: true, isReceivePacketBufferRBFull: false"), 1u);
  mListener.mHeld.erase(mListener.mHeld.begin());
  EXPECT_FALSE(mReceiver->isReaderStalled());  // the release woke it
  pump();
  EXPECT_EQ(mListener.mHeld.size(), slots);
  mListener.mHeld.clear();
  pump();
  EXPECT_EQ(mListener.mHeld.size(), 2u);
  mListener.mHeld.clear();
  EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
}

TEST_F(ReceiverTest, PacketReferenceMovesAndReleasesOnce) {
  openReceiver();
  mListener.mKeep = true;
  start();
  send(makePacket(P::Leader, 1, 0));
  pump();
  ASSERT_EQ(mListener.mHeld.size(), 1u);
  const unsigned before = freeSlots();
  IGevStreamListener::CPacketRef ref = std::move(mListener.mHeld[0]);
  EXPECT_FALSE(mListener.mHeld[0].hasData());
  IGevStreamListener::CPacketRef& self = ref;
  ref = std::move(self);
  EXPECT_TRUE(ref.hasData());
  ref.release();
  ref.release();
  mListener.mHeld.clear();
  EXPECT_EQ(freeSlots(), before + 1);
  IGevStreamListener::CPacketRef empty;
  empty.release();
}

TEST_F(ReceiverTest, DropWaitsForReferencesStillHeld) {
  openReceiver();
  mListener.mKeep = true;
  start();
  send(makePacket(P::Leader, 1, 0));
  pump();
  ASSERT_EQ(mReceiver->getOutstandingReferenceCount(), 1u);
  IGevStreamListener::CPacketRef ref = std::move(mListener.mHeld[0]);
  mListener.mHeld.clear();
  std::atomic<bool> dropped{false};
  std::thread dropper([&] {
    mReceiver.reset();
    dropped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(dropped.load());
  EXPECT_EQ(ref.getData()[4] & 0x0F, 1);  // still readable
  ref.release();
  dropper.join();
  EXPECT_TRUE(dropped.load());
}

TEST_F(ReceiverTest, InitializeTwiceAndMissingFeaturesFail) {
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mDriveTasksByOwner = true;
  mDevice.mHasFeatures = false;
  CGEVTransmitterStreamChannelClient lacking(mDevice, 0, loopback(0), "lacking", options);
  EXPECT_EQ(lacking.initialize(), -4105);
  mDevice.mHasFeatures = true;
  openReceiver();
  EXPECT_EQ(mReceiver->initialize(), -4098);
}

TEST_F(ReceiverTest, DatagramsFromAnotherSourceAreIgnored) {
  // A device whose source port reads 0 sends from any of its ports: the
  // socket is left unconnected, so the system passes every sender and the
  // receiver lets in only the device's address.
  mPeerEndPoint.mPort = 0;
  openReceiver();
  start();
  auto sendFrom = [&](uint32_t address) {
    std::unique_ptr<ASocket> source(ASocket::createUdpSocket());
    ASSERT_EQ(source->bind(CIpEndPoint(address, 0)), 0);
    for (uint32_t id = 0; id <= 2; ++id) {
      const P format = id == 0 ? P::Leader : (id == 2 ? P::Trailer : P::Payload);
      const auto packet = makePacket(format, 1, id);
      unsigned sent = 0;
      ASSERT_EQ(source->send(packet.data(), static_cast<unsigned>(packet.size()),
                             mReceiver->getLocalEndPoint(), sent),
                0);
    }
  };
  sendFrom(0x7F000003);  // 127.0.0.3, a stranger
  pump();
  EXPECT_TRUE(mListener.take().empty());
  sendFrom(loopback(0).mIpAddress);  // the device's address, another port
  pump();
  EXPECT_EQ(mListener.take(), (Strings{"B1", "P0", "P1", "P2", "E"}));
}

// Seeded mutation loop over the placement: arbitrary header fields, forms,
// statuses, release timing and clock steps. Invariants: every slot is in one
// place, delivery is ordered, nothing reaches the listener after an abort.
class COrderCheckingListener : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long) override {
    EXPECT_FALSE(mInBlock);
    EXPECT_FALSE(mAborted);
    mInBlock = true;
    mHasLast = false;
    ++mCalls;
  }
  void onNextPacket(unsigned id, CPacketRef&& packet) override {
    EXPECT_TRUE(mInBlock);
    EXPECT_FALSE(mAborted);
    if (mHasLast) {
      EXPECT_GT(id, mLast);
    }
    mLast = id;
    mHasLast = true;
    if (packet.hasData() && (mRandom() & 1) != 0) mHeld.push_back(std::move(packet));
    if (mHeld.size() > 8) mHeld.erase(mHeld.begin());
    ++mCalls;
  }
  void onBlockEnd(bool complete) override {
    EXPECT_TRUE(complete);
    EXPECT_TRUE(mInBlock);
    EXPECT_FALSE(mAborted);
    mInBlock = false;
    ++mCalls;
  }
  std::mt19937 mRandom{7};
  std::vector<CPacketRef> mHeld;
  bool mInBlock = false;
  bool mAborted = false;
  bool mHasLast = false;
  unsigned mLast = 0;
  unsigned mCalls = 0;
};

TEST_F(ReceiverTest, MutatedPacketsKeepSlotsAccountedAndDeliveryOrdered) {
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Warning);
  openReceiver(256 * 1024, 1500);
  COrderCheckingListener listener;
  mReceiver->setStreamListener(&listener);
  std::mt19937 random(12345);
  for (int round = 0; round < 6; ++round) {
    listener.mAborted = false;
    listener.mInBlock = false;
    mClock.advanceMs(30);
    start();
    const uint64_t base = random() % 70000;
    for (int i = 0; i < 1500; ++i) {
      const bool extended = (random() % 4) != 0;
      uint64_t block = base + random() % 12;
      if (random() % 50 == 0) block = random();
      if (!extended) block &= 0xFFFF;
      const uint32_t packet = random() % 10 == 0 ? random() : random() % 12;
      const P format = static_cast<P>(1 + random() % 3);
      const uint16_t status = random() % 20 == 0 ? 0x800C : (random() % 30 == 0 ? 0x8001 : 0);
      std::vector<unsigned char> datagram =
          makePacket(format, block, packet, extended, status, random() % 64);
      if (random() % 25 == 0) datagram.resize(random() % 24 + 1);  // truncated headers
      send(datagram);
      if (random() % 4 == 0) {
        mReceiver->runReadingTask();
        mReceiver->runManagerTask();
      }
      if (random() % 8 == 0) mClock.advanceMs(random() % 40);
      if (random() % 16 == 0 && !listener.mHeld.empty()) listener.mHeld.clear();
      const auto c = mReceiver->getSlotCounts();
      ASSERT_EQ(c.mFree + c.mSpare + c.mReceived + c.mInBlocks + c.mHeld, c.mTotal) << i;
    }
    pump();
    mReceiver->onAcquisitionAborted();
    listener.mAborted = true;
    pump();
    mClock.advanceMs(1000);
    pump();
    listener.mHeld.clear();
    EXPECT_EQ(freeSlots(), mReceiver->getSlotCount());
  }
  EXPECT_GT(listener.mCalls, 100u);
  mReceiver->setStreamListener(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace zq
