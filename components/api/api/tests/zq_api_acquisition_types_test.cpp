// Every acquisition type and image-type flag word end to end: the C interface against an
// emulated sensor, each start delivering the callbacks and planes its flags name, with one
// exposure and with two merged.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/log/zq_logger.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

enum EKind { Pil, PointCloud, Zil, Live, KindCount };

struct SDelivery {
  EKind mKind;
  ImageDataType mType;
  bool mIntensity;
  bool mThickness;
  // Column 1 of the first row's intensity plane (0 without one).
  unsigned mIntensityValue;
  unsigned mRows;
};

// What the host's data callbacks received; one process-wide object, as they are plain functions.
class CDeliveryRecorder {
 public:
  static CDeliveryRecorder& instance() {
    static CDeliveryRecorder sRecorder;
    return sRecorder;
  }
  static int onPil(ZQSensor*, ImageDataType type, int, int rows, int width, unsigned short*,
                   unsigned short* intensity, unsigned short* thickness, int, void*) {
    const unsigned value = intensity != nullptr && rows > 0 && width > 1 ? intensity[1] : 0;
    instance().add({Pil, type, intensity != nullptr, thickness != nullptr, value,
                    static_cast<unsigned>(rows)});
    return 0;
  }
  static int onPoints(ZQSensor*, ImageDataType type, unsigned, unsigned profiles, ZQ_3DPOINT*,
                      unsigned short* intensity, unsigned short* thickness, unsigned*, unsigned*,
                      unsigned, void*) {
    instance().add({PointCloud, type, intensity != nullptr, thickness != nullptr, 0, profiles});
    return 0;
  }
  static int onZil(ZQSensor*, ImageDataType type, int rows, int, float, float, unsigned short*,
                   unsigned short* intensity, unsigned short* thickness, float, int, void*) {
    instance().add(
        {Zil, type, intensity != nullptr, thickness != nullptr, 0, static_cast<unsigned>(rows)});
    return 0;
  }
  static int onLive(ZQSensor*, ImageDataType type, int, int, int, unsigned char*) {
    instance().add({Live, type, false, false, 0, 1});
    return 0;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeliveries.clear();
  }
  // Bounded: false when some kind in `kinds` got fewer than `count` deliveries (or rows, with
  // `rows`) within the time.
  bool waitFor(const std::vector<EKind>& kinds, size_t count, bool rows = false) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [&] {
      for (EKind kind : kinds) {
        size_t n = 0;
        for (const SDelivery& d : mDeliveries) n += d.mKind != kind ? 0 : rows ? d.mRows : 1;
        if (n < count) return false;
      }
      return true;
    });
  }
  std::vector<SDelivery> deliveries() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDeliveries;
  }

 private:
  void add(const SDelivery& delivery) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDeliveries.push_back(delivery);
    mChanged.notify_all();
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SDelivery> mDeliveries;
};

// The emulated sensor's intensity and thickness of column 1.
constexpr unsigned sIntensity1 = 101;
constexpr unsigned sThickness1 = 5;

class ApiAcquisitionTypesTest : public CApiEmulatedSensorFixture {
 protected:
  void SetUp() override {
    CApiEmulatedSensorFixture::SetUp();
    // Height maps need the table over the region; no subsampling rescales the planes.
    mModel.mWidthMax = 512;
    mModel.mLutHeight = 600;
    mModel.mSubsampling = false;
    CDeliveryRecorder::instance().clear();
  }

