/*
 * Runs the file packet producer against a real transmitter channel on loopback and checks the
 * datagrams that arrive. A test hands start() a channel, a file operator and a handler; the
 * producer reads the file into packets, the channel sends them to mSink, and packets() parses what
 * came in. Leader, payloads and trailer of a block share one block id, with packet ids counting up
 * from 0. Production goes on after start() returns, so channel and file must outlive it, and
 * tear-down has a fixed order. The gate limiter holds packets in the transmitter while queue
 * limits are checked.
 */
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_producer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "zq/gev/channels/stream_channel/zq_gev_transmitter_stream_channel.h"
#include "zq_channel_test_support.h"
#include "zq_gev_transmitter_test_support.h"
#include "zq_scripted_udp_peer.h"
#include "zq_udp_fault_proxy.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using zq_test::TBytes;
using EStatus = IGEVFileOperator::EFileOperationStatus;

// A file in memory whose reads can be made to fail from a given offset on.
class CMemoryFileOperator : public IGEVFileOperator {
 public:
  // Starts out open, so tests can pass it to start() without calling open().
  CMemoryFileOperator(std::string path, TBytes content)
      : mPath(std::move(path)), mContent(std::move(content)) {}
  std::string toString() const override { return mPath; }
  EStatus open(EFileOpenMode) override {
    mOpen = true;
    return EStatus::Success;
  }
  EStatus close() override {
    mOpen = false;
    return EStatus::Success;
  }
  EStatus deleteFile() override { return EStatus::Failure; }
  EStatus seek(unsigned offset) override {
    // An offset equal to the size is accepted: an empty file can still be sought to 0, and
    // mPosition never passes the end, which keeps the subtraction in read() from wrapping.
    if (offset > mContent.size()) return EStatus::Failure;
    mPosition = offset;
    return EStatus::Success;
  }
  EStatus read(unsigned size, unsigned char* data, unsigned& count) override {
    count = 0;
    // Judged by where the read starts: with mFailFrom at 3752 a read of 3752 bytes from 0 still
    // succeeds and the next one fails.
    if (mPosition >= mFailFrom) return EStatus::Failure;
    count = static_cast<unsigned>(std::min<size_t>(size, mContent.size() - mPosition));
    std::memcpy(data, mContent.data() + mPosition, count);
    mPosition += count;
    return EStatus::Success;
  }
  EStatus write(const unsigned char*, unsigned, unsigned& count) override {
    count = 0;
    return EStatus::Failure;
  }
  bool isOpen() const override { return mOpen; }
  bool getFileSize(unsigned& size) const override {
    size = static_cast<unsigned>(mContent.size());
    return true;
  }
  size_t mFailFrom = static_cast<size_t>(-1);

 private:
  std::string mPath;
  TBytes mContent;
  size_t mPosition = 0;
  bool mOpen = true;
};

// Counts the producer's callbacks. The members are atomic because the tests poll them while the
// producer's task may be calling in.
class CFinishCounter : public CGEVFilePacketProducer::IEventHandler {
 public:
  void onFinished() override { ++mFinished; }
  void onFailed(TStatus status) override {
    // Stored before the count goes up, so a test that has seen mFailed reach 1 reads the status
    // that belongs to it.
    mFailure.store(status);
    ++mFailed;
  }
  std::atomic<int> mFinished{0};
  std::atomic<int> mFailed{0};
  std::atomic<TStatus> mFailure{0};
};

// Makes produceBatch() public, so a test can run batches itself and look at the state between
// them.
class CTestableProducer : public CGEVFilePacketProducer {
 public:
  using CGEVFilePacketProducer::produceBatch;
};

