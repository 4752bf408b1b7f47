// The parameter set: defaults and their file, JSON edits (all or nothing), the order of apply
// against a recording sensor, and deep copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_recording_sensor.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace {

// The file of a new set; "roi", a single element in a list's place, starts on a line of its own.
const char* const sDefaultSetFile = R"json({
  "acquisition": {
    "imageAcquisitionType": "ProfileIntensityLaserLineThickness",
    "acquisitionImageTypeFlags": 7,
    "acquisitionMode": "SingleFrame",
    "metaDataExportEnabled": false,
    "metaDataLevel": "Off",
    "numberOfProfilesToCapture": 0,
    "packetSize": 0,
    "packetTimeoutInMS": 0,
    "3DLaserLineBrightnessThreshold": 0,
    "transportResolution": 0.000000,
    "xEnhancement": "Off",
    "binning": {
      "horizontal": "Off",
      "vertical": "Off"
    }
  },
  "roi":
  {
    "enabled": true,
    "originX": 0,
    "originY": 0,
    "width": 0,
    "height": 0
  },
  "exposure": {
    "numberOfExposureTimes": 0,
    "exposureTimesUS": [],
    "multiExposureMerge": {
      "mode": "Merge",
      "optimalValue": {
        "valueType": "LaserLineThickness",
        "value": 0
      }
    },
    "gain": {
      "enabled": false,
      "value": 0
    }
  },
  "laser": {
    "powerEnabled": true,
    "brightness": 0,
    "mode": "Pulsed"
  },
  "startTrigger": {
    "source": "None",
    "enabled": false,
    "edgeMode": "FallingOrReverse",
    "readyForAcquisitionStatus": {
      "channel": 0,
      "enabled": false
    }
  },
  "dataTrigger": {
    "mode": "FreeRunning",
    "internalTriggerParameters": {
      "frequency": 0
    },
    "externalTriggerParameters": {
      "source": "Input2",
      "divider": 0,
      "delay": 0,
      "edgeModeOrDirection": "FallingOrReverse"
    }
  },
  "ioSignals": {
    "output1": {
      "signal": "StaticLow",
      "lengthInUS": 0.000000
    },
    "output2": {
      "signal": "StaticLow",
      "lengthInUS": 0.000000
    }
  },
  "precido": {
    "mode": "Default"
  },
  "fluxino": {
    "enabled": false,
    "configurationFilename": ""
  },
  "clarivo": {
    "enabled": false,
    "presetFilename": "",
    "dataGeneration3DMode": "Default",
    "algorithmType": "SingleProfileAccuracy"
  },
  "prefilter": {
    "laserLineThickness": {
      "min": 0,
      "max": 0
    }
  },
  "reflectionFilter": {
    "enabled": false,
    "algorithm": 0,
    "preset": 0
  },
  "zMap": {
    "lateralResolution": 0.000000,
    "verticalResolution": 0.000000
  },
  "tiltCorrection": {
    "pitch": 0.000000,
    "yaw": 0.000000
  }
})json";

// Serializes the set into memory and returns the text, so tests can compare whole sets by one
// string. A failed write yields a marker string, which makes the caller's comparison fail and show
// the reason. The text is taken by the stream's reported length, so the buffer needs no
// terminating zero.
std::string write(const SApiSensorParameterSet& set) {
  CMemoryStream output(0u);
  CJsonObjectWriter writer(&output);
  if (ZQ_FAILED(writer.serialize(&set))) return "<write failed>";
  unsigned long long length = 0;
  EXPECT_GE(output.getLength(length), 0);
  return std::string(reinterpret_cast<const char*>(output.getBuffer()), length);
}

// Parses the text, then hands the value tree to the set. The two stages fail with different codes:
// FileNotReadable here means the text did not parse, while any other result comes from
// SApiSensorParameterSet::set. Tests that expect NotSuccessful therefore also prove that their
// JSON was well formed.
EApiErrorCode read(SApiSensorParameterSet& set, const std::string& text) {
  CMemoryStream input(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned>(text.size()));
  CJsonValue value;
  if (ZQ_FAILED(CJsonValueReader::parse(&input, value))) return ApiErrorCode_FileNotReadable;
  return set.set(value);
}

