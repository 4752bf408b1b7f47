// Acquisitions end to end: the C interface against emulated sensors started in-process on
// loopback addresses of the test's own network namespace, profiles and live images checked
// against what the emulated sensor sends, start and stop with their device writes and codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/platform/zq_platform_config.h"
#include "zq_api.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_api_pil_row_recorder.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using zq_test::CStatusRecorder;

constexpr uint32_t sAcquisitionFirstAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sAcquisitionGvcpPort = 3956;
constexpr uint32_t sEmulatedCogShift = 4;

// What the emulated sensor puts into the profile block of block id `id`, column c of the row.
uint16_t emulatedProfile(uint64_t id, uint32_t c) {
  return uint16_t((200 + ((c + id % 256) & 255) + ((c >> 7) & 1) * 100) << sEmulatedCogShift);
}
uint16_t emulatedIntensity(uint32_t c) { return uint16_t(100 + c % 100); }
uint16_t emulatedThickness(uint32_t c) { return uint16_t(4 + (c & 7)); }

// The profile row of block `id` after the outlier removal and guided filters, which every profile
// passes with the settings of their operators (the filters have tests of their own).
std::vector<uint16_t> filteredEmulatedProfile(uint64_t id, uint32_t width) {
  std::vector<uint16_t> row(width);
  for (uint32_t c = 0; c < width; ++c) row[c] = emulatedProfile(id, c);
  return test::smoothedProfile(row);
}

// The PIL packets the library hands to the host, per sensor record. One process-wide object,
// as the callback is a plain function.
class CPilRecorder {
 public:
  struct SPacket {
    ImageDataType mType;
    int mFirstColumn;
    int mRows;
    int mWidth;
    std::vector<uint16_t> mProfile;
    std::vector<uint16_t> mIntensity;
    std::vector<uint16_t> mThickness;
    int mMetaDataSize;
    std::vector<uint8_t> mMetaData;
  };

  static CPilRecorder& instance() {
    static CPilRecorder sRecorder;
    return sRecorder;
  }

  static int onPil(ZQSensor* sensor, ImageDataType type, int firstColumn, int rows, int width,
                   unsigned short* profile, unsigned short* intensity, unsigned short* thickness,
                   int metadataSize, void* metadata) {
    CPilRecorder& self = instance();
    const size_t n = size_t(rows) * size_t(width);
    SPacket packet{type, firstColumn, rows, width, {}, {}, {}, metadataSize, {}};
    if (profile != nullptr) packet.mProfile.assign(profile, profile + n);
    if (intensity != nullptr) packet.mIntensity.assign(intensity, intensity + n);
    if (thickness != nullptr) packet.mThickness.assign(thickness, thickness + n);
    if (metadata != nullptr && metadataSize > 0) {
      const auto* bytes = static_cast<const uint8_t*>(metadata);
      packet.mMetaData.assign(bytes, bytes + size_t(metadataSize) * size_t(rows));
    }
    bool stop = false;
    {
      std::lock_guard<std::mutex> lock(self.mMutex);
      if (self.mAfterDisconnect.load()) self.mLate = true;
      self.mPackets[sensor].push_back(std::move(packet));
      stop = self.mStopInside && !self.mStopped;
      self.mChanged.notify_all();
    }
    if (stop) {
      const int result = ZQ_API_StopAcquisition(sensor);
      std::lock_guard<std::mutex> lock(self.mMutex);
      self.mStopped = true;
      self.mStopResult = result;
      self.mChanged.notify_all();
    }
    return 0;
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPackets.clear();
    mStopInside = false;
    mStopped = false;
    mStopResult = 1;
    mLate = false;
    mAfterDisconnect = false;
  }
  void stopInside() {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopInside = true;
  }
  // Until the sensor's packets hold at least `rows` profiles (bounded).
  bool waitForRows(ZQSensor* sensor, size_t rows) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30),
                             [&] { return rowsOf(sensor) >= rows; });
  }
  bool waitForInsideStop(int& result) {
    std::unique_lock<std::mutex> lock(mMutex);
    const bool done = mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mStopped; });
    result = mStopResult;
    return done;
  }
  std::vector<SPacket> packets(ZQSensor* sensor) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackets[sensor];
  }
  void markDisconnected() { mAfterDisconnect = true; }
  bool late() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLate;
  }

 private:
  size_t rowsOf(ZQSensor* sensor) {
    size_t rows = 0;
    for (const SPacket& p : mPackets[sensor]) rows += size_t(p.mRows);
    return rows;
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::map<ZQSensor*, std::vector<SPacket>> mPackets;
  bool mStopInside = false;
  bool mStopped = false;
  int mStopResult = 1;
  bool mLate = false;
  std::atomic<bool> mAfterDisconnect{false};
};

CPilRecorder& pilRecorder() { return CPilRecorder::instance(); }

