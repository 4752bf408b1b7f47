// Point clouds and height maps end to end: the C interface against an emulated sensor whose
// calibration table the host downloads; the callbacks' points are the table's look-up of the
// profiles the sensor sent, the maps a plain rasterisation of those points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/calibration/zq_api_sensor_pil_to_zil_converter.h"
#include "zq_api_emulated_profiles.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_api_pil_row_recorder.h"

namespace zq {
namespace {

constexpr uint32_t sHeightMapCogShift = 4;
constexpr uint32_t sHeightMapWidth = 512;
constexpr size_t sHeightMapProfiles = 40;

// What the host's point-cloud and ZIL callbacks received, row by row; one process-wide object,
// as the callbacks are plain functions.
class CHeightMapRecorder {
 public:
  static CHeightMapRecorder& instance() {
    static CHeightMapRecorder sRecorder;
    return sRecorder;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPoints.clear();
    mZ.clear();
  }
  static int onPoints(ZQSensor*, ImageDataType, unsigned points, unsigned profiles,
                      ZQ_3DPOINT* cloud, unsigned short*, unsigned short*, unsigned*, unsigned*,
                      unsigned, void*) {
    CHeightMapRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    const unsigned perProfile = profiles ? points / profiles : 0;
    for (unsigned r = 0; r < profiles; ++r)
      self.mPoints.emplace_back(cloud + r * perProfile, cloud + (r + 1) * perProfile);
    self.mChanged.notify_all();
    return 0;
  }
  static int onZil(ZQSensor*, ImageDataType, int rows, int columns, float vertical, float lateral,
                   unsigned short* z, unsigned short* intensity, unsigned short* thickness,
                   float lateralStart, int, void*) {
    CHeightMapRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    self.mPlanes = intensity != nullptr && thickness != nullptr;
    self.mLateral = lateral;
    self.mVertical = vertical;
    self.mLateralStart = lateralStart;
    for (int r = 0; r < rows; ++r)
      self.mZ.emplace_back(z + size_t(r) * size_t(columns), z + size_t(r + 1) * size_t(columns));
    self.mChanged.notify_all();
    return 0;
  }
  // Bounded: false when fewer rows came within the time.
  template <typename T>
  bool waitFor(const std::vector<T>& rows, size_t count) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(60), [&] { return rows.size() >= count; });
  }

  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::vector<ZQ_3DPOINT>> mPoints;
  std::vector<test::TRow> mZ;
  float mLateral = 0, mVertical = 0, mLateralStart = 0;
  bool mPlanes = false;
};

// The points of profile `index` (from 1) as the table gives them, x moved by its transport
// position.
std::vector<ZQ_3DPOINT> expectedPoints(const CApiSensorLookUpTable& table, uint32_t index,
                                       float transportResolution) {
  const test::TRow raw = test::smoothedProfile(
      test::emulatedExposureProfile(index, 0, 1, sHeightMapWidth, sHeightMapCogShift));
  std::vector<ZQ_3DPOINT> points(sHeightMapWidth);
  table.lookUpProfile(0, raw.data(), sHeightMapWidth, points.data());
  const float offset = float(double(index - 1) * transportResolution);
  for (ZQ_3DPOINT& p : points)
    if (p.x > CApiSensorLookUpTable::sValidAbove) p.x += offset;
  return points;
}