  void connectAndPrepare(int exposures) {
    ASSERT_NO_FATAL_FAILURE(connect());
    ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CDeliveryRecorder::onPil), 0);
    ASSERT_EQ(ZQ_API_RegisterPointCloudCB(&CDeliveryRecorder::onPoints), 0);
    ASSERT_EQ(ZQ_API_RegisterZilImageCB(&CDeliveryRecorder::onZil), 0);
    ASSERT_EQ(ZQ_API_RegisterLiveImageCB(&CDeliveryRecorder::onLive), 0);
    ASSERT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), 0);
    ASSERT_EQ(ZQ_API_SetZmapResolution(&mRecord, 0.05f, 0.01f), 0);
    ASSERT_EQ(ZQ_API_SetROI(&mRecord, 0, 512, 0, 1024), 0);
    ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(&mRecord, exposures), 0);
    for (int e = 0; e < exposures; ++e)
      ASSERT_EQ(ZQ_API_SetExposureTime(&mRecord, e, 100 * (e + 1)), 0);
    ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 5), 0);
  }

  // One start of the flags now set: each kind they name arrives with its type and planes, no
  // other kind arrives.
  void checkDeliveries(unsigned flags, int exposures) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    const bool intensity = (flags & 0x222) != 0;
    const bool thickness = (flags & 0x444) != 0;
    bool wanted[KindCount] = {(flags & 0x7) != 0, (flags & 0x700) != 0, (flags & 0x70) != 0,
                              flags == 0x1000};
    const ImageDataType types[KindCount] = {
        intensity && thickness ? ImageDataType_ProfileIntensityLaserLineThickness
        : intensity            ? ImageDataType_ProfileIntensity
                               : ImageDataType_Profile,
        ImageDataType_PointCloud,
        intensity && thickness ? ImageDataType_ZMapIntensityLaserLineThickness
        : intensity            ? ImageDataType_ZMapIntensity
                               : ImageDataType_ZMap,
        ImageDataType_LiveImage};
    std::vector<EKind> kinds;
    for (int k = 0; k < KindCount; ++k)
      if (wanted[k]) kinds.push_back(EKind(k));
    CDeliveryRecorder& recorder = CDeliveryRecorder::instance();
    recorder.clear();
    ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
    const bool arrived = recorder.waitFor(kinds, 2);
    ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
    EXPECT_TRUE(arrived);
    for (const SDelivery& d : recorder.deliveries()) {
      SCOPED_TRACE(testing::Message() << "kind " << d.mKind);
      ASSERT_TRUE(wanted[d.mKind]);
      EXPECT_EQ(d.mType, types[d.mKind]);
      if (d.mKind == Live) continue;
      EXPECT_EQ(d.mIntensity, intensity);
      EXPECT_EQ(d.mThickness, thickness);
      // One exposure passes the planes as they came: intensity times thickness where the
      // thickness is measured too, else the sensor's intensity.
      if (d.mKind == Pil && intensity && exposures == 1) {
        EXPECT_EQ(d.mIntensityValue, thickness ? sIntensity1 * sThickness1 : sIntensity1);
      }
    }
  }

  void checkEveryTypeAndFlagWord(int exposures) {
    ASSERT_NO_FATAL_FAILURE(connectAndPrepare(exposures));
    // The types and the flags each stands for.
    const struct {
      ImageAquisitionType mType;
      unsigned mFlags;
    } types[] = {{ImageAquisitionType_Profile, 0x1},
                 {ImageAquisitionType_Intensity, 0x2},
                 {ImageAquisitionType_ProfileIntensityLaserLineThickness, 0x7},
                 {ImageAquisitionType_ProfileIntensity, 0x3},
                 {ImageAquisitionType_ZMap, 0x10},
                 {ImageAquisitionType_ZMapIntensity, 0x30},
                 {ImageAquisitionType_ZMapIntensityLaserLineThickness, 0x70},
                 {ImageAquisitionType_LiveImage, 0x1000},
                 {ImageAquisitionType_PointCloud, 0x700}};
    for (const auto& t : types) {
      SCOPED_TRACE(testing::Message() << "type " << t.mType);
      ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, t.mType), 0);
      unsigned flags = 0;
      ASSERT_EQ(ZQ_API_GetAcquisitionImageTypeFlags(&mRecord, &flags), 0);
      ASSERT_EQ(flags, t.mFlags);
      ASSERT_NO_FATAL_FAILURE(checkDeliveries(flags, exposures));
    }
    // Every mix of products (profile, height map, point cloud) with each choice of planes; a
    // plane's bit on one product asks it of all.
    for (unsigned products = 1; products < 8; ++products) {
      const unsigned base = ((products & 1) ? 0x1u : 0u) | ((products & 2) ? 0x10u : 0u) |
                            ((products & 4) ? 0x100u : 0u);
      const unsigned first = base & (~base + 1);
      for (unsigned planes = 0; planes < 4; ++planes) {
        const unsigned flags =
            base | ((planes & 1) ? first << 1 : 0u) | ((planes & 2) ? first << 2 : 0u);
        ASSERT_EQ(ZQ_API_SetAcquisitionImageTypeFlags(&mRecord, flags), 0);
        ASSERT_NO_FATAL_FAILURE(checkDeliveries(flags, exposures));
      }
    }
  }
};

TEST_F(ApiAcquisitionTypesTest, EveryTypeAndFlagWordDeliversItsPlanes) {
  checkEveryTypeAndFlagWord(1);
}

TEST_F(ApiAcquisitionTypesTest, EveryTypeAndFlagWordDeliversItsPlanesWithMergedExposures) {
  checkEveryTypeAndFlagWord(2);
}

// A product streams on past what the producers queue while a plane of the packet is off: an
// input left waiting for that plane held the rows of every product for it, and the point clouds
// alone stopped after 1000 profiles.
TEST_F(ApiAcquisitionTypesTest, EveryProductStreamsOnWithPlanesOff) {
  ASSERT_NO_FATAL_FAILURE(connectAndPrepare(1));
  ASSERT_EQ(ZQ_API_SetAcquisitionMode(&mRecord, AcquisitionMode_Continuous), 0);
  ASSERT_EQ(ZQ_API_SetNumberOfProfilesToCapture(&mRecord, 300), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 100), 0);
  ASSERT_EQ(ZQ_API_SetMetaDataLevel(&mRecord, ZQ_MetaDataLevel_Basic), 0);
  // Point clouds with and without their planes, beside a height map, and the profiles alone.
  const unsigned flagWords[] = {0x700, 0x100, 0x110, 0x1};
  for (unsigned flags : flagWords) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    ASSERT_EQ(ZQ_API_SetAcquisitionImageTypeFlags(&mRecord, flags), 0);
    std::vector<EKind> kinds;
    if ((flags & 0x7) != 0) kinds.push_back(Pil);
    if ((flags & 0x70) != 0) kinds.push_back(Zil);
    if ((flags & 0x700) != 0) kinds.push_back(PointCloud);
    CDeliveryRecorder::instance().clear();
    ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
    const bool arrived = CDeliveryRecorder::instance().waitFor(kinds, 1500, true);
    ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
    EXPECT_TRUE(arrived);
  }
}

