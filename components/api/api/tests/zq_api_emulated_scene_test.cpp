// The default emulated sensor end to end: its table, loaded over the stream, turns the profiles
// it streams into the heights of its scene.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "zq/emulator/zq_emulator_scene.h"
#include "zq_api_emulated_sensor_fixture.h"

namespace zq {
namespace {

// The profiles the PIL callback got, with their profile index; one process-wide object, as the
// callback is a plain function.
struct SSceneProfiles {
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<uint16_t> mValues;
  std::vector<uint32_t> mIndex;
  int mWidth = 0, mFirstColumn = 0;

  static SSceneProfiles& instance() {
    static SSceneProfiles sProfiles;
    return sProfiles;
  }
  static int onPil(ZQSensor*, ImageDataType, int firstColumn, int rows, int width,
                   unsigned short* profile, unsigned short*, unsigned short*, int metadataSize,
                   void* metadata) {
    SSceneProfiles& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    self.mWidth = width;
    self.mFirstColumn = firstColumn;
    for (int r = 0; r < rows; ++r) {
      ZQ_MetaData record{};
      if (metadata != nullptr && metadataSize >= int(sizeof record))
        std::memcpy(&record,
                    static_cast<const uint8_t*>(metadata) + size_t(r) * size_t(metadataSize),
                    sizeof record);
      self.mIndex.push_back(record.profileIndex);
      self.mValues.insert(self.mValues.end(), profile + size_t(r) * size_t(width),
                          profile + size_t(r + 1) * size_t(width));
    }
    self.mChanged.notify_all();
    return 0;
  }
  bool waitFor(size_t profiles) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(60),
                             [&] { return mIndex.size() >= profiles; });
  }
};

class ApiEmulatedSceneTest : public CApiEmulatedSensorFixture {
 protected:
  // The sensor every host meets by default.
  ApiEmulatedSceneTest() { mModel = SEmulatorModel(); }
};

TEST_F(ApiEmulatedSceneTest, TheSensorsTableGivesTheScenesHeightsInMillimetres) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), 0);
  const CEmulatorScene scene(mModel);
  // The measurement range (40 mm, centred) lies on the imager's rows.
  int first = 0, last = 0;
  ASSERT_EQ(ZQ_API_GetMeasurementRange(&mRecord, &first, &last), 0);
  EXPECT_NEAR(first, scene.rowOfHeight(-20.0), 1.0);
  EXPECT_NEAR(last, scene.rowOfHeight(20.0), 1.0);

  // One pass of the objects, with the library's defaults (subsampled both ways).
  const unsigned profiles = CEmulatorScene::sPeriodProfiles;
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&SSceneProfiles::onPil), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetAcquisitionMode(&mRecord, AcquisitionMode_SingleFrame), 0);
  ASSERT_EQ(ZQ_API_SetNumberOfProfilesToCapture(&mRecord, profiles), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 100), 0);
  ASSERT_EQ(ZQ_API_SetMetaDataLevel(&mRecord, ZQ_MetaDataLevel_Basic), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  SSceneProfiles& got = SSceneProfiles::instance();
  const bool complete = got.waitFor(profiles);
  (void)ZQ_API_StopAcquisition(&mRecord);
  ASSERT_TRUE(complete) << got.mIndex.size();
  ASSERT_EQ(got.mWidth, int(mModel.mWidthMax));

  // Through the library's own table.
  const size_t width = size_t(got.mWidth);
  std::vector<ZQ_3DPOINT> points(got.mValues.size());
  ASSERT_EQ(
      ZQ_API_CreatePointCloudMultipleProfile(&mRecord, got.mValues.data(), got.mFirstColumn,
                                             got.mWidth, int(got.mIndex.size()), points.data()),
      0);
  // Half a table row of height: the values' resolution and the filters on the way.
  const double tolerance = 0.5 * (scene.heightAtRow(1.0) - scene.heightAtRow(0.0));
  size_t valid = 0, compared = 0, raised = 0, wrong = 0;
  for (size_t p = 0; p < got.mIndex.size(); ++p) {
    ASSERT_GE(got.mIndex[p], 1u);
    const uint64_t k = got.mIndex[p] - 1;
    for (size_t i = 0; i < width; ++i) {
      const ZQ_3DPOINT& point = points[p * width + i];
      if (point.x <= -999990.0f) continue;
      ++valid;
      // Away from the objects' edges, where the filters blend both sides.
      const double h = CEmulatorScene::objectHeight(point.y, k);
      if (h != CEmulatorScene::objectHeight(point.y - 2.0, k) ||
          h != CEmulatorScene::objectHeight(point.y + 2.0, k))
        continue;
      ++compared;
      raised += h > 0.0;
      if (std::abs(double(point.z) - (CEmulatorScene::sPlaneZ + h)) > tolerance) {
        if (++wrong <= 5)
          ADD_FAILURE() << "profile " << k << " column " << i << ": z " << point.z
                        << ", the scene's " << CEmulatorScene::sPlaneZ + h;
      }
    }
  }
  EXPECT_GT(double(valid), 0.9 * double(points.size()));
  EXPECT_GT(double(compared), 0.8 * double(points.size()));
  EXPECT_GT(raised, size_t(50000));  // box and ramp passed
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace zq
