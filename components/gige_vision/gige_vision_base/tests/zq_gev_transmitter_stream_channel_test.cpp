#include "zq/gev/channels/stream_channel/zq_gev_transmitter_stream_channel.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "zq_channel_test_support.h"
#include "zq_gev_transmitter_test_support.h"
#include "zq_scripted_udp_peer.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::CGateLimiter;
using test::CNumberedPacketProducer;
using test::waitFor;

class CTestableTransmitter : public CGEVTransmitterStreamChannel {
 public:
  using CGEVTransmitterStreamChannel::CGEVTransmitterStreamChannel;
  bool runOnce() { return sendPackets(); }
  CTimestamp getNextStart() const {
    CTimestamp t;
    getStartTimestamp(t);
    return t;
  }
  void setPacketSizeForTest(uint16_t size) { mPacketSize = size; }
  int getMtuDiscover() const {
    int fd = -1;
    if (!mSocket || !mSocket->getNativeHandle(&fd, sizeof(fd))) return -1;
    int value = -1;
    socklen_t length = sizeof(value);
    if (::getsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &value, &length) != 0) return -1;
    return value;
  }
};

class TransmitterTest : public test::CChannelTest {
 protected:
  void TearDown() override {
    if (mChannel) mChannel->close();
    mChannel.reset();
    test::CChannelTest::TearDown();
  }
  void make(CGevRateLimiterBase* limiter, const IClock* clock = nullptr) {
    mChannel.reset(new CTestableTransmitter(test::loopback(0), limiter, clock));
    ASSERT_EQ(mChannel->initialize(), 0);
    ASSERT_EQ(mChannel->open(test::loopback(mSink.getPort())), EGigEVisionStatus::Success);
  }
  std::vector<unsigned> received() const {
    std::vector<unsigned> ids;
    for (const zq_test::SDatagram& d : mSink.getReceived())
      ids.push_back(zq_test::readBigEndian32(d.mBytes.data()));
    return ids;
  }

  zq_test::CScriptedUdpPeer mSink;
  CNumberedPacketProducer mProducer{1100};
  CGateLimiter mGate;
  std::unique_ptr<CTestableTransmitter> mChannel;
};

std::vector<unsigned> range(unsigned from, unsigned to) {
  std::vector<unsigned> v;
  for (unsigned i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST_F(TransmitterTest, HundredPacketsGoOutAsRunsOf64And36) {
  make(&mGate);
  for (unsigned i = 0; i < 99; ++i) ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i)));
  mGate.open();
  ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(99)));
  ASSERT_TRUE(waitFor([&] { return mProducer.getDequeuedCount() == 100; }));
  EXPECT_EQ(mGate.getBatches(), (std::vector<unsigned>{64, 36}));
  ASSERT_TRUE(mSink.waitForReceived(100, 2000ms));
  EXPECT_EQ(received(), range(0, 100));
  EXPECT_EQ(mSink.getReceived()[0].mBytes.size(), 1000u);
  EXPECT_EQ(mProducer.getLockBalance(), 0);
  EXPECT_EQ(mChannel->getLastBlockId(), 100u + 99u);
}

TEST_F(TransmitterTest, ResentPacketsGoFirstThenNewOnesFillTheBudget) {
  make(&mGate);
  for (unsigned i = 0; i < 99; ++i) ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i)));
  for (unsigned i = 1000; i < 1010; ++i)
    ASSERT_TRUE(mChannel->queueResendPacket(mProducer.reference(i)));
  mGate.open(64);
  ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(99)));
  ASSERT_TRUE(waitFor([&] { return mProducer.getDequeuedCount() == 110; }));
  const std::vector<unsigned> order = mProducer.getDequeued();
  std::vector<unsigned> expected = range(1000, 1010);
  const std::vector<unsigned> news = range(0, 100);
  expected.insert(expected.end(), news.begin(), news.end());
  EXPECT_EQ(order, expected);
  EXPECT_EQ(mGate.getBatches(), (std::vector<unsigned>{64, 46}));
}