// The live images the library hands to the host (the latest one).
class CLiveRecorder {
 public:
  struct SImage {
    ImageDataType mType = ImageDataType_LiveImage;
    int mFirstColumn = 0;
    int mHeight = 0;
    int mWidth = 0;
    std::vector<uint8_t> mPixels;
  };
  static CLiveRecorder& instance() {
    static CLiveRecorder sRecorder;
    return sRecorder;
  }
  static int onLive(ZQSensor*, ImageDataType type, int firstColumn, int height, int width,
                    unsigned char* pixels) {
    CLiveRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    self.mLatest = {type, firstColumn, height, width, {}};
    if (pixels != nullptr)
      self.mLatest.mPixels.assign(pixels, pixels + size_t(height) * size_t(width));
    ++self.mCount;
    self.mChanged.notify_all();
    return 0;
  }
  bool waitForImage(SImage& image) {
    std::unique_lock<std::mutex> lock(mMutex);
    const bool arrived =
        mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mCount > 0; });
    image = mLatest;
    return arrived;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLatest = SImage();
    mCount = 0;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  SImage mLatest;
  size_t mCount = 0;
};
CStatusRecorder& acquisitionStatus() { return CStatusRecorder::instance(); }

class ApiSensorAcquisitionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    acquisitionStatus().reset();
    pilRecorder().reset();
    CLiveRecorder::instance().reset();
  }
  void TearDown() override {
    (void)ZQ_API_Exit();
    mEmulator.stop();
    acquisitionStatus().reset();
  }

  // Starts `count` sensors, the library, and connects each.
  void startAndConnect(unsigned count = 1) {
    for (unsigned i = 0; i < count; ++i) {
      SEmulatorModel model = mModel;
      model.mSerial = std::to_string(20000001 + i);
      mSensors.push_back(&mEmulator.addSensor(model, mFaults, sAcquisitionFirstAddress + i));
    }
    std::string error;
    ASSERT_TRUE(mEmulator.start({sAcquisitionGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
    ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CPilRecorder::onPil), 0);
    ASSERT_EQ(ZQ_API_RegisterLiveImageCB(&CLiveRecorder::onLive), 0);
    for (unsigned i = 0; i < count; ++i) {
      ZQSensor& sensor = mRecords[i];
      std::memset(&sensor, 0, sizeof(sensor));
      sensor.index = int(i);
      const std::string text = CEmulator::addressText(sAcquisitionFirstAddress + i);
      std::memcpy(sensor.ipAddress, text.c_str(), text.size());
      sensor.port = sAcquisitionGvcpPort;
      ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
      allowForTheInProcessSensor(sensor);
    }
  }

  // The device writes since the log was cleared, "Name=value", those named in `names` only.
  static std::vector<std::string> writesOf(CEmulatedSensor& sensor,
                                           const std::vector<std::string>& names) {
    std::vector<std::string> lines;
    for (const SEmulatorWrite& w : sensor.getWriteLog()) {
      for (const std::string& name : names) {
        if (w.mName == name) lines.push_back(w.mName + "=" + std::to_string(w.mValue));
      }
    }
    return lines;
  }

  // The Error records of the sensor object of `index`, "function: text".
  static std::shared_ptr<test::CLines> captureErrors(unsigned index) {
    auto errors = std::make_shared<test::CLines>();
    CLogger* logger = CApiSensor::getLogger(index);
    logger->setLevel(ELogLevel::Error);
    logger->addWriter(std::make_unique<test::CCaptureWriter>(
        [errors](const test::SCapturedRecord& r) { errors->add(r.mFunction + ": " + r.mText); },
        "${logdata}", ELogLevel::Error));
    return errors;
  }

  static CApiSensor* sensorObject(ZQSensor* sensor) {
    std::shared_ptr<ASensor> object;
    CLogger* logger = nullptr;
    if (CApiManagerGuard::getApiSensorObjects(sensor, object, logger) < 0) return nullptr;
    // The slot keeps the object while the sensor stays connected.
    return dynamic_cast<CApiSensor*>(object.get());
  }

  static std::vector<CStatusRecorder::SMessage> messagesOf(MessageType type, SubMessageType sub) {
    std::vector<CStatusRecorder::SMessage> found;
    for (const CStatusRecorder::SMessage& m : acquisitionStatus().messages()) {
      if (m.mType == type && m.mSubType == sub) found.push_back(m);
    }
    return found;
  }

  ZQSensor mRecords[4] = {};
  SEmulatorModel mModel = makeRampEmulatorModel();
  SEmulatorFaults mFaults;
  CEmulator mEmulator;
  std::vector<CEmulatedSensor*> mSensors;
};

// A second start is refused; stopping while idle is refused too, and the abort is sent anyway.
TEST_F(ApiSensorAcquisitionTest, StartTwiceAndIdleStopAnswerNotSuccessful) {
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  mSensors[0]->clearWriteLog();
  EXPECT_EQ(ZQ_API_StartAcquisition(sensor), ApiErrorCode_NotSuccessful);
  EXPECT_TRUE(writesOf(*mSensors[0], {"AcquisitionArm", "AcquisitionStart"}).empty());
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), 0);
  EXPECT_EQ(writesOf(*mSensors[0], {"AcquisitionAbort"}),
            std::vector<std::string>{"AcquisitionAbort=1"});
  mSensors[0]->clearWriteLog();
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(writesOf(*mSensors[0], {"AcquisitionAbort"}),
            std::vector<std::string>{"AcquisitionAbort=1"});
  // Stopped for good: a new start works.
  EXPECT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), 0);
}

