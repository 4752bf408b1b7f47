// Legacy parameter-set files: size checks, the getters' conversions and the import into a set.
// The files come from zq_legacy_parameter_set_fixtures.py, run once per test program.

#include "api_manager/sensor/parameter_set/zq_api_legacy_parameter_set.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace {

// GoogleTest builds a new fixture object for each test, so mLegacy and mSet start fresh every
// time, while the directory of files is static and shared. Several imports inside one test go into
// the same mSet, and what one import leaves unwritten is still there after the next.
class ApiLegacyParameterSetTest : public testing::Test {
 protected:
  // sDirectory is filled only when the directory was made and the script ended with 0. An empty
  // sDirectory therefore means "no fixtures", and both SetUp and TearDownTestSuite rely on that.
  static void SetUpTestSuite() {
#if defined(ZQ_TEST_PYTHON3)
    // mkdtemp replaces the X characters in place, so this has to be a writable array; afterwards
    // it holds the real path that is handed to the script.
    char pattern[] = "/tmp/zq_legacy_sets_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    // The interpreter and the script are quoted so that paths with spaces survive the shell. The
    // directory is the script's one argument and has no spaces of its own.
    const std::string command = std::string("\"") + ZQ_TEST_PYTHON3 + "\" \"" +
                                ZQ_TEST_LEGACY_FIXTURES_SCRIPT + "\" " + pattern;
    if (std::system(command.c_str()) == 0) sDirectory = pattern;
#endif
  }
  static void TearDownTestSuite() {
    // Without the check an unset directory would still start a shell. The removal is recursive
    // because the fixtures and what a test adds lie in there together.
    if (!sDirectory.empty()) std::system(("rm -rf " + sDirectory).c_str());
  }
  // Every path is built from sDirectory; with an empty one load("zeros") would look for
  // "/zeros.bin".
  void SetUp() override { ZQ_REQUIRE_PEER(!sDirectory.empty(), "python3 to write the fixtures"); }

  // Takes the bare fixture name: "zeros" becomes sDirectory + "/zeros.bin". Only mLegacy is
  // involved, never mSet.
  EApiErrorCode load(const char* name) {
    return mLegacy.loadFromFile((sDirectory + "/" + name + ".bin").c_str(), &mFiles);
  }
  // A load error is returned before mSet is touched, so after a success or a partial failure of
  // the conversion the values in mSet come from the named file.
  EApiErrorCode import(const char* name) {
    const EApiErrorCode loaded = load(name);
    if (loaded != ApiErrorCode_Success) return loaded;
    return mSet.setFromLegacyParameterSet(mLegacy);
  }

  // Has no trailing slash; load() and the FIFO test add their own.
  static std::string sDirectory;
  CFileManagerLinux mFiles;
  CApiLegacyParameterSet mLegacy;
  SApiSensorParameterSet mSet;
};

std::string ApiLegacyParameterSetTest::sDirectory;

// Two refusals are told apart: a file of the wrong size is not readable, whereas a missing file
// and a null name are both an invalid path. The content is not judged here, as "zeros" loads.
TEST_F(ApiLegacyParameterSetTest, OnlyFilesOfTheExactSizeLoad) {
  EXPECT_EQ(load("size_short"), ApiErrorCode_FileNotReadable);
  EXPECT_EQ(load("size_long"), ApiErrorCode_FileNotReadable);
  EXPECT_EQ(load("missing"), ApiErrorCode_InvalidPath);
  EXPECT_EQ(load("zeros"), ApiErrorCode_Success);
  EXPECT_EQ(mLegacy.loadFromFile(nullptr, &mFiles), ApiErrorCode_InvalidPath);
}