TEST_F(TransmitterTest, QueueingIsRefusedWhenFullOrNotOpen) {
  CTestableTransmitter closed(test::loopback(0), nullptr);
  EXPECT_FALSE(closed.queueNewPacket(mProducer.reference(0)));  // never initialised nor opened
  ASSERT_EQ(closed.initialize(), 0);
  EXPECT_EQ(closed.initialize(), -4098);
  EXPECT_FALSE(closed.queueNewPacket(mProducer.reference(0)));  // not opened
  make(&mGate);
  for (unsigned i = 0; i < 1024; ++i)
    ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i))) << i;
  EXPECT_FALSE(mChannel->queueNewPacket(mProducer.reference(1024)));
  EXPECT_TRUE(mChannel->isNewPacketQueueFull());
  mChannel->close();
  const std::vector<unsigned> order = mProducer.getDequeued();
  EXPECT_EQ(order, range(0, 1024));  // handed back on closing, never the refused one
  EXPECT_FALSE(mChannel->queueNewPacket(mProducer.reference(0)));
}

TEST_F(TransmitterTest, ByteBudgetsLeaveAPacketThatDoesNotFitAtTheHead) {
  make(&mGate);
  for (unsigned i = 0; i < 4; ++i) ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i)));
  mGate.open(64, 3799);  // less than one packet size: nothing goes
  ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(4)));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(mProducer.getDequeuedCount(), 0u);
  EXPECT_TRUE(mGate.getBatches().empty());
  // Three datagrams of 1028 bytes fit 4000 bytes, a fourth does not. All six
  // are queued first: the refused run retries at once, and would otherwise
  // take the queue as it stands when the gate opens.
  ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(5)));
  mGate.open(64, 4000);
  ASSERT_TRUE(waitFor([&] { return mProducer.getDequeuedCount() == 6; }));
  EXPECT_EQ(mGate.getBatches(), (std::vector<unsigned>{3, 3}));
  EXPECT_EQ(mProducer.getDequeued(), range(0, 6));
  EXPECT_EQ(mProducer.getLockBalance(), 0);
}

TEST_F(TransmitterTest, IntervalPacingFollowsTheElapsedTime) {
  test::CNanosecondClock clock;
  // An hour ahead of the platform clock: the work queue never finds the task
  // due, so the test drives the runs itself.
  const int64_t base = getPlatformClock().getTimestamp().mSeconds * 1000000000LL + 3600000000000LL;
  clock.set(base);
  make(nullptr, &clock);
  mChannel->setPacketInterval(CTimespan::fromMilliseconds(1));
  for (unsigned i = 0; i < 200; ++i) ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i)));
  // The first run, on a worker, measures from a last send time of zero.
  ASSERT_TRUE(waitFor([&] { return mProducer.getDequeuedCount() == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(mProducer.getDequeuedCount(), 1u);
  const int64_t next = base + 1000000;
  EXPECT_EQ(mChannel->getNextStart(), CTimestamp(static_cast<time_t>(next / 1000000000LL),
                                                 static_cast<int32_t>(next % 1000000000LL)));

  struct SStep {
    int64_t mAdvanceNs;
    size_t mSent;
  };
  const SStep steps[] = {{5700000, 5}, {100000000, 64}, {600000000, 1}};
  int64_t now = base;
  for (const SStep& step : steps) {
    now += step.mAdvanceNs;
    clock.set(now);
    const size_t before = mProducer.getDequeuedCount();
    EXPECT_TRUE(mChannel->runOnce());
    EXPECT_EQ(mProducer.getDequeuedCount() - before, step.mSent) << step.mAdvanceNs;
  }
  // Half a second or more: restart one interval from now.
  const int64_t restart = now + 1000000;
  EXPECT_EQ(mChannel->getNextStart(), CTimestamp(static_cast<time_t>(restart / 1000000000LL),
                                                 static_cast<int32_t>(restart % 1000000000LL)));
}

TEST_F(TransmitterTest, AbortHandsEveryPacketBackNewOnesFirstAndTheChannelSendsAgain) {
  make(&mGate);
  for (unsigned i = 0; i < 5; ++i) ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i)));
  for (unsigned i = 1000; i < 1003; ++i)
    ASSERT_TRUE(mChannel->queueResendPacket(mProducer.reference(i)));
  mChannel->onAcquisitionAborted();
  EXPECT_EQ(mProducer.getDequeued(), (std::vector<unsigned>{0, 1, 2, 3, 4, 1000, 1001, 1002}));
  EXPECT_EQ(mSink.getReceivedCount(), 0u);
  mGate.open();
  ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(7)));
  ASSERT_TRUE(mSink.waitForReceived(1, 2000ms));
  EXPECT_EQ(received(), (std::vector<unsigned>{7}));
  // Once more: a second abort must wait for its own run, not a leftover signal.
  mGate.open(0, 0);
  for (unsigned i = 10; i < 15; ++i) ASSERT_TRUE(mChannel->queueNewPacket(mProducer.reference(i)));
  mChannel->onAcquisitionAborted();
  EXPECT_EQ(mProducer.getDequeuedCount(), 14u);
}