// Gives write access to an ROI even through a const set, because getRoi hands out a non-const
// pointer; tests use it both to check and to prepare values. A missing index is recorded as a
// non-fatal failure, so the test continues.
SApiSensorRoiParameters& roi(const SApiSensorParameterSet& set, unsigned index) {
  SApiSensorRoiParameters* item = set.getRoi(index);
  if (item == nullptr) {
    ADD_FAILURE() << "no ROI " << index;
    static SApiSensorRoiParameters sNone;
    return sNone;
  }
  return *item;
}

// Compares the text byte for byte, so spacing, key order and number format such as 0.000000 are
// part of what is fixed here. Changing a default or adding a key requires the same change in
// sDefaultSetFile.
TEST(ApiParameterSetTest, DefaultSetIsWrittenAsTheFileAndReadsBackUnchanged) {
  const SApiSensorParameterSet set;
  ASSERT_EQ(write(set), sDefaultSetFile);

  SApiSensorParameterSet again;
  ASSERT_EQ(read(again, sDefaultSetFile), ApiErrorCode_Success);
  EXPECT_EQ(write(again), sDefaultSetFile);
  // A new set already holds one ROI. Reading the file's single "roi" object must update that one;
  // appending would give a size of 2.
  ASSERT_EQ(again.mRoi.size(), 1u);
  EXPECT_TRUE(roi(again, 0).mEnabled);
}

// Lets Python's JSON parser judge the output, so that writer and reader cannot agree on a private
// dialect. An exception in json.load makes the interpreter exit with a non-zero status, which
// std::system reports.
TEST(ApiParameterSetTest, WrittenFileIsStandardJson) {
#if !defined(ZQ_TEST_PYTHON3)
  ZQ_REQUIRE_PEER(false, "python3 (when configuring)");
#else
  SApiSensorParameterSet set;
  // Fills the parts that the default set leaves empty or single: a number list with two entries, a
  // string with a slash and a space, and a second ROI, which makes "roi" a real list.
  set.mExposure.mNumberOfExposureTimes = 2;
  set.mExposure.mExposureTimesUS = {50.5, 1000.0};
  set.mClarivo.mPresetFilename = "presets/a b.xml";
  set.mRoi.push_back(new SApiSensorRoiParameters());
  // mkstemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/zq_parameter_set_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const SApiSensorParameterSet defaults;
  for (const std::string& text : {write(set), write(defaults)}) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it. Opening also truncates, so the shorter second text leaves no
    // tail of the first.
    std::ofstream(path, std::ios::binary) << text;
    const std::string command = std::string("\"") + ZQ_TEST_PYTHON3 +
                                "\" -c \"import json,sys; json.load(open(sys.argv[1]))\" " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
  }
  std::remove(path);
#endif
}

// ROI 1 and the packet size get non-default values first, so a read that reset absent sections to
// their defaults would show up. Copying only the laser into the earlier copy and comparing the
// full text then covers every written field outside the laser.
TEST(ApiParameterSetTest, FileWithOnlyLaserChangesOnlyTheLaser) {
  SApiSensorParameterSet set;
  set.mRoi.push_back(new SApiSensorRoiParameters());
  roi(set, 1).mWidth = 640;
  set.mAcquisition.mPacketSize = 1500;
  SApiSensorParameterSet expected(set);
  // "Continous" is the spelling the reader accepts; "Continuous" is among the refused values in
  // the misfit test below. Correcting it in the name table would make files that use it
  // unreadable.
  ASSERT_EQ(
      read(set, R"({"laser": {"powerEnabled": false, "brightness": 70, "mode": "Continous"}})"),
      ApiErrorCode_Success);
  EXPECT_FALSE(set.mLaser.mPowerEnabled);
  EXPECT_EQ(set.mLaser.mBrightness, 70);
  EXPECT_EQ(set.mLaser.mMode, EApiLaserMode::Continous);
  expected.mLaser = set.mLaser;
  EXPECT_EQ(write(set), write(expected));
}

