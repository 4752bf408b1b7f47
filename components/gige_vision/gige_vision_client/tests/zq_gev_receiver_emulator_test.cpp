// The receiver on the platform's work queue against the emulated sensor:
// long PIL streams with seeded loss answered by the sensor's resends, faults
// the network adds on the way (a relay that drops, reorders and duplicates),
// and packet-size discovery over a veth pair with a 1500-byte MTU.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "zq/emulator/zq_emulator.h"
#include "zq_emulator_test_support.h"
#include "zq_gev_receiver_test_support.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace test {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;
constexpr uint16_t sGvcpPort = 3956;
constexpr uint32_t sHostVethAddress = 0x0A090001;    // 10.9.0.1
constexpr uint32_t sSensorVethAddress = 0x0A090002;  // 10.9.0.2

// The stream-channel features over the sensor's registers, as a host would
// reach them on GVCP; every access completes on the caller's thread.
class CEmulatorStreamDevice : public IGevStreamChannelDevice {
 public:
  CEmulatorStreamDevice(CEmulatedSensor& sensor, uint32_t hostAddress, uint32_t sensorAddress)
      : mSensor(sensor), mClient(hostAddress), mHost(sensor), mSensorAddress(sensorAddress) {
    mHost.useNetwork(&mClient, sensorAddress, sGvcpPort);
  }
  bool connect(const CIpEndPoint& receiver) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHost.takeControl() && mHost.writeReg(0x0938, 60000).mStatus == 0 &&
           mHost.writeReg(0x0D18, receiver.mIpAddress).mStatus == 0 &&
           mHost.writeReg(0x0D00, receiver.mPort).mStatus == 0;
  }
  CIpEndPoint streamSource() {
    return CIpEndPoint(mSensorAddress, uint16_t(mSensor.readRegister(0x0D1C)));
  }
  uint16_t set(const std::string& feature, uint32_t value) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHost.set(feature, value).mStatus;
  }
  uint16_t setEntry(const std::string& feature, const std::string& entry) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHost.setEntry(feature, entry).mStatus;
  }

  TStatus checkStreamChannelFeatures() override { return StatusOk; }
  void selectStreamChannelAsync(unsigned channel, const TStatusCompletion& c) override {
    c(status(set("GevStreamChannelSelector", channel)));
  }
  void getPacketSizeMaxAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, mSensor.getFeatureTable().find("GevSCPSPacketSize")->mMax);
  }
  void getPacketSizeMinAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, mSensor.getFeatureTable().find("GevSCPSPacketSize")->mMin);
  }
  void setPacketSizeAsync(int64_t size, const TStatusCompletion& c) override {
    c(setPacketSize(size));
  }
  EGigEVisionStatus setPacketSize(int64_t size) override {
    return status(set("GevSCPSPacketSize", uint32_t(size)));
  }
  void setFireTestPacketAsync(bool value, const TStatusCompletion& c) override {
    c(status(set("GevSCPSFireTestPacket", value)));
  }
  bool readPayloadSize(unsigned, uint64_t& payload) override {
    std::lock_guard<std::mutex> lock(mMutex);
    const uint32_t value = mHost.get("PayloadSize");
    payload = value == 0xDEADBEEF ? 0 : value;
    return payload != 0;
  }
  bool hasTransferQueueCount() override { return false; }
  void readTransferQueueCurrentBlockCountAsync(unsigned, const TValueCompletion& c) override {
    c(EGigEVisionStatus::NotImplemented, 0);
  }
  // PACKETRESEND with the 64-bit block id; the sensor sends no acknowledgement.
  void packetResend(uint16_t channel, unsigned long long blockId, unsigned first,
                    unsigned last) override {
    std::vector<uint8_t> request = {0x42, 0x10, 0x00, 0x40, 0x00, 20, 0x00, 0x01};
    auto put32 = [&](uint32_t x) {
      for (int s = 24; s >= 0; s -= 8) request.push_back(uint8_t(x >> s));
    };
    put32(uint32_t(channel) << 16);
    put32(first);
    put32(last);
    put32(uint32_t(blockId >> 32));
    put32(uint32_t(blockId));
    std::lock_guard<std::mutex> lock(mMutex);
    mClient.sendTo(mSensorAddress, sGvcpPort, request);
    ++mResendRequests;
  }
  unsigned mResendRequests = 0;

 private:
  static EGigEVisionStatus status(uint16_t s) { return static_cast<EGigEVisionStatus>(s); }
  CEmulatedSensor& mSensor;
  std::mutex mMutex;
  CUdpClient mClient;
  CSensorHost mHost;
  uint32_t mSensorAddress;
};

