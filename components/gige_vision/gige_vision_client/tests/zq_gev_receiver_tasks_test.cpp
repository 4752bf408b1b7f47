// The receiver on the platform's work queue and clock: packet-size discovery
// with test packets, a stream with losses answered by resends, and the packet
// buffer faulted in beside the stream.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "zq_gev_receiver_test_support.h"
#include "zq_test/zq_test_process.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace zq {
namespace test {
namespace {

using P = EGVSPPacketFormat;

class ReceiverTasksTest : public ReceiverTest {
 protected:
  std::unique_ptr<CGEVTransmitterStreamChannelClient> makeReceiver(uint16_t fixedPacketSize = 0,
                                                                   unsigned bufferSize = 8u << 20) {
    CGEVTransmitterStreamChannelClient::SOptions options;
    options.mPacketBufferSize = bufferSize;
    options.mFixedPacketSize = fixedPacketSize;
    auto receiver = std::make_unique<CGEVTransmitterStreamChannelClient>(mDevice, 0, loopback(0),
                                                                         "task_gvsp0", options);
    EXPECT_EQ(receiver->initialize(), 0);
    mDevice.mPeer = mPeer.get();
    mDevice.mTarget = receiver->getLocalEndPoint();
    return receiver;
  }
  // Leader, payloadPackets payload packets and the trailer of one block.
  void sendBlock(const CGEVTransmitterStreamChannelClient& receiver, uint64_t block,
                 uint32_t payloadPackets) {
    for (uint32_t id = 0; id <= payloadPackets + 1; ++id) {
      const P format = id == 0 ? P::Leader : (id == payloadPackets + 1 ? P::Trailer : P::Payload);
      const std::vector<unsigned char> datagram = makePacket(format, block, id, true, 0, 1000);
      unsigned sent = 0;
      ASSERT_EQ(mPeer->send(datagram.data(), static_cast<unsigned>(datagram.size()),
                            receiver.getLocalEndPoint(), sent),
                0);
    }
  }
};

TEST_F(ReceiverTasksTest, PacketSizeDiscoveryBisectsToWhatThePathCarries) {
  struct SCase {
    const char* name;
    unsigned pathLimit;
    int64_t deviceMax;
    bool send;
    int sizeError;
    int64_t lateSize;            // test packets of this size miss every window
    uint16_t expected;           // 0: discovery fails with 0x8FFF
    std::vector<int64_t> fired;  // empty: not checked
  };
  const std::vector<int64_t> path1500 = {3800, 3800, 3800, 1900, 1900, 1900, 948,  1424,
                                         1660, 1660, 1660, 1540, 1540, 1540, 1480, 1508,
                                         1508, 1508, 1492, 1500, 1504, 1504, 1504};
  // The packets of 948 come while 472 is tried: the search goes on above 948.
  std::vector<int64_t> late948(path1500.begin(), path1500.begin() + 6);
  late948.insert(late948.end(), {948, 948, 948, 472});
  late948.insert(late948.end(), path1500.begin() + 7, path1500.end());
  // Those of 1500 come while 1496 is tried: 1500 holds, 1504 is tried next.
  std::vector<int64_t> late1500(path1500.begin(), path1500.begin() + 19);
  late1500.insert(late1500.end(), {1500, 1500, 1500, 1496, 1504, 1504, 1504});
  const SCase cases[] = {
      {"path 1500", 1500, 9000, true, 0, 0, 1500, path1500},
      {"path 1500, test packets of 948 late", 1500, 9000, true, 0, 948, 1500, late948},
      {"path 1500, test packets of 1500 late", 1500, 9000, true, 0, 1500, 1500, late1500},
      {"unlimited", 0xFFFF, 9000, true, 0, 0, 3800, {3800}},
      {"device maximum 1500", 0xFFFF, 1500, true, 0, 0, 1500, {1500}},
      {"no test packets", 0xFFFF, 9000, false, 0, 0, 0, {}},
      {"wrong-size test packets", 0xFFFF, 9000, true, -4, 0, 0, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    mDevice.mPathLimit = c.pathLimit;
    mDevice.mMaxPacketSize = c.deviceMax;
    mDevice.mSendTestPackets = c.send;
    mDevice.mTestPacketSizeError = c.sizeError;
    mDevice.mLateSize = c.lateSize;
    mDevice.mHeldTestPackets.clear();
    mDevice.mFiredSizes.clear();
    mDevice.mFinalPacketSize = 0;
    auto receiver = makeReceiver();
    const EGigEVisionStatus status = receiver->open(mPeerEndPoint);
    if (c.expected != 0) {
      EXPECT_EQ(status, EGigEVisionStatus::Success);
      EXPECT_EQ(receiver->getAgreedPacketSize(), c.expected);
      EXPECT_EQ(receiver->getMaxDatagramSize(), c.expected - 28);
      EXPECT_EQ(mDevice.mFinalPacketSize.load(), c.expected);
      EXPECT_GT(receiver->getSlotCount(), 0u);
      EXPECT_GE(log().count("MTU Discovery finished with status 0x0000, packet size: " +
                            std::to_string(c.expected)),
                1u);
    } else {
      EXPECT_EQ(status, EGigEVisionStatus::Error);
      EXPECT_EQ(receiver->getAgreedPacketSize(), 0);
      EXPECT_EQ(receiver->getSlotCount(), 0u);
      EXPECT_GE(log().count("MTU Discovery finished with status 0x8fff, packet size: 0"), 1u);
    }
    if (!c.fired.empty()) expectFiredAsExpected(mDevice.mFiredSizes, c.fired, c.pathLimit);
    receiver.reset();
  }
}

// Answers resend requests from the packets it sent, as a device does.
class CResendingDevice : public CFakeStreamDevice {
 public:
  void packetResend(uint16_t channel, unsigned long long blockId, unsigned first,
                    unsigned last) override {
    CFakeStreamDevice::packetResend(channel, blockId, first, last);
    std::lock_guard<std::mutex> lock(mSentMutex);
    for (unsigned id = first; id <= last; ++id) {
      auto found = mSent.find({blockId, id});
      if (found == mSent.end()) continue;
      unsigned sent = 0;
      (void)mPeer->send(found->second.data(), static_cast<unsigned>(found->second.size()), mTarget,
                        sent);
    }
  }
  std::mutex mSentMutex;
  std::map<std::pair<uint64_t, uint32_t>, std::vector<unsigned char>> mSent;
};

class CCountingListener : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long blockId) override {
    if (blockId != mNextBlock) mOrdered = false;
    mNextPacket = 0;
  }
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override {
    if (packetId != mNextPacket++) mOrdered = false;
    if (!packet.hasData()) ++mEmpty;
  }
  void onBlockEnd(bool) override {
    ++mNextBlock;
    mBlocks.fetch_add(1);
  }
  std::atomic<uint64_t> mBlocks{0};
  uint64_t mNextBlock = 1;
  unsigned mNextPacket = 0;
  std::atomic<bool> mOrdered{true};
  std::atomic<uint64_t> mEmpty{0};
};

TEST_F(ReceiverTasksTest, LossyStreamIsCompletedByResendsInOrder) {
#if defined(_WIN32)
  // wine's ntdll names its version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    GTEST_SKIP() << "wine: the socket buffer stops at the host's limit and every receive goes "
                    "through wine's server, so a loaded run loses the stream's last blocks whole";
  }
#endif
  CResendingDevice device;
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mPacketBufferSize = 16u << 20;
  options.mFixedPacketSize = 1500;
  CGEVTransmitterStreamChannelClient receiver(device, 0, loopback(0), "lossy_gvsp0", options);
  ASSERT_EQ(receiver.initialize(), 0);
  device.mPeer = mPeer.get();
  device.mTarget = receiver.getLocalEndPoint();
  ASSERT_EQ(receiver.open(mPeerEndPoint), EGigEVisionStatus::Success);
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Error);
  CCountingListener listener;
  receiver.setStreamListener(&listener);
  receiver.onAcquisitionStarted();
  constexpr uint64_t sBlocks = 2000;
  constexpr uint32_t sPayloadPackets = 6;
  std::mt19937 random(99);
  for (uint64_t block = 1; block <= sBlocks; ++block) {
    for (uint32_t id = 0; id <= sPayloadPackets + 1; ++id) {
      const P format = id == 0 ? P::Leader : (id == sPayloadPackets + 1 ? P::Trailer : P::Payload);
      std::vector<unsigned char> datagram = makePacket(format, block, id, true, 0, 1000);
      {
        std::lock_guard<std::mutex> lock(device.mSentMutex);
        device.mSent[{block, id}] = datagram;
      }
      if (random() % 100 == 0) continue;  // 1 % lost
      unsigned sent = 0;
      ASSERT_EQ(mPeer->send(datagram.data(), static_cast<unsigned>(datagram.size()),
                            receiver.getLocalEndPoint(), sent),
                0);
    }
    // Paced a little so that the loopback socket buffer never overflows.
    if (block % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(
      waitFor([&] { return listener.mBlocks.load() >= sBlocks; }, std::chrono::seconds(30)));
  // Complete and in order; a packet is empty only where it was given up (a
  // loaded machine may read an answer after its last window).
  EXPECT_TRUE(listener.mOrdered.load());
  EXPECT_EQ(listener.mEmpty.load(), receiver.getGivenUpPacketCount());
  EXPECT_GT(receiver.getResendRequestCount(), 0u);
  receiver.onAcquisitionAborted();
  receiver.setStreamListener(nullptr);
}

// Bursts longer than the reading task's round pile up while the listener holds
// the first block: the task then reads on with the selector's reports off, and
// must listen again once drained, or the next burst would never be read.
class CHoldingListener : public CCountingListener {
 public:
  void onBlockBegin(unsigned long long blockId) override {
    mBlock = blockId;
    CCountingListener::onBlockBegin(blockId);
  }
  void onBlockEnd(bool complete) override {
    if (mBlock == mHeldBlock.load()) {
      std::unique_lock<std::mutex> lock(mMutex);
      mCondition.wait_for(lock, std::chrono::seconds(5), [&] { return mHeldBlock.load() == 0; });
    }
    CCountingListener::onBlockEnd(complete);
  }
  void release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mHeldBlock.store(0);
    mCondition.notify_all();
  }
  std::atomic<uint64_t> mHeldBlock{0};
  uint64_t mBlock = 0;
  std::mutex mMutex;
  std::condition_variable mCondition;
};