// The stored mode is written with the parameter set; arming then writes the stream component and
// granularities of the type, then the mode again: the live image always runs continuously, with
// leader, trailer and a packet delay.
TEST_F(ApiSensorAcquisitionTest, ArmingWritesTheComponentGranularitiesAndMode) {
  struct SCase {
    ImageAquisitionType mType;
    AcquisitionMode mMode;
    std::vector<std::string> mWrites;
  };
  const SCase cases[] = {
      {ImageAquisitionType_ProfileIntensity,
       AcquisitionMode_SingleFrame,
       {"AcquisitionMode=0", "SendGVSPImageLeader=0", "SendGVSPImageTrailer=0", "PacketDelay=0",
        "ComponentSelector=2", "PromProfileGranularity=4", "PromIntensityGranularity=2",
        "PromLLTGranularity=2", "AcquisitionMode=0", "AcquisitionArm=1", "AcquisitionStart=1"}},
      {ImageAquisitionType_Profile,
       AcquisitionMode_Continuous,
       {"AcquisitionMode=1", "SendGVSPImageLeader=0", "SendGVSPImageTrailer=0", "PacketDelay=0",
        "ComponentSelector=2", "PromProfileGranularity=4", "PromIntensityGranularity=0",
        "PromLLTGranularity=0", "AcquisitionMode=1", "AcquisitionArm=1", "AcquisitionStart=1"}},
      {ImageAquisitionType_LiveImage,
       AcquisitionMode_SingleFrame,
       {"AcquisitionMode=0", "SendGVSPImageLeader=1", "SendGVSPImageTrailer=1", "PacketDelay=10",
        "ComponentSelector=1", "AcquisitionMode=1", "AcquisitionArm=1", "AcquisitionStart=1"}},
  };
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mType);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, c.mType), 0);
    ASSERT_EQ(ZQ_API_SetAcquisitionMode(sensor, c.mMode), 0);
    mSensors[0]->clearWriteLog();
    ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
    EXPECT_EQ(writesOf(*mSensors[0], {"SendGVSPImageLeader", "SendGVSPImageTrailer", "PacketDelay",
                                      "ComponentSelector", "PromProfileGranularity",
                                      "PromIntensityGranularity", "PromLLTGranularity",
                                      "AcquisitionMode", "AcquisitionArm", "AcquisitionStart"}),
              c.mWrites);
    ASSERT_EQ(ZQ_API_StopAcquisition(sensor), 0);
  }
}

// Refused starts return their code and leave the prepared type the live image; the next good
// start works.
TEST_F(ApiSensorAcquisitionTest, RefusedStartsReturnTheirCodeAndLeaveNothingRunning) {
  struct SCase {
    ImageAquisitionType mType;
    int mExposures;
    MultipleExposureMergeModeType mMerge;
    int mResult;
  };
  const SCase cases[] = {
      {ImageAquisitionType_ZMap, 2, MultipleExposureMergeModeType_HighAccuracy_Point_Selector,
       ApiErrorCode_MultiExposureTypeMismatch},
      {ImageAquisitionType_PointCloud, 1, MultipleExposureMergeModeType_Merge,
       ApiErrorCode_CalibrationNotLoaded},
      {ImageAquisitionType_ZMap, 1, MultipleExposureMergeModeType_Merge,
       ApiErrorCode_CalibrationNotLoaded},
      {ImageAquisitionType_ZMapIntensity, 1, MultipleExposureMergeModeType_Merge,
       ApiErrorCode_CalibrationNotLoaded},
      {ImageAquisitionType_ZMapIntensityLaserLineThickness, 1, MultipleExposureMergeModeType_Merge,
       ApiErrorCode_CalibrationNotLoaded},
  };
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  CApiSensor* object = sensorObject(sensor);
  ASSERT_NE(object, nullptr);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mType);
    ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(sensor, c.mExposures), 0);
    for (int e = 0; e < c.mExposures; ++e)
      ASSERT_EQ(ZQ_API_SetExposureDuration(sensor, e, 100.0), 0);
    ASSERT_EQ(ZQ_API_SetMultiExposureMode(sensor, c.mMerge), 0);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, c.mType), 0);
    EXPECT_EQ(ZQ_API_StartAcquisition(sensor), c.mResult);
    EXPECT_EQ(object->getPreparedImageAcquisitionType(), ImageAquisitionType_LiveImage);
  }
  ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(sensor, 1), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
  EXPECT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  EXPECT_EQ(object->getPreparedImageAcquisitionType(), ImageAquisitionType_Profile);
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), 0);
}

