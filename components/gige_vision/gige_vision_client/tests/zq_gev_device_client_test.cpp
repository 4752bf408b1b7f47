// The device client against the emulated sensor, in-process over loopback in
// a private network namespace.

#include "zq/gev/client/zq_gev_device_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/base/time/zq_time_manager.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/genicam/zq_genicam_interfaces.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"
#include "zq/platform/zq_platform.h"
#include "zq_channel_test_support.h"
#include "zq_fake_camera.h"
#include "zq_gvcp_test_device.h"
#include "zq_scripted_udp_peer.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;
// Receivers of a few MiB: the default 50 MiB per connection only slows the tests.
constexpr unsigned sTestPacketBufferSize = 4u << 20;

// The requests the emulated sensor saw, by GVCP command code. A resend (the
// same id again, after an answer came too late for a loaded machine) is the
// same request and is left out.
class CRequestLog {
 public:
  using TTime = std::chrono::steady_clock::time_point;

  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (line.rfind("request ", 0) == 0) {
      const size_t at = line.find(" id ");
      const std::string id =
          at == std::string::npos ? "" : line.substr(at, line.find(' ', at + 4) - at);
      if (!id.empty() && id == mLastId) return;
      mLastId = id;
      mTimes.emplace_back(line.substr(8, 6), now());
    }
    mLines.push_back(line);
  }
  // On the clock the client's heartbeat reads (CLOCK_MONOTONIC).
  static TTime now() { return std::chrono::steady_clock::now(); }
  // Every request's command code and when the sensor received it.
  std::vector<std::pair<std::string, TTime>> timed() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTimes;
  }
  // When the sensor received each request of the command.
  std::vector<TTime> times(const char* command) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<TTime> result;
    for (const auto& entry : mTimes) {
      if (entry.first == command) result.push_back(entry.second);
    }
    return result;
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
    mTimes.clear();
  }
  // The command codes of the requests, in arrival order.
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> result;
    for (const std::string& line : mLines) {
      if (line.rfind("request ", 0) == 0) result.push_back(line.substr(8, 6));
    }
    return result;
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mLines;
  std::vector<std::pair<std::string, TTime>> mTimes;
  std::string mLastId;
};

constexpr const char* sReadReg = "0x0080";
constexpr const char* sWriteReg = "0x0082";
constexpr const char* sReadMem = "0x0084";
constexpr const char* sWriteMem = "0x0086";

void captureLogger(test::CCapturedLog& log, const char* name) {
  CLogger* logger = CPlatform::sInstance->getLogManager()->getOrCreateLogger(name);
  logger->setLevel(ELogLevel::Trace);
  // The captured test log also holds the client's own records.
  logger->addWriter(std::make_unique<test::CCaptureWriter>(
      [&log](const test::SCapturedRecord& record) { log.add(record.mFormatted); },
      "${level}|${logger}|${logdata}"));
}

class CListener : public CGevDeviceClient::IConnectionEventListener {
 public:
  int onConnected() override {
    ++mConnected;
    if (mThrow) mThrow();
    return mConnectedResult;
  }
  int onDisconnected() override {
    ++mDisconnected;
    return 0;
  }
  int mConnectedResult = 0;
  std::function<void()> mThrow;  // set while no connection runs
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
    mClient->setReceiverPacketBufferSize(sTestPacketBufferSize);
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

  // A misaligned read answers at once, never waiting.
  mClient->readAsync(back, 0x0202, 4, record);
  ASSERT_TRUE(waitFor(4));
  EXPECT_EQ(results[3], EGenICamStatus::BadAlignment);

  // Longer writes go as memory writes, from the client's own copy of the bytes.
  std::vector<unsigned char> name(16, 0);
  std::memcpy(name.data(), "line-7 left", 11);
  mRequests.clear();
  mClient->writeAsync(name.data(), CEmulatorFeatureTable::sFileAccessBufferAddress, 16, record);
  std::fill(name.begin(), name.end(), 'x');
  ASSERT_TRUE(waitFor(5));
  EXPECT_EQ(results[4], EGenICamStatus::Success);
  EXPECT_EQ(mRequests.count(sWriteMem), 1u);
  std::vector<unsigned char> stored(16);
  ASSERT_EQ(mClient->read(stored.data(), CEmulatorFeatureTable::sFileAccessBufferAddress, 16,
                          [](long long) {}),
            EGenICamStatus::Success);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data())), "line-7 left");
}