TEST_F(ReceiverTasksTest, BurstsLongerThanAReadRoundAreAllDelivered) {
  auto receiver = makeReceiver(1500);
  ASSERT_EQ(receiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Error);
  CHoldingListener listener;
  receiver->setStreamListener(&listener);
  receiver->onAcquisitionStarted();
  constexpr uint64_t sBlocksPerBurst = 64;  // 512 datagrams: two rounds
  constexpr uint32_t sPayloadPackets = 6;
  uint64_t block = 0;
  for (int burst = 0; burst < 3; ++burst) {
    listener.mHeldBlock.store(block + 1);
    for (uint64_t b = 0; b < sBlocksPerBurst; ++b)
      ASSERT_NO_FATAL_FAILURE(sendBlock(*receiver, ++block, sPayloadPackets));
    // The burst's first block was held until all of it was sent.
    listener.release();
    const uint64_t expected = block;
    ASSERT_TRUE(
        waitFor([&] { return listener.mBlocks.load() >= expected; }, std::chrono::seconds(10)))
        << "burst " << burst << ": " << listener.mBlocks.load() << " blocks";
  }
  // Held that long, the first resend time of a packet still unread may pass
  // (a request is harmless); four such passes are far off.
  EXPECT_TRUE(listener.mOrdered.load());
  EXPECT_EQ(listener.mEmpty.load(), 0u);
  receiver->onAcquisitionAborted();
  receiver->setStreamListener(nullptr);
}