// A start whose arm or device start the sensor refuses returns the step's code and goes back:
// the abort reaches the sensor after the refused step, the graph is stopped, and the next start
// (the sensor answering again) streams.
TEST_F(ApiSensorAcquisitionTest, ARefusedArmOrDeviceStartIsRolledBack) {
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(sensor, 1), 0);
  struct SCase {
    const char* mRefused;
    std::vector<std::string> mWrites;  // of the refused start
    const char* mStep;                 // its Error record, named after the operation
  };
  const SCase cases[] = {
      {"AcquisitionArm",
       {"AcquisitionAbort=1"},
       "startAcquisition: AcquisitionComponent.armAcquisition failed, status code: -5"},
      {"AcquisitionStart",
       {"AcquisitionArm=1", "AcquisitionAbort=1"},
       "startAcquisition: AcquisitionComponent.startAcquisition failed, status code: -5"},
  };
  const std::shared_ptr<test::CLines> errors = captureErrors(0);
  size_t rows = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mRefused);
    SEmulatorFaults faults;
    faults.mErrorFeature = c.mRefused;
    mSensors[0]->setFaults(faults);
    mSensors[0]->clearWriteLog();
    const size_t before = errors->size();
    EXPECT_EQ(ZQ_API_StartAcquisition(sensor), ApiErrorCode_NotSuccessful);
    EXPECT_EQ(writesOf(*mSensors[0], {"AcquisitionArm", "AcquisitionStart", "AcquisitionAbort"}),
              c.mWrites);
    const std::vector<std::string> expected = {
        c.mStep, "startAcquisition: Failed to start acquisition, error code: -5"};
    std::vector<std::string> start;
    EXPECT_TRUE(test::waitFor([&] {
      start.clear();
      const std::vector<std::string> lines = errors->get();
      for (size_t i = before; i < lines.size(); ++i)
        if (lines[i].rfind("startAcquisition: ", 0) == 0) start.push_back(lines[i]);
      return start.size() >= expected.size();
    }));
    EXPECT_EQ(start, expected);
    mSensors[0]->setFaults({});
    ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
    rows += 20;
    EXPECT_TRUE(pilRecorder().waitForRows(sensor, rows));
    ASSERT_EQ(ZQ_API_StopAcquisition(sensor), 0);
    rows = 0;
    for (const CPilRecorder::SPacket& p : pilRecorder().packets(sensor)) rows += size_t(p.mRows);
  }
}

// Holds a worker of its queue from its run until released (bounded).
class CWorkerHold : public AEventTask {
 public:
  explicit CWorkerHold(CWorkQueue* queue) : AEventTask(queue, "hold") {}
  void onProcess() override {
    mEntered = true;
    (void)test::waitFor([this] { return mReleased.load(); }, std::chrono::seconds(60));
  }
  std::atomic<bool> mEntered{false};
  std::atomic<bool> mReleased{false};
};

// A graph that does not take the stop in time (the only worker of its queue held, as a host's
// callback of another sensor on the same queue would hold it) fails the stop with -5 and an
// Error record, and releases what a stop releases: the device is told to stop, and once the
// queue serves again the next start stops the graph first and streams. The live-image graph,
// whose three nodes keep the failing stop to nine state-change limits.
TEST_F(ApiSensorAcquisitionTest, AGraphThatDoesNotStopFailsTheStopAndTheNextStartStreams) {
  CWorkQueue queue(1, 0);
  ASSERT_TRUE(queue.initialize());
  mSensors.push_back(&mEmulator.addSensor(mModel, mFaults, sAcquisitionFirstAddress));
  std::string error;
  ASSERT_TRUE(mEmulator.start({sAcquisitionGvcpPort}, error)) << error;
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  ASSERT_EQ(ZQ_API_RegisterLiveImageCB(&CLiveRecorder::onLive), 0);
  const std::shared_ptr<test::CLines> errors = captureErrors(9);
  SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  environment.mStateChangeTimeout = CTimespan(1, 0);
  ZQSensor record = {};
  CApiSensor sensor(CApiManagerGuard::sInstance->getDelegateManager(),
                    CApiManagerGuard::sInstance->getNotificationManager(), 9, "S#09", &record,
                    environment);
  ASSERT_EQ(sensor.initialize(), ApiErrorCode_Success);
  ASSERT_EQ(sensor.connect(CEmulator::addressText(sAcquisitionFirstAddress).c_str(),
                           sAcquisitionGvcpPort, CTimespan(20, 0)),
            ApiErrorCode_Success);
#if defined(__SANITIZE_THREAD__)
  sensor.getDeviceClient().setControlTimeout(1000);
#endif
  ASSERT_EQ(sensor.setImageAcquisitionType(ImageAquisitionType_LiveImage), ApiErrorCode_Success);
  ASSERT_EQ(sensor.startAcquisition(), ApiErrorCode_Success);
  ASSERT_TRUE(test::waitFor([] { return CLiveRecorder::instance().count() > 0; }));
  CWorkerHold hold(&queue);
  hold.fire();
  ASSERT_TRUE(test::waitFor([&] { return hold.mEntered.load(); }));
  mSensors[0]->clearWriteLog();
  const EApiErrorCode stopped = sensor.stopAcquisition();
  hold.mReleased = true;
  EXPECT_EQ(stopped, ApiErrorCode_NotSuccessful);
  EXPECT_EQ(writesOf(*mSensors[0], {"AcquisitionAbort"}),
            std::vector<std::string>{"AcquisitionAbort=1"});
  const std::string failure =
      "stopAcquisition: DataProcessing.stopAcquisition failed, status code: -5";
  EXPECT_TRUE(test::waitFor([&] {
    const std::vector<std::string> lines = errors->get();
    return std::find(lines.begin(), lines.end(), failure) != lines.end();
  })) << testing::PrintToString(errors->get());
  // The queue serves again: a start stops what is left of the graph and streams.
  const size_t before = CLiveRecorder::instance().count();
  ASSERT_EQ(sensor.startAcquisition(), ApiErrorCode_Success);
  EXPECT_TRUE(test::waitFor([&] { return CLiveRecorder::instance().count() > before; }));
  EXPECT_EQ(sensor.stopAcquisition(), ApiErrorCode_Success);
  EXPECT_EQ(sensor.disconnect(), ApiErrorCode_Success);
  (void)ZQ_API_RegisterLiveImageCB(nullptr);
}

