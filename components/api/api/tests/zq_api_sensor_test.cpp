// The sensor object end to end: connect through the C interface to emulated sensors started
// in-process on loopback addresses of the test's own network namespace, then regions, binning
// and exposure through the exports, with the sensor's write log and failure records.

#include "api_manager/sensor/zq_api_sensor.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/log/zq_log_manager.h"
#include "zq/platform/zq_platform.h"
#include "zq_api.h"
#include "zq_api_status_recorder.h"
#include "zq_child_process.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"
#include "zq_worker_barrier.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' live-heap count (their allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define ZQ_TEST_SANITIZED_HEAP 1
#endif

namespace zq {
namespace {

using zq_test::CStatusRecorder;

constexpr uint32_t sFirstAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

CStatusRecorder& statusRecorder() { return CStatusRecorder::instance(); }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ApiSensorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    statusRecorder().reset();
  }
  void TearDown() override {
    (void)ZQ_API_Exit();
    mEmulator.stop();
    statusRecorder().reset();
  }

  // Starts `count` sensors of the model and the library.
  void start(unsigned count = 1) {
    for (unsigned i = 0; i < count; ++i) {
      SEmulatorModel model = mModel;
      model.mSerial = std::to_string(20000001 + i);
      mSensors.push_back(&mEmulator.addSensor(model, mFaults, sFirstAddress + i));
    }
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  }

  // The host's records live as long as the library may reach them (until exit).
  ZQSensor& record(int index, uint32_t address = sFirstAddress) {
    ZQSensor& sensor = mRecords[index];
    std::memset(&sensor, 0, sizeof(sensor));
    sensor.index = index;
    const std::string text = CEmulator::addressText(address);
    std::memcpy(sensor.ipAddress, text.c_str(), text.size());
    sensor.port = sGvcpPort;
    sensor.connectionState = 77;
    return sensor;
  }

  // Failure records of the sensor's logger (its operations' frame), text only.
  std::shared_ptr<test::CLines> captureSensorLog(unsigned index,
                                                 ELogLevel level = ELogLevel::Error) {
    auto lines = std::make_shared<test::CLines>();
    CLogger* logger = CApiSensor::getLogger(index);
    logger->setLevel(level);
    logger->addWriter(std::make_unique<test::CCaptureWriter>(
        [lines](const test::SCapturedRecord& r) { lines->add(r.mFunction + ": " + r.mText); },
        "${logdata}", level));
    return lines;
  }

  // The messages of one type and sub-type, without their time stamp.
  static std::vector<std::pair<int, std::string>> messages(MessageType type, SubMessageType sub) {
    std::vector<std::pair<int, std::string>> found;
    for (const CStatusRecorder::SMessage& m : statusRecorder().messages()) {
      if (m.mType != type || m.mSubType != sub) continue;
      const size_t colon = m.mText.find("]: ");
      found.emplace_back(m.mValue,
                         colon == std::string::npos ? m.mText : m.mText.substr(colon + 3));
    }
    return found;
  }

  static bool waitForMessage(MessageType type, SubMessageType sub, const std::string& text) {
    return test::waitFor([&] {
      for (const auto& m : messages(type, sub)) {
        if (m.second == text) return true;
      }
      return false;
    });
  }

  // The writes of the sensor's log from the first one named `from` on, as "Name=value".
  std::vector<std::string> writes(CEmulatedSensor& sensor) {
    std::vector<std::string> lines;
    for (const SEmulatorWrite& w : sensor.getWriteLog()) {
      lines.push_back(w.mName + "=" + std::to_string(w.mValue));
    }
    return lines;
  }

  ZQSensor mRecords[16] = {};
  SEmulatorModel mModel;
  SEmulatorFaults mFaults;
  CEmulator mEmulator;
  std::vector<CEmulatedSensor*> mSensors;
};

TEST_F(ApiSensorTest, ConnectsReportsItsStateAndDisconnects) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  EXPECT_EQ(sensor.connectionState, 30);
  EXPECT_TRUE(
      waitForMessage(MessageType_ConnectionState, SubMessageType_1, "Sensor Index 0: Connected."));
  EXPECT_EQ(messages(MessageType_ConnectionState, SubMessageType_1).front().first, 0);
  EXPECT_TRUE(messages(MessageType_Error, SubMessageType_1).empty())
      << testing::PrintToString(messages(MessageType_Error, SubMessageType_1));

  ZQSensor again = sensor;
  EXPECT_EQ(ZQ_API_ConnectSensor(&again, 20), ApiErrorCode_SensorAlreadyConnected);

  ASSERT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
  EXPECT_EQ(sensor.connectionState, 0);
  EXPECT_TRUE(waitForMessage(MessageType_ConnectionState, SubMessageType_0,
                             "3D Sensor Index 0: Sensor Disconnected!"));
  // The slot is empty now.
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), ApiErrorCode_InvalidParameter);
  // The device let go of control: a new connection takes it again.
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
}

