// The device client against the emulated sensor, in-process over loopback in
// a private network namespace.

#include "zq_test/zq_test_peers.h"
#include "device/zq_gev_device_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/zq_emulator.h"
#include "emulator/zq_emulator_feature_table.h"
#include "genicam/zq_genicam_interfaces.h"
#include "zq/platform/zq_platform.h"
#include "zq/base/time/zq_time_manager.h"
#include "zq_channel_test_support.h"
#include "zq_fake_camera.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

// The requests the emulated sensor saw, by GVCP command code.
class CRequestLog {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.push_back(line);
  }
  size_t count(const char* command) {
    std::lock_guard<std::mutex> lock(mMutex);
    size_t n = 0;
    for (const std::string& line : mLines) n += line.find(std::string("request ") + command) == 0;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
};

constexpr const char* sReadReg = "0x0080";
constexpr const char* sReadMem = "0x0084";

class CListener : public CGevDeviceClient::IConnectionEventListener {
 public:
  int onConnected() override {
    ++mConnected;
    return mConnectedResult;
  }
  int onDisconnected() override {
    ++mDisconnected;
    return 0;
  }
  int mConnectedResult = 0;
  std::atomic<int> mConnected{0};
  std::atomic<int> mDisconnected{0};
};

class DeviceClientTest : public test::CChannelTest {
 protected:
  void SetUp() override {
    test::CChannelTest::SetUp();
    if (HasFatalFailure()) return;
    mSensor = &mEmulator.addSensor(SEmulatorModel(), mFaults, sSensorAddress);
    mSensor->setDebugSink([this](const std::string& line) { mRequests.add(line); });
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    mClient = std::make_unique<CGevDeviceClient>(nullptr, &mListener, "S#01");
    ASSERT_EQ(mClient->initialize(), StatusOk);
    mClient->setDeviceEndPoint(CIpEndPoint(sSensorAddress, sGvcpPort));
  }
  void TearDown() override {
    mClient.reset();
    mEmulator.stop();
    test::CChannelTest::TearDown();
  }
  void takeControl() {
    ASSERT_EQ(mClient->connectControlChannel(CIpEndPoint(sSensorAddress, sGvcpPort)), StatusOk);
  }

  SEmulatorFaults mFaults;
  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  CRequestLog mRequests;
  CListener mListener;
  std::unique_ptr<CGevDeviceClient> mClient;
};

TEST_F(DeviceClientTest, MemoryReadGoesInPiecesOf536WithProgress) {
  takeControl();
  const std::string description = mSensor->getDescription();
  ASSERT_GE(description.size(), 1000u);
  std::vector<unsigned char> bytes(1000);
  std::vector<long long> progress;
  mRequests.clear();
  EXPECT_EQ(mClient->read(bytes.data(), CEmulatorFeatureTable::sDescriptionAddress, 1000,
                          [&](long long done) { progress.push_back(done); }),
            EGenICamStatus::Success);
  EXPECT_EQ(progress, (std::vector<long long>{536, 1000}));
  EXPECT_EQ(mRequests.count(sReadMem), 2u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), description.substr(0, 1000));

  // Nothing to read sends nothing.
  progress.clear();
  mRequests.clear();
  EXPECT_EQ(mClient->read(bytes.data(), 0x10000, 0, [&](long long d) { progress.push_back(d); }),
            EGenICamStatus::Success);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(mRequests.count(sReadMem) + mRequests.count(sReadReg), 0u);

  // Four aligned bytes are one register; misaligned ones go the memory way.
  EXPECT_EQ(mClient->read(bytes.data(), 0x0934, 4, [&](long long d) { progress.push_back(d); }),
            EGenICamStatus::Success);
  EXPECT_EQ(progress, (std::vector<long long>{4}));
  EXPECT_EQ(mRequests.count(sReadReg), 1u);
  EXPECT_EQ(mClient->read(bytes.data(), 0x0202, 4, {}), EGenICamStatus::BadAlignment);
}