// With profiles prepared, the sensor's frame-drop event (8 bytes) becomes the ring-buffer message
// and a Warning with both counters.
TEST_F(ApiSensorAcquisitionTest, AFrameDropEventOutsideTheLiveImageIsReported) {
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  auto warnings = std::make_shared<test::CLines>();
  CLogger* logger = CApiSensor::getLogger(0);
  logger->setLevel(ELogLevel::Warning);
  logger->addWriter(std::make_unique<test::CCaptureWriter>(
      [warnings](const test::SCapturedRecord& r) { warnings->add(r.mText); }, "${logdata}",
      ELogLevel::Warning));
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  mSensors[0]->addFrameDropEvent(5, 6);
  ASSERT_TRUE(
      test::waitFor([] { return !messagesOf(MessageType_Error, SubMessageType_2).empty(); }));
  const CStatusRecorder::SMessage message = messagesOf(MessageType_Error, SubMessageType_2)[0];
  EXPECT_EQ(message.mSensor, sensor);
  EXPECT_EQ(message.mValue, 1);
  EXPECT_NE(message.mText.find("]: 3D Sensor Index 0: Error! Memory overflow on Sensor (ring "
                               "buffer).\nHint: This could happen"),
            std::string::npos)
      << message.mText;
  EXPECT_TRUE(test::waitFor([&] {
    for (const std::string& line : warnings->get()) {
      if (line == "Frame drop event occurred! HwFrameDrops: 5, SwFrameDrops: 6") return true;
    }
    return false;
  }));
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), 0);
}

// Type 2 with packets of 10: each packet carries type 3, the region's first column, 10 rows of
// the region's width, and the planes the emulated sensor sent for consecutive blocks from 1
// (without subsampling, so that no filter rescales them; the intensity is the product of
// intensity and thickness by design, the profile passes the always-on smoothing filters).
TEST_F(ApiSensorAcquisitionTest, ProfilesArriveInPacketsAsTheSensorSentThem) {
  mModel.mSubsampling = false;
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  const int x = 64;
  const int width = 512;
  ASSERT_EQ(ZQ_API_SetROI(sensor, x, width, 0, 1024), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor,
                                           ImageAquisitionType_ProfileIntensityLaserLineThickness),
            0);
  ASSERT_EQ(ZQ_API_SetPacketSize(sensor, 10), 0);
  // A slow machine must not cut a packet short: the time-out is checked by its own tests.
  ASSERT_EQ(ZQ_API_SetPacketTimeOut(sensor, 20000), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  ASSERT_TRUE(pilRecorder().waitForRows(sensor, 50));
  ASSERT_EQ(ZQ_API_StopAcquisition(sensor), 0);
  const std::vector<CPilRecorder::SPacket> packets = pilRecorder().packets(sensor);
  ASSERT_GE(packets.size(), 5u);
  uint64_t id = 1;
  for (size_t p = 0; p < 5; ++p) {
    const CPilRecorder::SPacket& packet = packets[p];
    SCOPED_TRACE(p);
    EXPECT_EQ(packet.mType, ImageDataType_ProfileIntensityLaserLineThickness);
    EXPECT_EQ(packet.mFirstColumn, x);
    ASSERT_EQ(packet.mRows, 10);
    ASSERT_EQ(packet.mWidth, width);
    ASSERT_EQ(packet.mProfile.size(), size_t(10 * width));
    ASSERT_EQ(packet.mIntensity.size(), size_t(10 * width));
    ASSERT_EQ(packet.mThickness.size(), size_t(10 * width));
    for (int row = 0; row < 10; ++row, ++id) {
      const std::vector<uint16_t> profile = filteredEmulatedProfile(id, uint32_t(width));
      for (int c = 0; c < width; ++c) {
        const size_t at = size_t(row) * size_t(width) + size_t(c);
        ASSERT_EQ(packet.mProfile[at], profile[size_t(c)]) << id << " " << c;
        ASSERT_EQ(packet.mIntensity[at],
                  emulatedIntensity(uint32_t(c)) * emulatedThickness(uint32_t(c)))
            << id << " " << c;
        ASSERT_EQ(packet.mThickness[at], emulatedThickness(uint32_t(c))) << id << " " << c;
      }
    }
  }
}