// The sensor's own refusal reaches the caller as it was sent, in every
// form of access, and is no lost request.
TEST_F(DeviceClientTest, UnmappedAddressIsAnsweredWithTheSensorsStatus) {
  takeControl();
  constexpr unsigned sUnmapped = 0x00FFF000;
  constexpr unsigned invalidAddress = 0x8003;  // GEV_STATUS_INVALID_ADDRESS
  const auto invalid = static_cast<EGigEVisionStatus>(invalidAddress);
  unsigned value = 0;
  EXPECT_EQ(mClient->readReg(sUnmapped, EGenICamEndianess::BigEndian, value, true), invalid);
  EXPECT_EQ(mClient->writeReg(sUnmapped, EGenICamEndianess::BigEndian, 1, true), invalid);
  std::vector<unsigned char> bytes(600);
  EXPECT_EQ(static_cast<unsigned>(mClient->read(bytes.data(), sUnmapped, 600, {})), invalidAddress);
  std::promise<EGenICamStatus> answered;
  mClient->readAsync(bytes.data(), sUnmapped, 4,
                     [&](EGenICamStatus status) { answered.set_value(status); });
  std::future<EGenICamStatus> result = answered.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(static_cast<unsigned>(result.get()), invalidAddress);
  EXPECT_FALSE(mClient->takeConnectionLost());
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

  // One receiver, its socket the destination of the device's stream channel.
  ASSERT_EQ(mClient->getStreamChannelCount(), 1u);
  CGEVTransmitterStreamChannelClient* receiver = mClient->getTransmitterStreamChannel(0);
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(mClient->getStreamChannel(0), receiver);
  EXPECT_EQ(mClient->getStreamChannel(1), nullptr);
  EXPECT_EQ(mSensor->readRegister(0x0D00) & 0xFFFFu, receiver->getLocalEndPoint().mPort);
  EXPECT_EQ(mSensor->readRegister(0x0D18), mClient->getLocalEndPoint().mIpAddress);
  EXPECT_EQ(receiver->getRemoteEndPoint(),
            CIpEndPoint(sSensorAddress, static_cast<uint16_t>(mSensor->readRegister(0x0D1C))));
  EXPECT_GT(receiver->getAgreedPacketSize(), 576u);  // found by test packets
  EXPECT_EQ(mClient->setStreamListener(5, nullptr), -4097);
  EXPECT_EQ(mClient->setStreamListener(0, nullptr), 0);
  mClient->setIsLeaderAndTrailerExpected(5, false, true);  // nothing to configure

  EXPECT_EQ(mClient->dropConnection(), 0);
  EXPECT_EQ(mClient->getStreamChannelCount(), 0u);
  EXPECT_EQ(mClient->getStreamChannel(0), nullptr);
  EXPECT_EQ(mSensor->readRegister(0x0D00), 0u);
  EXPECT_FALSE(mClient->hasMessageChannel());
  EXPECT_EQ(mSensor->readRegister(0x0B00), 0u);
  EXPECT_EQ(mSensor->readRegister(0x0B10), 0u);
  EXPECT_EQ(mListener.mDisconnected, 1);
  EXPECT_FALSE(mClient->isControlChannelConnected());
  EXPECT_FALSE(mSensor->hasControl());
  EXPECT_EQ(mSensor->readRegister(0x0A00), 0u);
}

// The sensor's constants are read once a connection; the minimum sizes too, until a binning
// write may have changed them on the device (the emulated sensor's stay in sensor pixels).
TEST_F(DeviceClientTest, ConstantsAndMinimaAreReadOnceUntilBinningChangesThem) {
  ASSERT_EQ(mClient->establishConnection(), 0);
  const CGenICamClientNodeMap& map = mClient->getCameraDescription().getNodeMap();
  IGenICamInteger* widthMax = map.findNode<IGenICamInteger*>("WidthMax");
  IGenICamInteger* width = map.findNode<IGenICamInteger*>("ROIWidthDesired");
  IGenICamEnumeration* binning = map.findNode<IGenICamEnumeration*>("BinningHorizontal");
  ASSERT_TRUE(widthMax != nullptr && width != nullptr && binning != nullptr);
  const SEmulatorModel model;
  mRequests.clear();
  for (int i = 0; i < 3; ++i) {
    long long value = 0;
    long long minimum = 0;
    ASSERT_EQ(widthMax->getValue(value), EGenICamStatus::Success);
    ASSERT_EQ(width->getMin(minimum), EGenICamStatus::Success);
    EXPECT_EQ(value, model.mWidthMax);
    EXPECT_EQ(minimum, model.mMinWidth);
  }
  EXPECT_EQ(mRequests.count(sReadReg), 2u);

  ASSERT_EQ(binning->setValue("x2"), EGenICamStatus::Success);
  mRequests.clear();
  long long minimum = 0;
  ASSERT_EQ(width->getMin(minimum), EGenICamStatus::Success);
  EXPECT_EQ(minimum, model.mMinWidth);
  EXPECT_EQ(mRequests.count(sReadReg), 1u);  // read anew
  // The minimum holds: a width below it is refused before it is sent.
  EXPECT_NE(width->setValue(model.mMinWidth - model.mStepX), EGenICamStatus::Success);
  EXPECT_EQ(mRequests.count(sWriteReg), 0u);
}

// What the device's stream-channel registers hold decides how the channel opens.
TEST_F(DeviceClientTest, StreamChannelRegistersDecideTheOpening) {
  struct SCase {
    const char* mName;
    unsigned mPresetPort;  // SCP0 written before the connection, 0 for none
    bool mZeroSourcePort;
    int mResult;
    unsigned mUpperBits;      // SCP0 bits kept above the host port
    uint32_t mAnnounced = 0;  // stream channels the device reports, 0: its one
  };
  const SCase cases[] = {
      {"free channel", 0, false, 0, 0},
      {"in use by another host", 0x00004321, false, -4104, 0},
      {"interface bits kept", 0x00010000, false, 0, 0x00010000},
      {"no source-port register", 0, true, 0, 0},
      // Only the channel the host streams from gets a receiver and a buffer.
      {"512 channels reported", 0, false, 0, 0, 512},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    SEmulatorFaults faults;
    faults.mZeroSourcePort = c.mZeroSourcePort;
    faults.mAnnouncedStreamChannels = c.mAnnounced;
    mSensor->setFaults(faults);
    if (c.mPresetPort != 0) {
      takeControl();
      ASSERT_EQ(mClient->writeReg(0x0D00, EGenICamEndianess::BigEndian, c.mPresetPort, true),
                EGigEVisionStatus::Success);
      mClient->disconnectControlChannel();
    }
    const int result = mClient->establishConnection();
    EXPECT_EQ(result, c.mResult);
    if (result == 0) {
      EXPECT_EQ(mClient->getStreamChannelCount(), 1u);
      CGEVTransmitterStreamChannelClient* receiver = mClient->getTransmitterStreamChannel(0);
      ASSERT_NE(receiver, nullptr);
      EXPECT_EQ(mSensor->readRegister(0x0D00), c.mUpperBits | receiver->getLocalEndPoint().mPort);
      // Without a source port the receiver takes the device's datagrams
      // from any of its ports: the test packets still arrived.
      EXPECT_EQ(receiver->getRemoteEndPoint().mPort == 0, c.mZeroSourcePort);
      EXPECT_GT(receiver->getAgreedPacketSize(), 576u);
    } else {
      EXPECT_EQ(mClient->getTransmitterStreamChannel(0), nullptr);
    }
    mClient->dropConnection();
    // The other host's channel is left as it was.
    if (result != 0) {
      EXPECT_EQ(mSensor->readRegister(0x0D00), c.mPresetPort);
    }
    EXPECT_EQ(mClient->getStreamChannelCount(), 0u);
    mSensor->setFaults(SEmulatorFaults());
  }
}