TBytes pattern(size_t size) {
  TBytes bytes(size);
  // The i / 251 term breaks the period of 256 that i * 7 alone would have: byte 0 is 0, byte 256
  // is 1793 & 0xFF = 1. Swapped or shifted payloads are then more likely to show in a comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Header fields of one received stream packet. mBytes keeps the whole datagram, so its data starts
// at index 20, after the header.
struct SGvsp {
  uint16_t mFlags;
  uint8_t mFormat;
  uint64_t mBlockId;
  uint32_t mPacketId;
  TBytes mBytes;
};

SGvsp parse(const TBytes& b) {
  SGvsp p{};
  if (b.size() < 20) return p;
  p.mFlags = zq_test::readBigEndian16(&b[2]);
  p.mFormat = b[4];
  p.mBlockId = zq_test::readBigEndian64(&b[8]);
  p.mPacketId = zq_test::readBigEndian32(&b[16]);
  p.mBytes = b;
  return p;
}

class FilePacketProducerTest : public test::CChannelTest {
 protected:
  void SetUp() override {
    test::CChannelTest::SetUp();
    // An ASSERT in the base SetUp() leaves only that function, so its failure has to be looked for
    // here.
    if (HasFatalFailure()) return;
    mProducer.reset(new CTestableProducer());  // its task needs the platform's queue
    open(test::loopback(mSink.getPort()), nullptr);
  }
  void TearDown() override {
    // Null when SetUp() stopped early. Closing comes first so that the producer gets its packets
    // back while it still exists; the channel object goes last because the producer was given a
    // pointer to it.
    if (mChannel) mChannel->close();
    mProducer.reset();
    mChannel.reset();
    test::CChannelTest::TearDown();
  }
  void open(const CIpEndPoint& to, CGevRateLimiterBase* limiter) {
    // Tests also call this to replace the channel SetUp() made, for example to put mGate or a
    // relay in the way. It must run before start(), as the old channel is destroyed here.
    mChannel.reset(new CGEVTransmitterStreamChannel(test::loopback(0), limiter));
    ASSERT_EQ(mChannel->initialize(), 0);
    ASSERT_EQ(mChannel->open(to), EGigEVisionStatus::Success);
  }
  std::vector<SGvsp> packets() const {
    std::vector<SGvsp> result;
    for (const zq_test::SDatagram& d : mSink.getReceived()) result.push_back(parse(d.mBytes));
    return result;
  }
  // Both parts count: production can be over while packets still wait in the transmitter, and a
  // count of 0 alone does not say that production has ended.
  bool idle() const { return mProducer->getPacketsInFlight() == 0 && !mProducer->isStarted(); }

  zq_test::CScriptedUdpPeer mSink;
  // Looks again every millisecond while shut: when the producer has filled the
  // sender's queues before the gate opens, nothing else would run the sender.
  test::CGateLimiter mGate{CTimespan::fromMilliseconds(1)};
  std::unique_ptr<CGEVTransmitterStreamChannel> mChannel;
  std::unique_ptr<CTestableProducer> mProducer;
  CFinishCounter mHandler;
};

TEST_F(FilePacketProducerTest, TenThousandBytesTravelAsLeaderThreePayloadsAndTrailer) {
  const TBytes content = pattern(10000);
  CMemoryFileOperator file("files/data.bin", content);
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  ASSERT_TRUE(mSink.waitForReceived(5, 3000ms));
  ASSERT_TRUE(waitFor([&] { return mHandler.mFinished.load() == 1; }));
  const std::vector<SGvsp> all = packets();
  ASSERT_EQ(all.size(), 5u);
  // Leader: 20 bytes of header, 20 of fields, the 14 characters of the name and its terminating
  // zero. A payload packet holds up to 3752 file bytes after the header: 10000 = 3752 + 3752 +
  // 2496, hence 3772, 3772 and 2516.
  const size_t sizes[] = {41 + 14, 3772, 3772, 2516, 24};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(all[i].mBytes.size(), sizes[i]) << i;
    EXPECT_EQ(all[i].mPacketId, i);
    EXPECT_EQ(all[i].mBlockId, 1u);
    EXPECT_EQ(all[i].mFlags, 0);
  }
  EXPECT_EQ(all[0].mFormat, 0x81);
  EXPECT_EQ(zq_test::readBigEndian16(&all[0].mBytes[22]), 3);       // payload type file
  EXPECT_EQ(zq_test::readBigEndian64(&all[0].mBytes[32]), 10000u);  // file size
  EXPECT_STREQ(reinterpret_cast<const char*>(&all[0].mBytes[40]), "files/data.bin");
  TBytes joined;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(all[i].mFormat, 0x83);
    joined.insert(joined.end(), all[i].mBytes.begin() + 20, all[i].mBytes.end());
  }
  EXPECT_EQ(joined, content);
  EXPECT_EQ(all[4].mFormat, 0x82);
  EXPECT_EQ(mProducer->getPacketCount(), 5u);
}

TEST_F(FilePacketProducerTest, AnEmptyFileIsALeaderOfSizeZeroAndATrailer) {
  CMemoryFileOperator file("e", {});
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  ASSERT_TRUE(waitFor([&] { return mHandler.mFinished.load() == 1; }));
  ASSERT_TRUE(mSink.waitForReceived(2, 2000ms));
  const std::vector<SGvsp> all = packets();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].mBytes.size(), 42u);
  EXPECT_EQ(zq_test::readBigEndian64(&all[0].mBytes[32]), 0u);
  EXPECT_EQ(all[1].mFormat, 0x82);
  EXPECT_EQ(all[1].mPacketId, 1u);
}