// One Z row drawn as plainly as the rules say: the runs first (a break at an invalid point or a
// jump), each run's first and last vertex covering its own pixel, then every segment's pixel
// centres (or a lone vertex's pixel), the highest value winning.
// Where doubles are evaluated in the x87 unit's 80 bits (i386), the compiler decides where they
// are rounded to 64: a point at a 1/128 boundary may truncate to its neighbour in the product or
// in the reference, which moves a few cells by one. Exact everywhere else.
::testing::AssertionResult rowsAgree(const test::TRow& actual, const test::TRow& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "width " << actual.size() << " != " << expected.size();
  }
  size_t differing = 0;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    const bool close = FLT_EVAL_METHOD != 0 && actual[i] != 0 && expected[i] != 0 &&
                       std::abs(int(actual[i]) - int(expected[i])) <= 1;
    if (!close || ++differing > actual.size() / 50) {
      return ::testing::AssertionFailure()
             << "column " << i << ": " << actual[i] << " != " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

test::TRow referenceZRow(const std::vector<ZQ_3DPOINT>& points, float lateral, float vertical,
                         float origin, int64_t jump, uint32_t width) {
  const double sy = float(128.0 / lateral), oy = float(-double(origin) * (128.0 / lateral));
  const double sz = float(128.0 / vertical);
  struct SVertex {
    int64_t x, z;
    bool end;
  };
  std::vector<std::vector<SVertex>> runs;
  bool gap = false;
  int64_t previous = 0;
  for (const ZQ_3DPOINT& p : points) {
    if (!(p.x > -999990.0f && p.y > -999990.0f && p.z > -999990.0f)) {
      gap = true;
      continue;
    }
    const auto x = int64_t(std::trunc(sy * p.y + oy));
    const auto z = int64_t(std::trunc(sz * p.z + 4194112.0));
    const bool fresh = gap || std::llabs(z - previous) > jump;
    previous = z;
    gap = false;
    if (fresh || runs.empty()) runs.emplace_back();
    runs.back().push_back({x, z, fresh});
  }
  for (std::vector<SVertex>& run : runs) run.back().end = true;
  test::TRow row(width, 0);
  auto put = [&](int64_t column, int64_t value) {
    if (column < 0 || column >= int64_t(width)) return;
    value = std::clamp<int64_t>(value, 1, 65535);
    if (value > row[size_t(column)]) row[size_t(column)] = uint16_t(value);
  };
  for (const std::vector<SVertex>& run : runs) {
    if (run.size() == 1) put(run[0].x >> 7, (run[0].z + 64) >> 7);
    for (size_t k = 0; k + 1 < run.size(); ++k) {
      SVertex a = run[k], b = run[k + 1];
      if (a.x == b.x) continue;
      if (a.x > b.x) std::swap(a, b);
      const int64_t dz = (b.z - a.z) * 128 / (b.x - a.x);
      for (int64_t n = (a.x >> 7) - 1; n <= (b.x >> 7) + 1; ++n) {
        const int64_t c = 128 * n + 64;
        const bool fromLeft = a.end ? n >= (a.x >> 7) : c >= a.x;
        const bool toRight = b.end ? n <= (b.x >> 7) : c < b.x;
        if (fromLeft && toRight) put(n, (a.z + (((c - a.x) * dz) >> 7)) >> 7);
      }
    }
  }
  return row;
}

class ApiSensorHeightMapTest : public CApiEmulatedSensorFixture {
 protected:
  void SetUp() override {
    CApiEmulatedSensorFixture::SetUp();
    // The surface's rows (200 to 555) lie inside the table; no subsampling on the way.
    mModel.mWidthMax = sHeightMapWidth;
    mModel.mLutHeight = 600;
    mModel.mSubsampling = false;
    CHeightMapRecorder::instance().clear();
  }

  // The table over the file stream.
  void loadTable() {
    ASSERT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), 0);
    mTable = mSensor->getCalibrationComponent().getTable();
    ASSERT_TRUE(mTable->isValid());
  }

  void acquire(ImageAquisitionType type) {
    ASSERT_EQ(ZQ_API_SetROI(&mRecord, 0, int(sHeightMapWidth), 0, 1024), 0);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, type), 0);
    ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 10), 0);
    ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  }

  void checkZMaps(ImageAquisitionType type, bool planes);

  std::shared_ptr<CApiSensorLookUpTable> mTable;
};