TEST_F(DeviceClientTest, RegistersCrossInDeviceByteOrder) {
  takeControl();
  mSensor->clearWriteLog();
  ASSERT_EQ(mClient->writeReg(0x0938, EGenICamEndianess::BigEndian, 3000, true),
            EGigEVisionStatus::Success);
  EXPECT_EQ(mSensor->readRegister(0x0938), 3000u);
  unsigned value = 0;
  ASSERT_EQ(mClient->readReg(0x0938, EGenICamEndianess::BigEndian, value, true),
            EGigEVisionStatus::Success);
  EXPECT_EQ(value, 3000u);
  ASSERT_EQ(mClient->readReg(0x0938, EGenICamEndianess::LittleEndian, value, true),
            EGigEVisionStatus::Success);
  EXPECT_EQ(value, 0xB80B0000u);

  // The transport moves the wire bytes unchanged.
  unsigned char raw[4] = {};
  ASSERT_EQ(mClient->read(raw, 0x0938, 4, {}), EGenICamStatus::Success);
  EXPECT_EQ(std::vector<unsigned char>(raw, raw + 4),
            (std::vector<unsigned char>{0, 0, 0x0B, 0xB8}));
  const unsigned char twoThousand[4] = {0, 0, 0x07, 0xD0};
  EXPECT_EQ(mClient->write(twoThousand, 0x0938, 4), EGenICamStatus::Success);
  EXPECT_EQ(mSensor->readRegister(0x0938), 2000u);
}

TEST_F(DeviceClientTest, AsynchronousTransportCompletesOnce) {
  takeControl();
  const std::string description = mSensor->getDescription();
  std::vector<unsigned char> bytes(1500);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<EGenICamStatus> results;
  auto record = [&](EGenICamStatus status) {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(status);
    changed.notify_all();
  };
  auto waitFor = [&](size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return results.size() >= n; });
  };
  mRequests.clear();
  mClient->readAsync(bytes.data(), CEmulatorFeatureTable::sDescriptionAddress, 1500, record);
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(results[0], EGenICamStatus::Success);
  EXPECT_EQ(mRequests.count(sReadMem), 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), description.substr(0, 1500));

  const unsigned char value[4] = {0, 0, 0x03, 0xE8};
  mClient->writeAsync(value, 0x0938, 4, record);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(results[1], EGenICamStatus::Success);
  EXPECT_EQ(mSensor->readRegister(0x0938), 1000u);

  unsigned char back[4] = {};
  mClient->readAsync(back, 0x0938, 4, record);
  ASSERT_TRUE(waitFor(3));
  EXPECT_EQ(results[2], EGenICamStatus::Success);
  EXPECT_EQ(back[2], 0x03);
  EXPECT_EQ(back[3], 0xE8);

  // Misaligned requests and memory writes answer at once, never waiting.
  mClient->readAsync(back, 0x0202, 4, record);
  mClient->writeAsync(bytes.data(), 0x0200, 8, record);
  ASSERT_TRUE(waitFor(5));
  EXPECT_EQ(results[3], EGenICamStatus::BadAlignment);
  EXPECT_EQ(results[4], EGenICamStatus::InvalidParameter);
}

TEST_F(DeviceClientTest, FirstUrlIsParsedDefensively) {
  struct SCase {
    const char* mText;
    bool mAccepted;
    unsigned mAddress;
    unsigned mLength;
  };
  const SCase cases[] = {
      {"Local:sensor.xml;8000;3A0A", true, 0x8000, 0x3A0C},
      {"Local:sensor.XML;8000;100", true, 0x8000, 0x100},
      {"Local:sensor.xml; 0x8000;0x100", true, 0x8000, 0x100},
      {"Local:sensor.zip;8000;100", false, 0, 0},
      {"Local:my.sensor.xml;8000;100", false, 0, 0},
      {"Local:sensor.xml;8002;100", false, 0, 0},
      {"Local:sensor.xml;8000", false, 0, 0},
      {"sensor.xml;8000;100", false, 0, 0},
      {"Local:sensor.xml;8000;0", false, 0, 0},
      {"Local:sensor.xml;8000;1000001", false, 0, 0},  // over 16 MiB
      {"Local:sensor.xml;8000;1000000", true, 0x8000, 0x1000000},
      {"Local:sensor.xml;123456789;100", false, 0, 0},  // beyond 32 bits
      {"Local:sensor.xml;;100", false, 0, 0},
  };
  for (const SCase& c : cases) {
    unsigned char url[512] = {};
    std::memcpy(url, c.mText, std::strlen(c.mText));
    unsigned address = 1;
    unsigned length = 1;
    EXPECT_EQ(CGevDeviceClient::parseFirstUrl(url, sizeof url, address, length), c.mAccepted)
        << c.mText;
    EXPECT_EQ(address, c.mAddress) << c.mText;
    EXPECT_EQ(length, c.mLength) << c.mText;
  }
  // All 512 bytes without a terminating zero.
  unsigned char full[512];
  std::memset(full, '1', sizeof full);
  std::memcpy(full, "Local:sensor.xml;8000;", 22);
  unsigned address = 0;
  unsigned length = 0;
  EXPECT_FALSE(CGevDeviceClient::parseFirstUrl(full, sizeof full, address, length));
}