// List items are matched to existing entries by index, and keys left out of an item keep their
// current values. Items past the end create new ROIs that start disabled, unlike ROI 0 of a new
// set, which starts enabled.
TEST(ApiParameterSetTest, RoiAndExposureListsUpdateInPlaceAndGrowWithNewDisabledItems) {
  SApiSensorParameterSet set;
  ASSERT_EQ(read(set, R"({"roi": [{"width": 10}, {"originX": 5}, {"enabled": true}, {}]})"),
            ApiErrorCode_Success);
  ASSERT_EQ(set.mRoi.size(), 4u);
  EXPECT_TRUE(roi(set, 0).mEnabled);  // the existing ROI keeps what the item leaves out
  EXPECT_EQ(roi(set, 0).mWidth, 10);
  EXPECT_FALSE(roi(set, 1).mEnabled);
  EXPECT_EQ(roi(set, 1).mOriginX, 5);
  EXPECT_TRUE(roi(set, 2).mEnabled);
  EXPECT_FALSE(roi(set, 3).mEnabled);
  EXPECT_EQ(roi(set, 3).mWidth, 0);

  // A single object is item 0; an array of two leaves the rest.
  ASSERT_EQ(read(set, R"({"roi": {"height": 7}})"), ApiErrorCode_Success);
  EXPECT_EQ(roi(set, 0).mHeight, 7);
  ASSERT_EQ(read(set, R"({"roi": [{"height": 8}, {"height": 9}]})"), ApiErrorCode_Success);
  EXPECT_EQ(set.mRoi.size(), 4u);
  EXPECT_EQ(roi(set, 1).mHeight, 9);
  EXPECT_EQ(roi(set, 2).mHeight, 0);

  // Plain number lists follow the same rule: one element replaces index 0 and the remaining 2.0
  // and 3.0 stay, so a shorter array does not shorten the list.
  set.mExposure.mExposureTimesUS = {1.0, 2.0, 3.0};
  ASSERT_EQ(read(set, R"({"exposure": {"exposureTimesUS": [50.0]}})"), ApiErrorCode_Success);
  EXPECT_EQ(set.mExposure.mExposureTimesUS, (std::vector<double>{50.0, 2.0, 3.0}));
}

// The type also determines the flags, but not by a simple shift: type 4 gives 16, which is bit 4,
// while type 8 gives 1792, which is 256 + 512 + 1024, and type 7 gives 4096, which is bit 12. An
// explicit flags key replaces the derived value.
TEST(ApiParameterSetTest, ImageAcquisitionTypeSetsFlagsUnlessTheFlagsKeyFollows) {
  struct SCase {
    const char* mJson;
    int mType;
    unsigned mFlags;
  } cases[] = {
      {R"({"acquisition": {"imageAcquisitionType": "ZMap"}})", 4, 16},
      {R"({"acquisition": {"imageAcquisitionType": "PointCloud"}})", 8, 1792},
      {R"({"acquisition": {"imageAcquisitionType": "LiveImage"}})", 7, 4096},
      // The flags key comes later in the table and wins, whatever the file's order.
      {R"({"acquisition": {"acquisitionImageTypeFlags": 3, "imageAcquisitionType": "ZMap"}})", 4,
       3},
      {R"({"acquisition": {"imageAcquisitionType": "ZMap", "acquisitionImageTypeFlags": 48}})", 4,
       48},
  };
  for (const SCase& c : cases) {
    SApiSensorParameterSet set;
    ASSERT_EQ(read(set, c.mJson), ApiErrorCode_Success) << c.mJson;
    EXPECT_EQ(set.mAcquisition.mImageAcquisitionType.getValue(), c.mType) << c.mJson;
    EXPECT_EQ(set.mAcquisition.mAcquisitionImageTypeFlags, c.mFlags) << c.mJson;
  }
}

