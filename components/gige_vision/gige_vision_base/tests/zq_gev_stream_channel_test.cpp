/*
 * Checks the life cycle of the stream channel base through a subclass that counts the hooks and
 * can make opening fail, then checks the receiver channel against a UDP peer on loopback. The base
 * tests need no socket: they read state, end points and hook counts, and compare the log text
 * collected by the fixture. The receiver test runs initialize() and open() in both orders, because
 * the order decides whether a greeting datagram is sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_base.h"
#include "zq_channel_test_support.h"
#include "zq_scripted_udp_peer.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

// Records the hooks the base calls, and what state it was in when it did.
class CHookedChannel : public CGEVStreamChannelBase {
 public:
  explicit CHookedChannel(unsigned bufferSize = 1024,
                          EGigEVisionStatus openResult = EGigEVisionStatus::Success)
      : CGEVStreamChannelBase(EGEVStreamChannelDirection::Transmitter, CIpEndPoint(), bufferSize),
        mOpenResult(openResult) {}
  EGigEVisionStatus onOpened() override {
    ++mOpened;
    // The base version runs even when a failure is to be returned, so the forced result changes
    // only what the caller sees.
    const EGigEVisionStatus base = CGEVStreamChannelBase::onOpened();
    return mOpenResult == EGigEVisionStatus::Success ? base : mOpenResult;
  }
  void onClosing() override {
    ++mClosing;
    mStateWhileClosing = getState();
  }
  void onClosed() override {
    ++mClosed;
    CGEVStreamChannelBase::onClosed();
  }
  EGigEVisionStatus mOpenResult;
  int mOpened = 0;
  int mClosing = 0;
  int mClosed = 0;
  // Starts as Closed, which differs from the expected Closing, so a hook that never ran cannot
  // pass the check.
  EState mStateWhileClosing = Closed;
};

class StreamChannelBaseTest : public test::CChannelTest {};

TEST_F(StreamChannelBaseTest, PacketBufferIsMadeOnceZeroedAndNeverOfSizeZero) {
  CHookedChannel empty(0);
  EXPECT_EQ(empty.createPacketBuffer(), -4098);
  EXPECT_EQ(empty.getPacketBuffer(), nullptr);
  CHookedChannel channel(4096);
  ASSERT_EQ(channel.createPacketBuffer(), 0);
  unsigned char* first = channel.getPacketBuffer();
  ASSERT_NE(first, nullptr);
  for (unsigned i = 0; i < 4096; ++i) ASSERT_EQ(first[i], 0) << i;
  // Marks the buffer: a second creation that replaced or zeroed it would lose the 7.
  first[0] = 7;
  EXPECT_EQ(channel.createPacketBuffer(), -4098);
  EXPECT_EQ(channel.getPacketBuffer(), first);
  EXPECT_EQ(first[0], 7);
  EXPECT_EQ(channel.getPacketSize(), 3800);
  EXPECT_EQ(channel.getStreamChannelIndex(), 0xFFFF);
}

TEST_F(StreamChannelBaseTest, OpenWithoutSocketCallsOnOpenedOnceAndLogsThePeer) {
  CHookedChannel channel;
  EXPECT_EQ(channel.open(CIpEndPoint(0x0A000105, 3956)), EGigEVisionStatus::Success);
  EXPECT_EQ(channel.open(CIpEndPoint(0x0A000106, 3957)), EGigEVisionStatus::Success);
  EXPECT_EQ(channel.mOpened, 1);
  EXPECT_EQ(channel.getRemoteEndPoint(), CIpEndPoint(0x0A000106, 3957));
  EXPECT_EQ(log().count("Debug|Gev.StreamChannel|Stream channel is opened (host: 10.0.1.5:3956)"),
            1u);
  EXPECT_EQ(log().count("Info|Gev.StreamChannel|Stream channel #65535 open succeeded"), 2u);
  channel.close();
  EXPECT_EQ(channel.getState(), CGEVStreamChannelBase::Closed);
  EXPECT_EQ(channel.getRemoteEndPoint(), CIpEndPoint());
  EXPECT_EQ(channel.mStateWhileClosing, CGEVStreamChannelBase::Closing);
  EXPECT_EQ(log().count("Debug|Gev.StreamChannel|Stream channel is closed"), 1u);
  EXPECT_EQ(log().count("Info|Gev.StreamChannel|Stream channel #65535 closed"), 1u);
  channel.close();
  EXPECT_EQ(channel.mClosing, 1);
  // Both matches come from the first close, one at Debug and one at Info; the second close adds
  // nothing.
  EXPECT_EQ(log().count("closed"), 2u);
}

TEST_F(StreamChannelBaseTest, AFailingOnOpenedFailsOpenYetCloseStillRunsItsHooks) {
  CHookedChannel channel(1024, EGigEVisionStatus::NotImplemented);
  channel.setStreamChannelIndex(65535);
  EXPECT_EQ(channel.open(CIpEndPoint(0x7F000001, 9)), EGigEVisionStatus::NotImplemented);
  EXPECT_EQ(
      log().count("Error|Gev.StreamChannel|Stream channel #65535 open failed (gevStatus: 0x8001)"),
      1u);
  // The failed open leaves the state at Open, so close() still has work to do and runs both
  // closing hooks.
  EXPECT_EQ(channel.getState(), CGEVStreamChannelBase::Open);
  channel.close();
  EXPECT_EQ(channel.mClosing, 1);
  EXPECT_EQ(channel.mClosed, 1);
}

TEST_F(StreamChannelBaseTest, ReceiverChannelBindsRegistersAndSaysHelloOnlyWhenOpenedFirst) {
  zq_test::CScriptedUdpPeer peer;
  CGEVReceiverStreamChannel channel(test::loopback(0));
  ASSERT_GE(channel.initialize(), 0);
  EXPECT_EQ(channel.initialize(), -4098);
  EXPECT_NE(channel.getLocalEndPoint().mPort, 0);
  EXPECT_EQ(channel.getLocalEndPoint().mIpAddress, 0x7F000001u);
  EXPECT_EQ(channel.open(test::loopback(peer.getPort())), EGigEVisionStatus::Success);
  EXPECT_EQ(log().count("Stream channel is opened"), 0u);
  // Gives an unwanted greeting time to arrive before its absence is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(peer.getReceivedCount(), 0u);

  // Now open() comes before initialize(), and four zero bytes arrive from the channel's own local
  // port.
  CGEVReceiverStreamChannel early(test::loopback(0));
  EXPECT_EQ(early.open(test::loopback(peer.getPort())), EGigEVisionStatus::Success);
  ASSERT_GE(early.initialize(), 0);
  ASSERT_TRUE(peer.waitForReceived(1, 2000ms));
  EXPECT_EQ(peer.getReceived()[0].mBytes, (zq_test::TBytes{0, 0, 0, 0}));
  EXPECT_EQ(peer.getReceived()[0].mPort, early.getLocalEndPoint().mPort);
}

}  // namespace
}  // namespace zq