TEST_F(DeviceClientTest, EstablishesAndDropsTheConnection) {
  mSensor->clearWriteLog();
  ASSERT_EQ(mClient->establishConnection(), 0);
  EXPECT_TRUE(mClient->isControlChannelConnected());
  EXPECT_TRUE(mSensor->hasControl());
  EXPECT_EQ(mListener.mConnected, 1);
  EXPECT_EQ(mClient->getHeartbeatTimeout(), 3000u);
  EXPECT_EQ(mClient->getHeartbeatIntervalMs(), 1000);
  EXPECT_NE(mClient->getGvspCapability(), 0u);
  EXPECT_NE(mClient->getCameraDescription().getNodeMap().findNode<IGenICamInteger*>("Width"),
            nullptr);

  const std::vector<SEmulatorWrite> writes = mSensor->getWriteLog();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0].mAddress, 0x0A00u);
  EXPECT_EQ(writes[0].mValue, 1);
  EXPECT_EQ(writes[1].mAddress, 0x0938u);
  EXPECT_EQ(writes[1].mValue, 3000);

  // The emulated sensor reports no message-channel source port: the
  // connection goes on without events and points nothing at the host.
  EXPECT_EQ(mSensor->readRegister(0x0B1C), 0u);
  EXPECT_FALSE(mClient->hasMessageChannel());
  EXPECT_EQ(mSensor->readRegister(0x0B00), 0u);

  EXPECT_EQ(mClient->dropConnection(), 0);
  EXPECT_FALSE(mClient->hasMessageChannel());
  EXPECT_EQ(mSensor->readRegister(0x0B00), 0u);
  EXPECT_EQ(mSensor->readRegister(0x0B10), 0u);
  EXPECT_EQ(mListener.mDisconnected, 1);
  EXPECT_FALSE(mClient->isControlChannelConnected());
  EXPECT_FALSE(mSensor->hasControl());
  EXPECT_EQ(mSensor->readRegister(0x0A00), 0u);
}

TEST_F(DeviceClientTest, FailedConnectionStepsGiveTheirCodes) {
  // The listener refuses.
  mListener.mConnectedResult = -5;
  EXPECT_EQ(mClient->establishConnection(), -5);
  mClient->dropConnection();

  // The description cannot be located.
  mListener.mConnectedResult = 0;
  SEmulatorFaults faults;
  faults.mErrorRegister = 0x0200;
  mSensor->setFaults(faults);
  EXPECT_EQ(mClient->establishConnection(), -4104);
  EXPECT_EQ(mListener.mConnected, 1);
  mClient->dropConnection();
  EXPECT_EQ(mListener.mDisconnected, 2);

  // Another host holds the control.
  faults = SEmulatorFaults();
  faults.mRefusePrivilege = true;
  mSensor->setFaults(faults);
  EXPECT_EQ(mClient->establishConnection(), -4096);
  mClient->dropConnection();
}

