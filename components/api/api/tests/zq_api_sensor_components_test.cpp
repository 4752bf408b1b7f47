// The acquisition, trigger and IO, laser and prefilter components through the C interface,
// against an emulated sensor on a loopback address of the test's own network namespace: what
// each setting writes to the device (by the device's entry names), what it stores, and what
// the exports preset, log and hand back.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using TWrites = std::vector<std::string>;

// Base for the tests below. A test calls connect() first where it needs a device, then drives the
// C interface with mRecord, or the sensor object through mSensor, and checks the outcome on the
// emulated device: takeWrites() turns its write log into text and expectRows() compares that text
// call by call. The log is shared state that only takeWrites() empties here, so a test that wants
// the writes of a single step has to call it just before that step.
class ApiSensorComponentsTest : public CApiEmulatedSensorFixture {
 protected:
  // The device's writes since the last call, "Name=value", enumerations by their entry names.
  TWrites takeWrites() {
    // One line per logged write, in log order, so the comparisons made with this list also check
    // the order in which the sensor was written.
    TWrites lines;
    const CEmulatorFeatureTable& table = mDevice->getFeatureTable();
    for (const SEmulatorWrite& write : mDevice->getWriteLog()) {
      std::ostringstream line;
      line << write.mName << "=";
      // The log holds bare values, and the feature table supplies the kind that decides how to
      // print them. A name the table does not know gives null here and falls through to the plain
      // integer form at the end.
      const SEmulatorFeature* feature = table.find(write.mName);
      if (feature != nullptr && feature->mKind == EEmulatorFeatureKind::Enumeration) {
        // The log keeps an enumeration's number while the table pairs names with numbers, so the
        // name is found by searching on the second member of each pair. A number without an entry
        // prints as "?", which then fails the comparison instead of going unnoticed.
        const auto entry = std::find_if(feature->mEntries.begin(), feature->mEntries.end(),
                                        [&](const auto& e) { return e.second == write.mValue; });
        line << (entry != feature->mEntries.end() ? entry->first : "?");
      } else if (feature != nullptr && feature->mKind == EEmulatorFeatureKind::Float) {
        // Default stream formatting applies: 12.5f prints as "12.5" and 0.0f as "0". The expected
        // lists have to spell floats the same way, as in "LineSignalLength=0".
        line << write.mFloat;
      } else {
        line << write.mValue;
      }
      lines.push_back(line.str());
    }
    // Without this the next call would return these writes again, and each later row of a table
    // would fail on the writes of the rows before it.
    mDevice->clearWriteLog();
    return lines;
  }

  // Calls of the C interface, each with its result and the device's writes.
  struct SRow {
    // Shown through SCOPED_TRACE when a row fails, since the failure line alone is the same for
    // each row.
    const char* mLabel;
    std::function<int()> mCall;
    int mResult;
    // The complete list of writes, in order. An empty list demands that the call wrote nothing,
    // which is how the refused calls are checked.
    TWrites mWrites;
  };
  // Runs the rows in order on one sensor, so a row sees what the earlier rows stored and moving a
  // row can change its result. The log is not emptied before the first row: writes still pending
  // from an earlier step count against that row.
  void expectRows(const std::vector<SRow>& rows) {
    for (const SRow& row : rows) {
      SCOPED_TRACE(row.mLabel);
      // The call has to come before takeWrites(). Both checks are EXPECT, so a wrong result still
      // lets the log be emptied and the next row starts clean.
      EXPECT_EQ(row.mCall(), row.mResult);
      EXPECT_EQ(takeWrites(), row.mWrites);
    }
  }

  // Writes `expected` in one run somewhere in `writes`.
  static bool contains(const TWrites& writes, const TWrites& expected) {
    // std::search wants the expected lines next to each other and in order, so a single foreign
    // write between them makes the match fail. The lines before and after the run are left open.
    return std::search(writes.begin(), writes.end(), expected.begin(), expected.end()) !=
           writes.end();
  }
};

// The eight writes that switch off the four inputs, each selected before its enable is written
// because the enable applies to the selected input. The tests expect this run before one input is
// enabled, so that no earlier input stays active next to the new one.
const TWrites sAllInputsOff = {"TriggerExternInputSelector=IN1", "TriggerExternInputEnable=0",
                               "TriggerExternInputSelector=IN2", "TriggerExternInputEnable=0",
                               "TriggerExternInputSelector=IN3", "TriggerExternInputEnable=0",
                               "TriggerExternInputSelector=IN4", "TriggerExternInputEnable=0"};

// Flattens a list into one line for failure messages, because contains() by itself reports just
// true or false.
std::string text(const TWrites& writes) {
  std::string all;
  for (const std::string& write : writes) all += write + " ";
  return all;
}