// A callback that stops the acquisition returns; nothing is delivered after that stop.
TEST_F(ApiSensorAcquisitionTest, AStopFromInsideTheCallbackReturnsAndEndsTheDeliveries) {
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(sensor, 1), 0);
  pilRecorder().stopInside();
  ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  int result = 1;
  ASSERT_TRUE(pilRecorder().waitForInsideStop(result));
  EXPECT_EQ(result, 0);
  // The host's own stop finds it stopped, and waits for any delivery still running.
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(pilRecorder().packets(sensor).size(), 1u);
}

// The live image arrives whole as Mono8 rows of the region, its first column the region's: each
// row of block id b is a window of the emulated ramp starting at (row + b) mod 256.
TEST_F(ApiSensorAcquisitionTest, LiveImagesArriveAsTheSensorSentThem) {
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  const int x = 64, width = 320, y = 16, height = 96;
  ASSERT_EQ(ZQ_API_SetROI(sensor, x, width, y, height), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_LiveImage), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  CLiveRecorder::SImage image;
  ASSERT_TRUE(CLiveRecorder::instance().waitForImage(image));
  ASSERT_EQ(ZQ_API_StopAcquisition(sensor), 0);
  EXPECT_EQ(image.mType, ImageDataType_LiveImage);
  EXPECT_EQ(image.mFirstColumn, x);
  ASSERT_EQ(image.mHeight, height);
  ASSERT_EQ(image.mWidth, width);
  ASSERT_EQ(image.mPixels.size(), size_t(width) * size_t(height));
  const unsigned id = image.mPixels[0];  // the block id, modulo 256
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      ASSERT_EQ(image.mPixels[size_t(r) * size_t(width) + size_t(c)],
                uint8_t(((unsigned(r) + id) & 255) + unsigned(c)))
          << r << " " << c;
    }
  }
}