// Checks what a PIL stream must give: blocks in id order, packets in id
// order from the leader, and counts the packets that came empty.
class CStreamChecker : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long blockId) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (blockId != mNextBlock) ++mOrderFaults;
    mBlock = blockId;
    mNextBlock = blockId + 1;
    mNextPacket = 0;
    mBlockEmpty = 0;
  }
  void onNextPacket(unsigned packetId, CPacketRef&& packet) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (packetId != mNextPacket) ++mOrderFaults;
    mNextPacket = packetId + 1;
    if (!packet.hasData()) {
      ++mEmpty;
      ++mBlockEmpty;
    } else if (mKeepBytes) {
      mBytes[{mBlock, packetId}].assign(packet.getData(), packet.getData() + packet.getLength());
    }
  }
  void onBlockEnd(bool) override {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mBlockEmpty != 0) mBlocksWithGaps.insert(mBlock);
    mBlocks.fetch_add(1);
  }

  std::mutex mMutex;
  bool mKeepBytes = false;
  std::atomic<uint64_t> mBlocks{0};
  uint64_t mNextBlock = 1;
  uint64_t mBlock = 0;
  unsigned mNextPacket = 0;
  unsigned mBlockEmpty = 0;
  uint64_t mOrderFaults = 0;
  uint64_t mEmpty = 0;
  std::set<uint64_t> mBlocksWithGaps;
  std::map<std::pair<uint64_t, uint32_t>, std::vector<unsigned char>> mBytes;
};

// Stands between sensor and host like a bad network: each datagram is
// dropped, held back behind the next few, or sent twice, by a seeded rule.
// Keeps the first copy of every data packet it saw for byte-exact checks.
class CStreamRelay {
 public:
  struct SRule {
    unsigned mDropPercent = 0;        // of first sends
    unsigned mResendDropPercent = 0;  // of resent packets
    unsigned mLostBlockEvery = 0;     // every packet of block n * this + 1 is lost for good
    unsigned mReorderPercent = 0;     // held back behind up to 3 later datagrams
    unsigned mDuplicatePercent = 0;
    uint32_t mSeed = 7;
  };
  CStreamRelay(const SRule& rule) : mRule(rule), mSocket(0x7F000001), mRandom(rule.mSeed) {}
  ~CStreamRelay() { stop(); }
  uint16_t port() const { return mSocket.port(); }
  void start(const CIpEndPoint& target) {
    mTarget = target;
    mRunning = true;
    mThread = std::thread([this] { run(); });
  }
  void stop() {
    mRunning = false;
    if (mThread.joinable()) mThread.join();
  }
  std::map<std::pair<uint64_t, uint32_t>, std::vector<uint8_t>> mOriginals;
  std::set<uint64_t> mLostBlocks;