// Concatenates the parts in order. It lets an expected sequence mix a named list such as
// sAllInputsOff with literal lines in braces.
TWrites join(std::initializer_list<TWrites> parts) {
  TWrites all;
  for (const TWrites& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Settings that go to the device at once are checked here for their exact writes, and calls with
// bad arguments for writing nothing at all. The data trigger rows expect no writes even on
// success; their effect is checked in the next test.
TEST_F(ApiSensorComponentsTest, TriggersOutputsAndSizesWriteWhatTheDeviceNamesOrNothing) {
  connect();
  ZQSensor* s = &mRecord;
  expectRows({
      {"start trigger on input 1",
       [s] {
         // Input 1 exists in the enumeration but is not accepted as a start trigger. The refusal
         // comes before the first write, so not even the TriggerSelector line appears.
         return ZQ_API_SetStartTrigger(s, StartTriggerSource_Input1, true, TriggerEdgeMode_Both);
       },
       ApiErrorCode_StartTriggerSourceOutOfRange,
       {}},
      {"start trigger edge 3",
       [s] {
         // The value 3 is one past TriggerEdgeMode_Both, which is 2. The edge is checked even
         // though the trigger is being disabled and has no source.
         return ZQ_API_SetStartTrigger(s, StartTriggerSource_None, false,
                                       static_cast<TriggerEdgeMode>(3));
       },
       ApiErrorCode_StartTriggerConditionOutOfRange,
       {}},
      {"start trigger on input 0",
       [s] {
         // The interface counts inputs from 0 and the device from 1, so Input0 becomes IN1. The
         // order is selector and source, then the four inputs off, then IN1 on, then the edge.
         return ZQ_API_SetStartTrigger(s, StartTriggerSource_Input0, true,
                                       TriggerEdgeMode_FallingEdge);
       },
       0,
       join({{"TriggerSelector=SequenceStart", "TriggerSource=ExternalInputs"},
             sAllInputsOff,
             {"TriggerExternInputSelector=IN1", "TriggerExternInputEnable=1",
              "TriggerActivation=FallingEdge"}})},
      {"start trigger by software",
       [s] {
         // With the enable argument false the source argument does not matter: Input0 is passed,
         // yet the device is told Software. The inputs and the activation edge are left unwritten.
         return ZQ_API_SetStartTrigger(s, StartTriggerSource_Input0, false, TriggerEdgeMode_Both);
       },
       0,
       {"TriggerSelector=SequenceStart", "TriggerSource=Software"}},
      {"output 1 high",
       [s] { return ZQ_API_SetDigitalOutput(s, DigitalOutput_Channel1, true); },
       0,
       {"LineSelector=Out1", "LineSource=StaticHigh"}},
      {"output 3",
       [s] { return ZQ_API_SetDigitalOutput(s, static_cast<DigitalOutput>(2), false); },
       ApiErrorCode_OutputChannelOutOfRange,
       {}},
      {"negative output",
       [s] { return ZQ_API_SetDigitalOutput(s, static_cast<DigitalOutput>(-1), true); },
       ApiErrorCode_OutputChannelOutOfRange,
       {}},
      {"signal with length",
       [s] { return ZQ_API_SetOutputSignal(s, DigitalOutput_Channel2, ExposureActive, 12.5f); },
       0,
       {"LineSelector=Out2", "LineSource=ExposureActive", "LineSignalLength=12.5"}},
      {"static signal takes no length",
       [s] { return ZQ_API_SetOutputSignal(s, DigitalOutput_Channel2, StaticHigh, 3.0f); },
       0,
       {"LineSelector=Out2", "LineSource=StaticHigh"}},
      {"low on a missing output",
       [s] { return ZQ_API_SetOutputSignal(s, static_cast<DigitalOutput>(2), StaticLow, 0.0f); },
       0,
       {}},
      {"signal on a missing output",
       [s] { return ZQ_API_SetOutputSignal(s, static_cast<DigitalOutput>(2), StaticHigh, 0.0f); },
       ApiErrorCode_OutputChannelOutOfRange,
       {}},
      {"ready status on output 2",
       [s] { return ZQ_API_SetReadyForAcquisitionStatus(s, 1, true); },
       0,
       {"LineSelector=Out2", "LineSource=PLCSequenceReady", "LineSignalLength=0"}},
      {"ready status on output 3",
       [s] { return ZQ_API_SetReadyForAcquisitionStatus(s, 2, true); },
       ApiErrorCode_OutputChannelOutOfRange,
       {}},
      {"65536 profiles",
       [s] { return ZQ_API_SetNumberOfProfilesToCapture(s, 65536); },
       ApiErrorCode_ProfileCountInvalid,
       {}},
      {"65535 profiles",
       [s] { return ZQ_API_SetNumberOfProfilesToCapture(s, 65535); },
       0,
       {"SequenceLength=65535"}},
      // The data trigger is only stored; it is written when an acquisition is prepared.
      {"data trigger mode 3",
       [s] { return ZQ_API_SetDataTriggerMode(s, static_cast<DataTriggerMode>(3)); },
       ApiErrorCode_DataTriggerModeOutOfRange,
       {}},
      {"data trigger external",
       [s] { return ZQ_API_SetDataTriggerMode(s, DataTriggerMode_External); },
       0,
       {}},
      {"frequency -1",
       [s] { return ZQ_API_SetDataTriggerInternalFrequency(s, -1); },
       ApiErrorCode_DataTriggerFrequencyOutOfRange,
       {}},
      {"source Input2",
       [s] { return ZQ_API_SetDataTriggerExternalTriggerSource(s, DataTriggerSource_Input2); },
       ApiErrorCode_DataTriggerSourceOutOfRange,
       {}},
      {"source Combined",
       [s] { return ZQ_API_SetDataTriggerExternalTriggerSource(s, DataTriggerSource_Combined); },
       ApiErrorCode_DataTriggerSourceOutOfRange,
       {}},
      {"delay before divider",
       [s] {
         // Divider and delay are both -1 here, and the delay's code comes back, which pins the
         // order of the two checks. The next row repeats the call with a valid delay to reach the
         // divider's code.
         return ZQ_API_SetDataTriggerExternalTriggerParameters(s, -1, -1, TriggerEdgeMode_Both);
       },
       ApiErrorCode_DataTriggerDelayOutOfRange,
       {}},
      {"divider -1",
       [s] {
         // The delay of 0 is valid, so this row isolates the divider check that the row above
         // could not reach.
         return ZQ_API_SetDataTriggerExternalTriggerParameters(s, -1, 0, TriggerEdgeMode_Both);
       },
       ApiErrorCode_DataTriggerDividerOutOfRange,
       {}},
      {"edge 3",
       [s] {
         // Divider 1 and delay 0 are both accepted values, so the refusal can only come from the
         // edge.
         return ZQ_API_SetDataTriggerExternalTriggerParameters(s, 1, 0,
                                                               static_cast<TriggerEdgeMode>(3));
       },
       ApiErrorCode_DataTriggerDirectionOutOfRange,
       {}},
  });

  // The device's own start trigger reads back as it was written.
  ASSERT_EQ(ZQ_API_SetStartTrigger(s, StartTriggerSource_Input0, true, TriggerEdgeMode_Both), 0);
  // The three variables start with values other than the expected Input0, true and Both, so a read
  // that leaves one of them untouched is noticed.
  StartTriggerSource source = StartTriggerSource_Input3;
  bool enabled = false;
  TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
  {
    // The component is called directly and not through an export, so the test takes the sensor
    // mutex itself. The braces release it as soon as the read is done.
    CMutexGuard<CRecursiveMutex> guard(mSensor->getSensorMutex());
    EXPECT_EQ(mSensor->getTriggerComponent().readSensorStartTrigger(source, enabled, edge), 0);
  }
  EXPECT_EQ(source, StartTriggerSource_Input0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(edge, TriggerEdgeMode_Both);
}

// The setters store the data trigger and sendParameterSetToSensor() writes it. The test takes one
// sensor through external input, encoder, internal frequency and live image, so each stage also
// shows that settings left from the stage before do not leak into the device.
TEST_F(ApiSensorComponentsTest, TheDataTriggerIsWrittenWhenAnAcquisitionIsPrepared) {
  connect();
  ZQSensor* s = &mRecord;
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(s, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetDataTriggerMode(s, DataTriggerMode_External), 0);
  ASSERT_EQ(ZQ_API_SetDataTriggerExternalTriggerSource(s, DataTriggerSource_Input1), 0);
  // Divider 4 and delay 0: further down this has to give TriggerDividerEnable=1 with
  // TriggerDivider=4, and TriggerDelayEnable=0.
  ASSERT_EQ(ZQ_API_SetDataTriggerExternalTriggerParameters(s, 4, 0, TriggerEdgeMode_RisingEdge), 0);
  ASSERT_EQ(ZQ_API_SetStartTrigger(s, StartTriggerSource_Input0, true, TriggerEdgeMode_Both), 0);
  // Drops the writes made by the setters above, SetStartTrigger among them, so that the list taken
  // next holds just what preparing the acquisition wrote.
  takeWrites();
  ASSERT_EQ(mSensor->sendParameterSetToSensor(), 0);
  const TWrites external = takeWrites();
  // The start trigger under SequenceStart is written before the data trigger under ExposureStart,
  // and the inputs are cleared for each. Input0 becomes IN1 for the start trigger and Input1
  // becomes IN2 for the data trigger, each with its own edge: AnyEdge for Both, RisingEdge for the
  // data trigger.
  EXPECT_TRUE(contains(
      external,
      join({{"TriggerSelector=SequenceStart", "TriggerSource=ExternalInputs"},
            sAllInputsOff,
            {"TriggerExternInputSelector=IN1", "TriggerExternInputEnable=1",
             "TriggerActivation=AnyEdge", "TriggerSelector=ExposureStart",
             "TriggerSource=ExternalInputs", "TriggerDelayEnable=0", "TriggerDividerEnable=1",
             "TriggerDivider=4", "TriggerSelector=ExposureStart"},
            sAllInputsOff,
            {"TriggerExternInputSelector=IN2", "TriggerExternInputEnable=1",
             "TriggerActivation=RisingEdge"}})))
      << text(external);
  // The client leaves out writes of values its cache already holds: the device's state tells.
  const int64_t exposureStart = 4;
  EXPECT_EQ(mDevice->getInteger("TriggerSource", exposureStart), 1);  // ExternalInputs

  ASSERT_EQ(ZQ_API_SetDataTriggerExternalTriggerSource(s, DataTriggerSource_QuadEncoder), 0);
  // The reverse of the first stage: divider 1 leaves the divider off, and delay 30 turns the delay
  // on and is written.
  ASSERT_EQ(ZQ_API_SetDataTriggerExternalTriggerParameters(s, 1, 30, TriggerEdgeMode_Both), 0);
  // The log is emptied again so that the encoder checks cannot be met by writes of the external
  // input stage.
  takeWrites();
  ASSERT_EQ(mSensor->sendParameterSetToSensor(), 0);
  const TWrites encoder = takeWrites();
  // This and the next check look for two separate runs, so the writes that may lie between them
  // are not fixed.
  EXPECT_TRUE(
      contains(encoder, {"TriggerDelayEnable=1", "TriggerDividerEnable=0", "TriggerDelay=30"}))
      << text(encoder);
  // The inputs are switched off for the encoder as well, so IN2 from the first stage does not
  // remain enabled beside it. The encoder source is followed by its output mode.
  EXPECT_TRUE(contains(
      encoder, join({sAllInputsOff, {"TriggerSource=QuadEncoder", "EncoderOutputMode=Motion"}})))
      << text(encoder);
  EXPECT_EQ(mDevice->getInteger("TriggerSource", exposureStart), 2);  // QuadEncoder

  // The delay of 30 from the encoder stage is still stored at this point. The expected
  // TriggerDelayEnable=0 shows that the external trigger's parameters do not apply in internal
  // mode.
  ASSERT_EQ(ZQ_API_SetDataTriggerMode(s, DataTriggerMode_Internal), 0);
  ASSERT_EQ(ZQ_API_SetDataTriggerInternalFrequency(s, 2500), 0);
  takeWrites();
  ASSERT_EQ(mSensor->sendParameterSetToSensor(), 0);
  const TWrites internal = takeWrites();
  EXPECT_TRUE(contains(
      internal, {"TriggerSelector=ExposureStart", "TriggerSource=InternalFrequency",
                 "TriggerDelayEnable=0", "TriggerDividerEnable=0", "InternalFrequency=2500"}))
      << text(internal);

  // A live image runs free by software, whatever is stored.
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(s, ImageAquisitionType_LiveImage), 0);
  takeWrites();
  ASSERT_EQ(mSensor->sendParameterSetToSensor(), 0);
  const TWrites live = takeWrites();
  EXPECT_TRUE(contains(live, {"TriggerSelector=SequenceStart", "TriggerSource=Software",
                              "TriggerSelector=ExposureStart", "TriggerSource=InternalFreerun",
                              "TriggerDelayEnable=0", "TriggerDividerEnable=0"}))
      << text(live);
  EXPECT_FALSE(contains(live, {"InternalFrequency=2500"}));
}

// What the sensor holds after each start: a live image takes one exposure, the longest of those
// in use; every other type takes the stored count and times. The rows alternate, so that each
// start has to write what the one before it changed.
TEST_F(ApiSensorComponentsTest, TheAcquisitionStartWritesTheExposuresInUse) {
  // Three times are stored once, then each row changes the count in use and the image type,
  // starts, reads the device and stops. The checks use the device's state and not its write log,
  // so they hold however many writes a start needs.
  connect();
  ZQSensor* s = &mRecord;
  ASSERT_EQ(ZQ_API_SetMultiExposureMode(s, MultipleExposureMergeModeType_Merge), 0);
  ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(s, 3), 0);
  // The longest time sits in the middle on purpose. With two or three in use the longest is 300,
  // with one in use it is 100, so neither taking the first nor taking the last would pass.
  const double stored[] = {100.0, 300.0, 200.0};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ZQ_API_SetExposureDuration(s, i, stored[i]), 0);
  // Local to this test and hides the fixture's SRow of the same name.
  struct SRow {
    ImageAquisitionType mType;
    int mCount;
    // The times expected on the device, in index order. Within the loop row.mDevice is this list,
    // while plain mDevice is the emulated device.
    std::vector<double> mDevice;  // ExposureNb is its size
  };
  // For example, a live image with 2 in use takes the longer of 100 and 300 and so expects one
  // exposure of 300. The profile row after it needs the count back at 2 and index 0 back at 100.
  const SRow rows[] = {
      {ImageAquisitionType_LiveImage, 2, {300.0}},
      {ImageAquisitionType_Profile, 2, {100.0, 300.0}},
      {ImageAquisitionType_LiveImage, 3, {300.0}},
      {ImageAquisitionType_ProfileIntensityLaserLineThickness, 3, {100.0, 300.0, 200.0}},
      {ImageAquisitionType_LiveImage, 1, {100.0}},
      {ImageAquisitionType_ProfileIntensity, 3, {100.0, 300.0, 200.0}},
      {ImageAquisitionType_LiveImage, 3, {300.0}},
      {ImageAquisitionType_Intensity, 1, {100.0}},
      {ImageAquisitionType_LiveImage, 2, {300.0}},
      {ImageAquisitionType_Profile, 1, {100.0}},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.mType << ", " << row.mCount << " in use");
    // The count goes first and the start comes last, because the start is what transfers the
    // exposures under test.
    ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(s, row.mCount), 0);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(s, row.mType), 0);
    ASSERT_EQ(ZQ_API_StartAcquisition(s), 0);
    // A live image expects 1 here whatever count was set. If the count were wrong, the times below
    // could still match by chance.
    EXPECT_EQ(mDevice->getInteger("ExposureNb"), int64_t(row.mDevice.size()));
    for (size_t i = 0; i < row.mDevice.size(); ++i) {
      // The second argument is the exposure index. Exact comparison of doubles works because 100,
      // 200 and 300 are whole numbers that floating point holds without rounding.
      EXPECT_EQ(mDevice->getFloat("ExposureTime", int64_t(i)), row.mDevice[i]) << "exposure " << i;
    }
    // Ends the run so that the next row's settings and start begin from a stopped acquisition.
    ASSERT_EQ(ZQ_API_StopAcquisition(s), 0);
  }
  // The stored times stay as they were set.
  for (int i = 0; i < 3; ++i) {
    double time = 0.0;
    ASSERT_EQ(ZQ_API_GetExposureDuration(s, i, &time), 0);
    EXPECT_EQ(time, stored[i]);
  }
}