TEST_F(FilePacketProducerTest, ResendsAfterTheEndAreServedInRangeAndFlagged) {
  const TBytes content = pattern(10000);
  CMemoryFileOperator file("f", content);
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  ASSERT_TRUE(mSink.waitForReceived(5, 3000ms));
  // The resends must come after the first transmission, or the order of the packets compared below
  // would not be fixed.
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  mChannel->resend(2, 1, 3);   // another block
  mChannel->resend(1, 5, 4);   // first after last
  mChannel->resend(1, 9, 12);  // wholly beyond the trailer
  mChannel->resend(1, 2, 4);
  mChannel->resend(1, 3, 100);  // cut at the trailer
  ASSERT_TRUE(mSink.waitForReceived(10, 3000ms));
  // Leaves time for packets that the first three requests must not cause. The 10 are 5 from the
  // first transmission, 3 for ids 2 to 4 and 2 for ids 3 and 4.
  std::this_thread::sleep_for(50ms);
  const std::vector<SGvsp> all = packets();
  ASSERT_EQ(all.size(), 10u);
  const uint32_t expected[] = {2, 3, 4, 3, 4};
  for (size_t i = 0; i < 5; ++i) {
    const SGvsp& p = all[5 + i];
    EXPECT_EQ(p.mPacketId, expected[i]) << i;
    EXPECT_EQ(p.mFlags, 0x0001) << i;
    // Apart from the flag the packet is the first transmission's.
    TBytes original = all[p.mPacketId].mBytes;
    // The flags are big-endian at offset 2, so 0x0001 sits in byte 3.
    original[3] |= 0x01;
    EXPECT_EQ(p.mBytes, original) << i;
  }
  EXPECT_EQ(mHandler.mFinished.load(), 1);
  // The file operator ends with this scope: the producer and its task go first.
  mChannel->close();
  mProducer.reset();
}

TEST_F(FilePacketProducerTest, RequestsForTheWholeBlockAgainAndAgainQueueAtMostOneCopyOfIt) {
  open(test::loopback(mSink.getPort()), &mGate);  // held at the gate while the requests come
  CMemoryFileOperator file("f", pattern(10000));  // leader, three payloads, trailer
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  for (unsigned i = 0; i < CGEVFilePacketProducer::sMaxResendRanges; ++i) mChannel->resend(1, 0, 4);
  mGate.open();
  const auto countResent = [&] {
    size_t resent = 0;
    for (const SGvsp& p : packets()) resent += p.mFlags == 0x0001 ? 1 : 0;
    return resent;
  };
  // The first resent packet, then quiet: a slow machine (qemu) pauses longer than one poll.
  ASSERT_TRUE(waitFor([&] { return countResent() > 0; }));
  // No real count equals this start value, so the loop waits at least once. It ends when 50 ms
  // bring no new datagram and the producer is idle, or after 100 rounds.
  size_t last = ~size_t{0};
  for (int i = 0; i < 100 && (last != mSink.getReceivedCount() || !idle()); ++i) {
    last = mSink.getReceivedCount();
    std::this_thread::sleep_for(50ms);
  }
  const size_t resent = countResent();
  // What the transmitter took while the gate was shut, plus one copy of the block: not 256 copies.
  EXPECT_LE(resent, CGEVTransmitterStreamChannel::sQueueCapacity + 5u);
}

TEST_F(FilePacketProducerTest, ARunProducesAtMostSixteenPackets) {
  open(test::loopback(mSink.getPort()), &mGate);      // nothing leaves: packets pile up
  CMemoryFileOperator file("f", pattern(38 * 3752));  // 38 payloads: 40 packets
  // reset() in place of start(): the test calls produceBatch() itself, so the limit of a single
  // run can be seen. The 40 packets come as 16, 16 and 8.
  mProducer->reset(mChannel.get(), &file, &mHandler);
  bool more = false;
  EXPECT_EQ(mProducer->produceBatch(more), 16u);
  EXPECT_TRUE(more);
  EXPECT_EQ(mProducer->produceBatch(more), 16u);
  EXPECT_TRUE(more);
  EXPECT_EQ(mProducer->produceBatch(more), 8u);
  EXPECT_FALSE(more);
  EXPECT_EQ(mProducer->getPacketsInFlight(), 40u);
  // Finished means produced, not sent: onFinished() has come although the shut gate still holds 40
  // packets.
  EXPECT_EQ(mHandler.mFinished.load(), 1);
}

TEST_F(FilePacketProducerTest, AFailedReadGivesTheBlockUpAndSaysSo) {
  CMemoryFileOperator file("f", pattern(20000));
  file.mFailFrom = 3752;  // the second payload packet
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  ASSERT_TRUE(waitFor([&] { return mHandler.mFailed.load() == 1; }));
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  // A block that was given up is no longer served: ids 0 and 1 did go out, yet asking for them
  // again must leave the count at 2.
  mChannel->resend(1, 0, 3);
  std::this_thread::sleep_for(100ms);
  const std::vector<SGvsp> all = packets();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].mPacketId, 1u);
  EXPECT_EQ(all[1].mBytes.size(), 3772u);
  EXPECT_EQ(mHandler.mFinished.load(), 0);
  EXPECT_LT(mHandler.mFailure.load(), 0);
}