// The channel counts from 0, so channel 1 changes output2. An enabled status overrides the signal
// that "ioSignals" gives for that output in the same document, although that section comes later
// in the text. A channel with no output, such as 5, is accepted and changes neither signal, and a
// disabled status leaves both as read.
TEST(ApiParameterSetTest, ReadyForAcquisitionStatusSetsTheSignalOfItsOutput) {
  struct SCase {
    int mChannel;
    bool mEnabled;
    EApiInternalSignal::EValue mOutput1;
    EApiInternalSignal::EValue mOutput2;
  } cases[] = {
      {1, true, EApiInternalSignal::StaticHigh, EApiInternalSignal::PLCSequenceReady},
      {0, true, EApiInternalSignal::PLCSequenceReady, EApiInternalSignal::DualSlope},
      {5, true, EApiInternalSignal::StaticHigh, EApiInternalSignal::DualSlope},
      {1, false, EApiInternalSignal::StaticHigh, EApiInternalSignal::DualSlope},
  };
  for (const SCase& c : cases) {
    SApiSensorParameterSet set;
    const std::string json =
        std::string(R"({"startTrigger": {"readyForAcquisitionStatus": {"channel": )") +
        std::to_string(c.mChannel) + ", \"enabled\": " + (c.mEnabled ? "true" : "false") +
        R"(}}, "ioSignals": {"output1": {"signal": "StaticHigh"}, "output2": {"signal": "DualSlope"}}})";
    ASSERT_EQ(read(set, json), ApiErrorCode_Success) << json;
    EXPECT_EQ(set.mIoSignals.mOutput1.mSignal, c.mOutput1) << json;
    EXPECT_EQ(set.mIoSignals.mOutput2.mSignal, c.mOutput2) << json;
  }
}

// Values have to be checked before any of them is stored, or a misfit late in the document would
// leave earlier edits behind.
TEST(ApiParameterSetTest, MisfitAnywhereIsRefusedAndChangesNothing) {
  // Several entries put a valid edit before the bad one. In the first, brightness 5 is fine but
  // "enabled" is a number instead of a bool, so brightness must still be 0 afterwards. Others test
  // limits: five ROIs against a limit of 4, nine exposure times, and 65536, one more than 16 bits
  // can hold. The last has an array as its root.
  const char* const misfits[] = {
      R"({"laser": {"brightness": 5}, "roi": {"enabled": 1}})",
      R"({"laser": {"mode": 1}})",
      R"({"laser": {"mode": "Continuous"}})",
      R"({"acquisition": {"packetSize": -1}})",
      R"({"acquisition": {"imageAcquisitionType": "ZMap", "binning": {"vertical": "X2"}}})",
      R"({"laser": {"brightness": 5}, "exposure": {"gain": 3}})",
      R"({"roi": [{}, 7]})",
      R"({"roi": [{}, {}, {}, {}, {}]})",
      R"({"exposure": {"exposureTimesUS": [1, 2, 3, 4, 5, 6, 7, 8, 9]}})",
      R"({"exposure": {"exposureTimesUS": ["1"]}})",
      R"({"prefilter": {"laserLineThickness": {"max": 65536}}})",
      R"([{"laser": {}}])",
  };
  for (const char* json : misfits) {
    SApiSensorParameterSet set;
    set.setRoiLimit(4);
    const std::string before = write(set);
    EXPECT_EQ(read(set, json), ApiErrorCode_NotSuccessful) << json;
    EXPECT_EQ(write(set), before) << json;
  }
}

// Unknown names are skipped both at the top level and inside a section, and the known key beside
// them still takes effect. Only a known key with an unfitting value causes a refusal.
TEST(ApiParameterSetTest, UnknownKeysAreIgnored) {
  SApiSensorParameterSet set;
  ASSERT_EQ(read(set, R"({"turbano": true, "laser": {"colour": "red", "brightness": 3}})"),
            ApiErrorCode_Success);
  EXPECT_EQ(set.mLaser.mBrightness, 3);
}