TEST_F(ApiSensorComponentsTest, OutputSignalsDecideTheReadyForAcquisitionStatus) {
  connect();
  ZQSensor* s = &mRecord;
  // The variable starts as true, so a false answer must have been written by the getter. The index
  // counts from 0: ready(1) asks about DigitalOutput_Channel2.
  auto ready = [s](int index) {
    bool on = true;
    EXPECT_EQ(ZQ_API_GetReadyForAcquisitionStatus(s, index, &on), 0);
    return on;
  };
  // A signal other than PLCSequenceReady, here ExposureActive, does not count as ready. Output 2
  // gets the ready signal and is the one reported.
  ASSERT_EQ(ZQ_API_SetOutputSignal(s, DigitalOutput_Channel1, ExposureActive, 5.0f), 0);
  ASSERT_EQ(ZQ_API_SetOutputSignal(s, DigitalOutput_Channel2, PLCSequenceReady, 0.0f), 0);
  EXPECT_TRUE(ready(1));
  EXPECT_FALSE(ready(0));
  // Giving output 1 the ready signal takes the status away from output 2, although output 2 was
  // not set again. The status belongs to one output at a time.
  ASSERT_EQ(ZQ_API_SetOutputSignal(s, DigitalOutput_Channel1, PLCSequenceReady, 0.0f), 0);
  EXPECT_TRUE(ready(0));
  EXPECT_FALSE(ready(1));
  // StaticLow on both outputs clears the status on both.
  ASSERT_EQ(ZQ_API_SetOutputSignal(s, DigitalOutput_Channel1, StaticLow, 0.0f), 0);
  ASSERT_EQ(ZQ_API_SetOutputSignal(s, DigitalOutput_Channel2, StaticLow, 0.0f), 0);
  EXPECT_FALSE(ready(0));
  EXPECT_FALSE(ready(1));
  // The ready status on its own stores its output's signal, but a digital output does not.
  ASSERT_EQ(ZQ_API_SetReadyForAcquisitionStatus(s, 1, true), 0);
  // The digital output is driven high after the ready status was stored for the same output. The
  // getter below still has to report PLCSequenceReady, which proves that this call left the stored
  // signal alone.
  ASSERT_EQ(ZQ_API_SetDigitalOutput(s, DigitalOutput_Channel2, true), 0);
  // Set to values the getter must not return, so that the stored signal is seen to replace them.
  InternalSignal signal = StaticHigh;
  float length = 9.0f;
  ASSERT_EQ(ZQ_API_GetOutputSignal(s, DigitalOutput_Channel2, &signal, &length), 0);
  EXPECT_EQ(signal, PLCSequenceReady);
  EXPECT_TRUE(ready(1));
  // The variables are set again because the failing call is expected to overwrite them too:
  // besides the error code, the host finds StaticLow and 0 for an output that does not exist.
  signal = StaticHigh;
  length = 9.0f;
  EXPECT_EQ(ZQ_API_GetOutputSignal(s, static_cast<DigitalOutput>(2), &signal, &length),
            ApiErrorCode_OutputChannelOutOfRange);
  EXPECT_EQ(signal, StaticLow);
  EXPECT_EQ(length, 0.0f);
}

// A size of 0 asks for a size derived from the number of profiles. The cases fit the profile count
// limited to the range 1 to 100: 250 gives 100, 40 stays 40 and 0 gives 1. A size other than 0 is
// stored as given, even 1000 with 250 profiles.
TEST_F(ApiSensorComponentsTest, APacketSizeOfZeroFollowsTheProfilesToCapture) {
  connect();
  struct SCase {
    unsigned mProfiles, mSize, mStored;
  } const cases[] = {{250, 0, 100}, {40, 0, 40}, {0, 0, 1}, {250, 7, 7}, {250, 1000, 1000}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mProfiles << " profiles, size " << c.mSize);
    // The profile count has to be in place before the packet size is read, since a size of 0 is
    // judged against it.
    ASSERT_EQ(ZQ_API_SetNumberOfProfilesToCapture(&mRecord, c.mProfiles), 0);
    EXPECT_EQ(ZQ_API_SetPacketSize(&mRecord, c.mSize), 0);
    // None of the cases expects this number, so a getter that writes nothing fails.
    unsigned size = 12345;
    EXPECT_EQ(ZQ_API_GetPacketSize(&mRecord, &size), 0);
    EXPECT_EQ(size, c.mStored);
  }
}

