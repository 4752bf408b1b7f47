// Clarivo acquisitions end to end: the C interface against an emulated sensor that sends raw
// candidates with reflections in some columns; the host's profiles are what a reference filter
// of the same preset chooses from those candidates, and the acquisition's archive reads back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/algorithmics/zq_backAndForthRF.h"
#include "zq/algorithmics/zq_pCOGDumpV4.h"
#include "zq/algorithmics/zq_reflectionFilterManager.h"
#include "zq/emulator/zq_emulator_block_builder.h"
#include "zq_api_container_keys.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_api_pil_row_recorder.h"
#include "zq_api_status_recorder.h"

namespace zq {
namespace {

using algorithmics::ZQDataCOG;
using algorithmics::ZQReflectionFilter;
using TFilter = std::shared_ptr<ZQReflectionFilter>;

constexpr uint32_t sWidth = 2048;
constexpr int sRegionY = 64;
constexpr uint32_t sCogShift = 4;  // the emulated sensor's sub-pixel positions: row × 16
constexpr uint32_t sReflectionPeriod = 4;

std::string presetOfMode(const char* mode) {
  algorithmics::ZQBackAndForthRF filter(2);
  EXPECT_TRUE(filter.setParameter("FilterMode", mode));
  return filter.getParameterSet().getParameterSetAsXML(false);
}

// A parameter set without its time stamps, which tell when it was written.
std::string withoutTimes(const std::string& xml) {
  std::string out;
  size_t at = 0;
  while (at < xml.size()) {
    const size_t end = std::min(xml.find('\n', at), xml.size());
    const std::string line = xml.substr(at, end + 1 - at);
    if (line.find("<DateTime>") == std::string::npos) out += line;
    at = end + 1;
  }
  return out;
}

// The candidates of emulated block `id` of an acquisition, as the host's conversion orders them.
std::vector<ZQDataCOG> emulatedCandidates(uint64_t id) {
  SEmulatorRawCandidates raw;
  raw.mBlockId = id;
  raw.mColumns = sWidth;
  raw.mRowBase = 200;
  raw.mReflectionPeriod = sReflectionPeriod;
  const std::vector<uint8_t> data = CEmulatorBlockBuilder::rawCandidateData(raw);
  const uint32_t count = CEmulatorBlockBuilder::candidateCount(sWidth, 1, sReflectionPeriod);
  std::vector<ZQDataCOG> cogs(count);
  CDPFSensorRawPCOGToCOGOperator::unpackSorted(data.data(), count, cogs.data());
  return cogs;
}

// A filter of the preset as an acquisition of one exposure of `microseconds` sets it up, run
// over blocks 1, 2, ...: each call gives the next block's chosen rows before the graph's
// smoothing.
class CReferenceChoice {
 public:
  CReferenceChoice(const std::string& preset, double microseconds) {
    EXPECT_EQ(algorithmics::ZQReflectionFilterManager::instantiateReflectionFilterFromXML(preset,
                                                                                          mFilter),
              0);
    if (!mFilter) return;
    mFilter->setWidth(int(sWidth));
    mFilter->setMultiExposureMode(
        ZQReflectionFilter::eMultiExposureMode(ClarivoAlgorithm_SingleProfileAccuracy));
    mFilter->setExposureLevels({microseconds});
    mFilter->resetMergerIndex();
  }
  bool valid() const { return mFilter != nullptr; }
  test::CPilRowRecorder::SRow next() {
    std::vector<ZQDataCOG> prefiltered;
    mFilter->getPrefilter().filterPCOGs(emulatedCandidates(++mBlock), false, prefiltered);
    std::vector<std::vector<ZQDataCOG>> lines;
    (void)mFilter->compute(prefiltered, lines);
    test::CPilRowRecorder::SRow row;
    const uint16_t offset = uint16_t(sRegionY << sCogShift);
    for (uint32_t c = 0; c < sWidth; ++c) {
      const ZQDataCOG chosen = !lines.empty() && c < lines[0].size() ? lines[0][c] : ZQDataCOG{};
      const auto position = uint16_t(chosen.cogSP);
      row.mProfile.push_back(position == 0 ? 0 : uint16_t(position + offset));
      row.mThickness.push_back(uint16_t(chosen.llt));
      // The graph weighs intensity by thickness.
      row.mIntensity.push_back(uint16_t(chosen.intensity * chosen.llt));
    }
    return row;
  }

 private:
  TFilter mFilter;
  uint64_t mBlock = 0;
};

class ApiClarivoAcquisitionTest : public CApiEmulatedSensorFixture {
 protected:
  void SetUp() override {
    CApiEmulatedSensorFixture::SetUp();
    if (HasFatalFailure()) return;
    zq_test::CStatusRecorder::instance().reset();
    test::CPilRowRecorder::instance().reset();
    mModel.mSubsampling = false;
    mModel.mReflectionPeriod = sReflectionPeriod;
  }

  // Starts, waits for `count` rows, stops; the rows in arrival order. `meanwhile` runs once the
  // first packet of rows has arrived, long before the last.
  std::vector<test::CPilRowRecorder::SRow> acquire(size_t count,
                                                   const std::function<void()>& meanwhile = {}) {
    test::CPilRowRecorder::instance().reset();
    std::vector<test::CPilRowRecorder::SRow> rows;
    EXPECT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
    EXPECT_TRUE(test::CPilRowRecorder::instance().waitForRows(1, rows));
    if (meanwhile) meanwhile();
    EXPECT_TRUE(test::CPilRowRecorder::instance().waitForRows(count, rows));
    EXPECT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
    return rows;
  }