TEST_F(DeviceClientTest, AcquisitionCommandsWriteTheirFeatures) {
  ASSERT_EQ(mClient->establishConnection(), 0);
  using TCommand = EGenICamStatus (CGevDeviceClient::*)();
  const std::pair<const char*, TCommand> commands[] = {
      {"AcquisitionArm", &CGevDeviceClient::armAcquisition},
      {"AcquisitionStart", &CGevDeviceClient::startAcquisition},
      {"AcquisitionStop", &CGevDeviceClient::stopAcquisition},
      {"AcquisitionAbort", &CGevDeviceClient::abortAcquisition},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.first);
    mSensor->clearWriteLog();
    EXPECT_EQ((mClient.get()->*c.second)(), EGenICamStatus::Success);
    // One write of the command value (the receivers' hooks write features
    // of their own around it).
    size_t executed = 0;
    for (const SEmulatorWrite& write : mSensor->getWriteLog()) {
      executed += write.mName == c.first && write.mValue == 1;
    }
    EXPECT_EQ(executed, 1u);
    // A refused command write comes back unchanged.
    SEmulatorFaults faults;
    faults.mErrorFeature = c.first;
    faults.mErrorStatus = 0x8006;
    mSensor->setFaults(faults);
    EXPECT_EQ(static_cast<unsigned>((mClient.get()->*c.second)()), 0x8006u);
    mSensor->setFaults(SEmulatorFaults());
  }
  mClient->dropConnection();
  // Unbound between connections.
  for (const auto& c : commands) {
    EXPECT_EQ((mClient.get()->*c.second)(), EGenICamStatus::NotImplemented) << c.first;
  }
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

// The interval follows the time-out the device kept, not the one asked for,
// and a device that claims almost none is not read thousands of times a second.
TEST_F(DeviceClientTest, HeartbeatIntervalFollowsTheTimeoutReadBack) {
  captureLogger(log(), CGevDeviceClient::sLoggerName);
  struct SCase {
    uint32_t mDeviceMaxMs;  // 0: the device reads back what is written
    unsigned mTimeout;
    int64_t mInterval;
    size_t mWarnings;  // after this case, counted from the first
  };
  const SCase cases[] = {
      {0, 3000, 1000, 0}, {1200, 1200, 400, 0}, {299, 299, 100, 1},
      {2, 2, 100, 1},     {1, 1, 100, 1},  // the claim is logged once
      {300, 300, 100, 1}, {0, 3000, 1000, 1},
  };
  takeControl();
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "device claims at most " << c.mDeviceMaxMs);
    SEmulatorFaults faults;
    faults.mHeartbeatTimeoutMaxMs = c.mDeviceMaxMs;
    mSensor->setFaults(faults);
    ASSERT_EQ(mClient->setHeartbeatTimeout(), EGigEVisionStatus::Success);
    EXPECT_EQ(mClient->getHeartbeatTimeout(), c.mTimeout);
    EXPECT_EQ(mClient->getHeartbeatIntervalMs(), c.mInterval);
    const CTimestamp now = CPlatform::sInstance->getTimeManager()->getClock()->getTimestamp();
    mClient->updateNextHeartbeatTimestamp();
    EXPECT_GE(mClient->getNextHeartbeatTimestamp(), now + CTimespan::fromMilliseconds(c.mInterval));
    log().flush();
    EXPECT_EQ(log().count("Heartbeat timeout read back as"), c.mWarnings);
  }
  const std::vector<std::string> warnings = log().find("Heartbeat timeout read back as");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("as 299 ms"), std::string::npos) << warnings[0];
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

  // Idle: heartbeats (READREG) and nothing else, each one interval (1000 ms
  // of a 3000 ms time-out) after the answer to the one before. Where the
  // sensor receives them they are at least an interval apart, however late
  // a loaded machine sends them.
  using std::chrono::milliseconds;
  const auto interval = milliseconds(1000);
  const auto tolerance = milliseconds(5);
  mRequests.clear();
  ASSERT_TRUE(waitUntil([&] { return mRequests.count(sReadReg) >= 3; }, 15000));
  const std::vector<CRequestLog::TTime> heartbeats = mRequests.times(sReadReg);
  const std::vector<std::string> idle = mRequests.commands();
  EXPECT_EQ(idle, std::vector<std::string>(idle.size(), sReadReg));
  for (size_t i = 1; i < heartbeats.size(); ++i) {
    EXPECT_GE(heartbeats[i] - heartbeats[i - 1], interval - tolerance) << i;
  }

  // Busy: other requests (READMEM here, to tell them apart) do not keep the
  // heartbeat away; it still goes out once per interval.
  unsigned char bytes[8] = {};
  mRequests.clear();
  const auto busyUntil = CRequestLog::now() + milliseconds(15000);
  while (mRequests.count(sReadReg) < 3 && CRequestLog::now() < busyUntil) {
    ASSERT_EQ(mClient->readMem(0x0934, bytes, sizeof bytes, true), EGigEVisionStatus::Success);
    std::this_thread::sleep_for(milliseconds(25));
  }
  const std::vector<CRequestLog::TTime> busyBeats = mRequests.times(sReadReg);
  ASSERT_GE(busyBeats.size(), 3u);
  for (size_t i = 1; i < busyBeats.size(); ++i) {
    EXPECT_GE(busyBeats[i] - busyBeats[i - 1], interval - tolerance) << i;
  }
  const std::vector<std::string> busy = mRequests.commands();
  EXPECT_GT(busy.size(), 2 * busyBeats.size());
  for (const std::string& command : busy) EXPECT_TRUE(command == sReadReg || command == sReadMem);

  EXPECT_EQ(mClient->disconnect(), 0);
  EXPECT_EQ(mClient->getState(), EState::Disconnected);
  EXPECT_EQ(mListener.mDisconnected, 1);
  EXPECT_FALSE(mSensor->hasControl());
  EXPECT_EQ(mSensor->readRegister(0x0A00), 0u);
}