// Keeps every fourth reference; the test releases them on its own thread.
class CKeepingListener : public CCountingListener {
 public:
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override {
    CCountingListener::onNextPacket(packetId, std::move(packet));  // only looks
    if (packet.hasData() && mPackets++ % 4 == 0) {
      std::lock_guard<std::mutex> lock(mMutex);
      mKept.push_back(std::move(packet));
    }
  }
  void releaseKept() {
    std::lock_guard<std::mutex> lock(mMutex);
    mKept.clear();
  }
  uint64_t mPackets = 0;
  std::mutex mMutex;
  std::vector<CPacketRef> mKept;
};

// Bursts of a steady stream are waited for on the reading task's own thread;
// a pause longer than that wait hands the socket back to the selector. Either
// way every burst arrives, and references released in a delivery run or
// later on another thread all come back.
TEST_F(ReceiverTasksTest, BurstsAfterShortAndLongPausesAreAllDelivered) {
  const int pausesMs[] = {0, 1, 5, 40};
  auto receiver = makeReceiver(1500);
  ASSERT_EQ(receiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Error);
  CKeepingListener listener;
  receiver->setStreamListener(&listener);
  receiver->onAcquisitionStarted();
  constexpr uint64_t sBlocksPerBurst = 12;  // 96 datagrams: the reports go off
  constexpr uint32_t sPayloadPackets = 6;
  uint64_t block = 0;
  for (const int pause : pausesMs) {
    SCOPED_TRACE(pause);
    for (int burst = 0; burst < 4; ++burst) {
      for (uint64_t b = 0; b < sBlocksPerBurst; ++b)
        ASSERT_NO_FATAL_FAILURE(sendBlock(*receiver, ++block, sPayloadPackets));
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    const uint64_t expected = block;
    ASSERT_TRUE(
        waitFor([&] { return listener.mBlocks.load() >= expected; }, std::chrono::seconds(10)))
        << listener.mBlocks.load() << " blocks";
  }
  EXPECT_TRUE(listener.mOrdered.load());
  EXPECT_EQ(listener.mEmpty.load(), 0u);
  EXPECT_GT(receiver->getOutstandingReferenceCount(), 0u);
  listener.releaseKept();
  EXPECT_EQ(receiver->getOutstandingReferenceCount(), 0u);
  receiver->onAcquisitionAborted();
  receiver->setStreamListener(nullptr);
  receiver->close();
  const unsigned total = receiver->getSlotCount();
  EXPECT_TRUE(waitFor(
      [&] {
        const auto counts = receiver->getSlotCounts();
        return counts.mFree + counts.mSpare == total;
      },
      std::chrono::seconds(5)));
}

// The stream flows while the channel opens, closes and opens again: the reading task (fired by
// the socket's reports) never reads beside the set-up of the slots and receive offload, the
// stream is read after every open, in order, and every slot comes back.
TEST_F(ReceiverTasksTest, OpeningAndReopeningWhileTheStreamFlowsKeepsItWhole) {
  constexpr int sRounds = 100;
  constexpr uint32_t sPayloadPackets = 6;
  auto receiver = makeReceiver(1500);
  getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Error);
  CCountingListener listener;
  receiver->setStreamListener(&listener);
  receiver->onAcquisitionStarted();
  std::atomic<bool> sending{true};
  std::atomic<uint64_t> sent{0};
  std::thread sender([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sending.load() && std::chrono::steady_clock::now() < end) {
      sendBlock(*receiver, sent.load() + 1, sPayloadPackets);
      // Paced so that the loopback socket buffer never overflows.
      if (sent.fetch_add(1) % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  unsigned slots = 0;
  for (int round = 0; round < sRounds && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    if (round != 0) receiver->close();
    ASSERT_EQ(receiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
    if (round == 0) slots = receiver->getSlotCount();
    EXPECT_EQ(receiver->getSlotCount(), slots);
    const uint64_t seen = listener.mBlocks.load();
    EXPECT_TRUE(
        waitFor([&] { return listener.mBlocks.load() >= seen + 2; }, std::chrono::seconds(10)))
        << listener.mBlocks.load() << " blocks";
  }
  sending.store(false);
  sender.join();
  const uint64_t expected = sent.load();
  EXPECT_TRUE(
      waitFor([&] { return listener.mBlocks.load() >= expected; }, std::chrono::seconds(10)))
      << listener.mBlocks.load() << " of " << expected << " blocks";
  EXPECT_TRUE(listener.mOrdered.load());
  receiver->onAcquisitionAborted();
  receiver->setStreamListener(nullptr);
  EXPECT_TRUE(waitFor(
      [&] {
        const auto counts = receiver->getSlotCounts();
        return counts.mFree + counts.mSpare == slots;
      },
      std::chrono::seconds(5)));
}

// Slots live on across a close (in references, the received ring or blocks): a re-open cuts the
// packet buffer anew for another packet size only once every slot is home; until then it keeps
// the slots and cuts the packet size down to them. Test packets never land in the buffer.
TEST_F(ReceiverTasksTest, AReopenCutsTheSlotsAnewOnlyOnceEverySlotIsHome) {
  constexpr unsigned sBufferSize = 8u << 20;
  using Receiver = CGEVTransmitterStreamChannelClient;
  mDevice.mPathLimit = 1500;
  auto receiver = makeReceiver();
  ASSERT_EQ(receiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
  ASSERT_EQ(receiver->getAgreedPacketSize(), 1500);
  const unsigned narrowSlots = Receiver::computeSlotCount(sBufferSize, 1472);
  EXPECT_EQ(receiver->getSlotCount(), narrowSlots);
  CKeepingListener listener;
  receiver->setStreamListener(&listener);
  receiver->onAcquisitionStarted();
  uint64_t block = 0;
  auto stream = [&](uint64_t blocks) {
    const uint64_t expected = listener.mBlocks.load() + blocks;
    for (uint64_t b = 0; b < blocks; ++b) sendBlock(*receiver, ++block, 6);
    return waitFor([&] { return listener.mBlocks.load() >= expected; }, std::chrono::seconds(10));
  };
  ASSERT_TRUE(stream(4));
  ASSERT_GT(receiver->getOutstandingReferenceCount(), 0u);

  receiver->close();
  mDevice.mPathLimit = 0xFFFF;
  ASSERT_EQ(receiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
  EXPECT_EQ(receiver->getAgreedPacketSize(), 1500);
  EXPECT_EQ(receiver->getMaxDatagramSize(), 1472);
  EXPECT_EQ(mDevice.mFinalPacketSize.load(), 1500);
  EXPECT_EQ(receiver->getSlotCount(), narrowSlots);
  EXPECT_TRUE(stream(4));

  listener.releaseKept();
  receiver->onAcquisitionAborted();
  ASSERT_TRUE(waitFor(
      [&] {
        const auto counts = receiver->getSlotCounts();
        return counts.mFree + counts.mSpare == narrowSlots;
      },
      std::chrono::seconds(5)));
  receiver->close();
  ASSERT_EQ(receiver->open(mPeerEndPoint), EGigEVisionStatus::Success);
  EXPECT_EQ(receiver->getAgreedPacketSize(), 3800);
  EXPECT_EQ(mDevice.mFinalPacketSize.load(), 3800);
  EXPECT_EQ(receiver->getSlotCount(), Receiver::computeSlotCount(sBufferSize, 3772));
  receiver->onAcquisitionStarted();
  EXPECT_TRUE(stream(4));
  receiver->onAcquisitionAborted();
  receiver->setStreamListener(nullptr);
}

#if defined(MADV_POPULATE_WRITE)
// The packet buffer is faulted in beside the stream, not beside the arm: the host starts its
// graph between the two, and its allocations would wait behind the populate calls. A receiver
// that is only armed keeps its buffer as it was while one armed before it and then started
// gets every page.
TEST_F(ReceiverTasksTest, ThePacketBufferIsFaultedInOnceTheStreamStarts) {
  // Large enough that the bookkeeping's first touches (a large page each) stay under a quarter.
  constexpr unsigned sSize = 32u << 20;
  std::unique_ptr<CGEVTransmitterStreamChannelClient> armed = makeReceiver(1500, sSize);
  std::unique_ptr<CGEVTransmitterStreamChannelClient> started = makeReceiver(1500, sSize);
  ASSERT_EQ(armed->open(mPeerEndPoint), EGigEVisionStatus::Success);
  ASSERT_EQ(started->open(mPeerEndPoint), EGigEVisionStatus::Success);
  armed->onAcquisitionArmed();
  started->onAcquisitionArmed();
  EXPECT_FALSE(started->isPacketBufferPopulated());
  started->onAcquisitionStarted();
  ASSERT_TRUE(
      waitFor([&] { return started->isPacketBufferPopulated(); }, std::chrono::seconds(30)));
  // A populate fired by the first arm would have been queued before the start's.
  EXPECT_FALSE(armed->isPacketBufferPopulated());
  // The pages themselves, where the system shows them: TSan's allocator writes every byte
  // itself, and qemu's user emulation populates nothing on request.
#if !defined(__SANITIZE_THREAD__)
  const size_t pages = sSize / static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LT(residentPages(armed->getPacketBuffer(), sSize), pages / 4);
  if (populatesOnRequest()) {
    EXPECT_GE(residentPages(started->getPacketBuffer(), sSize), pages - 2);
  }
#endif
  started->onAcquisitionAborted();
  armed->onAcquisitionAborted();
}
#endif

}  // namespace
}  // namespace test
}  // namespace zq