  test::CContainerKeys mKeys;  // the archive is written enciphered
};

// Rows i of the acquisition against the reference's block i; the profile after the smoothing.
void expectReferenceRows(const std::vector<test::CPilRowRecorder::SRow>& rows, size_t count,
                         CReferenceChoice& reference) {
  ASSERT_GE(rows.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "profile " << i + 1);
    test::CPilRowRecorder::SRow expected = reference.next();
    ASSERT_EQ(rows[i].mProfile, test::smoothedProfile(expected.mProfile));
    ASSERT_EQ(rows[i].mIntensity, expected.mIntensity);
    ASSERT_EQ(rows[i].mThickness, expected.mThickness);
  }
}

TEST_F(ApiClarivoAcquisitionTest, ProfilesAreTheReferenceChoiceAndThePresetChangesAtTheNextStart) {
  connect(&zq_test::CStatusRecorder::onStatus);
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&test::CPilRowRecorder::onPil), 0);
  ASSERT_EQ(ZQ_API_SetROI(&mRecord, 0, int(sWidth), sRegionY, 512), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord,
                                           ImageAquisitionType_ProfileIntensityLaserLineThickness),
            0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 10), 0);
  double microseconds = 0;
  ASSERT_EQ(ZQ_API_GetExposureDuration(&mRecord, 0, &microseconds), 0);
  const std::string first = presetOfMode("3");
  const std::string second = presetOfMode("1");
  const std::string firstPath = mKeys.file("first.xml", first);
  const std::string secondPath = mKeys.file("second.xml", second);
  const std::string archive = mKeys.directory() + "/acquisition.dump";
  ASSERT_EQ(ZQ_API_EnableClarivo(&mRecord, true), 0);
  ASSERT_EQ(ZQ_API_SetClarivoPreset(&mRecord, firstPath.c_str()), 0);
  ASSERT_EQ(ZQ_API_ArchiveClarivoData(&mRecord, archive.c_str()), 0);

  // The two presets choose differently, and the first not simply the brightest candidate.
  constexpr size_t sRows = 100;
  CReferenceChoice firstChoice(first, microseconds), secondChoice(second, microseconds);
  ASSERT_TRUE(firstChoice.valid() && secondChoice.valid());
  {
    CReferenceChoice a(first, microseconds), b(second, microseconds);
    const test::CPilRowRecorder::SRow rowA = a.next();
    EXPECT_NE(rowA.mProfile, b.next().mProfile);
    size_t dimmerChosen = 0;
    for (uint32_t c = 0; c < sWidth; ++c)
      dimmerChosen += CEmulatorBlockBuilder::reflects(c, sReflectionPeriod) &&
                              rowA.mThickness[c] != 0 &&
                              rowA.mIntensity[c] / rowA.mThickness[c] == 100 + c % 100
                          ? 1
                          : 0;
    EXPECT_GT(dimmerChosen, 0u);
  }

  // A preset loaded while the sensor streams waits for the next start: the running filter stays.
  const auto rows =
      acquire(sRows, [&] { EXPECT_EQ(ZQ_API_SetClarivoPreset(&mRecord, secondPath.c_str()), 0); });
  expectReferenceRows(rows, sRows, firstChoice);

  // The archive of the first acquisition: its header, the first preset, each recorded profile's
  // candidates with the exposure and region, from the first profile on.
  algorithmics::PCOGDumpV4 dump;
  ASSERT_EQ(dump.loadpCOGs(archive), 0);
  EXPECT_EQ(dump.apiVersion, CApiManagerGuard::sVersion);
  EXPECT_EQ(dump.imgWidth, mModel.mWidthMax);
  EXPECT_EQ(dump.imgHeight, mModel.mHeightMax);
  EXPECT_FALSE(dump.lss || dump.vss);
  EXPECT_EQ(withoutTimes(dump.getDecryptedFilterInfo()), withoutTimes(first));
  // The archiver runs on a task of its own: what still waited for it at the stop is not
  // recorded, so the frames may end before the host's rows do.
  ASSERT_GE(dump.frames.size(), 10u);
  for (size_t i = 0; i < dump.frames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const algorithmics::COGFrame& frame = dump.frames[i];
    EXPECT_EQ(frame.profileIndex, i);
    EXPECT_EQ(frame.exposureTime, uint32_t(std::ceil(microseconds)));
    EXPECT_EQ(std::vector<uint32_t>({frame.roiX, frame.roiY, frame.roiWidth, frame.roiHeight}),
              std::vector<uint32_t>({0, uint32_t(sRegionY), sWidth, 512}));
    ASSERT_EQ(frame.cogs, emulatedCandidates(i + 1));
  }

  // The next start runs the second preset, from a new acquisition's first block.
  expectReferenceRows(acquire(sRows), sRows, secondChoice);
  for (const zq_test::CStatusRecorder::SMessage& m :
       zq_test::CStatusRecorder::instance().messages())
    EXPECT_EQ(m.mText.find("archive"), std::string::npos) << m.mText;
}

}  // namespace
}  // namespace zq