// A listener whose set-up throws refuses the connection for good (it would throw again) and
// leaves the connection thread serving: the device's control is given back and the next connect
// with a sound set-up succeeds.
TEST_F(DeviceClientTest, AListenerSetUpThatThrowsRefusesTheConnectionAndTheThreadGoesOn) {
  const std::function<void()> throws[] = {[] { throw std::runtime_error("set-up"); },
                                          [] { throw 7; }};
  const CIpEndPoint device(sSensorAddress, sGvcpPort);
  for (const std::function<void()>& thrower : throws) {
    mListener.mThrow = thrower;
    EXPECT_EQ(mClient->connect(device, CTimespan::fromMilliseconds(20000)),
              CGevDeviceClient::sSetUpRefused);
    EXPECT_EQ(mClient->disconnect(), 0);
    EXPECT_FALSE(mSensor->hasControl());
    mListener.mThrow = nullptr;
    ASSERT_EQ(mClient->connect(device, CTimespan::fromMilliseconds(20000)), 0);
    EXPECT_EQ(mClient->disconnect(), 0);
  }
}

// The whole exchange of a connection, request by request.
TEST_F(DeviceClientTest, ConnectSendsExactlyTheSequenceOfSteps) {
  captureLogger(log(), "Gev.GevDeviceClient.ConnMgr");
  mSensor->clearWriteLog();
  mRequests.clear();
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  const unsigned local = mClient->getLocalEndPoint().mIpAddress;
  const unsigned receiverPort = mClient->getStreamChannel(0)->getLocalEndPoint().mPort;
  // The sensor reports a message-channel source port: the channel's four
  // registers are written.
  ASSERT_NE(mSensor->readRegister(0x0B1C), 0u);
  EXPECT_TRUE(mClient->hasMessageChannel());

  const size_t pieces = (((mSensor->getDescription().size() + 3) & ~size_t(3)) + 535) / 536;
  std::vector<std::string> expected = {sWriteReg, sReadReg, sReadReg,
                                       sWriteReg, sReadReg, sReadMem};
  expected.insert(expected.end(), pieces, sReadMem);
  for (const char* c : {sReadReg, sReadReg, sReadReg}) expected.push_back(c);  // 0900 0930 0B1C
  expected.push_back(sWriteReg);  // 0B10 0B00 0B14 0B18 together: the sensor takes several pairs
  for (const char* c : {sReadReg, sReadReg, sReadReg, sWriteReg, sWriteReg})  // 0904 SCP SCSP
    expected.push_back(c);
  const std::vector<std::string> commands = mRequests.commands();
  ASSERT_GE(commands.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + expected.size()),
            expected);
  // Then only the packet-size discovery's feature writes, and heartbeats an
  // interval apart from the connection's last step on (a loaded machine may
  // get there before the test looks).
  const std::vector<std::pair<std::string, CRequestLog::TTime>> timed = mRequests.timed();
  CRequestLog::TTime previousBeat = timed[expected.size() - 1].second;
  for (size_t i = expected.size(); i < timed.size(); ++i) {
    if (timed[i].first == sReadReg) {
      EXPECT_GE(timed[i].second - previousBeat, std::chrono::milliseconds(995)) << i;
      previousBeat = timed[i].second;
    } else {
      EXPECT_EQ(timed[i].first, sWriteReg) << i;
    }
  }

  struct SWrite {
    uint32_t mAddress;
    int64_t mValue;  // -1: any
  };
  const std::vector<SWrite> writes = {{0x0A00, 1},     {0x0938, 3000},        {0x0B10, local},
                                      {0x0B00, -1},    {0x0B14, 50},          {0x0B18, 3},
                                      {0x0D18, local}, {0x0D00, receiverPort}};
  const std::vector<SEmulatorWrite> written = mSensor->getWriteLog();
  ASSERT_GE(written.size(), writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(written[i].mAddress, writes[i].mAddress) << i;
    if (writes[i].mValue >= 0) {
      EXPECT_EQ(written[i].mValue, writes[i].mValue) << i;
    }
  }
  for (size_t i = writes.size(); i < written.size(); ++i) {
    EXPECT_TRUE(written[i].mName == "GevStreamChannelSelector" ||
                written[i].mName == "GevSCPSPacketSize" ||
                written[i].mName == "GevSCPSFireTestPacket")
        << written[i].mName;
  }

  const std::vector<std::string> states = log().find("set actual state to ");
  ASSERT_GE(states.size(), 2u);
  EXPECT_NE(states[0].find("set actual state to 1"), std::string::npos) << states[0];
  EXPECT_NE(states[1].find("set actual state to 2"), std::string::npos) << states[1];
  EXPECT_EQ(mClient->disconnect(), 0);
  for (uint32_t address : {0x0D00u, 0x0B00u, 0x0B10u, 0x0A00u}) {
    EXPECT_EQ(mSensor->readRegister(address), 0u) << std::hex << address;
  }
}