// A sensor lost while it streams: the disconnection message, the record's word 0, -1006 from the
// exports, a disconnection that succeeds, and no callback once it has returned.
TEST_F(ApiSensorAcquisitionTest, ASensorLostWhileStreamingIsReportedAndReleased) {
  startAndConnect();
  ZQSensor* sensor = &mRecords[0];
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(sensor, 1), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
  ASSERT_TRUE(pilRecorder().waitForRows(sensor, 20));
  mEmulator.stop();
  ASSERT_TRUE(test::waitFor(
      [] {
        for (const CStatusRecorder::SMessage& m :
             messagesOf(MessageType_ConnectionState, SubMessageType_0)) {
          if (m.mText.find("]: 3D Sensor Index 0: Sensor Disconnected!") != std::string::npos)
            return true;
        }
        return false;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(__atomic_load_n(&sensor->connectionState, __ATOMIC_ACQUIRE), 0);
  EXPECT_EQ(ZQ_API_StartAcquisition(sensor), ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(ZQ_API_StopAcquisition(sensor), ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(ZQ_API_SetPacketSize(sensor, 10), ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(ZQ_API_DisconnectSensor(sensor), 0);
  pilRecorder().markDisconnected();
  EXPECT_EQ(ZQ_API_Exit(), 0);
  EXPECT_FALSE(pilRecorder().late());
}

// Stream faults: lost packets come back through resends, so that every profile arrives; blocks
// the sensor lost for good are reported as lost profiles, one or a range, also across the end
// of a sequence.
TEST_F(ApiSensorAcquisitionTest, LostPacketsAreResentAndLostBlocksReported) {
  struct SCase {
    const char* mName;
    uint32_t mDropPercent;
    uint32_t mLoseBlockEveryNth;
    uint32_t mLoseBlockRun;
    unsigned mProfilesPerSequence;
    size_t mRows;
    const char* mLoss;  // text of the first loss message, null for none
  };
  const SCase cases[] = {
      {"drop-packet-percent=1", 1, 0, 1, 65535, 2000, nullptr},
      {"lose-block-every=30", 0, 30, 1, 100, 40, "data loss for profile 30."},
      {"lose-block-every=30 lose-block-run=3", 0, 30, 3, 100, 40,
       "data loss for profiles 30 to 32."},
      {"lose-block-every=99 lose-block-run=3 over a sequence end", 0, 99, 3, 100, 120,
       "data loss for profiles 99 to 100."},
  };
  constexpr unsigned sCases = sizeof(cases) / sizeof(cases[0]);
  const int width = 512;
  mModel.mSubsampling = false;
  // Four seconds of profiles kept for resends (64 by default): a host that a loaded machine
  // holds back asks for a lost packet late, and what is tested is the resend, not how long the
  // sensor keeps a block.
  mModel.mResendRingBlocks = 4096;
  for (unsigned i = 0; i < sCases; ++i) {
    SEmulatorFaults faults;
    faults.mStream.mDropPercent = cases[i].mDropPercent;
    faults.mStream.mLoseBlockEveryNth = cases[i].mLoseBlockEveryNth;
    faults.mStream.mLoseBlockRun = cases[i].mLoseBlockRun;
    SEmulatorModel model = mModel;
    model.mSerial = std::to_string(20000101 + i);
    mSensors.push_back(&mEmulator.addSensor(model, faults, sAcquisitionFirstAddress + i));
  }
  std::string error;
  ASSERT_TRUE(mEmulator.start({sAcquisitionGvcpPort}, error)) << error;
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CPilRecorder::onPil), 0);
  for (unsigned i = 0; i < sCases; ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.mName);
    ZQSensor* sensor = &mRecords[i];
    sensor->index = int(i);
    const std::string text = CEmulator::addressText(sAcquisitionFirstAddress + i);
    std::memcpy(sensor->ipAddress, text.c_str(), text.size());
    sensor->port = sAcquisitionGvcpPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(sensor, 20), 0);
    allowForTheInProcessSensor(*sensor);
    ASSERT_EQ(ZQ_API_SetROI(sensor, 0, width, 0, 1024), 0);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(sensor, ImageAquisitionType_Profile), 0);
    ASSERT_EQ(ZQ_API_SetNumberOfProfilesToCapture(sensor, c.mProfilesPerSequence), 0);
    ASSERT_EQ(ZQ_API_StartAcquisition(sensor), 0);
    ASSERT_TRUE(pilRecorder().waitForRows(sensor, c.mRows));
    auto lossesOf = [sensor] {
      std::vector<std::string> found;
      for (const CStatusRecorder::SMessage& m :
           messagesOf(MessageType_Information, SubMessageType_1)) {
        if (m.mSensor == sensor) found.push_back(std::to_string(m.mValue) + " " + m.mText);
      }
      return found;
    };
    // The message leaves on its own task.
    if (c.mLoss != nullptr) {
      EXPECT_TRUE(test::waitFor([&] { return !lossesOf().empty(); }));
    }
    ASSERT_EQ(ZQ_API_StopAcquisition(sensor), 0);
    const std::vector<std::string> losses = lossesOf();
    if (c.mLoss == nullptr) {
      EXPECT_TRUE(losses.empty()) << testing::PrintToString(losses);
      uint64_t id = 1;
      for (const CPilRecorder::SPacket& packet : pilRecorder().packets(sensor)) {
        for (int row = 0; row < packet.mRows; ++row, ++id) {
          const std::vector<uint16_t> expected = filteredEmulatedProfile(id, uint32_t(width));
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                 packet.mProfile.begin() + long(row) * width))
              << "block " << id;
        }
      }
    } else {
      ASSERT_FALSE(losses.empty());
      EXPECT_EQ(losses[0].substr(0, 3), "16 ") << losses[0];
      EXPECT_NE(losses[0].find(c.mLoss), std::string::npos) << losses[0];
      EXPECT_NE(losses[0].find("3D Sensor Index " + std::to_string(i) + ": Warning!"),
                std::string::npos)
          << losses[0];
    }
  }
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// What each of several sensors delivered, checked row by row as it arrives (a minute of
// profiles is too much to keep): block ids from 1 without a gap, with the sequence and index the
// sensor numbered them with, and the thickness plane the sensor sent.
class CRowCounter {
 public:
  static constexpr int sSensors = 4;
  static CRowCounter& instance() {
    static CRowCounter sCounter;
    return sCounter;
  }
  void reset(unsigned profilesPerSequence, int width) {
    std::lock_guard<std::mutex> lock(mMutex);
    mProfilesPerSequence = profilesPerSequence;
    mWidth = width;
    for (SSensor& s : mSensors) s = SSensor{};
  }
  static int onPil(ZQSensor* sensor, ImageDataType, int, int rows, int width, unsigned short*,
                   unsigned short*, unsigned short* thickness, int metadataSize, void* metadata) {
    CRowCounter& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    if (sensor == nullptr || sensor->index < 0 || sensor->index >= sSensors) return 0;
    SSensor& s = self.mSensors[sensor->index];
    if (width != self.mWidth || metadata == nullptr || metadataSize != int(sizeof(ZQ_MetaData)) ||
        thickness == nullptr) {
      ++s.mFaults;
      return 0;
    }
    const auto* records = static_cast<const ZQ_MetaData*>(metadata);
    for (int r = 0; r < rows; ++r) {
      uint32_t words[3];
      std::memcpy(words, &records[r], sizeof(words));  // sequence, block id, index
      const uint64_t k = ++s.mRows;
      const uint64_t n = self.mProfilesPerSequence;
      const unsigned short* row = thickness + size_t(r) * size_t(width);
      if (words[1] != uint32_t(k) || words[0] != uint32_t((k - 1) / n + 1) ||
          words[2] != uint32_t((k - 1) % n + 1) || row[1] != emulatedThickness(1) ||
          row[width - 1] != emulatedThickness(uint32_t(width - 1))) {
        if (s.mFaults++ == 0) s.mFirstFault = k;
      }
    }
    self.mChanged.notify_all();
    return 0;
  }
  bool waitForRows(uint64_t rows, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, limit, [&] {
      for (const SSensor& s : mSensors) {
        if (s.mRows < rows) return false;
      }
      return true;
    });
  }
  std::string summary() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::string text;
    for (int i = 0; i < sSensors; ++i) {
      text += "sensor " + std::to_string(i) + ": " + std::to_string(mSensors[i].mRows) + " rows, " +
              std::to_string(mSensors[i].mFaults) + " faults (first at row " +
              std::to_string(mSensors[i].mFirstFault) + "); ";
    }
    return text;
  }
  bool clean(uint64_t rows) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const SSensor& s : mSensors) {
      if (s.mRows != rows || s.mFaults != 0) return false;
    }
    return true;
  }

 private:
  struct SSensor {
    uint64_t mRows = 0;
    uint64_t mFaults = 0;
    uint64_t mFirstFault = 0;
  };
  std::mutex mMutex;
  std::condition_variable mChanged;
  SSensor mSensors[sSensors];
  unsigned mProfilesPerSequence = 1;
  int mWidth = 0;
};