TEST_F(ApiSensorComponentsTest, LaserFiltersAndAcquisitionSettingsWriteTheDevice) {
  connect();
  ZQSensor* s = &mRecord;
  // Brightness is a percentage that runs against the device's LaserIntensity, which is 0 at full
  // brightness and 1023 at none. The expected values fit 1023 * (100 - brightness) / 100 cut to a
  // whole number: 50 gives 511.5 and so 511, 33 gives 685.41 and so 685. The later rows build on
  // each other: power and mode share the one feature LaserMode, so setting the pulsed mode while
  // the power is off writes Off again and only stores the mode.
  expectRows({
      {"brightness 100",
       [s] { return ZQ_API_SetLaserBrightness(s, 100); },
       0,
       {"LaserIntensity=0"}},
      {"brightness 50",
       [s] { return ZQ_API_SetLaserBrightness(s, 50); },
       0,
       {"LaserIntensity=511"}},
      {"brightness 0", [s] { return ZQ_API_SetLaserBrightness(s, 0); }, 0, {"LaserIntensity=1023"}},
      {"brightness 33",
       [s] { return ZQ_API_SetLaserBrightness(s, 33); },
       0,
       {"LaserIntensity=685"}},
      {"brightness 101",
       [s] { return ZQ_API_SetLaserBrightness(s, 101); },
       ApiErrorCode_LaserBrightnessOutOfRange,
       {}},
      {"brightness -1",
       [s] { return ZQ_API_SetLaserBrightness(s, -1); },
       ApiErrorCode_LaserBrightnessOutOfRange,
       {}},
      {"power on, pulsed",
       [s] { return ZQ_API_SetLaserPower(s, true); },
       0,
       {"LaserMode=OnDuringExposure2"}},
      {"continuous",
       [s] { return ZQ_API_SetLaserMode(s, LaserMode_ContinousMode); },
       0,
       {"LaserMode=On"}},
      {"mode 7",
       [s] { return ZQ_API_SetLaserMode(s, static_cast<LaserMode>(7)); },
       ApiErrorCode_LaserModeOutOfRange,
       {}},
      {"power off", [s] { return ZQ_API_SetLaserPower(s, false); }, 0, {"LaserMode=Off"}},
      {"pulsed while off",
       [s] { return ZQ_API_SetLaserMode(s, LaserMode_PulsedMode); },
       0,
       {"LaserMode=Off"}},
      {"reflection filter",
       [s] { return ZQ_API_SetReflectionFilter(s, true, 1, 7); },
       0,
       {"ReffMode=3"}},
      {"reflection filter 0",
       [s] { return ZQ_API_SetReflectionFilter(s, true, 0, 7); },
       0,
       {"ReffMode=2"}},
      {"reflection filter off",
       [s] { return ZQ_API_SetReflectionFilter(s, false, 1, 4); },
       0,
       {"ReffMode=0"}},
      {"reflection algorithm 5",
       [s] { return ZQ_API_SetReflectionFilter(s, false, 5, 0); },
       ApiErrorCode_ReflectionFilterRegionOutOfRange,
       {}},
      {"threshold 256",
       [s] { return ZQ_API_Set3DLaserLineBrightnessThreshold(s, 0, 256); },
       ApiErrorCode_LaserLineThresholdOutOfRange,
       {}},
      {"threshold -1",
       [s] { return ZQ_API_Set3DLaserLineBrightnessThreshold(s, 0, -1); },
       ApiErrorCode_LaserLineThresholdOutOfRange,
       {}},
      {"exposure index 8",
       [s] { return ZQ_API_Set3DLaserLineBrightnessThreshold(s, 8, 10); },
       ApiErrorCode_ExposureIndexNotSupported,
       {}},
      {"exposure index -1",
       [s] { return ZQ_API_Set3DLaserLineBrightnessThreshold(s, -1, 10); },
       ApiErrorCode_ExposureIndexNotSupported,
       {}},
      {"threshold 255",
       [s] { return ZQ_API_Set3DLaserLineBrightnessThreshold(s, 7, 255); },
       0,
       {"ZilgDarklevelOffset=255"}},
      {"prefilter default",
       [s] { return ZQ_API_SetPrefilterDefault(s); },
       0,
       {"PrefMinIntensity=1", "PrefMaxIntensity=65535", "PrefMinLLT=3", "PrefMaxLLT=63"}},
      {"prefilter thickness",
       [s] { return ZQ_API_SetPrefilterLaserLineThickness(s, 9, 4); },
       0,
       {"PrefMinLLT=9", "PrefMaxLLT=4"}},
      {"acquisition mode 2",
       [s] { return ZQ_API_SetAcquisitionMode(s, static_cast<AcquisitionMode>(2)); },
       ApiErrorCode_AcquisitionModeInvalid,
       {}},
      {"single frame",
       [s] { return ZQ_API_SetAcquisitionMode(s, AcquisitionMode_SingleFrame); },
       0,
       {"AcquisitionMode=SingleFrame"}},
      {"type 9",
       [s] { return ZQ_API_SetImageAcquisitionType(s, static_cast<ImageAquisitionType>(9)); },
       ApiErrorCode_NotSuccessful,
       {}},
      {"live with profile",
       [s] { return ZQ_API_SetAcquisitionImageTypeFlags(s, 0x1001); },
       ApiErrorCode_LiveImageTypeExclusive,
       {}},
      {"metadata level 3",
       [s] { return ZQ_API_SetMetaDataLevel(s, static_cast<ZQ_MetaDataLevel>(3)); },
       ApiErrorCode_ValueOutOfRange,
       {}},
      {"metadata level -1",
       [s] { return ZQ_API_SetMetaDataLevel(s, static_cast<ZQ_MetaDataLevel>(-1)); },
       ApiErrorCode_ValueOutOfRange,
       {}},
  });
  // These start values differ from what the rows stored, so each getter has to write its output.
  bool on = true;
  LaserMode mode = LaserMode_ContinousMode;
  int brightness = 0;
  ASSERT_EQ(ZQ_API_GetLaserPower(s, &on), 0);
  ASSERT_EQ(ZQ_API_GetLaserMode(s, &mode), 0);
  ASSERT_EQ(ZQ_API_GetLaserBrightness(s, &brightness), 0);
  EXPECT_FALSE(on);
  // The mode was set while the laser was off, when the device was told Off; the choice is kept
  // apart from the power.
  EXPECT_EQ(mode, LaserMode_PulsedMode);
  // 33 was the last accepted brightness. The refused 101 and -1 after it left it in place.
  EXPECT_EQ(brightness, 33);
  bool enabled = true;
  int algorithm = 0;
  int preset = 0;
  ASSERT_EQ(ZQ_API_GetReflectionFilter(s, &enabled, &algorithm, &preset), 0);
  // The values of the last accepted call: disabled, algorithm 1, preset 4. The refused algorithm 5
  // came later and changed none of them. The preset is kept even though ReffMode did not depend on
  // it in the rows above.
  EXPECT_EQ(std::vector<int>({enabled, algorithm, preset}), std::vector<int>({0, 1, 4}));
  // Emptying the log here shows that the four getters answered from stored values and wrote
  // nothing to the device.
  EXPECT_TRUE(takeWrites().empty());
  // The threshold was set with index 7 and is read with three indices. One value serves them all,
  // so the index of the setter is checked for its range but does not select a separate threshold.
  for (int index : {0, 3, 7}) {
    int threshold = 0;
    ASSERT_EQ(ZQ_API_Get3DLaserLineBrightnessThreshold(s, index, &threshold), 0);
    EXPECT_EQ(threshold, 255);
  }
  unsigned short min = 0;
  unsigned short max = 0;
  ASSERT_EQ(ZQ_API_GetPrefilterLaserLineThickness(s, &min, &max), 0);
  // The pair comes back in the order it was given, 9 then 4; the setter does not sort the two
  // values.
  EXPECT_EQ(std::vector<int>({min, max}), std::vector<int>({9, 4}));
  // Hardware is the start value, so that the expected None must come from the call.
  LaserSafetyMode safety = LaserSafetyMode_Hardware;
  ASSERT_EQ(ZQ_API_GetLaserSafetyMode(s, &safety), 0);
  EXPECT_EQ(safety, LaserSafetyMode_None);
}

TEST_F(ApiSensorComponentsTest, ASensorWithoutLaserControlsOrThatRefusesAWrite) {
  // The model and the fault are set before connect() so that they are in force from the connection
  // on.
  mModel.mOmittedFeatures = {"LaserIntensity", "LaserSafetyMode"};
  // Names the feature whose write the emulated device refuses. PrefMaxLLT is the second of the two
  // prefilter writes, so the failure falls in the middle of the setting.
  mFaults.mErrorFeature = "PrefMaxLLT";
  connect();
  ZQSensor* s = &mRecord;
  // Without LaserIntensity, full brightness succeeds without a write, while 99 is NotAvailable
  // because it would need the missing feature. In the last row the minimum reaches the device
  // before the maximum is refused, so the log holds PrefMinLLT=5 alone.
  expectRows({
      {"brightness 100 without intensity",
       [s] { return ZQ_API_SetLaserBrightness(s, 100); },
       0,
       {}},
      {"brightness 99 without intensity",
       [s] { return ZQ_API_SetLaserBrightness(s, 99); },
       ApiErrorCode_NotAvailable,
       {}},
      {"refused maximum",
       [s] { return ZQ_API_SetPrefilterLaserLineThickness(s, 5, 40); },
       ApiErrorCode_ValueOutOfRange,
       {"PrefMinLLT=5"}},
  });
  LaserSafetyMode safety = LaserSafetyMode_Hardware;
  EXPECT_EQ(ZQ_API_GetLaserSafetyMode(s, &safety), 0);
  // A missing safety feature is not an error for the caller: the call returns 0 and the value -1
  // tells that there is no mode to report.
  EXPECT_EQ(safety, -1);
  unsigned short min = 0;
  unsigned short max = 0;
  ASSERT_EQ(ZQ_API_GetPrefilterLaserLineThickness(s, &min, &max), 0);
  // The requested 5 and 40 were not stored, not even the minimum whose write went through. The
  // pair 3 and 63 is the same that SetPrefilterDefault writes.
  EXPECT_EQ(std::vector<int>({min, max}), std::vector<int>({3, 63}));
}