// The calls of the default set, in the order the sensor must see them.
const std::vector<std::string> sDefaultCalls = {
    "setHorizontalBinning(0)",
    "setVerticalBinning(0)",
    "setAcquisitionMode(0)",
    "setAcquisitionImageTypeFlags(7)",
    "setMetaDataExportEnabled(0)",
    "setNumberOfProfilesToCapture(0)",
    "setPacketSize(0)",
    "setPacketTimeOut(0)",
    "set3DLaserLineBrightnessThreshold(0,0)",
    "setTransportResolution(0)",
    "setCalibrationDataXEnhancement(0)",
    "setMultiExposureMergeModeOptimalValue(0,0)",
    "setMultiExposureMode(0)",
    "setGain(0,0)",
    "setNumberOfExposureTimes(0)",
    "setLaserPower(1)",
    "setLaserBrightness(0)",
    "setLaserMode(0)",
    "setReadyForAcquisitionStatus(0,0)",
    "setStartTrigger(-1,0,0)",
    "setDataTriggerInternalFrequency(0)",
    "setDataTriggerExternalTriggerSource(1)",
    "setDataTriggerExternalTriggerParameters(0,0,0)",
    "setDataTriggerMode(0)",
    "setOutputSignal(0,0,0)",
    "setOutputSignal(1,0,0)",
    "setPrecidoMode(0)",
    "setFluxino(0)",
    "enableClarivo(0)",
    "setPrefilterLaserLineThickness(0,0)",
    "setReflectionFilter(0,0,0)",
    "setZmapResolution(0,0)",
    "setTiltCorrectionPitch(0)",
    "setTiltCorrectionYaw(0)",
    "setRegion(0,0,0,0,0)",
    "enableRegion(0,1)",
};

// Comparing the complete call list catches extra and missing calls as well as a changed order.
// Features that are off send only their switch: setFluxino(0) and enableClarivo(0) appear without
// any file name call.
TEST(ApiParameterSetTest, ApplyCallsTheSensorInTableOrder) {
  const SApiSensorParameterSet set;
  test::CRecordingSensor sensor;
  EXPECT_EQ(set.apply(sensor), ApiErrorCode_Success);
  EXPECT_EQ(sensor.mCalls, sDefaultCalls);
}

// Uses distinct values so that swapped arguments are noticed. ROI 2 with originX 1, width 2,
// originY 3 and height 4 must arrive as setRegion(2,1,2,3,4): the index first, then each origin
// followed by its extent.
TEST(ApiParameterSetTest, ApplySendsEveryValueWithItsArguments) {
  SApiSensorParameterSet set;
  set.mAcquisition.mMetaDataExportEnabled = true;
  set.mAcquisition.mMetaDataLevel = EApiMetaDataLevel::Version2;
  set.mAcquisition.mXEnhancement = EApiOnOff::On;
  // The count is deliberately larger than the list of two times. The third exposure is still sent,
  // with a duration of 1, as setExposureDuration(2,1), and the durations go out before the count.
  set.mExposure.mNumberOfExposureTimes = 3;
  set.mExposure.mExposureTimesUS = {20.0, 40.0};
  set.mFluxino.mEnabled = true;
  set.mFluxino.mConfigurationFilename = "f.cfg";
  set.mClarivo.mEnabled = true;
  set.mClarivo.mPresetFilename = "p.xml";
  set.mClarivo.mAlgorithmType = EApiClarivoAlgorithmType::MultiProfileAccuracy;
  set.mClarivo.mDataGeneration3DMode = EApiDataGeneration3DModeType::BottomEdgeOfLaserLine;
  set.mIoSignals.mOutput2.mSignal = EApiInternalSignal::On1stExposure;
  set.mIoSignals.mOutput2.mLengthInUS = 2.5f;
  // The set already has its default ROI, so two more make three. The new ones start disabled,
  // hence enableRegion(1,0) and enableRegion(2,0) below.
  for (int i = 1; i < 3; ++i) set.mRoi.push_back(new SApiSensorRoiParameters());
  roi(set, 2).mOriginX = 1;
  roi(set, 2).mWidth = 2;
  roi(set, 2).mOriginY = 3;
  roi(set, 2).mHeight = 4;
  test::CRecordingSensor sensor;
  ASSERT_EQ(set.apply(sensor), ApiErrorCode_Success);
  // Checks that the expected calls occur in this order, with other calls allowed in between. Each
  // search starts at the previous match and not after it, so the same call listed twice in a row
  // would match a single entry; keep the expected calls distinct.
  const auto contains = [&](const std::vector<std::string>& expected) {
    auto at = sensor.mCalls.begin();
    for (const std::string& call : expected) {
      at = std::find(at, sensor.mCalls.end(), call);
      if (at == sensor.mCalls.end()) return testing::AssertionFailure() << "missing " << call;
    }
    return testing::AssertionSuccess();
  };
  EXPECT_TRUE(contains(
      {"setMetaDataLevel(2)", "setCalibrationDataXEnhancement(1)", "setExposureDuration(0,20)",
       "setExposureDuration(1,40)", "setExposureDuration(2,1)", "setNumberOfExposureTimes(3)",
       "setOutputSignal(1,20,2.5)", "setFluxino(1)", "setFluxinoConfiguration(f.cfg)",
       "enableClarivo(1)", "setClarivoPreset(p.xml)", "setClarivo3DDataGenerationMode(2)",
       "setClarivoAlgorithm(1)", "setRegion(0,0,0,0,0)", "enableRegion(0,1)",
       "setRegion(1,0,0,0,0)", "enableRegion(1,0)", "setRegion(2,1,2,3,4)", "enableRegion(2,0)"}));
  // With metadata export on, the level call takes the place of the switch-off call that the
  // default set sends.
  EXPECT_EQ(std::count(sensor.mCalls.begin(), sensor.mCalls.end(), "setMetaDataExportEnabled(0)"),
            0);
  EXPECT_EQ(sensor.mCalls.back(), "enableRegion(2,0)");
}