// The first poll after the connection reports the lines (the emulated inputs read 0: every
// input reported 1), then nothing while they stay; polling ends with the connection.
TEST_F(ApiSensorTest, TheFirstIoPollReportsTheLines) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  EXPECT_TRUE(waitForMessage(MessageType_DigitalIoState, SubMessageType_1, "io status changed"));
  ASSERT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
  const auto io = messages(MessageType_DigitalIoState, SubMessageType_1);
  ASSERT_EQ(io.size(), 1u);
  EXPECT_EQ(io[0].first, 0xFF00);
}

TEST_F(ApiSensorTest, TheSensorObjectsOwnSecondDisconnectAnswersNotConnected) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  std::shared_ptr<ASensor> object;
  CLogger* logger = nullptr;
  ASSERT_EQ(CApiManagerGuard::getApiSensorObjects(&sensor, object, logger), 0);
  EXPECT_EQ(object->disconnect(), 0);
  EXPECT_EQ(sensor.connectionState, 0);
  EXPECT_EQ(object->disconnect(), ApiErrorCode_SensorNotConnected);
  int width = 7;
  int height = 7;
  EXPECT_EQ(ZQ_API_GetSensorMaxDimensions(&sensor, &width, &height),
            ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  object.reset();
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
}

TEST_F(ApiSensorTest, HardwareNotInitializedIsReportedAndTheSensorConnects) {
  mModel.mHardwareInitialized = false;
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  EXPECT_EQ(sensor.connectionState, 30);
  ASSERT_TRUE(
      waitForMessage(MessageType_ConnectionState, SubMessageType_1, "Sensor Index 0: Connected."));
  const std::vector<CStatusRecorder::SMessage> all = statusRecorder().messages();
  const auto error = std::find_if(all.begin(), all.end(), [](const auto& m) {
    return m.mType == MessageType_Error && m.mValue == 1001 &&
           endsWith(m.mText, "3D Sensor Index 0: Error! Hardware not initialized");
  });
  const auto connected = std::find_if(all.begin(), all.end(), [](const auto& m) {
    return m.mType == MessageType_ConnectionState && m.mSubType == SubMessageType_1;
  });
  ASSERT_NE(error, all.end());
  EXPECT_LT(error - all.begin(), connected - all.begin());
}

// The word is 10 while the on-connected sequence runs: the region write of its last step is
// seen by the emulated sensor while the host waits for its acknowledgement.
TEST_F(ApiSensorTest, TheStateWordIsTenWhileTheSequenceRuns) {
  start();
  ZQSensor& sensor = record(0);
  std::atomic<int> seen{-1};
  mSensors[0]->setWriteObserver([&](const SEmulatorWrite& write) {
    if (write.mName == "ZilgCogBitshift" && seen < 0) {
      seen = __atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE);
    }
  });
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  mSensors[0]->setWriteObserver(nullptr);
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(__atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE), 30);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
  EXPECT_EQ(__atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE), 0);
}

// A feature the sequence reads before the sensor is usable fails the connection at once (no
// attempt would find it); one the parameter set needs leaves a connected sensor that says what
// failed.
TEST_F(ApiSensorTest, AMissingFeatureFailsCleanlyOrIsReported) {
  struct SCase {
    const char* mFeature;
    int mConnect;
    int mErrorValue;  // of the (3, 1) message, 0 for none
  } const cases[] = {
      {"HardwareInitialized", ApiErrorCode_NoSyspar, 0},
      {"WidthMax", 0, ApiErrorCode_NotSuccessful},
      {"ExposureNb", 0, ApiErrorCode_NotAvailable},
      {"ROIApply", 0, ApiErrorCode_NotSuccessful},
  };
  for (unsigned i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    mModel.mOmittedFeatures = {cases[i].mFeature};
    mModel.mSerial = std::to_string(30000000 + i);
    mSensors.push_back(&mEmulator.addSensor(mModel, mFaults, sFirstAddress + i));
  }
  std::string error;
  ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  for (unsigned i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(cases[i].mFeature);
    statusRecorder().reset();
    ZQSensor& sensor = record(static_cast<int>(i), sFirstAddress + i);
    // Time for a loaded machine: a refusal that waited it out would answer -20170.
    EXPECT_EQ(ZQ_API_ConnectSensor(&sensor, 20), cases[i].mConnect);
    if (cases[i].mConnect < 0) {
      EXPECT_EQ(sensor.connectionState, 0);
      // The slot is free again.
      EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), ApiErrorCode_InvalidParameter);
      continue;
    }
    EXPECT_EQ(sensor.connectionState, 30);
    EXPECT_TRUE(test::waitFor([&] {
      for (const auto& m : messages(MessageType_Error, SubMessageType_1)) {
        if (m.first == cases[i].mErrorValue) return true;
      }
      return false;
    }));
    EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
  }
}