TEST_F(TransmitterTest, ConcurrencyAbortsAndClosesWhileAProducerQueues) {
  make(nullptr);
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    unsigned n = 0;
    while (!stop.load()) {
      (void)mChannel->queueNewPacket(mProducer.reference(n % 1000));
      if (++n % 64 == 0) std::this_thread::yield();
    }
  });
  for (int i = 0; i < 50; ++i) mChannel->onAcquisitionAborted();
  stop.store(true);
  producer.join();
  mChannel->close();
  EXPECT_FALSE(mChannel->queueNewPacket(mProducer.reference(0)));
}

// The test pattern from its definition: a 16-bit Galois shift register seeded with 0xFFFF that
// shifts right and, when a 1 falls out, flips its bits 15, 4, 2 and 1; each byte is the low
// eight bits before a shift. Written bit by bit, apart from how the product computes it.
zq_test::TBytes testPattern(size_t size) {
  const int taps[] = {15, 4, 2, 1};
  bool bits[16];
  for (bool& bit : bits) bit = true;  // the seed
  zq_test::TBytes pattern(8, 0);
  while (pattern.size() < size) {
    unsigned byte = 0;
    for (int i = 0; i < 8; ++i) byte |= static_cast<unsigned>(bits[i]) << i;
    pattern.push_back(static_cast<unsigned char>(byte));
    const bool out = bits[0];
    for (int i = 0; i < 15; ++i) bits[i] = bits[i + 1];
    bits[15] = false;
    if (out) {
      for (int tap : taps) bits[tap] = !bits[tap];
    }
  }
  return pattern;
}

TEST_F(TransmitterTest, TestPacketIsThePatternNeverFragmentedAndTheSettingComesBack) {
  make(nullptr);
  EXPECT_EQ(mChannel->getMtuDiscover(), IP_PMTUDISC_DO);  // on from initialize
  mChannel->fireTestPacket();
  ASSERT_TRUE(mSink.waitForReceived(1, 2000ms));
  const zq_test::TBytes packet = mSink.getReceived()[0].mBytes;
  ASSERT_EQ(packet.size(), 3772u);
  EXPECT_EQ(
      zq_test::TBytes(packet.begin(), packet.begin() + 16),
      (zq_test::TBytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xE9, 0xE2, 0xF1, 0xEE, 0xF7, 0xED, 0xE0}));
  EXPECT_EQ(packet, testPattern(3772));
  EXPECT_EQ(mChannel->getMtuDiscover(), IP_PMTUDISC_DONT);  // the last setting: none, false
  mChannel->setDoNotFragment(true);
  mChannel->fireTestPacket();
  EXPECT_EQ(mChannel->getMtuDiscover(), IP_PMTUDISC_DO);
}