TEST_F(ApiSensorComponentsTest, ARefusedLaserModeKeepsPowerAndMode) {
  // Set before connect(), so both setters below meet a device that refuses LaserMode.
  mFaults.mErrorFeature = "LaserMode";
  connect();
  EXPECT_EQ(ZQ_API_SetLaserPower(&mRecord, false), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(ZQ_API_SetLaserMode(&mRecord, LaserMode_ContinousMode), ApiErrorCode_NotSuccessful);
  // Both start values are the opposite of what is expected, so the getters must supply power on
  // and pulsed mode, the state before the two refused calls.
  bool on = false;
  LaserMode mode = LaserMode_ContinousMode;
  ASSERT_EQ(ZQ_API_GetLaserPower(&mRecord, &on), 0);
  ASSERT_EQ(ZQ_API_GetLaserMode(&mRecord, &mode), 0);
  EXPECT_TRUE(on);
  EXPECT_EQ(mode, LaserMode_PulsedMode);
}

// Values outside what a setting can hold are refused with the setting's range code before
// anything is stored or written; the bounds themselves are taken.
TEST_F(ApiSensorComponentsTest, ValuesOutsideTheirRangesAreRefusedAndStoreNothing) {
  connect();
  ZQSensor* s = &mRecord;
  // Taken from the sensor because it is the upper bound of the internal frequency. The cases use
  // maxRate + 1 as the first refused value, and maxRate itself is accepted after the loop.
  int maxRate = 0;
  ASSERT_EQ(ZQ_API_GetMaximumScanRate(s, &maxRate), 0);
  ASSERT_GT(maxRate, 0);
  // Comparisons with NaN are false, so a range check of the form "below minimum or above maximum"
  // would let it through. The NaN rows demand that it is refused all the same.
  const float nan = std::nanf("");
  const float inf = HUGE_VALF;
  // What each setting holds, as text, so that a refused call is seen to change nothing.
  const auto laserMode = [s] {
    // The getter's return code is part of the text in this and the following readers, so a getter
    // that begins to fail after a refused call shows up as a change too.
    LaserMode mode = LaserMode_PulsedMode;
    return std::to_string(ZQ_API_GetLaserMode(s, &mode)) + " " + std::to_string(mode);
  };
  const auto mergeMode = [s] {
    MultipleExposureMergeModeType mode = MultipleExposureMergeModeType_Merge;
    return std::to_string(ZQ_API_GetMultiExposureMode(s, &mode)) + " " + std::to_string(mode);
  };
  const auto optimal = [s] {
    MultiExposureMergeModeOptimalValueType type = MultiExposureMergeModeOptimalValueType_Intensity;
    unsigned value = 0;
    return std::to_string(ZQ_API_GetMultiExposureMergeModeOptimalValue(s, &type, &value)) + " " +
           std::to_string(type) + " " + std::to_string(value);
  };
  const auto algorithm = [s] {
    ClarivoAlgorithmType type = ClarivoAlgorithm_Unknown;
    return std::to_string(ZQ_API_GetClarivoAlgorithm(s, &type)) + " " + std::to_string(type);
  };
  const auto transport = [s] {
    float value = 0;
    return std::to_string(ZQ_API_GetTransportResolution(s, &value)) + " " + std::to_string(value);
  };
  const auto zmap = [s] {
    // Both resolutions go into the text, since a refused vertical value must not leave the lateral
    // value of the same call stored.
    float lateral = 0, vertical = 0;
    return std::to_string(ZQ_API_GetZmapResolution(s, &lateral, &vertical)) + " " +
           std::to_string(lateral) + " " + std::to_string(vertical);
  };
  const auto flags = [s] {
    unsigned value = 0;
    return std::to_string(ZQ_API_GetAcquisitionImageTypeFlags(s, &value)) + " " +
           std::to_string(value);
  };
  const auto frequency = [s] {
    int value = 0;
    return std::to_string(ZQ_API_GetDataTriggerInternalFrequency(s, &value)) + " " +
           std::to_string(value);
  };
  const auto packetSize = [s] {
    unsigned value = 0;
    return std::to_string(ZQ_API_GetPacketSize(s, &value)) + " " + std::to_string(value);
  };
  // Pairs a refused call with the reader of the setting it aims at. The reader has to match the
  // setter, or a stored value would go unnoticed.
  struct SCase {
    const char* mLabel;
    std::function<int()> mSet;
    int mResult;
    std::function<std::string()> mStored;
  } const cases[] = {
      {"laser mode 99", [s] { return ZQ_API_SetLaserMode(s, LaserMode(99)); },
       ApiErrorCode_LaserModeOutOfRange, laserMode},
      {"laser mode -1", [s] { return ZQ_API_SetLaserMode(s, LaserMode(-1)); },
       ApiErrorCode_LaserModeOutOfRange, laserMode},
      {"merge mode -7",
       [s] { return ZQ_API_SetMultiExposureMode(s, MultipleExposureMergeModeType(-7)); },
       ApiErrorCode_ValueOutOfRange, mergeMode},
      {"merge mode 5",
       [s] { return ZQ_API_SetMultiExposureMode(s, MultipleExposureMergeModeType(5)); },
       ApiErrorCode_ValueOutOfRange, mergeMode},
      {"optimal value type 55",
       [s] {
         // The value 7 is in range here, so the refusal is due to the type.
         return ZQ_API_SetMultiExposureMergeModeOptimalValue(
             s, MultiExposureMergeModeOptimalValueType(55), 7);
       },
       ApiErrorCode_ValueOutOfRange, optimal},
      {"optimal value 4e9",
       [s] {
         // The type is valid and the value is far too large. 4000000000 does not fit a signed
         // 32-bit integer either, so a check made after such a conversion would see another
         // number.
         return ZQ_API_SetMultiExposureMergeModeOptimalValue(
             s, MultiExposureMergeModeOptimalValueType_Intensity, 4000000000u);
       },
       ApiErrorCode_ValueOutOfRange, optimal},
      {"optimal value 65536",
       [s] {
         // The first value past the bound; 65535 is accepted after the loop.
         return ZQ_API_SetMultiExposureMergeModeOptimalValue(
             s, MultiExposureMergeModeOptimalValueType_LaserLineThickness, 65536);
       },
       ApiErrorCode_ValueOutOfRange, optimal},
      {"clarivo algorithm INT_MAX",
       [s] { return ZQ_API_SetClarivoAlgorithm(s, ClarivoAlgorithmType(INT_MAX)); },
       ApiErrorCode_ValueOutOfRange, algorithm},
      {"clarivo algorithm unknown",
       [s] { return ZQ_API_SetClarivoAlgorithm(s, ClarivoAlgorithm_Unknown); },
       ApiErrorCode_ValueOutOfRange, algorithm},
      {"transport NaN", [s, nan] { return ZQ_API_SetTransportResolution(s, nan); },
       ApiErrorCode_ValueOutOfRange, transport},
      {"transport inf", [s, inf] { return ZQ_API_SetTransportResolution(s, inf); },
       ApiErrorCode_ValueOutOfRange, transport},
      {"zmap inf, inf", [s, inf] { return ZQ_API_SetZmapResolution(s, inf, inf); },
       ApiErrorCode_ZMapLateralResolutionOutOfRange, zmap},
      {"zmap 0.05, inf", [s, inf] { return ZQ_API_SetZmapResolution(s, 0.05f, inf); },
       ApiErrorCode_ZMapVerticalResolutionOutOfRange, zmap},
      {"zmap NaN, 0.01", [s, nan] { return ZQ_API_SetZmapResolution(s, nan, 0.01f); },
       ApiErrorCode_ZMapLateralResolutionOutOfRange, zmap},
      {"flags 0x80000001", [s] { return ZQ_API_SetAcquisitionImageTypeFlags(s, 0x80000001u); },
       ApiErrorCode_AcquisitionDataTypeInvalid, flags},
      {"flags 0", [s] { return ZQ_API_SetAcquisitionImageTypeFlags(s, 0); },
       ApiErrorCode_AcquisitionDataTypeInvalid, flags},
      {"flags 0x8", [s] { return ZQ_API_SetAcquisitionImageTypeFlags(s, 0x8); },
       ApiErrorCode_AcquisitionDataTypeInvalid, flags},
      {"frequency above the maximum scan rate",
       [s, maxRate] { return ZQ_API_SetDataTriggerInternalFrequency(s, maxRate + 1); },
       ApiErrorCode_DataTriggerFrequencyOutOfRange, frequency},
      {"frequency 100000", [s] { return ZQ_API_SetDataTriggerInternalFrequency(s, 100000); },
       ApiErrorCode_DataTriggerFrequencyOutOfRange, frequency},
      {"packet size 65536", [s] { return ZQ_API_SetPacketSize(s, 65536); },
       ApiErrorCode_ValueOutOfRange, packetSize},
      {"packet size 0xFFFFFFFF", [s] { return ZQ_API_SetPacketSize(s, 0xFFFFFFFFu); },
       ApiErrorCode_ValueOutOfRange, packetSize},
  };
  // The reader runs before and after the call. The expected text is taken afresh for each case, so
  // no initial values are written into the table.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mLabel);
    const std::string before = c.mStored();
    EXPECT_EQ(c.mSet(), c.mResult);
    EXPECT_EQ(c.mStored(), before);
    // An empty log covers the refused setter and both reads around it.
    EXPECT_EQ(takeWrites(), TWrites());
  }
  // The accepted bounds, each next to a refused neighbour above: the maximum rate itself, and
  // 65535 for the packet size. A transport resolution of 0 is accepted as well.
  EXPECT_EQ(ZQ_API_SetDataTriggerInternalFrequency(s, maxRate), 0);
  EXPECT_EQ(ZQ_API_SetPacketSize(s, 65535), 0);
  EXPECT_EQ(ZQ_API_SetTransportResolution(s, 0.0f), 0);
  EXPECT_EQ(ZQ_API_SetMultiExposureMergeModeOptimalValue(
                s, MultiExposureMergeModeOptimalValueType_Intensity, 65535),
            0);
  // 0x777 sets the bits 1, 2 and 4 in each of its three hex digits. The refused 0x8 lies outside
  // these bits.
  EXPECT_EQ(ZQ_API_SetAcquisitionImageTypeFlags(s, 0x777), 0);
}

// Both conversions are called on the class without an object, so this test needs no connect().
TEST_F(ApiSensorComponentsTest, TypesAndFlagsConvertBothWays) {
  struct SCase {
    // Many flag values lead to fewer types. In the table the 0x10 bit outweighs the low digit,
    // since 0x13 gives plain ZMap, and a thickness bit outweighs intensity, since 0x50 and 0x70
    // give the same type. Flags that name no known type, 0 and 0x8, fall back to the live image.
    unsigned mFlags;
    ImageAquisitionType mType;
  } const cases[] = {
      {0x1000, ImageAquisitionType_LiveImage},
      {0, ImageAquisitionType_LiveImage},
      {0x10, ImageAquisitionType_ZMap},
      {0x30, ImageAquisitionType_ZMapIntensity},
      {0x50, ImageAquisitionType_ZMapIntensityLaserLineThickness},
      {0x70, ImageAquisitionType_ZMapIntensityLaserLineThickness},
      {0x13, ImageAquisitionType_ZMap},
      {0x300, ImageAquisitionType_PointCloud},
      {0x1, ImageAquisitionType_Profile},
      {0x2, ImageAquisitionType_Intensity},
      {0x3, ImageAquisitionType_ProfileIntensity},
      {0x4, ImageAquisitionType_ProfileIntensityLaserLineThickness},
      {0x8, ImageAquisitionType_LiveImage},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(CApiSensorAcquisitionComponent::convertFromFlagsToImageAcquisitionType(c.mFlags),
              c.mType)
        << std::hex << c.mFlags;
  }
  // Checks the direction that loses nothing: a type turned into flags comes back as itself. The
  // other direction cannot be checked this way, because 0x50 and 0x70 share a type.
  for (int type = 0; type <= 8; ++type) {
    const unsigned flags = CApiSensorAcquisitionComponent::convertFromImageAcquisitionTypeToFlags(
        static_cast<ImageAquisitionType>(type));
    EXPECT_EQ(CApiSensorAcquisitionComponent::convertFromFlagsToImageAcquisitionType(flags), type);
  }
  // A type past the last one gives no flags at all, and by the table above 0 would convert back to
  // the live image.
  EXPECT_EQ(CApiSensorAcquisitionComponent::convertFromImageAcquisitionTypeToFlags(
                static_cast<ImageAquisitionType>(9)),
            0u);
}