// Whatever feature the connection touches is missing, the connection either comes up usable or
// fails with its code and leaves the slot free; nothing crashes, hangs or leaks (ASan).
TEST_F(ApiSensorTest, AnyFeatureTheConnectionTouchesMayBeMissing) {
  start();
  ZQSensor& reference = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&reference, 20), 0);
  ASSERT_EQ(ZQ_API_DisconnectSensor(&reference), 0);
  // What it wrote, and what it only reads.
  std::vector<std::string> touched = {"HardwareInitialized", "WidthMax",
                                      "HeightMax",           "BinningVersion",
                                      "PayloadSize",         "DD_NbFpgaClkTicksPerSecond"};
  const CEmulatorFeatureTable& table = mSensors[0]->getFeatureTable();
  for (const SEmulatorWrite& write : mSensors[0]->getWriteLog()) {
    const SEmulatorFeature* feature = table.find(write.mName);
    if (feature != nullptr && feature->mAddress >= CEmulatorFeatureTable::sFeatureBase &&
        std::find(touched.begin(), touched.end(), write.mName) == touched.end()) {
      touched.push_back(write.mName);
    }
  }
  ASSERT_GT(touched.size(), 30u);

  CEmulator lacking;
  for (size_t i = 0; i < touched.size(); ++i) {
    SEmulatorModel model = mModel;
    model.mOmittedFeatures = {touched[i]};
    model.mSerial = std::to_string(40000000 + i);
    lacking.addSensor(model, mFaults, sFirstAddress + 1 + static_cast<uint32_t>(i));
  }
  std::string error;
  ASSERT_TRUE(lacking.start({sGvcpPort}, error)) << error;
  // Fifteen at a time, each from its own thread and slot: a connection that keeps failing is
  // retried until its time-out.
  // Each connection's outcome: its code, or 1 usable without state 30, 2 disconnect refused,
  // 3 slot kept after a failure, 4 state word left over.
  std::vector<int> results(touched.size(), 1);
  for (size_t first = 0; first < touched.size(); first += 15) {
    std::vector<std::thread> threads;
    for (size_t i = first; i < std::min(touched.size(), first + 15); ++i) {
      ZQSensor& sensor =
          record(static_cast<int>(1 + i - first), sFirstAddress + 1 + static_cast<uint32_t>(i));
      threads.emplace_back([&sensor, &results, i] {
        results[i] = ZQ_API_ConnectSensor(&sensor, 2);
        if (results[i] == 0 && __atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE) != 30) {
          results[i] = 1;
        }
        if (results[i] == 0 && ZQ_API_DisconnectSensor(&sensor) != 0) results[i] = 2;
        // The slot of a failed connection is free again.
        if (results[i] < 0 && ZQ_API_DisconnectSensor(&sensor) != ApiErrorCode_InvalidParameter) {
          results[i] = 3;
        }
        if (__atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE) != 0) results[i] = 4;
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (size_t i = 0; i < touched.size(); ++i) {
    EXPECT_TRUE(results[i] == 0 || results[i] == ApiErrorCode_ConnectionTimeout ||
                results[i] == ApiErrorCode_NotSuccessful || results[i] == ApiErrorCode_NoSyspar ||
                results[i] == ApiErrorCode_NoMpar)
        << touched[i] << ": " << results[i];
  }
  lacking.stop();
}

TEST_F(ApiSensorTest, TheFirstConnectionWritesRegionZeroWholeThenTheBitShift) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  const std::vector<std::string> log = writes(*mSensors[0]);
  const std::vector<std::string> region0 = {
      "RegionSelector=0",    "RegionMode=1",        "ROIWidthDesired=2048", "ROIHeightDesired=1024",
      "ROIOffsetXDesired=0", "ROIOffsetYDesired=0", "ROIApply=1",           "ZilgCogBitshift=4"};
  const auto first = std::search(log.begin(), log.end(), region0.begin(), region0.end());
  EXPECT_NE(first, log.end()) << testing::PrintToString(log);
  int x = -1, width = -1, y = -1, height = -1;
  ASSERT_EQ(ZQ_API_GetROI(&sensor, &x, &width, &y, &height), 0);
  EXPECT_EQ(std::vector<int>({x, width, y, height}), std::vector<int>({0, 2048, 0, 1024}));
}