// A run of register writes: one WRITEREG for up to 67 where the sensor's GVCP capability takes
// several pairs, one each where it does not. Either way the registers are written in order up to
// a refused one, whose status the run returns, and none after it.
TEST_F(DeviceClientTest, RegisterRunsGoTogetherWhereTheSensorTakesThemAndStopAtARefusal) {
  struct SCase {
    bool mSingle;
    unsigned mCount;
    int mRefused;  // index of the write the sensor refuses, -1: none
    size_t mRequests;
  };
  const SCase cases[] = {
      {false, 3, -1, 1}, {false, 3, 1, 1}, {false, 70, -1, 2}, {false, 70, 68, 2},
      {true, 3, -1, 3},  {true, 3, 1, 2},  {true, 70, -1, 70},
  };
  // Registers that keep what they are given, without side effects; one of them refuses.
  const unsigned registers[] = {0x0B14, 0x0B18, 0x0938};
  constexpr unsigned sRefusing = 0x0B18;
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.mSingle ? "single pairs" : "concatenation") << ", "
                                    << c.mCount << " writes, refused " << c.mRefused);
    SEmulatorFaults faults;
    faults.mSingleRegisterWrites = c.mSingle;
    if (c.mRefused >= 0) {
      faults.mErrorRegister = sRefusing;
      faults.mErrorStatus = 0x8006;  // access denied
    }
    mSensor->setFaults(faults);
    takeControl();
    ASSERT_FALSE(isGigEVisionFailure(mClient->readDeviceCapabilities()));
    EXPECT_EQ((mClient->getGvcpCapability() & CGevDeviceClient::sGvcpConcatenation) != 0,
              !c.mSingle);
    std::vector<CGevDeviceClient::SRegisterWrite> writes;
    for (unsigned i = 0; i < c.mCount; ++i) {
      const bool refused = c.mRefused >= 0 && i == static_cast<unsigned>(c.mRefused);
      // Only the refused write goes to the refusing register.
      const unsigned address = refused ? sRefusing : (i % 2 == 0 ? registers[0] : registers[2]);
      writes.push_back({address, 1000 + i, EGenICamEndianess::BigEndian});
    }
    mSensor->clearWriteLog();
    mRequests.clear();
    const EGigEVisionStatus status =
        mClient->writeRegs(writes.data(), static_cast<unsigned>(writes.size()));
    EXPECT_EQ(status, c.mRefused >= 0 ? static_cast<EGigEVisionStatus>(0x8006)
                                      : EGigEVisionStatus::Success);
    const size_t done = c.mRefused >= 0 ? static_cast<size_t>(c.mRefused) : writes.size();
    const std::vector<SEmulatorWrite> written = mSensor->getWriteLog();
    ASSERT_EQ(written.size(), done);
    for (size_t i = 0; i < done; ++i) {
      EXPECT_EQ(written[i].mAddress, writes[i].mAddress) << i;
      EXPECT_EQ(written[i].mValue, writes[i].mValue) << i;
    }
    const std::vector<std::string> commands = mRequests.commands();
    EXPECT_EQ(commands, std::vector<std::string>(c.mRequests, sWriteReg));
    ASSERT_EQ(mClient->disconnectControlChannel(), 0);
  }
}

// The message channel's registers go as one run: a refused one fails the connection's step
// with the code a refused single write gives, with or without concatenation, and the registers
// after it are not written.
TEST_F(DeviceClientTest, ARefusedMessageChannelRegisterFailsTheStepAndEndsItsWrites) {
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single ? "single pairs" : "concatenation");
    SEmulatorFaults faults;
    faults.mSingleRegisterWrites = single;
    faults.mErrorRegister = 0x0B14;
    faults.mErrorStatus = 0x8006;
    mSensor->setFaults(faults);
    mSensor->clearWriteLog();
    EXPECT_EQ(mClient->establishConnection(), -4104);
    std::vector<uint32_t> addresses;
    for (const SEmulatorWrite& write : mSensor->getWriteLog()) addresses.push_back(write.mAddress);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0x0A00, 0x0938, 0x0B10, 0x0B00}));
    mClient->dropConnection();
  }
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