TEST_F(ApiSensorComponentsTest, ArmingWritesTheStreamComponentAndGranularities) {
  connect();
  ZQSensor* s = &mRecord;
  // SingleFrame is chosen so that the live case, which has to run Continuous, differs from the
  // stored mode.
  ASSERT_EQ(ZQ_API_SetAcquisitionMode(s, AcquisitionMode_SingleFrame), 0);
  struct SCase {
    // The mask is set through the export before arming. 0x3 expects intensity and thickness
    // granularities of 2, while 0x1 has the profile alone and expects 0 for both.
    unsigned mFlags;
    TWrites mWrites;
  } const cases[] = {
      {0x3,
       {"ComponentSelector=rawPIL", "PromProfileGranularity=4", "PromIntensityGranularity=2",
        "PromLLTGranularity=2", "AcquisitionMode=SingleFrame"}},
      {0x1,
       {"ComponentSelector=rawPIL", "PromProfileGranularity=4", "PromIntensityGranularity=0",
        "PromLLTGranularity=0", "AcquisitionMode=SingleFrame"}},
      {0x400,
       {"ComponentSelector=rawPIL", "PromProfileGranularity=4", "PromIntensityGranularity=2",
        "PromLLTGranularity=2", "AcquisitionMode=SingleFrame"}},
      {0x1000, {"ComponentSelector=Live2D", "AcquisitionMode=Continuous"}},
  };
  CApiSensorAcquisitionComponent& acquisition = mSensor->getAcquisitionComponent();
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mFlags);
    ASSERT_EQ(ZQ_API_SetAcquisitionImageTypeFlags(s, c.mFlags), 0);
    // Drops whatever setting the flags wrote, so that the comparison covers the two apply steps
    // and nothing else.
    takeWrites();
    // The apply methods are called on the component directly, so the lock is taken here. It is
    // released at the end of each pass.
    CMutexGuard<CRecursiveMutex> guard(mSensor->getSensorMutex());
    // Writes the stream component and, for the streams that are not live, the granularities. The
    // acquisition mode follows from the second call, so it is the last line of each expected list.
    EXPECT_EQ(acquisition.applyImageAcquisitionType(), 0);
    EXPECT_EQ(acquisition.applyAcquisitionModeRegardingToImageAcquisitionType(), 0);
    EXPECT_EQ(takeWrites(), c.mWrites);
  }
  // The stored mode is still SingleFrame after the live case: arming a live image overrides the
  // device and not the setting.
  AcquisitionMode mode = AcquisitionMode_Continuous;
  ASSERT_EQ(ZQ_API_GetAcquisitionMode(s, &mode), 0);
  EXPECT_EQ(mode, AcquisitionMode_SingleFrame);
  CMutexGuard<CRecursiveMutex> guard(mSensor->getSensorMutex());
  // This reads the device and not the store. It gives Continuous because the live case was the
  // last one armed, so the check depends on the order of the cases.
  EXPECT_EQ(acquisition.readActualAcquisitionMode(mode), 0);
  EXPECT_EQ(mode, AcquisitionMode_Continuous);
  EXPECT_TRUE(acquisition.isComponentAvailable(EComponentSelector::rawpCOG));
  SPILPacketInfo info;
  ASSERT_EQ(acquisition.getPILPacketInfo(info), 0);
  EXPECT_EQ(info.mProfileElementBitWidth, 16u);
  EXPECT_EQ(info.mExtendedDataElementCount, 308u);
}

TEST_F(ApiSensorComponentsTest, RatesClockAndMetadataLevel) {
  connect();
  ZQSensor* s = &mRecord;
  // Both start at 5 so that the zeros have to come from the call. No acquisition figures have been
  // published yet, and the rate is then 0 with success, not an error.
  int rate = 5;
  int flag = 5;
  ASSERT_EQ(ZQ_API_GetScanRate(s, &rate, &flag), 0);
  EXPECT_EQ(std::vector<int>({rate, flag}), std::vector<int>({0, 0}));

  // Two exposures are put in use and sent to the sensor before the figures are published; the scan
  // rate expected below depends on that.
  ASSERT_EQ(ZQ_API_SetExposureDuration(s, 1, 60.0), 0);
  ASSERT_EQ(ZQ_API_SetNumberOfExposureTimes(s, 2), 0);
  ASSERT_EQ(mSensor->sendParameterSetToSensor(), 0);
  // Feeds the figures in by hand in place of a running acquisition. The expected rates fit
  // 100000000 divided by the count: 49999 gives 2000.04 and so 2000, and 33333 gives 3000.03,
  // which times the two exposures is 6000.06 and so 6000. The 0x2 appears as flag 1, and 4321 is
  // handed on unchanged.
  mSensor->getAcquisitionComponent().publishAcquisitionInfo({33333, 0x2, 49999, 4321});
  ASSERT_EQ(ZQ_API_GetScanRate(s, &rate, &flag), 0);
  EXPECT_EQ(std::vector<int>({rate, flag}), std::vector<int>({6000, 1}));
  ASSERT_EQ(ZQ_API_GetExternalTriggerRate(s, &rate), 0);
  EXPECT_EQ(rate, 2000);  // 2000.04, to the nearest
  ASSERT_EQ(ZQ_API_GetTransmissionRate(s, &rate), 0);
  EXPECT_EQ(rate, 4321);
  ASSERT_EQ(ZQ_API_GetMaximumScanRate(s, &rate), 0);
  // Compared with the device's own feature, so the test does not fix a number for the model.
  EXPECT_EQ(rate, mDevice->getInteger("MaxExternalTriggerRate"));
  unsigned long long period = 0;
  ASSERT_EQ(ZQ_API_GetMetaDataTimeStampPeriod(s, &period), 0);
  EXPECT_EQ(period, 42949672960ull);

  // Each step calls a setter and names the level the getter must then report. The order matters:
  // enabling the export after Version2 gives Basic, and the last step restores Version2 for the
  // checks on the component further down.
  struct SStep {
    std::function<int()> mCall;
    ZQ_MetaDataLevel mLevel;
  } const steps[] = {
      {[s] { return ZQ_API_SetMetaDataLevel(s, ZQ_MetaDataLevel_Version2); },
       ZQ_MetaDataLevel_Version2},
      {[s] { return ZQ_API_SetMetaDataExportEnabled(s, true); }, ZQ_MetaDataLevel_Basic},
      {[s] { return ZQ_API_SetMetaDataExportEnabled(s, false); }, ZQ_MetaDataLevel_Off},
      {[s] { return ZQ_API_SetMetaDataLevel(s, ZQ_MetaDataLevel_Version2); },
       ZQ_MetaDataLevel_Version2},
  };
  for (const SStep& step : steps) {
    ASSERT_EQ(step.mCall(), 0);
    // 9 is none of the levels expected here, so a getter that writes nothing is caught.
    ZQ_MetaDataLevel level = static_cast<ZQ_MetaDataLevel>(9);
    ASSERT_EQ(ZQ_API_GetMetaDataLevel(s, &level), 0);
    EXPECT_EQ(level, step.mLevel);
  }
  // The sensor's own export switch keeps a level that is on.
  CApiSensorAcquisitionComponent& acquisition = mSensor->getAcquisitionComponent();
  // Held to the end of the test, because the remaining calls go to the component directly and not
  // through the exports.
  CMutexGuard<CRecursiveMutex> guard(mSensor->getSensorMutex());
  ASSERT_EQ(acquisition.setMetaDataExportEnabled(true), 0);
  ZQ_MetaDataLevel level = ZQ_MetaDataLevel_Off;
  ASSERT_EQ(acquisition.getMetaDataLevel(level), 0);
  EXPECT_EQ(level, ZQ_MetaDataLevel_Version2);
  // Switching off forgets that the level was Version2: switching on again gives Basic, not the
  // level before.
  ASSERT_EQ(acquisition.setMetaDataExportEnabled(false), 0);
  ASSERT_EQ(acquisition.setMetaDataExportEnabled(true), 0);
  ASSERT_EQ(acquisition.getMetaDataLevel(level), 0);
  EXPECT_EQ(level, ZQ_MetaDataLevel_Basic);
}