// Without the product model (no file access) the sensor's granularity and minimum size are
// unknown: the connection is refused at once, and the slot is free again.
TEST_F(ApiSensorTest, ASensorWithoutItsProductModelIsRefused) {
  mModel.mOmittedFeatures = {"FileSelector"};
  start();
  ZQSensor& sensor = record(0);
  EXPECT_EQ(ZQ_API_ConnectSensor(&sensor, 30), ApiErrorCode_NoMpar);
  EXPECT_EQ(__atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE), 0);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), ApiErrorCode_InvalidParameter);
}

TEST_F(ApiSensorTest, RegionsAreCheckedStoredAndWritten) {
  mFaults.mErrorFeature = "BinningVersion";
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  auto failures = captureSensorLog(0);
  unsigned regions = 0;
  ASSERT_EQ(ZQ_API_GetMaxNumberOfRegions(&sensor, &regions), 0);
  EXPECT_EQ(regions, 4u);

  mSensors[0]->clearWriteLog();
  struct SCase {
    unsigned mIndex;
    int mX, mWidth, mY, mHeight;
    int mExpected;
  } const refused[] = {
      {0, 16, 0, 0, 256, ApiErrorCode_RoiWidthInvalid},         // width 0, below the minimum
      {0, 8, 512, 0, 256, ApiErrorCode_RoiOriginXGranularity},  // x off the step 16
      {0, 0, 512, 4, 256, ApiErrorCode_RoiOriginYGranularity},
      {0, 0, 520, 0, 256, ApiErrorCode_RoiWidthGranularity},
      {0, 0, 512, 0, 260, ApiErrorCode_RoiHeightGranularity},
      {0, 2048, 512, 0, 256, ApiErrorCode_RoiOriginXOutOfRange},
      {0, 1552, 512, 0, 256, ApiErrorCode_RoiWidthInvalid},  // one step beyond the right edge
      {0, 0, 512, -8, 256, ApiErrorCode_RoiOriginYOutOfRange},
      {4, 0, 512, 0, 256, ApiErrorCode_RegionIndexNotSupported},
  };
  int minWidth = 0;
  int minHeight = 0;
  ASSERT_EQ(ZQ_API_GetSensorMinDimensions(&sensor, &minWidth, &minHeight), 0);
  ASSERT_GT(minWidth, 0);
  ASSERT_LE(minWidth, 512);
  ASSERT_LE(minHeight, 256);
  for (const SCase& c : refused) {
    SCOPED_TRACE(testing::Message() << c.mIndex << ": " << c.mX << ", " << c.mWidth << ", " << c.mY
                                    << ", " << c.mHeight);
    EXPECT_EQ(ZQ_API_SetRegion(&sensor, c.mIndex, c.mX, c.mWidth, c.mY, c.mHeight), c.mExpected);
  }
  EXPECT_TRUE(mSensors[0]->getWriteLog().empty());
  EXPECT_EQ(ZQ_API_EnableRegion(&sensor, 0, false), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_SetHorizontalBinning(&sensor, BinningMode_X2), ApiErrorCode_BinningNotSupported);
  BinningMode binning = BinningMode_X2;
  EXPECT_EQ(ZQ_API_GetHorizontalBinning(&sensor, &binning), 0);
  EXPECT_EQ(binning, BinningMode_Off);
  EXPECT_EQ(ZQ_API_SetHorizontalBinning(&sensor, BinningMode_Off), 0);

  // A further region: stored and written, still disabled; a region never set is the sensor.
  EXPECT_EQ(ZQ_API_SetRegion(&sensor, 1, 64, 512, 32, 256), 0);
  int x = -1, width = -1, y = -1, height = -1;
  EXPECT_EQ(ZQ_API_GetRegion(&sensor, 1, &x, &width, &y, &height), 0);
  EXPECT_EQ(std::vector<int>({x, width, y, height}), std::vector<int>({64, 512, 32, 256}));
  bool enabled = true;
  EXPECT_EQ(ZQ_API_IsRegionEnabled(&sensor, 1, &enabled), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(ZQ_API_GetRegion(&sensor, 3, &x, &width, &y, &height), 0);
  EXPECT_EQ(std::vector<int>({x, width, y, height}), std::vector<int>({0, 2048, 0, 1024}));
  EXPECT_EQ(ZQ_API_EnableRegion(&sensor, 1, true), 0);
  EXPECT_EQ(ZQ_API_IsRegionEnabled(&sensor, 1, &enabled), 0);
  EXPECT_TRUE(enabled);
  enabled = true;
  EXPECT_EQ(ZQ_API_IsRegionEnabled(&sensor, 4, &enabled), ApiErrorCode_RegionIndexNotSupported);
  EXPECT_FALSE(enabled);

  const std::string binningFailure =
      "setHorizontalBinning: Failed to set horizontal binning with value: 1, error code: -20200";
  EXPECT_TRUE(test::waitFor([&] {
    const std::vector<std::string> lines = failures->get();
    return std::find(lines.begin(), lines.end(), binningFailure) != lines.end();
  })) << testing::PrintToString(failures->get());
  ASSERT_FALSE(failures->get().empty());
  EXPECT_EQ(failures->get()[0], "setRegion: Failed to set region, error code: -20001");
}

TEST_F(ApiSensorTest, ExposureTimesGainAndMergeModes) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  EXPECT_EQ(ZQ_API_SetNumberOfExposureTimes(&sensor, 0), ApiErrorCode_ValueOutOfRange);
  EXPECT_EQ(ZQ_API_SetNumberOfExposureTimes(&sensor, 9), ApiErrorCode_ValueOutOfRange);
  EXPECT_EQ(ZQ_API_SetMultiExposureMode(&sensor, MultipleExposureMergeModeType_No_Merge), 0);
  for (MultipleExposureMergeModeType refused :
       {MultipleExposureMergeModeType_No_Merge_With_Prune,
        MultipleExposureMergeModeType_HighAccuracy_Profile_Selector}) {
    EXPECT_EQ(ZQ_API_SetMultiExposureMode(&sensor, refused), ApiErrorCode_NotSuccessful);
  }
  MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_Merge;
  EXPECT_EQ(ZQ_API_GetMultiExposureMode(&sensor, &mode), 0);
  EXPECT_EQ(mode, MultipleExposureMergeModeType_No_Merge);

  mSensors[0]->clearWriteLog();
  EXPECT_EQ(ZQ_API_SetGain(&sensor, false, 12), 0);
  ASSERT_FALSE(mSensors[0]->getWriteLog().empty());
  EXPECT_EQ(writes(*mSensors[0]).back(), "Gain=0");
  bool enabled = true;
  int gain = 0;
  EXPECT_EQ(ZQ_API_GetGain(&sensor, &enabled, &gain), 0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(gain, 12);

  // A list shorter than the index is filled with zeros.
  std::shared_ptr<ASensor> object;
  CLogger* logger = nullptr;
  ASSERT_EQ(CApiManagerGuard::getApiSensorObjects(&sensor, object, logger), 0);
  auto* apiSensor = dynamic_cast<CApiSensor*>(object.get());
  ASSERT_NE(apiSensor, nullptr);
  {
    CMutexGuard<CRecursiveMutex> guard(apiSensor->getSensorMutex());
    apiSensor->getParameterSet().mExposure.mExposureTimesUS.assign(1, 70.0);
  }
  EXPECT_EQ(ZQ_API_SetExposureDuration(&sensor, 3, 99.25), 0);
  {
    CMutexGuard<CRecursiveMutex> guard(apiSensor->getSensorMutex());
    EXPECT_EQ(apiSensor->getParameterSet().mExposure.mExposureTimesUS,
              std::vector<double>({70.0, 0.0, 0.0, 99.25}));
  }
  int whole = 0;
  EXPECT_EQ(ZQ_API_GetExposureTime(&sensor, 3, &whole), 0);
  EXPECT_EQ(whole, 100);
  EXPECT_EQ(ZQ_API_SetExposureDuration(&sensor, 0, -1.0), ApiErrorCode_ExposureTimeOutOfRange);
  EXPECT_EQ(ZQ_API_SetExposureDuration(&sensor, 8, 100.0), ApiErrorCode_ExposureIndexNotSupported);
  whole = 5;
  EXPECT_EQ(ZQ_API_GetExposureTime(&sensor, -1, &whole), ApiErrorCode_ExposureIndexNotSupported);
  EXPECT_EQ(whole, 0);
}

TEST_F(ApiSensorTest, NineExposureTimesFailTheParameterInitialisation) {
  mModel.mExposureCountMax = 9;
  start();
  ZQSensor& sensor = record(0);
  auto failures = captureSensorLog(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  EXPECT_TRUE(test::waitFor([] {
    for (const auto& m : messages(MessageType_Error, SubMessageType_1)) {
      if (m.first == ApiErrorCode_ExposureTimeOutOfRange) return true;
    }
    return false;
  }));
  const std::string unexpected = "Unexpected number of supported exposure times, value: 9";
  EXPECT_TRUE(test::waitFor([&] {
    for (const std::string& line : failures->get()) {
      if (endsWith(line, unexpected)) return true;
    }
    return false;
  })) << testing::PrintToString(failures->get());
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// A sensor that stops answering is lost within the heartbeat time-out; once it answers again
// the device client reconnects by itself and the sequence runs again with the stored settings.
TEST_F(ApiSensorTest, ALostSensorIsReportedAndReconnectedWithItsSettings) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  ASSERT_EQ(ZQ_API_SetROI(&sensor, 0, 512, 0, 256), 0);

  SEmulatorFaults silent = mFaults;
  silent.mSilent = true;
  mSensors[0]->setFaults(silent);
  ASSERT_TRUE(waitForMessage(MessageType_ConnectionState, SubMessageType_0,
                             "3D Sensor Index 0: Sensor Disconnected!"));
  EXPECT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE) == 0; }));
  int x = -1, width = -1, y = -1, height = -1;
  EXPECT_EQ(ZQ_API_GetROI(&sensor, &x, &width, &y, &height), ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(width, 0);

  mSensors[0]->clearWriteLog();
  mSensors[0]->setFaults(mFaults);
  ASSERT_TRUE(test::waitFor([&] {
    return messages(MessageType_ConnectionState, SubMessageType_1).size() == 2 &&
           __atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE) == 30;
  }));
  ASSERT_EQ(ZQ_API_GetROI(&sensor, &x, &width, &y, &height), 0);
  EXPECT_EQ(std::vector<int>({x, width, y, height}), std::vector<int>({0, 512, 0, 256}));
  const std::vector<std::string> log = writes(*mSensors[0]);
  // Region 0 as stored, never the first connection's full-size default again.
  const std::vector<std::string> stored = {"RegionSelector=0", "RegionMode=1",
                                           "ROIWidthDesired=512"};
  const std::vector<std::string> fullSize = {"RegionSelector=0", "RegionMode=1",
                                             "ROIWidthDesired=2048"};
  EXPECT_NE(std::search(log.begin(), log.end(), stored.begin(), stored.end()), log.end());
  EXPECT_EQ(std::search(log.begin(), log.end(), fullSize.begin(), fullSize.end()), log.end());
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
}