TEST_F(TransmitterTest, ResendRequestsGoToTheAttachedProducer) {
  make(nullptr);
  mChannel->resend(1, 2, 3);  // no producer yet: nothing
  mChannel->setPacketProducer(&mProducer);
  mChannel->resend(9, 4, 6);
  EXPECT_EQ(mProducer.getResendRequests(), (std::vector<std::vector<uint32_t>>{{9, 4, 6}}));
}

// Through a veth pair of MTU 1500 into a second namespace: with the don't-
// fragment bit a 3800-byte test packet cannot pass, a 1500-byte one can.
TEST_F(TransmitterTest, TestPacketsLargerThanThePathDoNotArrive) {
  ASSERT_TRUE(test::enterFreshNetworkNamespace());
  ASSERT_EQ(test::run("ip link add zqt0 mtu 1500 type veth peer name zqt1 mtu 1500"), 0);
  ASSERT_EQ(test::run("ip addr add 10.77.0.1/24 dev zqt0"), 0);
  mChannel.reset(new CTestableTransmitter(CIpEndPoint(0x0A4D0001, 0), nullptr));
  ASSERT_EQ(mChannel->initialize(), 0);
  // A second one with 1500-byte packets, set before its sender task exists.
  CTestableTransmitter small(CIpEndPoint(0x0A4D0001, 0), nullptr);
  small.setPacketSizeForTest(1500);
  ASSERT_EQ(small.initialize(), 0);
  // The receiver moves into its own namespace and reports what arrives: it
  // waits up to 20 s for the first datagram, then 1.5 s for more.
  const char* script =
      "import os,socket,subprocess,sys,time\n"
      "print(os.getpid(),flush=True)\n"
      "t=time.time()+20\n"
      "while "
      "subprocess.call(['ip','link','show','zqt1'],stdout=subprocess.DEVNULL,stderr=subprocess."
      "DEVNULL):\n"
      "  time.sleep(0.01)\n"
      "  if time.time()>t: sys.exit(1)\n"
      "subprocess.check_call(['ip','addr','add','10.77.0.2/24','dev','zqt1'])\n"
      "subprocess.check_call(['ip','link','set','zqt1','up'])\n"
      "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.bind(('10.77.0.2',41000));s.settimeout("
      "20)\n"
      "print('ready',flush=True)\n"
      "try:\n"
      "  while True:\n"
      "    print(len(s.recv(65536)),flush=True);s.settimeout(1.5)\n"
      "except socket.timeout: print('done',flush=True)\n";
  const std::string path = "/tmp/zqt_mtu_receiver_" + std::to_string(::getpid()) + ".py";
  FILE* scriptFile = std::fopen(path.c_str(), "w");
  ASSERT_NE(scriptFile, nullptr);
  std::fputs(script, scriptFile);
  std::fclose(scriptFile);
  FILE* receiver = ::popen(("unshare -n python3 " + path).c_str(), "r");
  ASSERT_NE(receiver, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), receiver), nullptr);
  const int pid = std::atoi(line);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(test::run("ip link set zqt1 netns " + std::to_string(pid)), 0);
  EXPECT_EQ(test::run("ip link set zqt0 up"), 0);
  ASSERT_NE(std::fgets(line, sizeof(line), receiver), nullptr);
  EXPECT_STREQ(line, "ready\n");
  ASSERT_TRUE(waitFor([] { return test::run("ip route get 10.77.0.2") == 0; }))
      << test::capture("ip -br addr; ip route");

  ASSERT_EQ(mChannel->open(CIpEndPoint(0x0A4D0002, 41000)), EGigEVisionStatus::Success)
      << test::capture("ip -br addr; ip route");
  ASSERT_EQ(small.open(CIpEndPoint(0x0A4D0002, 41000)), EGigEVisionStatus::Success);
  mChannel->fireTestPacket();  // 3772 bytes of UDP payload
  small.fireTestPacket();      // 1472: exactly one 1500-byte IP packet
  std::vector<std::string> lines;
  while (std::fgets(line, sizeof(line), receiver) != nullptr) lines.push_back(line);
  ::pclose(receiver);
  std::remove(path.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{"1472\n", "done\n"}));
  small.close();
}

}  // namespace
}  // namespace zq