// The library on a pool of two workers.
class ApiSensorFourSensorTest : public ApiSensorAcquisitionTest {
 protected:
  void SetUp() override {
    ApiSensorAcquisitionTest::SetUp();
    CCliConfigBase<CPlatform::CConfig>::getOrCreateInstance().mWorkerThreads = 2;
  }
  void TearDown() override {
    ApiSensorAcquisitionTest::TearDown();
    CCliConfigBase<CPlatform::CConfig>::getOrCreateInstance().mWorkerThreads = 0;
  }
};

// Four sensors stream profiles into one process for a minute: each sends one sequence of 15 000
// profiles at 250 Hz (a rate the emulated i386 and ARM builds and ThreadSanitizer keep up with on
// two cores), and every profile of every sensor arrives, in order, with its metadata, and no
// loss message or connection change comes. (The emulated sensors share one thread; on a loaded
// machine it runs late and says so with frame-drop events, which are no fault of the host's.)
TEST_F(ApiSensorFourSensorTest, FourSensorsStreamAMinuteAndEveryProfileArrives) {
  constexpr unsigned sProfiles = 15000;
  constexpr int sWidth = 512;
  // The control a sensor keeps without a heartbeat: a machine that holds a test's threads back
  // for seconds must not end a connection (what is tested here is the stream).
  mModel.mHeartbeatTimeoutMinMs = 20000;
  mModel.mSubsampling = false;
  CRowCounter::instance().reset(sProfiles, sWidth);
  startAndConnect(CRowCounter::sSensors);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CRowCounter::onPil), 0);
  for (int i = 0; i < CRowCounter::sSensors; ++i) {
    ZQSensor* sensor = &mRecords[i];
    ASSERT_EQ(ZQ_API_SetROI(sensor, 0, sWidth, 0, 1024), 0);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(
                  sensor, ImageAquisitionType_ProfileIntensityLaserLineThickness),
              0);
    ASSERT_EQ(ZQ_API_SetMetaDataExportEnabled(sensor, true), 0);
    ASSERT_EQ(ZQ_API_SetAcquisitionMode(sensor, AcquisitionMode_SingleFrame), 0);
    ASSERT_EQ(ZQ_API_SetNumberOfProfilesToCapture(sensor, sProfiles), 0);
    ASSERT_EQ(ZQ_API_SetPacketSize(sensor, 100), 0);
    ASSERT_EQ(ZQ_API_SetDataTriggerMode(sensor, DataTriggerMode_Internal), 0);
    ASSERT_EQ(ZQ_API_SetDataTriggerInternalFrequency(sensor, 250), 0);
  }
  acquisitionStatus().reset();
  for (int i = 0; i < CRowCounter::sSensors; ++i)
    ASSERT_EQ(ZQ_API_StartAcquisition(&mRecords[i]), 0) << i;
  const bool arrived = CRowCounter::instance().waitForRows(sProfiles, std::chrono::seconds(240));
  for (int i = 0; i < CRowCounter::sSensors; ++i) {
    EXPECT_EQ(ZQ_API_StopAcquisition(&mRecords[i]), 0) << i;
    EXPECT_EQ(mSensors[size_t(i)]->getBlocksSent(), sProfiles) << i;
  }
  EXPECT_TRUE(arrived) << CRowCounter::instance().summary();
  EXPECT_TRUE(CRowCounter::instance().clean(sProfiles)) << CRowCounter::instance().summary();
  for (const CStatusRecorder::SMessage& m : acquisitionStatus().messages()) {
    if (m.mType == MessageType_DigitalIoState) continue;
    if (m.mType == MessageType_Error && m.mSubType == SubMessageType_2) continue;
    ADD_FAILURE() << m.mType << " " << m.mText;
  }
}

}  // namespace
}  // namespace zq