// The same with a sensor process that is stopped (SIGSTOP) and runs on (SIGCONT): on coming
// back it answers a backlog of requests its host has long given up, and still holds the control
// of the lost connection until its heartbeat time-out has passed.
TEST_F(ApiSensorTest, AStoppedSensorProcessIsLostAndReconnectedWhenItRunsOn) {
#if defined(ZQ_ORVO_EMULATOR)
  const std::string emulator = ZQ_ORVO_EMULATOR;
#else
  const char* program = std::getenv("ZQ_ORVO_EMULATOR");
  const std::string emulator = program != nullptr ? program : "orvo-emulator";
#endif
  zq_test::CChildProcess process(
      {emulator, "--address", "127.0.0.2", "--port", std::to_string(sGvcpPort)});
  ASSERT_TRUE(process.isRunning()) << emulator;
  ASSERT_EQ(process.readLine().rfind("ready 127.0.0.2", 0), 0u);
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  ASSERT_EQ(ZQ_API_SetROI(&sensor, 0, 512, 0, 256), 0);

  // A failed assertion leaves the process stopped: the child's end kills it.
  ASSERT_EQ(::kill(process.pid(), SIGSTOP), 0);
  ASSERT_TRUE(waitForMessage(MessageType_ConnectionState, SubMessageType_0,
                             "3D Sensor Index 0: Sensor Disconnected!"));
  EXPECT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE) == 0; }));
  int x = -1, width = -1, y = -1, height = -1;
  EXPECT_EQ(ZQ_API_GetROI(&sensor, &x, &width, &y, &height), ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(width, 0);
  ASSERT_EQ(::kill(process.pid(), SIGCONT), 0);
  ASSERT_TRUE(test::waitFor(
      [&] {
        return messages(MessageType_ConnectionState, SubMessageType_1).size() == 2 &&
               __atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE) == 30;
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(ZQ_API_GetROI(&sensor, &x, &width, &y, &height), 0);
  EXPECT_EQ(std::vector<int>({x, width, y, height}), std::vector<int>({0, 512, 0, 256}));
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
}

// Sixteen sensors from one process: each message names its own record; rounds of connecting
// and disconnecting leave no descriptor behind.
TEST_F(ApiSensorTest, SixteenSensorsConnectAndDisconnectInRounds) {
  start(16);
  auto openDescriptors = [] {
    return std::stoi(test::capture("ls /proc/" + std::to_string(::getpid()) + "/fd | wc -l"));
  };
  int descriptorsAfterFirstRound = 0;
  constexpr int sRounds = 5;
  for (int round = 0; round < sRounds; ++round) {
    SCOPED_TRACE(round);
    statusRecorder().reset();
    for (int i = 0; i < 16; ++i) {
      ZQSensor& sensor = record(i, sFirstAddress + static_cast<uint32_t>(i));
      ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0) << i;
    }
    ASSERT_TRUE(test::waitFor(
        [] { return messages(MessageType_ConnectionState, SubMessageType_1).size() == 16; }));
    for (const CStatusRecorder::SMessage& m : statusRecorder().messages()) {
      if (m.mType != MessageType_ConnectionState) continue;
      ASSERT_GE(m.mSensor, &mRecords[0]);
      ASSERT_LT(m.mSensor, &mRecords[16]);
      const long index = m.mSensor - &mRecords[0];
      EXPECT_TRUE(endsWith(m.mText, "Sensor Index " + std::to_string(index) + ": Connected."))
          << m.mText;
    }
    for (int i = 0; i < 16; ++i) ASSERT_EQ(ZQ_API_DisconnectSensor(&mRecords[i]), 0);
    if (round == 0) descriptorsAfterFirstRound = openDescriptors();
  }
  EXPECT_LE(openDescriptors(), descriptorsAfterFirstRound + 2);
}

// What one process holds: open descriptors, resident pages, live heap (the sanitizers' count
// where they replace the allocator; their quarantine keeps resident memory growing for a while).
struct SFootprint {
  long mDescriptors = 0;
  long long mResident = 0;
  long long mHeap = 0;
};

SFootprint footprint() {
  // The log's ring of a thread that ended (half a megabyte each, a connection ends two) is
  // freed by the log's consumer once the ring's last records are out: a flush waits for that.
  if (CLogManager* logs = CLogManager::getInstance()) logs->flush();
  SFootprint f;
  f.mDescriptors =
      std::stol(test::capture("ls /proc/" + std::to_string(::getpid()) + "/fd | wc -l"));
  long long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  f.mResident = resident * ::sysconf(_SC_PAGESIZE);
#if defined(ZQ_TEST_SANITIZED_HEAP)
  f.mHeap = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = ::mallinfo2();
  f.mHeap = static_cast<long long>(info.uordblks + info.hblkhd);
#endif
  return f;
}

// Connections to one sensor, made and undone fifty times, leave nothing behind: after ten
// rounds to settle, forty more move descriptors and heap by no more than noise, and resident
// memory settles: a leak grows it by as much in the last rounds as in the first.
TEST_F(ApiSensorTest, FiftyConnectionRoundsLeaveDescriptorsAndMemoryFlat) {
  start();
  // A worker of the library's pool keeps a log ring of its own (half a megabyte) from the first
  // record it files: every worker gets its ring first, or one whose first record comes after
  // the settling rounds looks like a leak.
  CWorkQueue* pool = CPlatform::sInstance->getConcurrencyManager()->getWorkQueue();
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(test::runOnEveryWorker(*pool, pool->getWorkerCount(),
                                     [] { CLogManager::getInstance()->flush(); }));
  ZQSensor& sensor = record(0);
  SFootprint settled;
  std::vector<long long> resident;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
    ASSERT_EQ(sensor.connectionState, 30);
    ASSERT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
    // What the host and the emulated sensor keep is not the library's.
    statusRecorder().reset();
    mSensors[0]->clearWriteLog();
    if (round < 9) continue;
    const SFootprint now = footprint();
    if (round == 9) settled = now;
    resident.push_back(now.mResident);
  }
  const SFootprint after = footprint();
  EXPECT_LE(after.mDescriptors, settled.mDescriptors + 2);
  EXPECT_LE(after.mHeap, settled.mHeap + (1 << 20)) << "settled at " << settled.mHeap;
  // ASan's quarantine holds freed memory for a while: its resident memory grows with any churn.
  // ThreadSanitizer keeps state for every thread it saw (0.1 MB a round still after fifty), and
  // qemu-arm about 170 KiB for every guest thread that ever ran: there only the heap and the
  // descriptors tell.
#if !defined(ZQ_TEST_SANITIZED_HEAP) && !defined(ZQ_TEST_UNDER_EMULATOR)
  ASSERT_EQ(resident.size(), 41u);
  const long long early = resident[10] - resident[0];
  const long long late = resident[40] - resident[30];
  EXPECT_LE(late, std::max(1ll << 20, early / 2))
      << "rounds 10 to 20 grew by " << early << ", rounds 40 to 50 by " << late;
#endif
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// The exports hand their arguments in order to the operation, log them as given and pass the
// result back; a null out-pointer answers -2 and writes nothing.
TEST_F(ApiSensorTest, ExportsPassArgumentsAndResultsAndLogTheCall) {
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  auto calls = captureSensorLog(0, ELogLevel::Info);
  int a = 5, b = 5, c = 5, d = 5, whole = 5;
  double time = 5.0;
  bool flag = true;
  struct SRow {
    std::function<int()> mCall;
    int mResult;
    std::string mRecord;  // the call record up to its code
  } const rows[] = {
      {[&] { return ZQ_API_SetROI(&sensor, 0, 512, 16, 256); }, 0,
       "ZQ_API_SetROI( SensorIdx: 0, 0, 512, 16, 256 ) returned: 0"},
      {[&] { return ZQ_API_GetROI(&sensor, &a, &b, &c, &d); }, 0,
       "ZQ_API_GetROI( SensorIdx: 0, 0, 512, 16, 256 ) returned: 0"},
      {[&] { return ZQ_API_SetRegion(&sensor, 2, 32, 256, 8, 128); }, 0,
       "ZQ_API_SetRegion( SensorIdx: 0, 2, 32, 256, 8, 128 ) returned: 0"},
      {[&] { return ZQ_API_GetRegion(&sensor, 2, &a, &b, &c, &d); }, 0,
       "ZQ_API_GetRegion( SensorIdx: 0, 2, 32, 256, 8, 128 ) returned: 0"},
      {[&] { return ZQ_API_SetExposureDuration(&sensor, 0, 99.25); }, 0,
       "ZQ_API_SetExposureDuration( SensorIdx: 0, 0, 99.25 ) returned: 0"},
      {[&] { return ZQ_API_GetExposureTime(&sensor, 0, &whole); }, 0,
       "ZQ_API_GetExposureTime( SensorIdx: 0, 0, 99.25 ) returned: 0"},
      {[&] { return ZQ_API_SetExposureTime(&sensor, 1, 120); }, 0,
       "ZQ_API_SetExposureTime( SensorIdx: 0, 1, 120 ) returned: 0"},
      {[&] { return ZQ_API_GetExposureDuration(&sensor, 1, &time); }, 0,
       "ZQ_API_GetExposureDuration( SensorIdx: 0, 1, 120 ) returned: 0"},
      {[&] {
         return ZQ_API_SetMultiExposureMergeModeOptimalValue(
             &sensor, MultiExposureMergeModeOptimalValueType_Intensity, 9);
       },
       0, "ZQ_API_SetMultiExposureMergeModeOptimalValue( SensorIdx: 0, 1, 9 ) returned: 0"},
      {[&] { return ZQ_API_SetGain(&sensor, true, 3); }, 0,
       "ZQ_API_SetGain( SensorIdx: 0, 1, 3 ) returned: 0"},
      {[&] { return ZQ_API_GetExposureTime(&sensor, 9, &whole); },
       ApiErrorCode_ExposureIndexNotSupported,
       "ZQ_API_GetExposureTime( SensorIdx: 0, 9, 0 ) returned: -20023"},
      {[&] { return ZQ_API_SetROI(&sensor, 8, 512, 0, 256); }, ApiErrorCode_RoiOriginXGranularity,
       "ZQ_API_SetROI( SensorIdx: 0, 8, 512, 0, 256 ) returned: -20005"},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.mRecord);
    EXPECT_EQ(row.mCall(), row.mResult);
    EXPECT_TRUE(test::waitFor([&] {
      for (const std::string& line : calls->get()) {
        if (line.find(row.mRecord) != std::string::npos) return true;
      }
      return false;
    })) << testing::PrintToString(calls->get());
  }
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({32, 256, 8, 128}));
  EXPECT_EQ(time, 120.0);
  whole = 5;
  ASSERT_EQ(ZQ_API_GetExposureTime(&sensor, 0, &whole), 0);
  EXPECT_EQ(whole, 100);
  MultiExposureMergeModeOptimalValueType criterion =
      MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  unsigned value = 0;
  ASSERT_EQ(ZQ_API_GetMultiExposureMergeModeOptimalValue(&sensor, &criterion, &value), 0);
  EXPECT_EQ(criterion, MultiExposureMergeModeOptimalValueType_Intensity);
  EXPECT_EQ(value, 9u);

  // Null out-pointers: -2 and nothing written.
  a = b = c = 5;
  EXPECT_EQ(ZQ_API_GetRegion(&sensor, 0, &a, &b, nullptr, &c), ApiErrorCode_NullPointer);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({5, 5, 5}));
  time = 5.0;
  EXPECT_EQ(ZQ_API_GetExposureDurationRange(&sensor, &time, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(time, 5.0);
  EXPECT_EQ(ZQ_API_IsRegionEnabled(&sensor, 0, nullptr), ApiErrorCode_NullPointer);
  flag = true;
  EXPECT_EQ(ZQ_API_GetGain(&sensor, &flag, nullptr), ApiErrorCode_NullPointer);
  EXPECT_TRUE(flag);
}

}  // namespace
}  // namespace zq