TEST_F(DeviceClientTest, UnansweredHeartbeatIsALossAndPaced) {
  takeControl();
  ASSERT_EQ(mClient->setHeartbeatTimeout(), EGigEVisionStatus::Success);
  SEmulatorFaults faults;
  faults.mSilent = true;
  mSensor->setFaults(faults);
  mRequests.clear();
  const CTimestamp before = CPlatform::sInstance->getTimeManager()->getClock()->getTimestamp();
  EXPECT_EQ(mClient->sendHeartbeat(), EGigEVisionStatus::Error);
  EXPECT_TRUE(mClient->takeConnectionLost());
  EXPECT_FALSE(mClient->isControlChannelConnected());
  // Four attempts, then the next heartbeat waits an interval.
  EXPECT_GE(mClient->getNextHeartbeatTimestamp(), before + CTimespan::fromMilliseconds(1000));
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

using EState = CGevDeviceClient::EState;

TEST_F(DeviceClientTest, ConnectsOnItsThreadAndReleasesEverything) {
  EXPECT_EQ(mClient->disconnect(), 0);  // never connected
  const CIpEndPoint device(sSensorAddress, sGvcpPort);
  EXPECT_EQ(mClient->connect(CIpEndPoint(), CTimespan::fromMilliseconds(5000)), -4097);
  ASSERT_EQ(mClient->connect(device, CTimespan::fromMilliseconds(5000)), 0);
  EXPECT_EQ(mClient->getState(), EState::Connected);
  EXPECT_EQ(mListener.mConnected, 1);
  EXPECT_EQ(mClient->connect(device, CTimespan::fromMilliseconds(5000)), -4098);

  // Idle: one heartbeat per interval (1000 ms of a 3000 ms time-out).
  mRequests.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const size_t heartbeats = mRequests.count(sReadReg);
  EXPECT_GE(heartbeats, 2u);
  EXPECT_LE(heartbeats, 3u);

  // Busy: the transactions move the heartbeat, none goes out.
  unsigned value = 0;
  mRequests.clear();
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(mClient->readReg(0x0938, EGenICamEndianess::BigEndian, value, true),
              EGigEVisionStatus::Success);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(mRequests.count(sReadReg), 60u);

  EXPECT_EQ(mClient->disconnect(), 0);
  EXPECT_EQ(mClient->getState(), EState::Disconnected);
  EXPECT_EQ(mListener.mDisconnected, 1);
  EXPECT_FALSE(mSensor->hasControl());
  EXPECT_EQ(mSensor->readRegister(0x0A00), 0u);
}

TEST_F(DeviceClientTest, UnansweredAddressTimesOutAfterTheRunningAttempt) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mClient->connect(CIpEndPoint(0x7F000009, sGvcpPort), CTimespan::fromMilliseconds(1000)),
            -4103);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_GE(elapsed.count(), 1000);
  EXPECT_LT(elapsed.count(), 5000);
  EXPECT_EQ(mClient->getState(), EState::Disconnected);
  EXPECT_GE(mListener.mDisconnected, 1);
  // Idle again: a new request is accepted.
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  EXPECT_EQ(mClient->disconnect(), 0);
}

TEST_F(DeviceClientTest, ReconnectsAfterTheSensorWasSilent) {
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  SEmulatorFaults silent;
  silent.mSilent = true;
  mSensor->setFaults(silent);
  ASSERT_TRUE(waitUntil([&] { return mListener.mDisconnected >= 1; }, 5000));
  EXPECT_NE(mClient->getState(), EState::Connected);
  mSensor->setFaults(SEmulatorFaults());
  ASSERT_TRUE(waitUntil([&] { return mClient->getState() == EState::Connected; }, 10000));
  EXPECT_EQ(mListener.mConnected, 2);
  EXPECT_EQ(mClient->disconnect(), 0);
}

TEST_F(DeviceClientTest, NoticesControlDroppedByTheSensor) {
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  SEmulatorFaults faults;
  faults.mDropControlAfterS = 1;
  mSensor->setFaults(faults);
  ASSERT_TRUE(waitUntil([&] { return mListener.mDisconnected >= 1; }, 6000));
  mSensor->setFaults(SEmulatorFaults());
  ASSERT_TRUE(waitUntil(
      [&] { return mListener.mConnected >= 2 && mClient->getState() == EState::Connected; },
      10000));
  EXPECT_TRUE(mSensor->hasControl());
  EXPECT_EQ(mClient->disconnect(), 0);
}