// A name that is no regular file is refused before anything is read: a FIFO must not block
// (a hang here becomes a failure, and the FIFO's reader is then released).
TEST_F(ApiLegacyParameterSetTest, OnlyRegularFilesAreOpened) {
  // Ends in ".bin" so that load("fifo") finds it. Nobody opens it for writing, so a plain blocking
  // open for reading would wait for ever.
  const std::string fifo = sDirectory + "/fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Loading runs on a thread of its own so that the wait can be limited. It uses mLegacy and
  // mFiles, which the test must leave alone until get() has returned.
  auto loading = std::async(std::launch::async, [this] { return load("fifo"); });
  if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // A reader blocked in open() is let go as soon as a writer opens the FIFO, and closing that
    // writer gives it end of file. Without this the get() below would hang the whole test program.
    ADD_FAILURE() << "the FIFO blocks";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_EQ(loading.get(), ApiErrorCode_InvalidPath);
  ::unlink(fifo.c_str());
  // Linux opens a directory for reading without an error, so a successful open alone would not
  // catch this case.
  EXPECT_EQ(mLegacy.loadFromFile(sDirectory.c_str(), &mFiles), ApiErrorCode_InvalidPath);
}

// One kind gives two members that must agree: the type and a flag word, with one bit for each of
// these two kinds (4096 = 1 << 12, 16 = 1 << 4).
TEST_F(ApiLegacyParameterSetTest, AcquisitionKindGivesTypeAndFlags) {
  ASSERT_EQ(import("kind_live"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mAcquisition.mImageAcquisitionType, EApiImageAcquisitionType::LiveImage);
  EXPECT_EQ(mSet.mAcquisition.mAcquisitionImageTypeFlags, 4096u);
  ASSERT_EQ(import("kind_zmap"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mAcquisition.mImageAcquisitionType, EApiImageAcquisitionType::ZMap);
  EXPECT_EQ(mSet.mAcquisition.mAcquisitionImageTypeFlags, 16u);
}

// The import goes on after a part that fails and reports the failure at the end. The packet size
// is preset to 1234 to show that the failed acquisition part did not overwrite it, while laser,
// trigger and the rest hold the file's values.
TEST_F(ApiLegacyParameterSetTest, InvalidKindFailsTheAcquisitionButImportsTheRest) {
  mSet.mAcquisition.mPacketSize = 1234;
  EXPECT_EQ(import("kind_invalid"), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(mSet.mAcquisition.mImageAcquisitionType,
            EApiImageAcquisitionType::ProfileIntensityLaserLineThickness);
  EXPECT_EQ(mSet.mAcquisition.mAcquisitionImageTypeFlags, 7u);
  EXPECT_EQ(mSet.mAcquisition.mPacketSize, 1234u);
  EXPECT_FALSE(mSet.mLaser.mPowerEnabled);
  EXPECT_EQ(mSet.mLaser.mBrightness, 77);
  EXPECT_EQ(mSet.mLaser.mMode, EApiLaserMode::Continous);
  EXPECT_EQ(mSet.mStartTrigger.mSource, EApiStartTriggerSource::Input1);
  EXPECT_EQ(mSet.mStartTrigger.mEdgeMode, EApiTriggerEdgeMode::RisingOrForward);
  EXPECT_EQ(mSet.mPrecido.mMode, EApiPrecidoMode::Metrology);
}

// Numbers that are no value of their enum would make a set that cannot be written or sent.
TEST_F(ApiLegacyParameterSetTest, EnumFieldsOutsideTheirEntriesAreRefused) {
  // Valid numbers of the same file still arrive, such as brightness 33 and frequency 50, so a
  // refused enum field does not end the import.
  EXPECT_EQ(import("enum_out_of_range"), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(mSet.mAcquisition.mImageAcquisitionType,
            EApiImageAcquisitionType::ProfileIntensityLaserLineThickness);
  EXPECT_EQ(mSet.mLaser.mBrightness, 33);
  EXPECT_EQ(mSet.mLaser.mMode, EApiLaserMode::Pulsed);
  EXPECT_EQ(mSet.mDataTrigger.mInternalTriggerParameters.mFrequency, 50);
  EXPECT_EQ(mSet.mDataTrigger.mExternalTriggerParameters.mEdgeModeOrDirection,
            EApiTriggerEdgeMode::FallingOrReverse);
  // Starts at another value than the expected one: the getter writes its fallback type even though
  // it answers an error.
  ImageAquisitionType type = ImageAquisitionType_Profile;
  EXPECT_EQ(mLegacy.getImageAcquisitionType(type), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(type, ImageAquisitionType_ProfileIntensityLaserLineThickness);
}

TEST_F(ApiLegacyParameterSetTest, OldEncodingsAreConverted) {
  // Both variables start opposite to the expected result, so false and 0 can only have been
  // written by getGain.
  bool enabled = true;
  int value = 1;
  ASSERT_EQ(load("gain_off"), ApiErrorCode_Success);
  EXPECT_EQ(mLegacy.getGain(enabled, value), ApiErrorCode_Success);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(value, 0);
  // A gain below zero is a real value: -100 arrives enabled and with its sign.
  ASSERT_EQ(import("gain_negative"), ApiErrorCode_Success);
  EXPECT_TRUE(mSet.mExposure.mGain.mEnabled);
  EXPECT_EQ(mSet.mExposure.mGain.mValue, -100);

  ASSERT_EQ(import("start_trigger"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mStartTrigger.mSource, EApiStartTriggerSource::Input2);
  EXPECT_TRUE(mSet.mStartTrigger.mEnabled);
  EXPECT_EQ(mSet.mStartTrigger.mEdgeMode, EApiTriggerEdgeMode::Both);
  // Imported over the trigger set just above, so None and false show that an import also writes
  // the switched-off state instead of skipping it.
  ASSERT_EQ(import("zeros"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mStartTrigger.mSource, EApiStartTriggerSource::None);
  EXPECT_FALSE(mSet.mStartTrigger.mEnabled);
  EXPECT_EQ(mSet.mDataTrigger.mExternalTriggerParameters.mDivider, 1);  // a stored 0 reads as 1

  ASSERT_EQ(import("reflection_on"), ApiErrorCode_Success);
  EXPECT_TRUE(mSet.mReflectionFilter.mEnabled);
  EXPECT_EQ(mSet.mReflectionFilter.mAlgorithm, 2);
  EXPECT_EQ(mSet.mReflectionFilter.mPreset, 9);
  // The set still has the enabled filter with algorithm 2 from the import before; both must be
  // written back to off and 0.
  ASSERT_EQ(import("reflection_negative"), ApiErrorCode_Success);
  EXPECT_FALSE(mSet.mReflectionFilter.mEnabled);
  EXPECT_EQ(mSet.mReflectionFilter.mAlgorithm, 0);

  ASSERT_EQ(import("zmap_small"), ApiErrorCode_Success);
  // Both resolutions expect the same float: FLT_EPSILON is 2^-23, which the literal in the next
  // check spells out.
  EXPECT_EQ(mSet.mZMap.mLateralResolution, FLT_EPSILON);
  EXPECT_EQ(mSet.mZMap.mVerticalResolution, 1.1920929e-7f);

  ASSERT_EQ(import("ready"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mStartTrigger.mReadyForAcquisitionStatus.mChannel, 1);
  EXPECT_TRUE(mSet.mStartTrigger.mReadyForAcquisitionStatus.mEnabled);
  EXPECT_EQ(mSet.mIoSignals.mOutput2.mSignal, EApiInternalSignal::PLCSequenceReady);
}

// The stored state is compared as a whole and with its case: only exactly "stop" gives a single
// frame, and every other text here, the all-zero file included, means continuous.
TEST_F(ApiLegacyParameterSetTest, AcquisitionStateStopMeansSingleFrame) {
  const std::pair<const char*, AcquisitionMode> cases[] = {
      {"stop", AcquisitionMode_SingleFrame},
      {"stop_capital", AcquisitionMode_Continuous},
      {"stop_longer", AcquisitionMode_Continuous},
      {"zeros", AcquisitionMode_Continuous},
  };
  for (const auto& [name, expected] : cases) {
    ASSERT_EQ(load(name), ApiErrorCode_Success);
    AcquisitionMode mode = AcquisitionMode_SingleFrame;
    EXPECT_EQ(mLegacy.getAcquisitionMode(mode), ApiErrorCode_Success);
    EXPECT_EQ(mode, expected) << name;
  }
}

TEST_F(ApiLegacyParameterSetTest, ExposureTimesFallBackToTheOlderFields) {
  // The all-zero file gives one exposure time of 0.0, not an empty list.
  ASSERT_EQ(import("zeros"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mExposure.mNumberOfExposureTimes, 1);
  EXPECT_EQ(mSet.mExposure.mExposureTimesUS, (std::vector<double>{0.0}));

  ASSERT_EQ(import("dual_exposure"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mExposure.mNumberOfExposureTimes, 2);
  EXPECT_EQ(mSet.mExposure.mExposureTimesUS, (std::vector<double>{11.5, 25.0}));

  ASSERT_EQ(import("old_exposures"), ApiErrorCode_Success);
  EXPECT_EQ(mSet.mExposure.mExposureTimesUS, (std::vector<double>{100.0, 200.0, 300.0}));
  // Indices 0 to 7 are accepted whatever the count is. With three times in use, index 3 succeeds
  // and overwrites the 1.0 with 0.0, while 8 and, for the threshold getter, -1 are refused.
  double time = 1.0;
  EXPECT_EQ(mLegacy.getExposureTime(3, time), ApiErrorCode_Success);
  EXPECT_EQ(time, 0.0);  // index 3 is not below the count: the stored 0.0
  EXPECT_EQ(mLegacy.getExposureTime(8, time), ApiErrorCode_ExposureIndexNotSupported);
  EXPECT_EQ(time, 0.0);
  unsigned char threshold = 0;
  EXPECT_EQ(mLegacy.get3DLaserLineBrightnessThreshold(-1, threshold),
            ApiErrorCode_ExposureIndexNotSupported);

  // Covers the upper counts: five and eight times from the older fields, and eight from the newer
  // ones.
  const std::pair<const char*, std::vector<double>> counts[] = {
      {"old_exposures_5", {100.0, 200.0, 300.0, 400.0, 500.0}},
      {"old_exposures_8", {100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0, 800.0}},
      {"exposures_8", {10.5, 11.5, 12.5, 13.5, 14.5, 15.5, 16.5, 17.5}},
  };
  for (const auto& [name, times] : counts) {
    ASSERT_EQ(import(name), ApiErrorCode_Success) << name;
    EXPECT_EQ(mSet.mExposure.mNumberOfExposureTimes, static_cast<int>(times.size())) << name;
    EXPECT_EQ(mSet.mExposure.mExposureTimesUS, times) << name;
  }
  // Past the count the older fields are not read: the stored 0.0.
  ASSERT_EQ(load("old_exposures_5"), ApiErrorCode_Success);
  for (int index = 5; index < 8; ++index) {
    EXPECT_EQ(mLegacy.getExposureTime(index, time), ApiErrorCode_Success);
    EXPECT_EQ(time, 0.0) << index;
  }

  // The one entry is there to be removed: a count of 9 exceeds the eight slots, so the list ends
  // up empty although mNumberOfExposureTimes keeps the 9. After a failed import the count must not
  // be used to index the list.
  mSet.mExposure.mExposureTimesUS = {1.0};
  EXPECT_EQ(import("count_9"), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(mSet.mExposure.mNumberOfExposureTimes, 9);
  EXPECT_TRUE(mSet.mExposure.mExposureTimesUS.empty());
}

// This part has its own code, ValueOutOfRange, and leaves the mode as it was; the brightness of 12
// shows that the other parts were still imported.
TEST_F(ApiLegacyParameterSetTest, PrecidoOutsideItsModesIsOutOfRange) {
  mSet.mPrecido.mMode = EApiPrecidoMode::Metrology;
  EXPECT_EQ(import("precido_2"), ApiErrorCode_ValueOutOfRange);
  EXPECT_EQ(mSet.mPrecido.mMode, EApiPrecidoMode::Metrology);
  EXPECT_EQ(mSet.mLaser.mBrightness, 12);
}

TEST_F(ApiLegacyParameterSetTest, FullFileFillsEveryImportedMember) {
  // Added before the import so that the checks of the list at the end can show that the import
  // left it alone.
  mSet.mRoi.push_back(new SApiSensorRoiParameters());
  ASSERT_EQ(import("full"), ApiErrorCode_Success);
  const SApiSensorAcquisitionParameters& acquisition = mSet.mAcquisition;
  EXPECT_EQ(acquisition.mImageAcquisitionType, EApiImageAcquisitionType::PointCloud);
  // 1792 = 256 + 512 + 1024: a point cloud sets three flag bits.
  EXPECT_EQ(acquisition.mAcquisitionImageTypeFlags, 1792u);
  EXPECT_EQ(acquisition.mAcquisitionMode, EApiAcquisitionMode::SingleFrame);
  EXPECT_EQ(acquisition.mPacketSize, 8192u);
  EXPECT_EQ(acquisition.mNumberOfProfilesToCapture, 500u);
  EXPECT_EQ(acquisition.m3DLaserLineBrightnessThreshold, 40u);
  EXPECT_EQ(acquisition.mTransportResolution, 0.25f);
  EXPECT_EQ(mSet.mTiltCorrection.mPitch, 1.5f);
  EXPECT_EQ(mSet.mTiltCorrection.mYaw, -2.5f);
  EXPECT_EQ(mSet.mExposure.mExposureTimesUS, (std::vector<double>{123.5, 456.25}));
  EXPECT_EQ(mSet.mExposure.mMultiExposureMerge.mMode,
            EApiMultipleExposureMergeModeType::HighAccuracyPointSelector);
  EXPECT_EQ(mSet.mExposure.mMultiExposureMerge.mOptimalValue.mValueType,
            EApiMultiExposureMergeModeOptimalValueType::Intensity);
  EXPECT_EQ(mSet.mExposure.mMultiExposureMerge.mOptimalValue.mValue, 90u);
  EXPECT_EQ(mSet.mExposure.mGain.mValue, 20);
  EXPECT_TRUE(mSet.mLaser.mPowerEnabled);
  EXPECT_EQ(mSet.mLaser.mBrightness, 200);
  EXPECT_EQ(mSet.mDataTrigger.mMode, EApiDataTriggerMode::External);
  EXPECT_EQ(mSet.mDataTrigger.mInternalTriggerParameters.mFrequency, 1000);
  const SApiSensorExternalDataTriggerParameters& external =
      mSet.mDataTrigger.mExternalTriggerParameters;
  EXPECT_EQ(external.mSource, EApiDataTriggerSource::QuadEncoder);
  EXPECT_EQ(external.mDivider, 4);
  EXPECT_EQ(external.mDelay, 6);
  EXPECT_EQ(external.mEdgeModeOrDirection, EApiTriggerEdgeMode::RisingOrForward);
  // The f suffix matters: 0.01 has no exact binary form, and the float would not equal the double
  // 0.01.
  EXPECT_EQ(mSet.mZMap.mVerticalResolution, 0.01f);
  EXPECT_EQ(mSet.mZMap.mLateralResolution, 0.05f);
  // The set's regions are not the legacy file's; the ROI class reads that one itself.
  ASSERT_EQ(mSet.mRoi.size(), 2u);
  EXPECT_EQ(mSet.getRoi(0)->mWidth, 0);
  SApiSensorRoiParameters roi;
  // mLegacy still holds the file loaded by import("full"), so the region is read from it without
  // loading again.
  ASSERT_EQ(roi.setFromLegacyParameterSet(mLegacy), ApiErrorCode_Success);
  EXPECT_TRUE(roi.mEnabled);
  EXPECT_EQ(roi.mOriginX, -3);
  EXPECT_EQ(roi.mOriginY, 4);
  EXPECT_EQ(roi.mWidth, 640);
  EXPECT_EQ(roi.mHeight, 480);
}

}  // namespace
}  // namespace zq
