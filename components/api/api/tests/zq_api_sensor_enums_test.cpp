// The sensor enums: every entry name and value exactly as files and the device name them.

#include "api_manager/sensor/zq_api_sensor_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zq {
namespace {

using TEntries = std::vector<std::pair<int, std::string>>;

// Copies the entry table of one enum type into value and name pairs, so that a test can compare
// the whole table with a single ==. Each instantiation has the same plain signature whatever E is,
// which lets its address stand in a case row next to those of unrelated enums.
template <class E>
TEntries entriesOf() {
  const CEnumEntryDesc* entries = nullptr;
  // The call sets the pointer and returns the number of entries behind it; the loop below relies
  // on that count alone, so an enum with no entries gives an empty result without the pointer
  // being read.
  const unsigned count = E::getEnumEntries(entries);
  TEntries result;
  // Names go into std::string, so the later comparison is by text and not by the address of a
  // literal.
  for (unsigned i = 0; i < count; ++i)
    result.emplace_back(entries[i].getValue(), entries[i].getName());
  return result;
}

// One row of the table test: a function pointer rather than a type, because the enums share no
// type that an array could hold.
struct SEnumCase {
  // Only labels a failure; it is not checked against the enum that mEntries reads.
  const char* mName;
  TEntries (*mEntries)();
  // Compared position by position, so order counts as well as content. Values need not be
  // contiguous or start at 0: EApiDataTriggerSource goes 0, 1, 2, 4 and EApiStartTriggerSource
  // begins at -1.
  TEntries mExpected;
};

// An entry added, removed, renamed or moved in an enum fails here until its row is changed too.
// Spellings are compared literally, "Continous" and "TrippleSlope" included.
TEST(ApiSensorEnumsTest, EntryNamesAndValuesAreExact) {
  const SEnumCase cases[] = {
      {"EApiImageAcquisitionType",
       &entriesOf<EApiImageAcquisitionType>,
       {{0, "Profile"},
        {1, "Intensity"},
        {2, "ProfileIntensityLaserLineThickness"},
        {3, "ProfileIntensity"},
        {4, "ZMap"},
        {5, "ZMapIntensity"},
        {6, "ZMapIntensityLaserLineThickness"},
        {7, "LiveImage"},
        {8, "PointCloud"}}},
      {"EApiAcquisitionMode",
       &entriesOf<EApiAcquisitionMode>,
       {{0, "SingleFrame"}, {1, "Continuous"}}},
      {"EApiMetaDataLevel",
       &entriesOf<EApiMetaDataLevel>,
       {{0, "Off"}, {1, "Basic"}, {2, "Version2"}}},
      {"EApiOnOff", &entriesOf<EApiOnOff>, {{0, "Off"}, {1, "On"}}},
      {"EApiBinningMode", &entriesOf<EApiBinningMode>, {{0, "Off"}, {1, "x2"}}},
      {"EApiMultipleExposureMergeModeType",
       &entriesOf<EApiMultipleExposureMergeModeType>,
       {{0, "Merge"},
        {1, "NoMerge"},
        {2, "NoMergeWithPrune"},
        {3, "HighAccuracyPointSelector"},
        {4, "HighAccuracyProfileSelector"}}},
      {"EApiMultiExposureMergeModeOptimalValueType",
       &entriesOf<EApiMultiExposureMergeModeOptimalValueType>,
       {{0, "LaserLineThickness"}, {1, "Intensity"}}},
      {"EApiLaserMode", &entriesOf<EApiLaserMode>, {{0, "Pulsed"}, {1, "Continous"}}},
      {"EApiStartTriggerSource",
       &entriesOf<EApiStartTriggerSource>,
       {{-1, "None"}, {0, "Input0"}, {1, "Input1"}, {2, "Input2"}, {3, "Input3"}}},
      {"EApiTriggerEdgeMode",
       &entriesOf<EApiTriggerEdgeMode>,
       {{0, "FallingOrReverse"}, {1, "RisingOrForward"}, {2, "Both"}}},
      {"EApiDataTriggerMode",
       &entriesOf<EApiDataTriggerMode>,
       {{0, "FreeRunning"}, {1, "Internal"}, {2, "External"}}},
      {"EApiDataTriggerSource",
       &entriesOf<EApiDataTriggerSource>,
       {{0, "Input1"}, {1, "Input2"}, {2, "Combined"}, {4, "QuadEncoder"}}},
      {"EApiInternalSignal",
       &entriesOf<EApiInternalSignal>,
       {{0, "StaticLow"},
        {1, "StaticHigh"},
        {2, "ExposureActive"},
        {3, "ExposureFeedback"},
        {4, "ExposureInclusiveLaserWarmup"},
        {5, "ProfileInProgress"},
        {6, "SequenceInProgress"},
        {7, "InternalFreq"},
        {8, "ExternalInputSignal"},
        {9, "DualSlope"},
        {10, "DualSlopeInv"},
        {11, "DualSlopePulse"},
        {12, "TrippleSlope"},
        {13, "TrippleSlopeInv"},
        {14, "TrippleSlopePulse"},
        {15, "PLCSequenceReady"},
        {16, "PLCSequenceBusy"},
        {17, "PLCDatatriggerReady"},
        {18, "PLCDatatriggerBusy"},
        {19, "DifferentialTrigger"},
        {20, "On1stExposure"}}},
      {"EApiPrecidoMode", &entriesOf<EApiPrecidoMode>, {{0, "Default"}, {1, "Metrology"}}},
      {"EApiDataGeneration3DModeType",
       &entriesOf<EApiDataGeneration3DModeType>,
       {{0, "Default"}, {1, "TopEdgeOfLaserLine"}, {2, "BottomEdgeOfLaserLine"}}},
      {"EApiClarivoAlgorithmType",
       &entriesOf<EApiClarivoAlgorithmType>,
       {{-1, "Unknown"}, {0, "SingleProfileAccuracy"}, {1, "MultiProfileAccuracy"}}},
      {"EApiOutputChannel",
       &entriesOf<EApiOutputChannel>,
       {{0, "OutputChannel1"}, {1, "OutputChannel2"}}},
      {"EApiReflectionFilterMode",
       &entriesOf<EApiReflectionFilterMode>,
       {{0, "BiggestIntensity"}, {1, "SmallestIntensity"}, {2, "BiggestCOG"}, {3, "SmallestCOG"}}},
      {"EComponentSelector",
       &entriesOf<EComponentSelector>,
       {{1, "Live2D"}, {2, "rawPIL"}, {3, "rawpCOG"}}},
      {"EDarklevelMode", &entriesOf<EDarklevelMode>, {{0, "Manual"}, {1, "Dynamic"}}},
      {"EApiTriggerSelector",
       &entriesOf<EApiTriggerSelector>,
       {{0, "AcquisitionStart"},
        {1, "AcquisitionEnd"},
        {2, "SequenceStart"},
        {3, "SequenceEnd"},
        {4, "ExposureStart"}}},
      {"EApiTriggerSource",
       &entriesOf<EApiTriggerSource>,
       {{0, "Software"},
        {1, "ExternalInputs"},
        {2, "QuadEncoder"},
        {3, "InternalFrequency"},
        {4, "InternalFreerun"}}},
      {"ETriggerExternInputSelector",
       &entriesOf<ETriggerExternInputSelector>,
       {{0, "IN1"}, {1, "IN2"}, {2, "IN3"}, {3, "IN4"}}},
      {"ETriggerActivation",
       &entriesOf<ETriggerActivation>,
       {{0, "RisingEdge"}, {1, "FallingEdge"}, {2, "AnyEdge"}}},
      {"EEncoderOutputMode",
       &entriesOf<EEncoderOutputMode>,
       {{0, "PositionUp"}, {1, "PositionDown"}, {2, "Motion"}}},
      {"ELaserSafetyMode",
       &entriesOf<ELaserSafetyMode>,
       {{0, "None"}, {1, "Software"}, {2, "Hardware"}}},
      {"ELaserInternalMode",
       &entriesOf<ELaserInternalMode>,
       {{0, "Off"}, {1, "On"}, {2, "OnDuringExposure1"}, {3, "OnDuringExposure2"}}},
      {"ERegionMode", &entriesOf<ERegionMode>, {{0, "Off"}, {1, "On"}}},
      {"EHorizontalSubsampling", &entriesOf<EHorizontalSubsampling>, {{0, "Off"}, {1, "x2"}}},
      {"EVerticalSubsampling", &entriesOf<EVerticalSubsampling>, {{0, "Off"}, {1, "x2"}}},
  };
  // EXPECT rather than ASSERT, so one differing enum does not hide the ones after it.
  for (const SEnumCase& c : cases) EXPECT_EQ(c.mEntries(), c.mExpected) << c.mName;
}

// Covers the first sixteen enums of the table above; those from EApiOutputChannel on are not
// looked up here. Only the presence of a descriptor is checked, not its entries.
TEST(ApiSensorEnumsTest, ParameterSetEnumsAreRegisteredByName) {
  for (const char* name :
       {"EApiImageAcquisitionType", "EApiAcquisitionMode", "EApiMetaDataLevel", "EApiOnOff",
        "EApiBinningMode", "EApiMultipleExposureMergeModeType",
        "EApiMultiExposureMergeModeOptimalValueType", "EApiLaserMode", "EApiStartTriggerSource",
        "EApiTriggerEdgeMode", "EApiDataTriggerMode", "EApiDataTriggerSource", "EApiInternalSignal",
        "EApiPrecidoMode", "EApiDataGeneration3DModeType", "EApiClarivoAlgorithmType"}) {
    EXPECT_NE(CEnumDB::findByName(name), nullptr) << name;
  }
}

TEST(ApiSensorEnumsTest, ValuesWithoutEntryHaveNoTextAndNamesMatchExactly) {
  // 3 is the hole between Combined (2) and QuadEncoder (4). The text is null there, not a
  // neighbour's name, so a caller has to test it before using it as a string.
  EXPECT_EQ(EApiDataTriggerSource(static_cast<EApiDataTriggerSource::EValue>(3)).toString(),
            nullptr);
  // Entries start at Live2D = 1, so a zero value has no name in this enum.
  EXPECT_EQ(EComponentSelector(static_cast<EComponentSelector::EValue>(0)).toString(), nullptr);
  // A negative value can be a regular entry: None is -1 and has its text.
  EXPECT_STREQ(EApiStartTriggerSource(EApiStartTriggerSource::None).toString(), "None");
  EApiBinningMode binning;
  // Matching is case-sensitive, and a name without an entry is refused by returning false.
  EXPECT_FALSE(binning.assign("X2"));
  EXPECT_TRUE(binning.assign("x2"));
  EApiLaserMode laser;
  // The entry is spelled "Continous", so the dictionary spelling is refused; EApiAcquisitionMode
  // is the enum that has "Continuous".
  EXPECT_FALSE(laser.assign("Continuous"));
}

TEST(ApiSensorEnumsTest, ImageAcquisitionTypesGiveTheirFlags) {
  // Indexed by the EApiImageAcquisitionType value. Combined types are the OR of their parts:
  // ProfileIntensity is 1 | 2 = 3, the type with thickness adds 4 and gives 7, and the ZMap group
  // repeats this as 16, 48 and 112. The 7 stands before the 3 because the enum puts the thickness
  // type first.
  const unsigned expected[] = {1, 2, 7, 3, 16, 48, 112, 4096, 1792};
  // The bound equals the length of expected; a new acquisition type needs both extended.
  for (int type = 0; type < 9; ++type) {
    EXPECT_EQ(convertImageAcquisitionTypeToFlags(type), expected[type]) << type;
  }
  // One past PointCloud (8), and below the first entry on the next line: both give 0, which no
  // valid type yields, so 0 marks an unknown type.
  EXPECT_EQ(convertImageAcquisitionTypeToFlags(9), 0u);
  EXPECT_EQ(convertImageAcquisitionTypeToFlags(-1), 0u);
}

}  // namespace
}  // namespace zq