TEST_F(DeviceClientTest, ReconnectsAfterTheSensorRestarted) {
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  SEmulatorFaults faults;
  faults.mRestartAfterS = 1;
  mSensor->setFaults(faults);
  ASSERT_TRUE(waitUntil([&] { return mListener.mDisconnected >= 1; }, 6000));
  ASSERT_TRUE(waitUntil([&] { return mClient->getState() == EState::Connected; }, 10000));
  // One new connection after the restart, with its node map built again.
  EXPECT_EQ(mListener.mConnected, 2);
  EXPECT_TRUE(mSensor->hasControl());
  EXPECT_NE(mClient->getCameraDescription().getNodeMap().findNode<IGenICamInteger*>("Width"),
            nullptr);
  EXPECT_EQ(mClient->disconnect(), 0);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// Several clients connect and disconnect at once on a pool of two workers:
// no blocking form may wait on a worker that its own completion needs.
TEST(DeviceClientConcurrencyTest, ManyClientsOnTwoWorkers) {
  ZQ_REQUIRE_ISOLATED_NETWORK();
  auto platform = std::make_unique<test::CChannelTestPlatform>(2);
  ASSERT_TRUE(platform->isInitialized());
  constexpr unsigned sSensors = 8;
  constexpr int sRounds = 5;
  CEmulator emulator;
  for (unsigned i = 0; i < sSensors; ++i) {
    SEmulatorModel model;
    model.mSerial = std::to_string(40000001 + i);
    emulator.addSensor(model, SEmulatorFaults(), sSensorAddress + i);
  }
  std::string error;
  ASSERT_TRUE(emulator.start({sGvcpPort}, error)) << error;
  std::vector<std::unique_ptr<CGevDeviceClient>> clients;
  for (unsigned i = 0; i < sSensors; ++i) {
    clients.push_back(
        std::make_unique<CGevDeviceClient>(nullptr, nullptr, ("S#" + std::to_string(i)).c_str()));
    ASSERT_EQ(clients.back()->initialize(), StatusOk);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < sSensors; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < sRounds; ++round) {
        if (clients[i]->connect(CIpEndPoint(sSensorAddress + i, sGvcpPort),
                                CTimespan::fromMilliseconds(20000)) != 0) {
          ++failures;
        }
        clients[i]->disconnect();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  for (unsigned i = 0; i < sSensors; ++i) EXPECT_FALSE(emulator.getSensor(i).hasControl());
  clients.clear();
  emulator.stop();
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// A third-party device: Aravis's fake camera answers the same steps.
class DeviceClientAravisTest : public test::CChannelTest {};

TEST_F(DeviceClientAravisTest, StepsAndDownloadAgainstTheFakeCamera) {
  ZQ_REQUIRE_PEER(zq_test::CFakeCamera::isInstalled(), "arv-fake-gv-camera-0.8");
  zq_test::CFakeCamera camera;
  ASSERT_TRUE(camera.start());
  CGevDeviceClient client(nullptr, nullptr, "F#01");
  ASSERT_EQ(client.initialize(), StatusOk);
  const CIpEndPoint device(0x7F000001, zq_test::CFakeCamera::sPort);
  ASSERT_EQ(client.connectControlChannel(device), StatusOk);
  EXPECT_EQ(client.readDeviceCapabilities(), EGigEVisionStatus::Success);
  EXPECT_EQ(client.setHeartbeatTimeout(), EGigEVisionStatus::Success);

  unsigned char url[512] = {};
  ASSERT_EQ(client.readMem(0x0200, url, sizeof url, true), EGigEVisionStatus::Success);
  EXPECT_STREQ(reinterpret_cast<const char*>(url), "Local:arv-fake-camera.xml;10000;3e67");
  unsigned address = 0;
  unsigned length = 0;
  ASSERT_TRUE(CGevDeviceClient::parseFirstUrl(url, sizeof url, address, length));
  EXPECT_EQ(address, 0x10000u);
  EXPECT_EQ(length, 15976u);

  std::vector<unsigned char> description(length);
  std::vector<long long> progress;
  ASSERT_EQ(client.read(description.data(), address, length,
                        [&](long long done) { progress.push_back(done); }),
            EGenICamStatus::Success);
  ASSERT_EQ(progress.size(), 30u);  // 29 x 536 + 432
  EXPECT_EQ(progress[0], 536);
  EXPECT_EQ(progress.back(), 15976);
  EXPECT_EQ(std::string(description.begin(), description.begin() + 5), "<?xml");
  EXPECT_EQ(client.disconnectControlChannel(), StatusOk);

  // Its description uses what the node map does not build (a Converter):
  // the connection fails cleanly at the parse and is dropped.
  client.setDeviceEndPoint(device);
  EXPECT_EQ(client.establishConnection(), -4104);
  EXPECT_EQ(client.dropConnection(), StatusOk);
  EXPECT_FALSE(client.isControlChannelConnected());
}

}  // namespace
}  // namespace zq
