// Multi-exposure acquisitions end to end: the C interface against an emulated sensor that cycles
// through its exposures, each losing the line in its own columns; the host's profiles are the
// merge of consecutive exposures, computed here by the plain reference.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_api_emulated_profiles.h"
#include "zq_api_pil_row_recorder.h"
#include "zq_api_status_recorder.h"
#include "zq_dpf_multi_exposure_merge_reference.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

constexpr uint32_t sMergeSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sMergeGvcpPort = 3956;
constexpr uint32_t sMergeCogShift = 4;

class ApiSensorMergeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
  }
  void TearDown() override {
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }
  CEmulator mEmulator;
  ZQSensor mSensor = {};  // the library holds the record until the exit
};

// How a case merges: the exposures in order, the mode, and for the high-accuracy selector its
// measure (1 intensity, 2 thickness) and target as the reference takes them.
struct SMergeCase {
  std::vector<double> mDurations;
  MultipleExposureMergeModeType mMode;
  int mMeasure;
  uint16_t mTarget;
};

// Each host profile is the merge of its window of the sensor's smoothed profiles: by exposure
// time the shorter exposure wins where several found the line, by an optimal value the
// exposure nearest to it (exposure e is 30 darker and 2 thicker than exposure e - 1); either
// fills where the other lost the line, and intensity (times thickness) and thickness follow the
// winner.
TEST_F(ApiSensorMergeTest, ExposuresArriveAsTheReferenceMergeOfTheirWindows) {
  const SMergeCase cases[] = {
      {{400.0, 100.0}, MultipleExposureMergeModeType_Merge, 0, 0},
      {{400.0, 100.0}, MultipleExposureMergeModeType_HighAccuracy_Point_Selector, 1, 700},
      {{100.0, 250.0, 400.0}, MultipleExposureMergeModeType_HighAccuracy_Point_Selector, 2, 7},
      {{250.0, 100.0, 400.0}, MultipleExposureMergeModeType_Merge, 0, 0},
  };
  SEmulatorModel model = makeRampEmulatorModel();
  model.mSubsampling = false;
  model.mSerial = "20000301";
  mEmulator.addSensor(model, SEmulatorFaults{}, sMergeSensorAddress);
  std::string error;
  ASSERT_TRUE(mEmulator.start({sMergeGvcpPort}, error)) << error;
  ASSERT_EQ(ZQ_API_Initalize(&zq_test::CStatusRecorder::onStatus), 0);
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&test::CPilRowRecorder::onPil), 0);
  ZQSensor& sensor = mSensor;
  const std::string address = CEmulator::addressText(sMergeSensorAddress);
  std::memcpy(sensor.ipAddress, address.c_str(), address.size());
  sensor.port = sMergeGvcpPort;
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  const uint32_t width = 512;
  ASSERT_EQ(ZQ_API_SetROI(&sensor, 0, int(width), 0, 1024), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&sensor,
                                           ImageAquisitionType_ProfileIntensityLaserLineThickness),
            0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&sensor, 10), 0);
  for (const SMergeCase& c : cases) {
    const auto n = uint32_t(c.mDurations.size());
    SCOPED_TRACE(::testing::Message() << n << " exposures, measure " << c.mMeasure);
    ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(&sensor, int(n)), 0);
    for (uint32_t e = 0; e < n; ++e)
      ASSERT_EQ(ZQ_API_SetExposureDuration(&sensor, int(e), c.mDurations[e]), 0);
    ASSERT_EQ(ZQ_API_SetMultiExposureMode(&sensor, c.mMode), 0);
    // The thickness target is set one above the step the reference compares with.
    ASSERT_EQ(ZQ_API_SetMultiExposureMergeModeOptimalValue(
                  &sensor,
                  c.mMeasure == 2 ? MultiExposureMergeModeOptimalValueType_LaserLineThickness
                                  : MultiExposureMergeModeOptimalValueType_Intensity,
                  c.mMeasure == 2 ? c.mTarget + 1u : c.mTarget),
              0);
    test::CPilRowRecorder::instance().reset();
    ASSERT_EQ(ZQ_API_StartAcquisition(&sensor), 0);
    constexpr size_t sMergedRows = 40;
    std::vector<test::CPilRowRecorder::SRow> rows;
    ASSERT_TRUE(test::CPilRowRecorder::instance().waitForRows(sMergedRows, rows));
    ASSERT_EQ(ZQ_API_StopAcquisition(&sensor), 0);

    // Profile index i (from 1) is block i, exposure (i - 1) mod n; the record's exposure is in
    // ticks of the model's clock.
    std::vector<uint32_t> ticks;
    for (double us : c.mDurations)
      ticks.push_back(uint32_t(us * double(model.mClockTicksPerSecond) / 1e6));
    std::vector<test::SProfile> sent;
    for (uint32_t i = 1; i <= sMergedRows + n; ++i) {
      test::SProfile p;
      const uint32_t exposure = (i - 1) % n;
      p.mProfile = test::smoothedProfile(
          test::emulatedExposureProfile(i, exposure, n, width, sMergeCogShift));
      for (uint32_t x = 0; x < width; ++x) {
        p.mLlt.push_back(uint16_t(4 + (x & 7) + 2 * exposure));
        p.mIntensity.push_back(uint16_t((100 + x % 100 - 30 * exposure) * p.mLlt.back()));
      }
      p.mTicks = ticks[exposure];
      sent.push_back(p);
    }
    // The reference's last windows are the sequence's end, which an endless acquisition never
    // has.
    std::vector<test::SOut> planes[3];
    for (uint32_t plane = 0; plane < 3; ++plane)
      planes[plane] = test::referenceMerge(sent, ticks, c.mMeasure, c.mTarget, 1, plane);
    size_t filled = 0, fromLater = 0;
    for (size_t i = 0; i < sMergedRows; ++i) {
      SCOPED_TRACE(i + 1);
      ASSERT_EQ(rows[i].mProfile, planes[0][i].mValues);
      ASSERT_EQ(rows[i].mIntensity, planes[1][i].mValues);
      ASSERT_EQ(rows[i].mThickness, planes[2][i].mValues);
      for (uint32_t x = 0; x < width; ++x) {
        filled += sent[i].mProfile[x] == 0 && planes[0][i].mValues[x] != 0 ? 1 : 0;
        fromLater += planes[2][i].mValues[x] != sent[i].mLlt[x] ? 1 : 0;
      }
    }
    // The merge mattered: lost columns were filled, and other exposures won columns.
    EXPECT_GT(filled, 0u);
    EXPECT_GT(fromLater, 0u);
  }
}

}  // namespace
}  // namespace zq