// A sensor that answers, but too slowly or wrongly for a connection to finish
// in time: the running attempt ends with the caller's time-out, not with the
// download (tens of seconds here, hours for a large description).
TEST_F(DeviceClientTest, ConnectTimeoutEndsTheRunningAttempt) {
  struct SCase {
    const char* mName;
    bool mWrongAckId;
    bool mLateAcks;
  };
  const SCase cases[] = {
      {"every first answer with a wrong id", true, false},
      {"every answer 150 ms late", false, true},
  };
  const CIpEndPoint device(sSensorAddress, sGvcpPort);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    SEmulatorFaults faults;
    faults.mWrongAckId = c.mWrongAckId;
    faults.mDelayEveryAck = c.mLateAcks;
    faults.mDelayMs = 150;
    mSensor->setFaults(faults);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mClient->connect(device, CTimespan::fromMilliseconds(1000)), -4103);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The time-out, the request in flight and the drop's few writes.
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    EXPECT_EQ(mClient->getState(), EState::Disconnected);
    EXPECT_FALSE(mSensor->hasControl());
    // Given up, not spoiled: the next request connects.
    mSensor->setFaults(SEmulatorFaults());
    EXPECT_EQ(mClient->connect(device, CTimespan::fromMilliseconds(10000)), 0);
    EXPECT_EQ(mClient->disconnect(), 0);
  }
}

// A reconnection after a loss has no caller waiting on it; a disconnect gives
// it up at its next transaction.
TEST_F(DeviceClientTest, DisconnectGivesUpAReconnectionInProgress) {
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  SEmulatorFaults faults;
  faults.mSilent = true;
  mSensor->setFaults(faults);
  ASSERT_TRUE(waitUntil([&] { return mListener.mDisconnected >= 1; }, 10000));
  faults = SEmulatorFaults();
  faults.mDelayEveryAck = true;
  faults.mDelayMs = 150;
  mSensor->setFaults(faults);
  // A slow attempt holds the control again and downloads the description.
  ASSERT_TRUE(waitUntil(
      [&] { return mSensor->hasControl() && mClient->getState() == EState::Connecting; }, 10000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mClient->disconnect(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(mClient->getState(), EState::Disconnected);
  EXPECT_FALSE(mSensor->hasControl());
  EXPECT_EQ(mListener.mConnected, 1);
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
  // The port the lost connection left in SCP0 was this client's own: taken over.
  ASSERT_NE(mClient->getStreamChannel(0), nullptr);
  EXPECT_EQ(mSensor->readRegister(0x0D00), mClient->getStreamChannel(0)->getLocalEndPoint().mPort);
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

// Holds every worker of a queue, each in a task of its own, until released
// (at most 30 s), as busy receivers and graph nodes hold a shared pool.
class CHeldWorkers {
 public:
  explicit CHeldWorkers(CWorkQueue& queue) {
    for (unsigned i = 0; i < queue.getWorkerCount(); ++i) {
      mTasks.push_back(std::make_unique<CHold>(*this));
      queue.addTask(mTasks.back().get());
    }
  }
  ~CHeldWorkers() {
    release();
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait_for(lock, std::chrono::seconds(35), [&] { return mLeft == mHeld; });
  }
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCondition.wait_for(lock, std::chrono::seconds(10),
                               [&] { return mHeld == mTasks.size(); });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mReleased = true;
    mCondition.notify_all();
  }

 private:
  class CHold : public ATask {
   public:
    explicit CHold(CHeldWorkers& owner) : ATask("HeldWorker"), mOwner(owner) {}
    void onProcess() override { mOwner.hold(); }

   private:
    CHeldWorkers& mOwner;
  };
  void hold() {
    std::unique_lock<std::mutex> lock(mMutex);
    ++mHeld;
    mCondition.notify_all();
    mCondition.wait_for(lock, std::chrono::seconds(30), [&] { return mReleased; });
    ++mLeft;
    mCondition.notify_all();
  }

  std::vector<std::unique_ptr<CHold>> mTasks;
  std::mutex mMutex;
  std::condition_variable mCondition;
  size_t mHeld = 0;
  size_t mLeft = 0;
  bool mReleased = false;
};

// The heartbeat waits for the control channel's task whenever requests are
// queued (IO polls, resends): with every worker of the shared pool held for
// longer than the sensor's time-out, queued requests still complete,
// heartbeats still go out and the sensor keeps the control.
TEST_F(DeviceClientTest, HeartbeatsGoOutWhileThePoolsWorkersAreHeld) {
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  CWorkQueue* pool = getPlatformWorkQueue();
  ASSERT_NE(pool, nullptr);
  CHeldWorkers held(*pool);
  ASSERT_TRUE(held.waitUntilHeld());
  struct STraffic {
    unsigned char mBytes[8] = {};
    std::atomic<int> mCompleted{0};
    std::atomic<int> mFailed{0};
  };
  // Owned by the completions too: one may come after the test.
  auto traffic = std::make_shared<STraffic>();
  int issued = 0;
  mRequests.clear();
  // Four heartbeats an interval apart: more than the 3 s time-out.
  const auto deadline = CRequestLog::now() + std::chrono::seconds(20);
  while (mRequests.count(sReadReg) < 4 && CRequestLog::now() < deadline) {
    if (traffic->mCompleted == issued) {
      ++issued;
      mClient->readAsync(traffic->mBytes, 0x0934, sizeof traffic->mBytes,
                         [traffic](EGenICamStatus status) {
                           if (status != EGenICamStatus::Success) ++traffic->mFailed;
                           ++traffic->mCompleted;
                         });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(mRequests.count(sReadReg), 4u);
  EXPECT_GT(issued, 4);
  EXPECT_EQ(traffic->mFailed, 0);
  EXPECT_TRUE(mSensor->hasControl());
  EXPECT_EQ(mClient->getState(), EState::Connected);
  EXPECT_EQ(mListener.mDisconnected, 0);
  held.release();
  EXPECT_EQ(mClient->disconnect(), 0);
}

// A sensor that restarts between two requests answers every later read, and
// only the privilege register shows the control gone: reads every 200 ms (as
// IO polls go) must not keep the heartbeat, and with it the loss, away. On a
// clock the test moves, so that no read can come late enough to let a
// heartbeat through by chance.
TEST_F(DeviceClientTest, NoticesARestartBetweenRequestsWhateverTheTraffic) {
  test::CSettableClock clock;
  CWorkQueue queue(2, 0, &clock);
  ASSERT_TRUE(queue.initialize());
  SGEVChannelEnvironment environment;
  environment.mClock = &clock;
  environment.mWorkQueue = &queue;
  CListener listener;
  auto client = std::make_unique<CGevDeviceClient>(nullptr, &listener, "R#01", environment);
  // No receiver: its packet-size discovery would wait for the test's clock.
  client->setStreamChannelCount(0);
  ASSERT_EQ(client->initialize(), StatusOk);
  ASSERT_EQ(
      client->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(5000)),
      0);
  mSensor->restart(CEmulator::nowMs());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (listener.mDisconnected == 0 && std::chrono::steady_clock::now() < deadline) {
    unsigned value = 0;
    (void)client->readReg(0x0938, EGenICamEndianess::BigEndian, value, true);
    clock.mMonotonicNs += 200 * 1000000LL;
    queue.signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(listener.mDisconnected, 1);
  ASSERT_TRUE(waitUntil(
      [&] { return listener.mConnected >= 2 && client->getState() == EState::Connected; }, 20000));
  EXPECT_TRUE(mSensor->hasControl());
  EXPECT_EQ(client->disconnect(), 0);
  client.reset();
  queue.destroyWorkerThreads();
}

// A write of SCP0 that reached the sensor while every answer to it was lost
// leaves this client's port there: the next connection takes it over instead
// of taking it for another host's.
TEST_F(DeviceClientTest, ReconnectsAfterTheAnswersToItsStreamPortWereLost) {
  SEmulatorFaults faults;
  faults.mLoseWriteAcks = 0x0D00;
  mSensor->setFaults(faults);
  // Attempts on the client's own thread until the time-out. On a loaded machine
  // the first may not reach the write before it: longer ones until one did.
  for (const int timeoutMs : {8000, 20000, 40000}) {
    EXPECT_NE(mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort),
                               CTimespan::fromMilliseconds(timeoutMs)),
              0);
    if ((mSensor->readRegister(0x0D00) & 0xFFFFu) != 0) break;
  }
  ASSERT_NE(mSensor->readRegister(0x0D00) & 0xFFFFu, 0u);
  mSensor->setFaults(SEmulatorFaults());
  ASSERT_EQ(
      mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort), CTimespan::fromMilliseconds(10000)),
      0);
  ASSERT_NE(mClient->getStreamChannel(0), nullptr);
  EXPECT_EQ(mSensor->readRegister(0x0D00), mClient->getStreamChannel(0)->getLocalEndPoint().mPort);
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
  constexpr unsigned sSensors = 16;
  constexpr int sRounds = 20;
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
    clients.back()->setReceiverPacketBufferSize(sTestPacketBufferSize);
    ASSERT_EQ(clients.back()->initialize(), StatusOk);
  }
  std::atomic<int> failures{0};
  std::atomic<int> lastFailure{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < sSensors; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < sRounds; ++round) {
        // A generous bound: sixteen description downloads and node maps at once
        // on a loaded machine take long, and only a fault waits it out.
        const int result = clients[i]->connect(CIpEndPoint(sSensorAddress + i, sGvcpPort),
                                               CTimespan::fromMilliseconds(60000));
        if (result != 0) {
          ++failures;
          lastFailure = result;
        }
        clients[i]->disconnect();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0) << "last failure " << lastFailure;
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

// The fake camera's description as the Aravis library ships it; empty when
// the library or gresource is missing.
std::string aravisDescription() {
  FILE* pipe = ::popen(
      "gresource extract /usr/lib/x86_64-linux-gnu/libaravis-0.8.so.0 "
      "/org/aravis/arv-fake-camera.xml 2>/dev/null",
      "r");
  if (pipe == nullptr) return {};
  std::string xml;
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) xml.append(chunk, n);
  return ::pclose(pipe) == 0 ? xml : std::string();
}