// A connected sensor delivers profiles with intensity and thickness to a host that registered
// only the PIL callback, and every exposure time the sensor offers is 50 µs: a second exposure
// needs no time of its own before the start.
TEST_F(ApiAcquisitionTypesTest, TheFirstConnectionLeavesProfilesAndEveryExposureAt50) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CDeliveryRecorder::onPil), 0);
  ImageAquisitionType type = ImageAquisitionType_LiveImage;
  unsigned flags = 0;
  ASSERT_EQ(ZQ_API_GetImageAcquisitionType(&mRecord, &type), 0);
  ASSERT_EQ(ZQ_API_GetAcquisitionImageTypeFlags(&mRecord, &flags), 0);
  EXPECT_EQ(type, ImageAquisitionType_ProfileIntensityLaserLineThickness);
  EXPECT_EQ(flags, 0x7u);
  for (int index = 0; index < int(mModel.mExposureCountMax); ++index) {
    double time = 0;
    ASSERT_EQ(ZQ_API_GetExposureDuration(&mRecord, index, &time), 0);
    EXPECT_EQ(time, 50.0) << index;
  }
  ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(&mRecord, 2), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  const bool arrived = CDeliveryRecorder::instance().waitFor({Pil}, 2);
  ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  EXPECT_TRUE(arrived);
  for (const SDelivery& d : CDeliveryRecorder::instance().deliveries())
    EXPECT_EQ(d.mType, ImageDataType_ProfileIntensityLaserLineThickness);
}

// A 3D start without a calibration table asks nothing of it: the height-map operator, switched
// off, does not look for the origin (once an Error record at every start).
TEST_F(ApiAcquisitionTypesTest, AStartWithoutATableLogsNoError) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CDeliveryRecorder::onPil), 0);
  const std::shared_ptr<test::CLines> lines = captureSensorLog();
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord,
                                           ImageAquisitionType_ProfileIntensityLaserLineThickness),
            0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  const bool arrived = CDeliveryRecorder::instance().waitFor({Pil}, 1);
  ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  EXPECT_TRUE(arrived);
  // The stop's own record comes after every record of the start.
  ASSERT_TRUE(test::waitFor([&] {
    for (const std::string& line : lines->get())
      if (line.find("PIL image with size") != std::string::npos) return true;
    return false;
  }));
  for (const std::string& line : lines->get())
    EXPECT_EQ(line.find("origin"), std::string::npos) << line;
}

// The merge and its node trace the rows they take, hand on and let go.
TEST_F(ApiAcquisitionTypesTest, TheMergeAndItsNodeTraceTheRowsTheyHandle) {
  ASSERT_NO_FATAL_FAILURE(connectAndPrepare(2));
  auto lines = std::make_shared<test::CLines>();
  for (const char* name :
       {"Dpf.Operator.MultiExposureMergeFilter", "Dpf.Topology.Multi Exposure Merge Filter"}) {
    CLogger* logger = CLogger::getOrCreate(name);
    ASSERT_NE(logger, nullptr);
    logger->setLevel(ELogLevel::Trace);
    logger->addWriter(std::make_unique<test::CCaptureWriter>(
        [lines](const test::SCapturedRecord& r) { lines->add(r.mText); }, "${logdata}",
        ELogLevel::Trace));
  }
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord,
                                           ImageAquisitionType_ProfileIntensityLaserLineThickness),
            0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  const bool arrived = CDeliveryRecorder::instance().waitFor({Pil}, 2);
  ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  EXPECT_TRUE(arrived);
  for (const char* start :
       {"Fill locked component with type: CDPFSensorProfileType, referring to input on idx: ",
        "Fill locked component with type: CDPFSensorLaserLineThicknessType, referring to input "
        "on idx: ",
        "Remove oldest CDPFSensorIntensityType element on pos: ",
        "  Remove unreferenced input, remaining inputs: ",
        "processRunning, inputPortIndex: 0, availableSampleForInput: "}) {
    SCOPED_TRACE(start);
    EXPECT_TRUE(test::waitFor([&] {
      for (const std::string& line : lines->get())
        if (line.rfind(start, 0) == 0) return true;
      return false;
    }));
  }
  for (const std::string& line : lines->get()) {
    if (line.rfind("processRunning, inputPortIndex: ", 0) != 0) continue;
    EXPECT_NE(line.find(", canInputAccessSample: "), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace zq
