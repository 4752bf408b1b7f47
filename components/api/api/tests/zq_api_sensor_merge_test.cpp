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

// Two exposures, the first the longer: each host profile is the merge of the window of the
// sensor's smoothed profile and the next one (the shorter exposure wins where both found the
// line, either fills where the other lost it); intensity (times thickness) and thickness follow
// the winner.
TEST_F(ApiSensorMergeTest, TwoExposuresArriveAsTheReferenceMergeOfConsecutiveProfiles) {
  SEmulatorModel model;
  model.mSubsampling = false;
  model.mSerial = "20000301";
  mEmulator.addSensor(model, SEmulatorFaults{}, sMergeSensorAddress);
  std::string error;
  ASSERT_TRUE(mEmulator.start({sMergeGvcpPort}, error)) << error;
  ASSERT_EQ(ZQ_API_Initalize(&zq_test::CStatusRecorder::onStatus), 0);
  test::CPilRowRecorder::instance().reset();
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&test::CPilRowRecorder::onPil), 0);
  ZQSensor& sensor = mSensor;
  const std::string address = CEmulator::addressText(sMergeSensorAddress);
  std::memcpy(sensor.ipAddress, address.c_str(), address.size());
  sensor.port = sMergeGvcpPort;
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 20), 0);
  const uint32_t width = 512;
  const std::vector<double> durations = {400.0, 100.0};
  ASSERT_EQ(ZQ_API_SetROI(&sensor, 0, int(width), 0, 1024), 0);
  ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(&sensor, int(durations.size())), 0);
  for (size_t e = 0; e < durations.size(); ++e)
    ASSERT_EQ(ZQ_API_SetExposureDuration(&sensor, int(e), durations[e]), 0);
  ASSERT_EQ(ZQ_API_SetMultiExposureMode(&sensor, MultipleExposureMergeModeType_Merge), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&sensor,
                                           ImageAquisitionType_ProfileIntensityLaserLineThickness),
            0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&sensor, 10), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&sensor), 0);
  constexpr size_t sMergedRows = 40;
  std::vector<test::CPilRowRecorder::SRow> rows;
  ASSERT_TRUE(test::CPilRowRecorder::instance().waitForRows(sMergedRows, rows));
  ASSERT_EQ(ZQ_API_StopAcquisition(&sensor), 0);

  // Profile index i (from 1) is block i, exposure (i - 1) mod 2; the record's exposure is in
  // ticks of the model's clock.
  std::vector<uint32_t> ticks;
  for (double us : durations)
    ticks.push_back(uint32_t(us * double(model.mClockTicksPerSecond) / 1e6));
  std::vector<test::SProfile> sent;
  for (uint32_t i = 1; i <= sMergedRows + 1; ++i) {
    test::SProfile p;
    const uint32_t exposure = (i - 1) % 2;
    p.mProfile =
        test::smoothedProfile(test::emulatedExposureProfile(i, exposure, 2, width, sMergeCogShift));
    for (uint32_t c = 0; c < width; ++c) {
      p.mLlt.push_back(uint16_t(4 + (c & 7)));
      p.mIntensity.push_back(uint16_t((100 + c % 100) * p.mLlt.back()));
    }
    p.mTicks = ticks[exposure];
    sent.push_back(p);
  }
  // The reference's last window is the sequence's end, which an endless acquisition never has.
  const std::vector<test::SOut> profiles = test::referenceMerge(sent, ticks, 0, 0, 1, 0);
  const std::vector<test::SOut> intensities = test::referenceMerge(sent, ticks, 0, 0, 1, 1);
  const std::vector<test::SOut> thicknesses = test::referenceMerge(sent, ticks, 0, 0, 1, 2);
  size_t filled = 0;
  for (size_t i = 0; i < sMergedRows; ++i) {
    SCOPED_TRACE(i + 1);
    ASSERT_EQ(rows[i].mProfile, profiles[i].mValues);
    ASSERT_EQ(rows[i].mIntensity, intensities[i].mValues);
    ASSERT_EQ(rows[i].mThickness, thicknesses[i].mValues);
    for (uint32_t c = 0; c < width; ++c)
      filled += sent[i].mProfile[c] == 0 && profiles[i].mValues[c] != 0 ? 1 : 0;
  }
  // The merge mattered: lost columns were filled from the other exposure.
  EXPECT_GT(filled, 0u);
}

}  // namespace
}  // namespace zq