// One READREG from a socket of its own, as a bystander would read it.
bool readRegisterAside(const CIpEndPoint& device, uint32_t address, uint32_t& value) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(device.mIpAddress);
  to.sin_port = htons(device.mPort);
  const uint8_t request[12] = {0x42,
                               0x01,
                               0x00,
                               0x80,
                               0x00,
                               0x04,
                               0x12,
                               0x34,
                               uint8_t(address >> 24),
                               uint8_t(address >> 16),
                               uint8_t(address >> 8),
                               uint8_t(address)};
  uint8_t answer[64];
  ssize_t n = -1;
  if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
      ssize_t(sizeof request)) {
    n = ::recv(fd, answer, sizeof answer, 0);
  }
  ::close(fd);
  if (n < 12 || answer[0] != 0 || answer[1] != 0 || answer[3] != 0x81) return false;
  value = uint32_t(answer[8]) << 24 | uint32_t(answer[9]) << 16 | uint32_t(answer[10]) << 8 |
          answer[11];
  return true;
}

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
  const std::string shipped = aravisDescription();
  ZQ_REQUIRE_PEER(!shipped.empty(), "gresource or libaravis-0.8-0");
  ASSERT_EQ(shipped.size(), 0x3e67u);
  EXPECT_EQ(std::string(description.begin(), description.begin() + 0x3e67), shipped);
  EXPECT_EQ(client.disconnectControlChannel(), StatusOk);

  // Its description uses what the node map does not build (a Converter):
  // the connection is refused for good at the parse and dropped.
  client.setDeviceEndPoint(device);
  EXPECT_EQ(client.establishConnection(), CGevDeviceClient::sSetUpRefused);
  EXPECT_EQ(client.dropConnection(), StatusOk);
  EXPECT_FALSE(client.isControlChannelConnected());
  uint32_t privilege = 1;
  ASSERT_TRUE(readRegisterAside(device, 0x0A00, privilege));
  EXPECT_EQ(privilege, 0u);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// A device of plain memory (no emulated sensor behind it): it reports what