 private:
  static uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  void forward(const std::vector<uint8_t>& bytes) {
    mSocket.sendTo(mTarget.mIpAddress, mTarget.mPort, bytes);
  }
  void run() {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<unsigned, std::vector<uint8_t>>> held;  // datagrams still to pass
    while (mRunning) {
      if (!mSocket.receive(bytes, 20)) {
        for (auto& h : held) forward(h.second);
        held.clear();
        continue;
      }
      if (bytes.size() >= 20) {
        const uint64_t block = (uint64_t(be32(&bytes[8])) << 32) | be32(&bytes[12]);
        const uint32_t id = be32(&bytes[16]);
        const bool resent = (bytes[3] & 1) != 0;
        if (!resent && block != 0) mOriginals.emplace(std::make_pair(block, id), bytes);
        if (mRule.mLostBlockEvery && block % mRule.mLostBlockEvery == 1 && block > 1) {
          mLostBlocks.insert(block);
          continue;
        }
        const unsigned dropPercent = resent ? mRule.mResendDropPercent : mRule.mDropPercent;
        if (block != 0 && mRandom() % 100 < dropPercent) continue;
        if (mRandom() % 100 < mRule.mDuplicatePercent) forward(bytes);
        if (mRandom() % 100 < mRule.mReorderPercent) {
          held.push_back({1 + mRandom() % 3, bytes});
          continue;
        }
      }
      forward(bytes);
      for (auto it = held.begin(); it != held.end();) {
        if (--it->first == 0) {
          forward(it->second);
          it = held.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  SRule mRule;
  CUdpClient mSocket;
  std::mt19937 mRandom;
  CIpEndPoint mTarget;
  std::atomic<bool> mRunning{false};
  std::thread mThread;
};

// A thread in a network namespace of its own, running what it is given:
// the sensor's side of a veth pair lives there.
class CNamespaceThread {
 public:
  CNamespaceThread() {
    std::promise<pid_t> started;
    auto tid = started.get_future();
    mThread = std::thread([this, &started] {
      const bool ok = ::unshare(CLONE_NEWNET) == 0 && run("ip link set lo up") == 0;
      started.set_value(ok ? pid_t(::syscall(SYS_gettid)) : 0);
      std::unique_lock<std::mutex> lock(mMutex);
      while (true) {
        mWake.wait(lock, [&] { return mWork || mQuit; });
        if (mWork) {
          mWork();
          mWork = nullptr;
          mWake.notify_all();
        } else {
          return;
        }
      }
    });
    mTid = tid.get();
  }
  ~CNamespaceThread() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mQuit = true;
    }
    mWake.notify_all();
    mThread.join();
  }
  pid_t tid() const { return mTid; }
  // Runs the work there and waits for it.
  void call(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mMutex);
    mWork = std::move(work);
    mWake.notify_all();
    mWake.wait(lock, [&] { return !mWork; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mWake;
  std::function<void()> mWork;
  bool mQuit = false;
  pid_t mTid = 0;
  std::thread mThread;
};

// One sensor, its device view, an optional relay and one receiver.
struct SRig {
  ~SRig() {
    if (mReceiver) {
      mReceiver->onAcquisitionAborted();
      mReceiver->setStreamListener(nullptr);
      EXPECT_TRUE(waitFor([&] { return mReceiver->getOutstandingReferenceCount() == 0; }));
      mReceiver.reset();
    }
    mRelay.reset();
    mEmulator.stop();
  }
  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  std::unique_ptr<CEmulatorStreamDevice> mDevice;
  std::unique_ptr<CStreamRelay> mRelay;
  std::unique_ptr<CGEVTransmitterStreamChannelClient> mReceiver;
  EGigEVisionStatus mOpenStatus = EGigEVisionStatus::Error;
  CStreamChecker mChecker;
};

class ReceiverEmulatorTest : public CChannelTest {
 protected:
  void SetUp() override {
    CChannelTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // Thousands of blocks: only what goes wrong is logged.
    getLogger(CGEVTransmitterStreamChannelClient::sLoggerName)->setLevel(ELogLevel::Warning);
    getLogger(CGEVTransmitterStreamChannelClient::sMTUDiscoveryLoggerName)
        ->setLevel(ELogLevel::Info);
  }
  void TearDown() override {
    mRig.reset();
    CChannelTest::TearDown();
  }
  // A fresh sensor at sensorAddress (loopback unless given).
  // With sensorSide, its sockets are made in that thread's namespace.
  void startSensor(const SEmulatorStreamFaults& faults = {},
                   uint32_t sensorAddress = sSensorAddress, uint32_t hostAddress = 0x7F000001,
                   CNamespaceThread* sensorSide = nullptr) {
    mRig = std::make_unique<SRig>();
    SEmulatorFaults all;
    all.mStream = faults;
    // Resends stay answerable for seconds of PIL blocks even when a loaded
    // machine lets the receiver fall behind (the sensor's default is 64).
    SEmulatorModel model;
    model.mResendRingBlocks = 4096;
    model.mResendRingMiB = 256;
    mRig->mSensor = &mRig->mEmulator.addSensor(model, all, sensorAddress);
    std::string error;
    bool started = false;
    auto start = [&] { started = mRig->mEmulator.start({sGvcpPort}, error); };
    if (sensorSide) {
      sensorSide->call(start);
    } else {
      start();
    }
    ASSERT_TRUE(started) << error;
    mRig->mDevice =
        std::make_unique<CEmulatorStreamDevice>(*mRig->mSensor, hostAddress, sensorAddress);
  }
  // A receiver opened towards the sensor (or a relay in the stream's way) at
  // that packet size; 0 discovers it with test packets.
  void openReceiver(uint16_t packetSize, const CStreamRelay::SRule* relay = nullptr,
                    uint32_t hostAddress = 0x7F000001) {
    SRig& r = *mRig;
    CGEVTransmitterStreamChannelClient::SOptions options;
    options.mFixedPacketSize = packetSize;
    // The sensor shares this process (and its thread the CPU) with the host:
    // on a loaded machine it was seen to answer a resend after all three
    // windows (250 ms) had passed. Four times as long: what is checked is
    // that resends complete the stream, the windows have their own test.
    options.mResendWindowFactor = 4;
    r.mReceiver = std::make_unique<CGEVTransmitterStreamChannelClient>(
        *r.mDevice, 0, CIpEndPoint(hostAddress, 0), "emu_gvsp0", options);
    ASSERT_EQ(r.mReceiver->initialize(), 0);
    CIpEndPoint peer;
    if (relay) {
      r.mRelay = std::make_unique<CStreamRelay>(*relay);
      ASSERT_TRUE(r.mDevice->connect(CIpEndPoint(0x7F000001, r.mRelay->port())));
      r.mRelay->start(r.mReceiver->getLocalEndPoint());
      peer = CIpEndPoint(0x7F000001, r.mRelay->port());
    } else {
      ASSERT_TRUE(r.mDevice->connect(r.mReceiver->getLocalEndPoint()));
      peer = r.mDevice->streamSource();
    }
    if (packetSize != 0) {
      ASSERT_EQ(r.mDevice->setPacketSize(packetSize), EGigEVisionStatus::Success);
    }
    r.mOpenStatus = r.mReceiver->open(peer);
  }
  // Streams `blocks` PIL blocks (leader, payload, trailer) at `frequency`
  // blocks per second (above 1000: as fast as the sensor makes them).
  void stream(uint32_t blocks, uint32_t frequency, std::chrono::seconds limit) {
    SRig& r = *mRig;
    ASSERT_EQ(r.mOpenStatus, EGigEVisionStatus::Success);
    ASSERT_EQ(r.mDevice->set("SendGVSPImageLeader", 1), 0);
    ASSERT_EQ(r.mDevice->set("SendGVSPImageTrailer", 1), 0);
    ASSERT_EQ(r.mDevice->setEntry("AcquisitionMode", "SingleFrame"), 0);
    ASSERT_EQ(r.mDevice->set("SequenceLength", blocks), 0);
    ASSERT_EQ(r.mDevice->setEntry("TriggerSource", "InternalFrequency"), 0);
    ASSERT_EQ(r.mDevice->set("InternalFrequency", frequency), 0);
    r.mReceiver->setIsLeaderAndTrailerExpected(true, true);
    r.mReceiver->setStreamListener(&r.mChecker);
    r.mReceiver->onAcquisitionStarted();
    ASSERT_EQ(r.mDevice->set("AcquisitionStart", 1), 0);
    ASSERT_TRUE(waitFor([&] { return r.mChecker.mBlocks.load() >= blocks; }, limit))
        << r.mChecker.mBlocks.load() << " of " << blocks << " blocks delivered";
    EXPECT_EQ(r.mSensor->getBlocksSent(), blocks);
    // Nothing more than was sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(r.mChecker.mMutex);
    EXPECT_EQ(r.mChecker.mBlocks.load(), blocks);
    EXPECT_EQ(r.mChecker.mOrderFaults, 0u);
  }

  std::unique_ptr<SRig> mRig;
};

TEST_F(ReceiverEmulatorTest, SeededLossIsCompletedByResends) {
  SEmulatorStreamFaults faults;
  faults.mDropPercent = 1;
  faults.mSeed = 22;
  startSensor(faults);
  openReceiver(1500);
  // 5000 PIL blocks of 8 packets at 250 Hz (about 20 s under ASan); the
  // 100 000-block run at full rate is in the receiver benchmark.
  stream(5000, 250, std::chrono::seconds(90));
  std::lock_guard<std::mutex> lock(mRig->mChecker.mMutex);
  EXPECT_EQ(mRig->mChecker.mEmpty, 0u);
  EXPECT_EQ(mRig->mReceiver->getGivenUpPacketCount(), 0u);
  EXPECT_GT(mRig->mReceiver->getResendRequestCount(), 100u);  // ~300 packets lost
  EXPECT_EQ(log().count("No more attempt for"), 0u);
}

TEST_F(ReceiverEmulatorTest, PacketsLostForGoodAreReportedAndDeliveryStaysInOrder) {
  struct SCase {
    const char* mName;
    CStreamRelay::SRule mRule;
  };
  CStreamRelay::SRule heavy;
  heavy.mDropPercent = 5;
  heavy.mResendDropPercent = 60;
  CStreamRelay::SRule wholeBlocks;
  wholeBlocks.mLostBlockEvery = 100;
  for (const SCase& c :
       {SCase{"5 % loss, resends lost too", heavy}, SCase{"whole blocks lost", wholeBlocks}}) {
    SCOPED_TRACE(c.mName);
    const size_t givenUpLines = log().count("No more attempt for");
    startSensor();
    openReceiver(1500, &c.mRule);
    stream(1000, 250, std::chrono::seconds(60));
    SRig& r = *mRig;
    r.mRelay->stop();
    std::lock_guard<std::mutex> lock(r.mChecker.mMutex);
    const uint64_t givenUp = r.mReceiver->getGivenUpPacketCount();
    EXPECT_GT(givenUp, 0u);
    EXPECT_GE(r.mChecker.mEmpty, givenUp);
    EXPECT_GT(log().count("No more attempt for"), givenUpLines);
    if (c.mRule.mLostBlockEvery) {
      // Each block lost for good reaches the listener as a block without data.
      EXPECT_EQ(r.mChecker.mBlocksWithGaps, r.mRelay->mLostBlocks);
      EXPECT_EQ(r.mRelay->mLostBlocks.size(), 9u);  // 101, 201, ... 901
    }
  }
}

TEST_F(ReceiverEmulatorTest, ReorderedAndDuplicatedPacketsGiveByteExactBlocks) {
  CStreamRelay::SRule rule;
  rule.mReorderPercent = 10;
  rule.mDuplicatePercent = 5;
  rule.mDropPercent = 1;
  startSensor();
  openReceiver(3800, &rule);
  mRig->mChecker.mKeepBytes = true;
  stream(1000, 250, std::chrono::seconds(60));
  SRig& r = *mRig;
  r.mRelay->stop();
  std::lock_guard<std::mutex> lock(r.mChecker.mMutex);
  EXPECT_EQ(r.mChecker.mEmpty, 0u);
  ASSERT_EQ(r.mChecker.mBytes.size(), r.mRelay->mOriginals.size());
  size_t differing = 0;
  for (const auto& [key, original] : r.mRelay->mOriginals) {
    auto got = r.mChecker.mBytes.find(key);
    ASSERT_NE(got, r.mChecker.mBytes.end());
    std::vector<uint8_t> bytes(got->second.begin(), got->second.end());
    bytes[3] = original[3];  // the resent flag is all a resend may change
    if (bytes != original) ++differing;
  }
  EXPECT_EQ(differing, 0u);
}

TEST_F(ReceiverEmulatorTest, PacketSizeDiscoveryFindsWhatThePathCarries) {
  const std::vector<int64_t> path1500 = {3800, 3800, 3800, 1900, 1900, 1900, 948,  1424,
                                         1660, 1660, 1660, 1540, 1540, 1540, 1480, 1508,
                                         1508, 1508, 1492, 1500, 1504, 1504, 1504};
  struct SCase {
    const char* mName;
    bool mVeth;  // else loopback, which carries every candidate
    uint16_t mExpected;
    std::vector<int64_t> mFired;
  };
  const SCase cases[] = {{"veth pair of MTU 1500", true, 1500, path1500},
                         {"loopback", false, 3800, {3800}}};
  ASSERT_TRUE(enterFreshNetworkNamespace());
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    std::unique_ptr<CNamespaceThread> sensorSide;
    uint32_t host = 0x7F000001;
    if (c.mVeth) {
      sensorSide = std::make_unique<CNamespaceThread>();
      ASSERT_NE(sensorSide->tid(), 0);
      ASSERT_EQ(run("ip link add zqh0 mtu 1500 type veth peer name zqs0 mtu 1500 netns " +
                    std::to_string(sensorSide->tid())),
                0);
      ASSERT_EQ(run("ip addr add 10.9.0.1/24 dev zqh0 && ip link set zqh0 up"), 0);
      int sensorLink = -1;
      sensorSide->call(
          [&] { sensorLink = run("ip addr add 10.9.0.2/24 dev zqs0 && ip link set zqs0 up"); });
      ASSERT_EQ(sensorLink, 0);
      host = sHostVethAddress;
      startSensor({}, sSensorVethAddress, host, sensorSide.get());
    } else {
      startSensor();
    }
    const std::string finished =
        "MTU Discovery finished with status 0x0000, packet size: " + std::to_string(c.mExpected);
    const size_t finishedLines = log().count(finished);
    mRig->mSensor->clearWriteLog();
    openReceiver(0, nullptr, host);
    SRig& r = *mRig;
    ASSERT_EQ(r.mOpenStatus, EGigEVisionStatus::Success);
    EXPECT_EQ(r.mReceiver->getAgreedPacketSize(), c.mExpected);
    EXPECT_EQ(r.mSensor->getInteger("GevSCPSPacketSize"), c.mExpected);
    // Every candidate written before its fire, then the result.
    std::vector<int64_t> written;
    for (const SEmulatorWrite& w : r.mSensor->getWriteLog())
      if (w.mName == "GevSCPSPacketSize") written.push_back(w.mValue & 0xFFFF);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), c.mExpected);
    written.pop_back();
    expectFiredAsExpected(written, c.mFired, c.mVeth ? 1500 : 0xFFFF);
    EXPECT_EQ(log().count(finished), finishedLines + 1);
    mRig.reset();
    if (c.mVeth) {
      EXPECT_EQ(run("ip link del zqh0"), 0);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace zq