// Every export of these families: the operation its arguments reach in order (seen in what the
// getters hand back), the values of its call record and its result.
TEST_F(ApiSensorComponentsTest, ExportsPassArgumentsInOrderLogTheirValuesAndPassResults) {
  connect();
  // Capturing starts before the first export call, so that no call record is missed.
  auto calls = captureSensorLog();
  ZQSensor* s = &mRecord;
  // The rows capture these variables by reference, and the getters fill them. The call record of a
  // getter shows the value handed back, so a start value such as None or Off that survived would
  // make the record differ.
  ImageAquisitionType type = ImageAquisitionType_Profile;
  AcquisitionMode mode = AcquisitionMode_Continuous;
  ZQ_MetaDataLevel level = ZQ_MetaDataLevel_Off;
  StartTriggerSource source = StartTriggerSource_None;
  DataTriggerMode triggerMode = DataTriggerMode_FreeRunning;
  DataTriggerSource triggerSource = DataTriggerSource_Input1;
  TriggerEdgeMode edge = TriggerEdgeMode_FallingEdge;
  InternalSignal signal = StaticLow;
  LaserSafetyMode safety = LaserSafetyMode_Hardware;
  LaserMode laserMode = LaserMode_PulsedMode;
  unsigned number = 0;
  unsigned long long period = 0;
  unsigned short min = 0, max = 0;
  int a = 0, b = 0;
  bool flag = false;
  float length = 0.0f;
  // The rate depends on the device, so its text is read from there and built into the expected
  // record.
  const std::string maxRate = std::to_string(mDevice->getInteger("MaxExternalTriggerRate"));
  struct SRow {
    // The rows share one sensor and run in order: a setter row is followed by the getter row that
    // reads its value. GetPacketSize, for example, must log 100 because the size was set to 0
    // after 250 profiles had been stored.
    std::function<int()> mCall;
    int mResult;
    // Since each row is searched for in the whole log, the texts have to differ from row to row,
    // or a later row would be satisfied by an earlier record.
    std::string mRecord;  // the call record up to its code
  } const rows[] = {
      {[&] { return ZQ_API_SetImageAcquisitionType(s, ImageAquisitionType_ProfileIntensity); }, 0,
       "ZQ_API_SetImageAcquisitionType( SensorIdx: 0, 3 ) returned: 0"},
      {[&] { return ZQ_API_GetImageAcquisitionType(s, &type); }, 0,
       "ZQ_API_GetImageAcquisitionType( SensorIdx: 0, 3 ) returned: 0"},
      {[&] { return ZQ_API_SetAcquisitionImageTypeFlags(s, 0x30); }, 0,
       "ZQ_API_SetAcquisitionImageTypeFlags( SensorIdx: 0, 48 ) returned: 0"},
      {[&] { return ZQ_API_GetAcquisitionImageTypeFlags(s, &number); }, 0,
       "ZQ_API_GetAcquisitionImageTypeFlags( SensorIdx: 0, 48 ) returned: 0"},
      {[&] { return ZQ_API_GetImageAcquisitionType(s, &type); }, 0,
       "ZQ_API_GetImageAcquisitionType( SensorIdx: 0, 5 ) returned: 0"},
      {[&] { return ZQ_API_SetAcquisitionMode(s, AcquisitionMode_SingleFrame); }, 0,
       "ZQ_API_SetAcquisitionMode( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_GetAcquisitionMode(s, &mode); }, 0,
       "ZQ_API_GetAcquisitionMode( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_SetNumberOfProfilesToCapture(s, 250); }, 0,
       "ZQ_API_SetNumberOfProfilesToCapture( SensorIdx: 0, 250 ) returned: 0"},
      {[&] { return ZQ_API_GetNumberOfProfilesToCapture(s, &number); }, 0,
       "ZQ_API_GetNumberOfProfilesToCapture( SensorIdx: 0, 250 ) returned: 0"},
      {[&] { return ZQ_API_SetPacketSize(s, 0); }, 0,
       "ZQ_API_SetPacketSize( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_GetPacketSize(s, &number); }, 0,
       "ZQ_API_GetPacketSize( SensorIdx: 0, 100 ) returned: 0"},
      {[&] { return ZQ_API_SetPacketTimeOut(s, 750); }, 0,
       "ZQ_API_SetPacketTimeOut( SensorIdx: 0, 750 ) returned: 0"},
      {[&] { return ZQ_API_GetPacketTimeOut(s, &number); }, 0,
       "ZQ_API_GetPacketTimeOut( SensorIdx: 0, 750 ) returned: 0"},
      {[&] { return ZQ_API_GetScanRate(s, &a, &b); }, 0,
       "ZQ_API_GetScanRate( SensorIdx: 0, 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_GetMaximumScanRate(s, &a); }, 0,
       "ZQ_API_GetMaximumScanRate( SensorIdx: 0, " + maxRate + " ) returned: 0"},
      {[&] { return ZQ_API_GetTransmissionRate(s, &a); }, 0,
       "ZQ_API_GetTransmissionRate( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_SetMetaDataLevel(s, ZQ_MetaDataLevel_Version2); }, 0,
       "ZQ_API_SetMetaDataLevel( SensorIdx: 0, 2 ) returned: 0"},
      {[&] { return ZQ_API_GetMetaDataLevel(s, &level); }, 0,
       "ZQ_API_GetMetaDataLevel( SensorIdx: 0, 2 ) returned: 0"},
      {[&] { return ZQ_API_SetMetaDataExportEnabled(s, true); }, 0,
       "ZQ_API_SetMetaDataExportEnabled( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetMetaDataLevel(s, &level); }, 0,
       "ZQ_API_GetMetaDataLevel( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetMetaDataExportEnabled(s, false); }, 0,
       "ZQ_API_SetMetaDataExportEnabled( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_GetMetaDataTimeStampPeriod(s, &period); }, 0,
       "ZQ_API_GetMetaDataTimeStampPeriod( SensorIdx: 0, 42949672960 ) returned: 0"},
      {[&] {
         // The arguments appear in the record as numbers: input 0, enabled 1, edge 2.
         return ZQ_API_SetStartTrigger(s, StartTriggerSource_Input0, true, TriggerEdgeMode_Both);
       },
       0, "ZQ_API_SetStartTrigger( SensorIdx: 0, 0, 1, 2 ) returned: 0"},
      {[&] { return ZQ_API_GetStartTrigger(s, &source, &flag, &edge); }, 0,
       "ZQ_API_GetStartTrigger( SensorIdx: 0, 0, 1, 2 ) returned: 0"},
      {[&] {
         // A refused call is logged as well, with its arguments and the negative code it returned.
         return ZQ_API_SetStartTrigger(s, StartTriggerSource_Input1, true, TriggerEdgeMode_Both);
       },
       ApiErrorCode_StartTriggerSourceOutOfRange,
       "ZQ_API_SetStartTrigger( SensorIdx: 0, 1, 1, 2 ) returned: -20030"},
      {[&] { return ZQ_API_SetReadyForAcquisitionStatus(s, 1, true); }, 0,
       "ZQ_API_SetReadyForAcquisitionStatus( SensorIdx: 0, 1, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetReadyForAcquisitionStatus(s, 1, &flag); }, 0,
       "ZQ_API_GetReadyForAcquisitionStatus( SensorIdx: 0, 1, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetDataTriggerMode(s, DataTriggerMode_Internal); }, 0,
       "ZQ_API_SetDataTriggerMode( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetDataTriggerMode(s, &triggerMode); }, 0,
       "ZQ_API_GetDataTriggerMode( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetDataTriggerInternalFrequency(s, 2500); }, 0,
       "ZQ_API_SetDataTriggerInternalFrequency( SensorIdx: 0, 2500 ) returned: 0"},
      {[&] { return ZQ_API_GetDataTriggerInternalFrequency(s, &a); }, 0,
       "ZQ_API_GetDataTriggerInternalFrequency( SensorIdx: 0, 2500 ) returned: 0"},
      {[&] { return ZQ_API_SetDataTriggerExternalTriggerSource(s, DataTriggerSource_QuadEncoder); },
       0, "ZQ_API_SetDataTriggerExternalTriggerSource( SensorIdx: 0, 4 ) returned: 0"},
      {[&] { return ZQ_API_GetDataTriggerExternalTriggerSource(s, &triggerSource); }, 0,
       "ZQ_API_GetDataTriggerExternalTriggerSource( SensorIdx: 0, 4 ) returned: 0"},
      {[&] {
         // 4, 7 and 1 are three different numbers, so arguments swapped on the way in or out would
         // show in the record or in the getter's row.
         return ZQ_API_SetDataTriggerExternalTriggerParameters(s, 4, 7, TriggerEdgeMode_RisingEdge);
       },
       0, "ZQ_API_SetDataTriggerExternalTriggerParameters( SensorIdx: 0, 4, 7, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetDataTriggerExternalTriggerParameters(s, &a, &b, &edge); }, 0,
       "ZQ_API_GetDataTriggerExternalTriggerParameters( SensorIdx: 0, 4, 7, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetExternalTriggerRate(s, &a); }, 0,
       "ZQ_API_GetExternalTriggerRate( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_SetDigitalOutput(s, DigitalOutput_Channel1, true); }, 0,
       "ZQ_API_SetDigitalOutput( SensorIdx: 0, 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetOutputSignal(s, DigitalOutput_Channel1, ExposureActive, 12.5f); }, 0,
       "ZQ_API_SetOutputSignal( SensorIdx: 0, 0, 2, 12.5 ) returned: 0"},
      {[&] { return ZQ_API_GetOutputSignal(s, DigitalOutput_Channel1, &signal, &length); }, 0,
       "ZQ_API_GetOutputSignal( SensorIdx: 0, 0, 2, 12.5 ) returned: 0"},
      {[&] { return ZQ_API_GetLaserSafetyMode(s, &safety); }, 0,
       "ZQ_API_GetLaserSafetyMode( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_SetLaserPower(s, false); }, 0,
       "ZQ_API_SetLaserPower( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_GetLaserPower(s, &flag); }, 0,
       "ZQ_API_GetLaserPower( SensorIdx: 0, 0 ) returned: 0"},
      {[&] { return ZQ_API_SetLaserMode(s, LaserMode_ContinousMode); }, 0,
       "ZQ_API_SetLaserMode( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_GetLaserMode(s, &laserMode); }, 0,
       "ZQ_API_GetLaserMode( SensorIdx: 0, 1 ) returned: 0"},
      {[&] { return ZQ_API_SetLaserBrightness(s, 50); }, 0,
       "ZQ_API_SetLaserBrightness( SensorIdx: 0, 50 ) returned: 0"},
      {[&] { return ZQ_API_GetLaserBrightness(s, &a); }, 0,
       "ZQ_API_GetLaserBrightness( SensorIdx: 0, 50 ) returned: 0"},
      {[&] { return ZQ_API_Set3DLaserLineBrightnessThreshold(s, 2, 99); }, 0,
       "ZQ_API_Set3DLaserLineBrightnessThreshold( SensorIdx: 0, 2, 99 ) returned: 0"},
      {[&] { return ZQ_API_Get3DLaserLineBrightnessThreshold(s, 5, &a); }, 0,
       "ZQ_API_Get3DLaserLineBrightnessThreshold( SensorIdx: 0, 5, 99 ) returned: 0"},
      {[&] { return ZQ_API_SetReflectionFilter(s, true, 1, 7); }, 0,
       "ZQ_API_SetReflectionFilter( SensorIdx: 0, 1, 1, 7 ) returned: 0"},
      {[&] { return ZQ_API_GetReflectionFilter(s, &flag, &a, &b); }, 0,
       "ZQ_API_GetReflectionFilter( SensorIdx: 0, 1, 1, 7 ) returned: 0"},
      {[&] { return ZQ_API_SetPrefilterLaserLineThickness(s, 5, 40); }, 0,
       "ZQ_API_SetPrefilterLaserLineThickness( SensorIdx: 0, 5, 40 ) returned: 0"},
      {[&] { return ZQ_API_GetPrefilterLaserLineThickness(s, &min, &max); }, 0,
       "ZQ_API_GetPrefilterLaserLineThickness( SensorIdx: 0, 5, 40 ) returned: 0"},
      {[&] { return ZQ_API_SetPrefilterDefault(s); }, 0,
       "ZQ_API_SetPrefilterDefault( SensorIdx: 0 ) returned: 0"},
      {[&] { return ZQ_API_GetPrefilterLaserLineThickness(s, &min, &max); }, 0,
       "ZQ_API_GetPrefilterLaserLineThickness( SensorIdx: 0, 3, 63 ) returned: 0"},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.mRecord);
    EXPECT_EQ(row.mCall(), row.mResult);
    // The record is waited for and not read at once, so the check does not rely on the line being
    // in the captured log by the time the call returns.
    EXPECT_TRUE(test::waitFor([&] {
      for (const std::string& line : calls->get()) {
        // A substring match, so whatever surrounds the record in the line, such as the text after
        // the code, does not matter.
        if (line.find(row.mRecord) != std::string::npos) return true;
      }
      return false;
    })) << testing::PrintToString(calls->get());
  }
  // Checks the variables themselves and not just the log. flag, a and b were last filled by the
  // reflection filter getter, min and max by the read after SetPrefilterDefault.
  EXPECT_EQ(std::vector<int>({flag, a, b, min, max}), std::vector<int>({1, 1, 7, 3, 63}));
}