// the test wrote into it and keeps what the client writes.
class DeviceClientPlainDeviceTest : public test::CChannelTest {
 protected:
  static constexpr uint32_t sDescriptionAddress = 0x10000;

  void SetUp() override {
    test::CChannelTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mPeer.isValid());
    mPeer.setScript(mDevice.script());
    writeWord(0x0938, 3000);
    mClient = std::make_unique<CGevDeviceClient>(nullptr, nullptr, "D#01");
    ASSERT_EQ(mClient->initialize(), StatusOk);
    mClient->setDeviceEndPoint(
        CIpEndPoint(zq_test::CScriptedUdpPeer::getAddress(), mPeer.getPort()));
  }
  void TearDown() override {
    mClient.reset();
    test::CChannelTest::TearDown();
  }
  void writeWord(uint32_t address, uint32_t value) {
    mDevice.write(
        address, {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
  }
  uint32_t readWord(uint32_t address) const {
    const zq_test::TBytes b = mDevice.read(address, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }
  // A description of the given features, located by the first URL.
  void setDescription(const std::string& features) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"Plain\" VendorName=\"Korvane\" SchemaMajorVersion=\"1\""
        " xmlns=\"http://www.genicam.org/GenApi/Version_1_0\">\n" +
        features + "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    mDevice.write(sDescriptionAddress, zq_test::TBytes(xml.begin(), xml.end()));
    char url[64];
    std::snprintf(url, sizeof url, "Local:plain.xml;%x;%zx", sDescriptionAddress, xml.size());
    zq_test::TBytes text(url, url + std::strlen(url) + 1);
    mDevice.write(0x0200, text);
  }
  static std::string command(const std::string& name, uint32_t address) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", address);
    return "<Command Name=\"" + name + "\"><pValue>" + name + "Reg</pValue>" +
           "<CommandValue>1</CommandValue></Command>\n<IntReg Name=\"" + name + "Reg\"><Address>" +
           hex +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
           "<Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>"
           "</IntReg>\n";
  }

  zq_test::CGvcpTestDevice mDevice{0x20000};
  zq_test::CScriptedUdpPeer mPeer;
  std::unique_ptr<CGevDeviceClient> mClient;
};

// Only a device with exactly one message channel, the source-port register
// and a source port gets one; every other connects without events.
TEST_F(DeviceClientPlainDeviceTest, MessageChannelOnlyWhereTheDeviceHasOne) {
  struct SCase {
    uint32_t mCount;
    uint32_t mCapability;
    uint32_t mSourcePort;
    bool mOpened;
  };
  const SCase cases[] = {
      {0, 0x80000000u, 4000, false}, {2, 0x80000000u, 4000, false}, {1, 0, 4000, false},
      {1, 0x80000000u, 0, false},    {1, 0x80000000u, 4000, true},
  };
  setDescription(command("AcquisitionStart", 0x8000));
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mCount << " channels, capability " << c.mCapability
                                    << ", source port " << c.mSourcePort);
    writeWord(0x0900, c.mCount);
    writeWord(0x0930, c.mCapability);
    writeWord(0x0B1C, c.mSourcePort);
    ASSERT_EQ(mClient->establishConnection(), 0);
    EXPECT_EQ(mClient->hasMessageChannel(), c.mOpened);
    EXPECT_EQ(mClient->getStreamChannelCount(), 0u);  // the device reports none
    if (c.mOpened) {
      EXPECT_EQ(readWord(0x0B10), mClient->getLocalEndPoint().mIpAddress);
      EXPECT_NE(readWord(0x0B00), 0u);
      EXPECT_EQ(readWord(0x0B14), 50u);
      EXPECT_EQ(readWord(0x0B18), 3u);
    } else {
      EXPECT_EQ(readWord(0x0B00), 0u);
    }
    mClient->dropConnection();
    EXPECT_FALSE(mClient->hasMessageChannel());
    EXPECT_EQ(readWord(0x0B00), 0u);
    EXPECT_EQ(readWord(0x0B10), 0u);
    EXPECT_EQ(readWord(0x0A00), 0u);
  }
}

// Commands on a device whose command registers keep what was written.
TEST_F(DeviceClientPlainDeviceTest, CommandsThatNeverClearAndMissingOnesFail) {
  setDescription(command("AcquisitionStart", 0x8000) + command("AcquisitionStop", 0x8004) +
                 command("AcquisitionAbort", 0x8008));
  ASSERT_EQ(mClient->establishConnection(), 0);
  EXPECT_EQ(mClient->armAcquisition(), EGenICamStatus::NotImplemented);
  const auto start = std::chrono::steady_clock::now();
  const EGenICamStatus status = mClient->startAcquisition();
  EXPECT_NE(static_cast<unsigned>(status) & 0x8000u, 0u) << std::hex << unsigned(status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(readWord(0x8000), 1u);
  mClient->dropConnection();
}

}  // namespace
}  // namespace zq