// setLaserPower sits in the middle of the sequence, so this shows two things: the calls after it
// are still made, and their success does not overwrite the error that apply returns.
TEST(ApiParameterSetTest, FailingOperationDoesNotStopApplyAndGivesTheResult) {
  const SApiSensorParameterSet set;
  test::CRecordingSensor sensor;
  sensor.mFailingOperation = "setLaserPower";
  sensor.mFailure = ApiErrorCode_LaserPowerOutOfRange;
  EXPECT_EQ(set.apply(sensor), ApiErrorCode_LaserPowerOutOfRange);
  EXPECT_EQ(sensor.mCalls, sDefaultCalls);

  // Only the recorded calls need resetting; mFailure is still in effect after clear, as the same
  // expected code shows. This time the failing operation is the very last call, so its error has
  // to reach the result too.
  sensor.clear();
  sensor.mFailingOperation = "enableRegion";
  EXPECT_EQ(set.apply(sensor), ApiErrorCode_LaserPowerOutOfRange);
  EXPECT_EQ(sensor.mCalls, sDefaultCalls);
}

// Each set owns its ROIs through raw pointers, so copying has to duplicate the objects. Deleting
// the source before reading the copies would expose shared pointers, which would then refer to
// freed memory.
TEST(ApiParameterSetTest, CopiesOwnTheirRoisAndSelfAssignmentKeepsThem) {
  auto* source = new SApiSensorParameterSet();
  source->mRoi.push_back(new SApiSensorRoiParameters());
  roi(*source, 1).mWidth = 33;
  source->mFluxino.mConfigurationFilename = "x";
  SApiSensorParameterSet copy(*source);
  SApiSensorParameterSet assigned;
  // Covers assignment separately from copy construction: the target already holds its own default
  // ROI, which has to give way to the two from the source.
  assigned = *source;
  delete source;
  ASSERT_EQ(copy.mRoi.size(), 2u);
  EXPECT_EQ(roi(copy, 1).mWidth, 33);
  EXPECT_EQ(roi(assigned, 1).mWidth, 33);
  const std::string before = write(copy);
  // Assigning through a reference to the same object exercises self-assignment. An operator that
  // freed its own ROIs before copying would lose the data it is about to read.
  SApiSensorParameterSet& alias = copy;
  copy = alias;
  EXPECT_EQ(write(copy), before);

  // The moved-from set must end up without ROIs; if both kept the pointers, both would delete the
  // same objects. The empty file name is a stronger demand than the standard library makes, since
  // a moved-from std::string only has to be valid, not empty.
  SApiSensorParameterSet moved(std::move(copy));
  EXPECT_TRUE(copy.mRoi.empty());
  EXPECT_TRUE(copy.mFluxino.mConfigurationFilename.empty());
  EXPECT_EQ(write(moved), before);
}

}  // namespace
}  // namespace zq