TEST_F(FilePacketProducerTest, StartRefusesNullsAndAnyTransferStillUnderWay) {
  CMemoryFileOperator file("f", pattern(100000));
  EXPECT_EQ(mProducer->start(nullptr, &file, &mHandler), -4097);
  EXPECT_EQ(mProducer->start(mChannel.get(), nullptr, &mHandler), -4097);

  open(test::loopback(mSink.getPort()), &mGate);
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  EXPECT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), -4098);
  ASSERT_TRUE(waitFor([&] { return mHandler.mFinished.load() == 1; }));
  // Finished producing, but its packets still wait in the transmitter.
  mProducer->stop();
  // stop() ends production but does not take back packets the transmitter holds, so the producer
  // still counts as busy.
  EXPECT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), -4098);
  mGate.open();
  mChannel->resend(1, 0, 0);  // wakes the sender
  ASSERT_TRUE(waitFor([&] { return idle(); }));
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  ASSERT_TRUE(waitFor([&] { return mHandler.mFinished.load() == 2 && idle(); }));
  // The second block, whole, from its leader to its trailer.
  ASSERT_TRUE(waitFor([&] {
    const std::vector<SGvsp> all = packets();
    return !all.empty() && all.back().mFormat == 0x82 &&
           all.back().mPacketId == mProducer->getPacketCount() - 1;
  }));
}

// A plain receiver behind a relay that drops every 50th datagram: it asks
// for what is missing until the block is whole.
TEST_F(FilePacketProducerTest, FiveMegabytesArriveByteExactThroughALossyRelay) {
  zq_test::CUdpFaultProxy proxy(mSink.getPort(), zq_test::CUdpFaultProxy::dropEveryNth(50));
  ASSERT_TRUE(proxy.isValid());
  open(test::loopback(proxy.getFrontPort()), nullptr);
  const TBytes content = pattern(5 * 1000 * 1000);
  char directory[] = "/tmp/zq_file_transfer_XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string prefix = std::string(directory) + "/";
  {
    std::ofstream out(prefix + "big.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  CGEVFileSystemFileOperator file("big.bin", prefix.c_str());
  ASSERT_EQ(file.open(IGEVFileOperator::Read), EStatus::Success);
  ASSERT_EQ(mProducer->start(mChannel.get(), &file, &mHandler), 0);
  // This is 1335: 5000000 bytes fill 1332 payloads of 3752 and part of one more, plus leader and
  // trailer.
  const uint32_t count = mProducer->getPacketCount();

  std::map<uint32_t, TBytes> got;
  size_t seen = 0;
  // Resends pass the same relay and can be dropped too, so asking may take several rounds; 30
  // bounds a stream that never completes.
  for (int round = 0; round < 30 && got.size() < count; ++round) {
    // Wait until the stream goes quiet.
    size_t last = ~size_t{0};
    while (last != mSink.getReceivedCount()) {
      last = mSink.getReceivedCount();
      std::this_thread::sleep_for(100ms);
    }
    const std::vector<zq_test::SDatagram> all = mSink.getReceived();
    // seen carries over the rounds, so a datagram is parsed once. emplace() keeps the first copy
    // of an id, so a resent duplicate changes nothing.
    for (; seen < all.size(); ++seen) {
      const SGvsp p = parse(all[seen].mBytes);
      got.emplace(p.mPacketId, p.mBytes);
    }
    uint32_t id = 0;
    while (id < count) {
      if (got.count(id) != 0) {
        ++id;
        continue;
      }
      // Gathers neighbouring missing ids into one request: with 49, 50 and 99 missing it asks for
      // 49 to 50, then 99 to 99.
      const uint32_t first = id;
      while (id < count && got.count(id) == 0) ++id;
      mChannel->resend(1, first, id - 1);
    }
  }
  ASSERT_EQ(got.size(), count);
  TBytes joined;
  // Leaves out the leader, id 0, and the trailer, id count - 1.
  for (uint32_t id = 1; id + 1 < count; ++id)
    joined.insert(joined.end(), got[id].begin() + 20, got[id].end());
  EXPECT_TRUE(joined == content);
  // Everything handed back and production over before the file goes.
  mChannel->close();
  mProducer.reset();
  EXPECT_EQ(file.close(), EStatus::Success);
  EXPECT_EQ(file.deleteFile(), EStatus::Success);
  ::rmdir(directory);
  // The first pass alone, 1335 datagrams with every 50th lost, gives 26 drops.
  EXPECT_GT(proxy.getDropped(zq_test::CUdpFaultProxy::ToTarget), 20u);
}

}  // namespace
}  // namespace zq