TEST_F(ApiSensorHeightMapTest, PointCloudsAreTheTablesLookUpOfTheProfilesSent) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(ZQ_API_RegisterPointCloudCB(&CHeightMapRecorder::onPoints), 0);
  ASSERT_NO_FATAL_FAILURE(loadTable());
  // Whole steps: profile i lies at x = i - 1 exactly.
  ASSERT_EQ(ZQ_API_SetTransportResolution(&mRecord, 1.0f), 0);
  ASSERT_NO_FATAL_FAILURE(acquire(ImageAquisitionType_PointCloud));
  CHeightMapRecorder& recorder = CHeightMapRecorder::instance();
  const bool enough = recorder.waitFor(recorder.mPoints, sHeightMapProfiles);
  ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  ASSERT_TRUE(enough);
  std::lock_guard<std::mutex> lock(recorder.mMutex);
  size_t valid = 0;
  for (uint32_t r = 0; r < sHeightMapProfiles; ++r) {
    SCOPED_TRACE(r + 1);
    const std::vector<ZQ_3DPOINT>& got = recorder.mPoints[r];
    const std::vector<ZQ_3DPOINT> expected = expectedPoints(*mTable, r + 1, 1.0f);
    ASSERT_EQ(got.size(), expected.size());
    for (uint32_t c = 0; c < sHeightMapWidth; ++c) {
      ASSERT_EQ(got[c].x, expected[c].x) << c;
      ASSERT_EQ(got[c].y, expected[c].y) << c;
      ASSERT_EQ(got[c].z, expected[c].z) << c;
      valid += got[c].z > CApiSensorLookUpTable::sValidAbove ? 1 : 0;
    }
  }
  // The table covered the surface: the comparison was not one of markers.
  EXPECT_GT(valid, sHeightMapProfiles * sHeightMapWidth * 9 / 10);
}

// The Z rows of an acquisition of `type` equal the reference rasterisation of the profiles'
// points (with intensity and thickness on, the three inputs pair row for row).
void ApiSensorHeightMapTest::checkZMaps(ImageAquisitionType type, bool planes) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(ZQ_API_RegisterZilImageCB(&CHeightMapRecorder::onZil), 0);
  ASSERT_NO_FATAL_FAILURE(loadTable());
  const float lateral = 0.05f, vertical = 0.01f;
  ASSERT_EQ(ZQ_API_SetZmapResolution(&mRecord, lateral, vertical), 0);
  unsigned width = 0;
  float zRange = 0, xMin = 0, xMax = 0;
  ASSERT_EQ(ZQ_API_GetZmapDimensions(&mRecord, 0, int(sHeightMapWidth), lateral, vertical, &width,
                                     &zRange, &xMin, &xMax),
            0);
  float jump = 0;
  ASSERT_EQ(CApiSensorPilToZilConverter::getJumpSize(*mSensor, jump), 0);
  const auto jumpSteps = int64_t(std::round((128.0f / vertical) * jump));
  ASSERT_NO_FATAL_FAILURE(acquire(type));
  CHeightMapRecorder& recorder = CHeightMapRecorder::instance();
  const bool enough = recorder.waitFor(recorder.mZ, sHeightMapProfiles);
  ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  ASSERT_TRUE(enough);
  std::lock_guard<std::mutex> lock(recorder.mMutex);
  EXPECT_EQ(recorder.mLateral, lateral);
  EXPECT_EQ(recorder.mVertical, vertical);
  EXPECT_EQ(recorder.mLateralStart, xMin);
  EXPECT_EQ(recorder.mPlanes, planes);
  size_t drawn = 0;
  for (uint32_t r = 0; r < sHeightMapProfiles; ++r) {
    SCOPED_TRACE(r + 1);
    const test::TRow expected = referenceZRow(expectedPoints(*mTable, r + 1, 0.0f), lateral,
                                              vertical, xMin, jumpSteps, width);
    ASSERT_TRUE(rowsAgree(recorder.mZ[r], expected));
    for (uint16_t v : expected) drawn += v != 0 ? 1 : 0;
  }
  // The rows were drawn, not compared empty.
  EXPECT_GT(drawn, sHeightMapProfiles * sHeightMapWidth / 2);
}

TEST_F(ApiSensorHeightMapTest, ZMapsAreTheReferenceRasterisationOfThePoints) {
  checkZMaps(ImageAquisitionType_ZMap, false);
}

TEST_F(ApiSensorHeightMapTest, ZMapsWithIntensityAndThicknessKeepEveryRow) {
  checkZMaps(ImageAquisitionType_ZMapIntensityLaserLineThickness, true);
}

}  // namespace
}  // namespace zq
