// The control channel's time-driven rules on a clock the test moves, with a
// work queue, selector and sockets of the test's own and no platform.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "zq/concurrency/zq_work_queue.h"
#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq_gev_transmitter_test_support.h"
#include "zq_gvcp_test_device.h"
#include "zq_scripted_udp_peer.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using zq_test::CScriptedUdpPeer;

constexpr int64_t sMs = 1000000;

class CCountingHandler : public CGEVRequestProducerControlChannel::IEventHandler {
 public:
  void onRequestLost() override { ++mLost; }
  std::atomic<int> mLost{0};
};

class ControlChannelClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_TRUE(mPeer.isValid());
    mClock.set(1000 * 1000 * sMs);
    ASSERT_TRUE(mNetwork.initialize());
    ASSERT_TRUE(mQueue.initialize());
    SGEVChannelEnvironment environment;
    environment.mClock = &mClock;
    environment.mWorkQueue = &mQueue;
    environment.mSelector = mNetwork.getSelector();
    environment.mSocketFactory = [this] {
      return std::unique_ptr<ASocket>(
          mNetwork.createSocket(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
    };
    mChannel.reset(new CGEVRequestProducerControlChannel("clock_gvcp", &mHandler, environment));
    mChannel->setRetryCount(3);
    mChannel->setTimeout(200);
    ASSERT_EQ(mChannel->initialize(), 0);
    ASSERT_GE(mChannel->startListening(), 0);
    ASSERT_GE(mChannel->connect(CIpEndPoint(0x7F000001, mPeer.getPort())), 0);
  }
  void TearDown() override {
    mChannel.reset();
    mNetwork.deinitializeIpInterfaceChangeNotifier();
    mQueue.destroyWorkerThreads();
  }
  void advance(int64_t ms) {
    mClock.set(mClock.get() + ms * sMs);
    // Workers sleep until the start time they computed; they look again now.
    mQueue.signal();
  }
  // Long enough for a wrong resend to show; the rule itself never waits for it.
  void settle() { std::this_thread::sleep_for(30ms); }

  test::CNanosecondClock mClock;
  CWorkQueue mQueue{2, 0, &mClock};
  CNetworkManagerLinux mNetwork;
  // The device outlives the peer whose thread answers with it.
  zq_test::CGvcpTestDevice mDevice{0x1000};
  CScriptedUdpPeer mPeer;
  CCountingHandler mHandler;
  std::unique_ptr<CGEVRequestProducerControlChannel> mChannel;
};

// The same rule for both forms: a resend exactly when the time-out passes,
// the fourth silent time-out ends the request lost, and only then.
TEST_F(ControlChannelClockTest, ASilentPeerGetsAResendPerTimeoutAndTheFourthEndsTheRequestLost) {
  for (const bool synchronous : {false, true}) {
    SCOPED_TRACE(synchronous ? "readReg" : "readRegAsync");
    const size_t before = mPeer.getReceivedCount();
    const int lostBefore = mHandler.mLost.load();
    std::atomic<bool> done{false};
    std::atomic<int> status{0};
    std::thread caller;
    if (synchronous) {
      caller = std::thread([&] {
        unsigned value = 0;
        status = static_cast<int>(mChannel->readReg(0x0938, value, true));
        done = true;
      });
    } else {
      mChannel->readRegAsync(0x0938, true, [&](EGigEVisionStatus s, unsigned) {
        status = static_cast<int>(s);
        done = true;
      });
    }
    ASSERT_TRUE(mPeer.waitForReceived(before + 1, 2000ms));
    for (size_t sends = 1; sends < 4; ++sends) {
      advance(199);
      settle();
      EXPECT_EQ(mPeer.getReceivedCount() - before, sends) << "1 ms before time-out " << sends;
      advance(1);
      ASSERT_TRUE(mPeer.waitForReceived(before + sends + 1, 2000ms)) << sends;
    }
    advance(199);
    settle();
    EXPECT_FALSE(done.load());
    advance(1);
    EXPECT_TRUE(waitFor([&] { return done.load(); }, 2000ms));
    if (caller.joinable()) caller.join();
    EXPECT_EQ(status.load(), static_cast<int>(EGigEVisionStatus::Error));
    EXPECT_EQ(mPeer.getReceivedCount() - before, 4u);
    EXPECT_EQ(mHandler.mLost.load(), lostBefore + 1);
  }
}

TEST_F(ControlChannelClockTest, ADisconnectEndsTheHeldRequestLostWithoutWaitingForItsTimeouts) {
  std::atomic<bool> done{false};
  mChannel->readRegAsync(0x0100, true, [&](EGigEVisionStatus s, unsigned) {
    EXPECT_EQ(s, EGigEVisionStatus::Error);
    done = true;
  });
  ASSERT_TRUE(mPeer.waitForReceived(1, 2000ms));
  mChannel->disconnect();
  // The clock stands still: nothing but the disconnect can end it.
  EXPECT_TRUE(waitFor([&] { return done.load(); }, 2000ms));
  EXPECT_EQ(mHandler.mLost.load(), 1);
  EXPECT_EQ(mPeer.getReceivedCount(), 1u);
}

TEST_F(ControlChannelClockTest, ASynchronousCallWaitsForTheQueuedRequestsBeforeIt) {
  mDevice.write(0x100, {0, 0, 0, 7});
  // The first command stays unanswered until its resend: the queue holds.
  auto seen = std::make_shared<std::atomic<unsigned>>(0);
  mPeer.setScript([seen, device = &mDevice](const zq_test::SDatagram& d) {
    if (++*seen == 1) return std::vector<CScriptedUdpPeer::SReply>{};
    return device->answer(d);
  });
  std::atomic<int> asyncDone{0};
  for (int i = 0; i < 3; ++i)
    mChannel->readRegAsync(0x0100, true, [&](EGigEVisionStatus, unsigned) { ++asyncDone; });
  ASSERT_TRUE(mPeer.waitForReceived(1, 2000ms));
  std::atomic<bool> syncDone{false};
  std::thread caller([&] {
    unsigned value = 0;
    EXPECT_EQ(mChannel->readReg(0x0100, value, true), EGigEVisionStatus::Success);
    syncDone = true;
  });
  settle();
  EXPECT_FALSE(syncDone.load());
  advance(200);
  caller.join();
  EXPECT_TRUE(waitFor([&] { return asyncDone.load() == 3; }, 2000ms));
  // Resend of the first, the two others, then the caller's: in call order.
  const std::vector<zq_test::SDatagram> sent = mPeer.getReceived();
  ASSERT_EQ(sent.size(), 5u);
  const unsigned short first = zq_test::parseGvcpCommand(sent[0].mBytes).mRequestId;
  EXPECT_EQ(zq_test::parseGvcpCommand(sent[1].mBytes).mRequestId, first);
  for (size_t i = 2; i < sent.size(); ++i)
    EXPECT_EQ(zq_test::parseGvcpCommand(sent[i].mBytes).mRequestId, first + i - 1) << i;
}

}  // namespace
}  // namespace zq