// What the host finds in its outputs when the call cannot reach the sensor, or the sensor
// object answers a failure; a null output is refused before anything is written.
TEST_F(ApiSensorComponentsTest, OutputsArePresetAndNullOutputsAreRefused) {
  connect();
  // A copy, so that changing the index leaves mRecord usable for the later parts of the test.
  ZQSensor unknown = mRecord;
  unknown.index = 5;  // no sensor in that slot
  // What a host might have in its variables before the call. The start values differ from the
  // presets checked below, so a value that was not preset stands out. The one expected to survive
  // is mLevel after a failed lookup.
  struct SPresets {
    ImageAquisitionType mType = ImageAquisitionType_ZMap;
    StartTriggerSource mSource = StartTriggerSource_Input3;
    bool mEnabled = true;
    TriggerEdgeMode mEdge = TriggerEdgeMode_Both;
    int mDivider = 9, mDelay = 9;
    TriggerEdgeMode mTriggerEdge = TriggerEdgeMode_Both;
    LaserSafetyMode mSafety = LaserSafetyMode_Hardware;
    bool mPower = true;
    bool mFilter = true;
    int mAlgorithm = 9, mPreset = 9;
    ZQ_MetaDataLevel mLevel = ZQ_MetaDataLevel_Version2;
    int mRate = 9, mFlag = 9;
  };
  // The same calls serve both kinds of failure, an unknown sensor and a disconnected one. The
  // fields are passed by address, so p holds afterwards what the host would find.
  auto callAll = [](ZQSensor* sensor, SPresets& p) {
    std::vector<int> results = {
        ZQ_API_GetImageAcquisitionType(sensor, &p.mType),
        ZQ_API_GetStartTrigger(sensor, &p.mSource, &p.mEnabled, &p.mEdge),
        ZQ_API_GetDataTriggerExternalTriggerParameters(sensor, &p.mDivider, &p.mDelay,
                                                       &p.mTriggerEdge),
        ZQ_API_GetLaserSafetyMode(sensor, &p.mSafety),
        ZQ_API_GetLaserPower(sensor, &p.mPower),
        ZQ_API_GetReflectionFilter(sensor, &p.mFilter, &p.mAlgorithm, &p.mPreset),
        ZQ_API_GetMetaDataLevel(sensor, &p.mLevel),
        ZQ_API_GetScanRate(sensor, &p.mRate, &p.mFlag),
    };
    return results;
  };
  SPresets lookup;
  // The lookup fails before a sensor object is reached, so what is found in the outputs was put
  // there by the exports themselves.
  for (int result : callAll(&unknown, lookup)) EXPECT_EQ(result, ApiErrorCode_InvalidParameter);
  EXPECT_EQ(lookup.mType, ImageAquisitionType_ProfileIntensityLaserLineThickness);
  EXPECT_EQ(std::vector<int>({lookup.mSource, lookup.mEnabled, lookup.mEdge}),
            std::vector<int>({-1, 0, 0}));
  // The divider is preset to 1 here, while the disconnected sensor below gives 0. The two failures
  // take different paths, and a host can tell them apart by this value as well as by the code.
  EXPECT_EQ(std::vector<int>({lookup.mDivider, lookup.mDelay, lookup.mTriggerEdge}),
            std::vector<int>({1, 0, 0}));
  EXPECT_EQ(lookup.mSafety, -1);
  EXPECT_FALSE(lookup.mPower);
  EXPECT_EQ(std::vector<int>({lookup.mFilter, lookup.mAlgorithm, lookup.mPreset}),
            std::vector<int>({0, 0, 0}));
  EXPECT_EQ(lookup.mLevel, ZQ_MetaDataLevel_Version2);  // the host's own
  EXPECT_EQ(std::vector<int>({lookup.mRate, lookup.mFlag}), std::vector<int>({0, 0}));

  // Null outputs: -2, and the other outputs keep what the host put there.
  int rate = 5;
  bool on = true;
  int algorithm = 5;
  int divider = 5;
  TriggerEdgeMode edge = TriggerEdgeMode_Both;
  unsigned short min = 5;
  // In these four calls one pointer is null and the others are valid. The check below proves that
  // the pointers are examined before the first output is written.
  EXPECT_EQ(ZQ_API_GetScanRate(&mRecord, &rate, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetReflectionFilter(&mRecord, &on, &algorithm, nullptr),
            ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetDataTriggerExternalTriggerParameters(&mRecord, &divider, nullptr, &edge),
            ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetPrefilterLaserLineThickness(&mRecord, &min, nullptr),
            ApiErrorCode_NullPointer);
  // The values set above, unchanged; the 2 is TriggerEdgeMode_Both.
  EXPECT_EQ(std::vector<int>({rate, on, algorithm, divider, edge, min}),
            std::vector<int>({5, 1, 5, 5, 2, 5}));
  // Calls with a null in place of an output, made on a connected sensor so that the refusal comes
  // from the pointer and not from the lookup or the connection.
  for (int result : {ZQ_API_GetImageAcquisitionType(&mRecord, nullptr),
                     ZQ_API_GetAcquisitionImageTypeFlags(&mRecord, nullptr),
                     ZQ_API_GetAcquisitionMode(&mRecord, nullptr),
                     ZQ_API_GetNumberOfProfilesToCapture(&mRecord, nullptr),
                     ZQ_API_GetPacketSize(&mRecord, nullptr),
                     ZQ_API_GetPacketTimeOut(&mRecord, nullptr),
                     ZQ_API_GetMaximumScanRate(&mRecord, nullptr),
                     ZQ_API_GetTransmissionRate(&mRecord, nullptr),
                     ZQ_API_GetMetaDataLevel(&mRecord, nullptr),
                     ZQ_API_GetMetaDataTimeStampPeriod(&mRecord, nullptr),
                     ZQ_API_GetStartTrigger(&mRecord, nullptr, &on, &edge),
                     ZQ_API_GetReadyForAcquisitionStatus(&mRecord, 0, nullptr),
                     ZQ_API_GetDataTriggerMode(&mRecord, nullptr),
                     ZQ_API_GetDataTriggerInternalFrequency(&mRecord, nullptr),
                     ZQ_API_GetDataTriggerExternalTriggerSource(&mRecord, nullptr),
                     ZQ_API_GetExternalTriggerRate(&mRecord, nullptr),
                     ZQ_API_GetOutputSignal(&mRecord, DigitalOutput_Channel1, nullptr, nullptr),
                     ZQ_API_GetLaserSafetyMode(&mRecord, nullptr),
                     ZQ_API_GetLaserPower(&mRecord, nullptr),
                     ZQ_API_GetLaserMode(&mRecord, nullptr),
                     ZQ_API_GetLaserBrightness(&mRecord, nullptr),
                     ZQ_API_Get3DLaserLineBrightnessThreshold(&mRecord, 0, nullptr)}) {
    EXPECT_EQ(result, ApiErrorCode_NullPointer);
  }

  // A sensor object that is no longer connected: its own presets, and the flags stay false.
  ASSERT_EQ(ZQ_API_SetLaserPower(&mRecord, true), 0);
  ASSERT_EQ(ZQ_API_SetReflectionFilter(&mRecord, true, 1, 7), 0);
  // The sensor object stays registered and is just no longer connected, so the calls find it and
  // answer SensorNotConnected where the unknown slot gave InvalidParameter.
  ASSERT_EQ(mSensor->disconnect(), 0);
  SPresets down;
  for (int result : callAll(&mRecord, down)) EXPECT_EQ(result, ApiErrorCode_SensorNotConnected);
  EXPECT_EQ(down.mType, ImageAquisitionType_ProfileIntensityLaserLineThickness);
  EXPECT_EQ(std::vector<int>({down.mSource, down.mEnabled, down.mEdge}),
            std::vector<int>({-1, 0, 0}));
  EXPECT_EQ(std::vector<int>({down.mDivider, down.mDelay, down.mTriggerEdge}),
            std::vector<int>({0, 0, 0}));
  EXPECT_EQ(down.mSafety, -1);
  EXPECT_FALSE(down.mPower);
  EXPECT_EQ(std::vector<int>({down.mFilter, down.mAlgorithm, down.mPreset}),
            std::vector<int>({0, 0, 0}));
  // Here the level is overwritten with Off, whereas the failed lookup left the host's Version2 in
  // place.
  EXPECT_EQ(down.mLevel, ZQ_MetaDataLevel_Off);
}

}  // namespace
}  // namespace zq
