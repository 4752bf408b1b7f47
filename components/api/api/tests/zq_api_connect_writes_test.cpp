// The writes an emulated sensor receives from a connection through the C interface and from the
// start of a profile acquisition, in their order, against the table recorded before the
// connection's and the start's requests were reduced: fewer reads must not change what the
// device is told, nor when. Values the host picks at run time (its ports) read as "port".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/genicam/zq_genicam_client_write_together.h"
#include "zq_api.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

// Runs the library's C interface against an emulated sensor on loopback and checks the device's
// own log of the writes it took. Each logged write becomes one line of text, so a whole phase
// compares as a list of strings. The fixture starts the emulator before the library and takes the
// log between phases, so connection, start and stop are judged apart. One test compares those
// lists with fixed tables and one counts the requests that carried the writes. The last needs no
// table: it refuses one feature at a time and compares runs with grouped writes against a run
// without grouping.
constexpr uint32_t sWritesAddress = 0x7F000002;  // 127.0.0.2
// The standard GVCP port. The emulator listens on it and the sensor record names it, so both must
// use this constant.
constexpr uint16_t sWritesGvcpPort = 3956;

// One write as the table holds it: "name[selector]=value".
std::string describe(const SEmulatorWrite& write) {
  std::ostringstream text;
  text << write.mName;
  // Selector 0 is a real selector and is shown, as in "ExposureTime[0]=50"; only a negative one
  // leaves the bare name.
  if (write.mSelector >= 0) text << "[" << write.mSelector << "]";
  text << "=";
  if (write.mName == "MessageChannelPort" || write.mName == "StreamChannel0StreamChannelPort") {
    // Zero stays visible because writing port 0 closes a channel. If it also read as "port", the
    // stop table could not tell closing from opening.
    text << (write.mValue != 0 ? "port" : "0");
  } else if (write.mFloat != 0) {
    // Default stream formatting drops the decimals of a whole number, so 50.0 reads "50" just as
    // an integer would. It also keeps six significant digits, so a longer fraction is rounded in
    // the table.
    text << write.mFloat;
  } else {
    // A floating-point write of zero also ends up here and is shown by its mValue.
    text << write.mValue;
  }
  return text.str();
}

// Keeps the log's order and its repeats, as both are part of what the tables check.
std::vector<std::string> describeAll(const std::vector<SEmulatorWrite>& writes) {
  std::vector<std::string> lines;
  for (const SEmulatorWrite& write : writes) lines.push_back(describe(write));
  return lines;
}

// The table as source, for a failure's message.
std::string asSource(const std::vector<std::string>& lines) {
  std::string text;
  // Gives each line the tables' indent, quotes and comma, so the sequence printed by a failure has
  // the form of a table's entries.
  for (const std::string& line : lines) text += "      \"" + line + "\",\n";
  return text;
}

// Gives each test its own running emulator with one sensor, an initialised library and a record
// that addresses the sensor. GoogleTest builds a new fixture object for each test, so no log or
// record passes from one to the next.
class ApiConnectWritesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the emulator and the library open sockets, since a socket stays in the network
    // namespace it was created in. A fatal failure anywhere in SetUp skips the test's body, but
    // TearDown still runs.
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // The emulator keeps the sensor and the fixture holds just its address, to read and clear the
    // write log later.
    mDevice = &mEmulator.addSensor(makeRampEmulatorModel(), SEmulatorFaults(), sWritesAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sWritesGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string text = CEmulator::addressText(sWritesAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sWritesGvcpPort;
  }
  // Also runs after a failed assertion, when the sensor may still be connected. The library
  // therefore exits first, while the emulator can still answer it, and its result is not checked.
  void TearDown() override {
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }

  // Returns the writes logged since the log was last cleared, then clears it, so consecutive calls
  // split the sequence into phases. The lines are built before the clearing and don't depend on
  // the log afterwards.
  std::vector<std::string> takeWrites() {
    const std::vector<std::string> lines = describeAll(mDevice->getWriteLog());
    mDevice->clearWriteLog();
    return lines;
  }

  CEmulator mEmulator;
  // Set by SetUp and valid only while mEmulator keeps the sensor.
  CEmulatedSensor* mDevice = nullptr;
  // One record serves a test's calls from connecting to disconnecting. The library reports through
  // it too: connectionState is read back after the connection.
  ZQSensor mRecord = {};
};

const std::vector<std::string> sConnectWrites = {
    "ControlChannelPrivilege=1",
    "HeartbeatTimeoutInMS=3000",
    "MessageChannelDestinationAddress=2130706433",
    "MessageChannelPort=port",
    "MessageChannelTransmissionTimeoutInMS=50",
    "MessageChannelRetryCount=3",
    "StreamChannel0StreamChannelDestinationAddress=2130706433",
    "StreamChannel0StreamChannelPort=port",
    "GevStreamChannelSelector=0",
    "GevSCPSPacketSize=3800",
    "GevSCPSFireTestPacket=1",
    "GevSCPSFireTestPacket=0",
    "GevSCPSPacketSize=3800",
    "FileSelector=0",
    "FileOpenMode=0",
    "FileOperationSelector=0",
    "FileOperationExecute=1",
    "FileAccessOffset=0",
    "FileAccessLength=512",
    "FileOperationSelector=2",
    "FileOperationExecute=1",
    "FileAccessOffset=512",
    "FileAccessLength=512",
    "FileOperationSelector=2",
    "FileOperationExecute=1",
    "FileAccessOffset=1024",
    "FileAccessLength=512",
    "FileOperationSelector=2",
    "FileOperationExecute=1",
    "FileAccessOffset=1536",
    "FileAccessLength=392",
    "FileOperationSelector=2",
    "FileOperationExecute=1",
    "FileOperationSelector=1",
    "FileOperationExecute=1",
    "BinningHorizontal=0",
    "BinningVertical=0",
    "SubsamplingHorizontal=0",
    "SubsamplingHorizontal=1",
    "SubsamplingVertical=0",
    "SubsamplingVertical=1",
    "SubsamplingHorizontal=0",
    "SubsamplingVertical=0",
    "BinningHorizontal=0",
    "BinningHorizontal=1",
    "BinningVertical=0",
    "BinningVertical=1",
    "BinningHorizontal=0",
    "BinningVertical=0",
    "SubsamplingHorizontal=0",
    "SubsamplingVertical=0",
    "SubsamplingHorizontal=1",
    "TriggerSelector=2",
    "TriggerSource[2]=0",
    "LineSelector=4",
    "LineSource[4]=0",
    "PrefMinIntensity=1",
    "PrefMaxIntensity=65535",
    "BinningHorizontal=0",
    "BinningVertical=0",
    "AcquisitionMode=1",
    "SequenceLength=1000",
    "ZilgDarklevelOffset=40",
    "Gain=0",
    "ExposureTimeSelector=0",
    "ExposureTime[0]=50",
    "ExposureNb=1",
    "DarklevelMode=0",
    "LaserMode=3",
    "LaserIntensity=0",
    "LaserMode=3",
    "LineSelector=4",
    "LineSource[4]=0",
    "TriggerSelector=2",
    "TriggerSource[2]=0",
    "LineSelector=4",
    "LineSource[4]=0",
    "LineSelector=5",
    "LineSource[5]=0",
    "SubsamplingVertical=1",
    "PrefMinLLT=3",
    "PrefMaxLLT=63",
    "ReffMode=0",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "SubsamplingHorizontal=1",
    "SubsamplingVertical=1",
    "SendGVSPImageLeader=0",
    "SendGVSPImageTrailer=0",
    "PacketDelay=0",
    "ZilgMeanIntensityEnable=1",
    "BinningHorizontal=0",
    "BinningVertical=0",
    "AcquisitionMode=1",
    "SequenceLength=1000",
    "ZilgDarklevelOffset=40",
    "Gain=0",
    "ExposureTimeSelector=0",
    "ExposureTime[0]=50",
    "ExposureNb=1",
    "DarklevelMode=0",
    "LaserMode=3",
    "LaserIntensity=0",
    "LaserMode=3",
    "LineSelector=4",
    "LineSource[4]=0",
    "TriggerSelector=2",
    "TriggerSource[2]=0",
    "LineSelector=4",
    "LineSource[4]=0",
    "LineSelector=5",
    "LineSource[5]=0",
    "SubsamplingVertical=1",
    "PrefMinLLT=3",
    "PrefMaxLLT=63",
    "ReffMode=0",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "SubsamplingHorizontal=1",
    "SubsamplingVertical=1",
    "SendGVSPImageLeader=0",
    "SendGVSPImageTrailer=0",
    "PacketDelay=0",
    "ZilgMeanIntensityEnable=1",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=1",
    "RegionMode[1]=0",
    "ROIWidthDesired[1]=2048",
    "ROIHeightDesired[1]=1024",
    "ROIOffsetXDesired[1]=0",
    "ROIOffsetYDesired[1]=0",
    "ROIApply[1]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=2",
    "RegionMode[2]=0",
    "ROIWidthDesired[2]=2048",
    "ROIHeightDesired[2]=1024",
    "ROIOffsetXDesired[2]=0",
    "ROIOffsetYDesired[2]=0",
    "ROIApply[2]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=3",
    "RegionMode[3]=0",
    "ROIWidthDesired[3]=2048",
    "ROIHeightDesired[3]=1024",
    "ROIOffsetXDesired[3]=0",
    "ROIOffsetYDesired[3]=0",
    "ROIApply[3]=1",
    "ZilgCogBitshift=4",
    "ZilgCogBitshift=4",
    "ExposureNb=1",
    "DarklevelMode=0",
    "ExposureTimeSelector=0",
    "ExposureTime[0]=50",
    "TriggerSelector=2",
    "TriggerSource[2]=0",
    "TriggerSelector=4",
    "TriggerSource[4]=4",
    "TriggerDelayEnable=0",
    "TriggerDividerEnable=0",
};

// Up to "TriggerDividerEnable=0" these 90 lines equal the end of the connection's table, from its
// last "BinningHorizontal=0" on; a change to that shared run has to be made in both tables. The
// eight lines after it belong to the start alone and end with "AcquisitionStart=1". Each region
// takes a run of eight writes, from its RegionSelector to ZilgCogBitshift.
const std::vector<std::string> sStartWrites = {
    "BinningHorizontal=0",
    "BinningVertical=0",
    "AcquisitionMode=1",
    "SequenceLength=1000",
    "ZilgDarklevelOffset=40",
    "Gain=0",
    "ExposureTimeSelector=0",
    "ExposureTime[0]=50",
    "ExposureNb=1",
    "DarklevelMode=0",
    "LaserMode=3",
    "LaserIntensity=0",
    "LaserMode=3",
    "LineSelector=4",
    "LineSource[4]=0",
    "TriggerSelector=2",
    "TriggerSource[2]=0",
    "LineSelector=4",
    "LineSource[4]=0",
    "LineSelector=5",
    "LineSource[5]=0",
    "SubsamplingVertical=1",
    "PrefMinLLT=3",
    "PrefMaxLLT=63",
    "ReffMode=0",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "SubsamplingHorizontal=1",
    "SubsamplingVertical=1",
    "SendGVSPImageLeader=0",
    "SendGVSPImageTrailer=0",
    "PacketDelay=0",
    "ZilgMeanIntensityEnable=1",
    "RegionSelector=0",
    "RegionMode[0]=1",
    "ROIWidthDesired[0]=2048",
    "ROIHeightDesired[0]=1024",
    "ROIOffsetXDesired[0]=0",
    "ROIOffsetYDesired[0]=0",
    "ROIApply[0]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=1",
    "RegionMode[1]=0",
    "ROIWidthDesired[1]=2048",
    "ROIHeightDesired[1]=1024",
    "ROIOffsetXDesired[1]=0",
    "ROIOffsetYDesired[1]=0",
    "ROIApply[1]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=2",
    "RegionMode[2]=0",
    "ROIWidthDesired[2]=2048",
    "ROIHeightDesired[2]=1024",
    "ROIOffsetXDesired[2]=0",
    "ROIOffsetYDesired[2]=0",
    "ROIApply[2]=1",
    "ZilgCogBitshift=4",
    "RegionSelector=3",
    "RegionMode[3]=0",
    "ROIWidthDesired[3]=2048",
    "ROIHeightDesired[3]=1024",
    "ROIOffsetXDesired[3]=0",
    "ROIOffsetYDesired[3]=0",
    "ROIApply[3]=1",
    "ZilgCogBitshift=4",
    "ZilgCogBitshift=4",
    "ExposureNb=1",
    "DarklevelMode=0",
    "ExposureTimeSelector=0",
    "ExposureTime[0]=50",
    "TriggerSelector=2",
    "TriggerSource[2]=0",
    "TriggerSelector=4",
    "TriggerSource[4]=4",
    "TriggerDelayEnable=0",
    "TriggerDividerEnable=0",
    "ComponentSelector=2",
    "PromProfileGranularity=4",
    "PromIntensityGranularity=0",
    "PromLLTGranularity=0",
    "AcquisitionMode=1",
    "AcquisitionArm=1",
    "DeviceStreamChannelSelector=0",
    "AcquisitionStart=1",
};

// Covers stopping and disconnecting together. The control privilege is given up last, the mirror
// of the connection's first write, because a GVCP device takes register writes from the
// application that holds control.
const std::vector<std::string> sStopWrites = {
    "AcquisitionAbort=1",        "StreamChannel0StreamChannelPort=0",
    "MessageChannelPort=0",      "MessageChannelDestinationAddress=0",
    "ControlChannelPrivilege=0",
};

// Twice, as a second connection of the same library meets a sensor a first one left behind.
TEST_F(ApiConnectWritesTest, ConnectAndStartWriteTheRecordedSequence) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("connection " + std::to_string(round + 1));
    // Starts the round from an empty log, so a write that arrived after the previous round's last
    // take cannot shift this comparison.
    mDevice->clearWriteLog();
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    // Fatal, like the result before it, because the later steps mean nothing without a connection.
    // The comparisons of writes use EXPECT instead, so one differing phase still lets the others
    // be checked.
    ASSERT_EQ(mRecord.connectionState, 30u);
    const std::vector<std::string> connect = takeWrites();
    EXPECT_EQ(connect, sConnectWrites) << asSource(connect);

    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, ImageAquisitionType_Profile), 0);
    ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 1), 0);
    // The two settings above must reach the device only with the start. A write from either fails
    // here instead of showing up as a puzzling first line of the start's sequence.
    EXPECT_EQ(takeWrites(), std::vector<std::string>());
    ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
    const std::vector<std::string> start = takeWrites();
    EXPECT_EQ(start, sStartWrites) << asSource(start);

    ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
    ASSERT_EQ(ZQ_API_DisconnectSensor(&mRecord), 0);
    // Not const, because lines are taken out of it below. Only the exact text is removed:
    // "TransferSelector=1" would stay and fail the comparison.
    std::vector<std::string> stop = takeWrites();
    // The receiver asks for the device's queue whenever the stream stays quiet for 50 ms while
    // acquiring (a slow machine's acquisition or stop): that selector write comes when it comes.
    stop.erase(std::remove(stop.begin(), stop.end(), "TransferSelector=0"), stop.end());
    EXPECT_EQ(stop, sStopWrites) << asSource(stop);
  }
}

// The grouping reaches the device: a connection and its start take fewer WRITEREG requests than
// the device takes writes (the regions' runs alone would be seven times as many).
TEST_F(ApiConnectWritesTest, AConnectionAndItsStartWriteSeveralRegistersARequest) {
  // Atomic because the emulator may call the sink from a thread other than the test's.
  std::atomic<int> writeRequests{0};
  mDevice->setDebugSink([&writeRequests](const std::string& line) {
    // With position 0, rfind tests only the beginning of the line, so the same text further on is
    // not counted. 0x0082 is GVCP's WRITEREG command.
    if (line.rfind("request 0x0082 ", 0) == 0) ++writeRequests;
  });
  mDevice->clearWriteLog();
  ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
  // Both counts are taken before the stop and the disconnection, whose requests and writes would
  // otherwise be included.
  const int requests = writeRequests.load();
  const size_t writes = mDevice->getWriteLog().size();
  EXPECT_EQ(writes, sConnectWrites.size() + sStartWrites.size());
  // The tables hold 195 and 98 writes, 293 together; 293 * 3 / 4 is 219 in integers, so at most
  // 218 requests pass. Multiplying first keeps the division from losing more than the last
  // fraction.
  EXPECT_LT(requests, static_cast<int>(writes) * 3 / 4) << requests << " requests";
  ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
  ASSERT_EQ(ZQ_API_DisconnectSensor(&mRecord), 0);
  // The sink refers to the local counter, so it is taken away before the counter goes out of
  // scope.
  mDevice->setDebugSink({});
}

// A step's writes go out together: a refused one must end each step with the code, and leave the
// device with the writes, that one write a request gives, with a device that takes several
// writes in one request and with one that takes one. Each case refuses one feature's register.
TEST(ApiRefusedWriteTest, ARefusedWriteEndsEachStepAsWithOneWriteARequest) {
  // One namespace serves all runs below. There is no fixture here because each run needs an
  // emulator with faults of its own.
  ASSERT_TRUE(test::enterFreshNetworkNamespace());
  ZQ_REQUIRE_ISOLATED_NETWORK();
  // Per step: its code, then the writes the device took.
  using TOutcome = std::vector<std::vector<std::string>>;
  // Plays the whole life of a connection, eight steps, against a new emulator and fills outcome
  // with what each step gave. It returns nothing because the ASSERT macros need a void function.
  auto run = [](const char* refused, bool grouped, bool singleWrites, TOutcome& outcome) {
    // The switch is static and so holds for the whole process. It is set before the connection, so
    // that the connection's writes follow it too.
    CGenICamClientWriteTogether::setEnabled(grouped);
    // Filled in completely before addSensor, which receives the faults together with the model.
    SEmulatorFaults faults;
    faults.mErrorFeature = refused;
    faults.mErrorStatus = 0x8006;
    faults.mSingleRegisterWrites = singleWrites;
    CEmulator emulator;
    CEmulatedSensor& device = emulator.addSensor(makeRampEmulatorModel(), faults, sWritesAddress);
    std::string error;
    ASSERT_TRUE(emulator.start({sWritesGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    ZQSensor record = {};
    const std::string text = CEmulator::addressText(sWritesAddress);
    std::memcpy(record.ipAddress, text.c_str(), text.size());
    record.port = sWritesGvcpPort;
    // The library call is the argument, so it has finished before the log is read here. The code
    // becomes the first line and the writes follow, so one comparison covers both. Clearing the
    // log leaves the next step only its own writes.
    auto step = [&](int code) {
      std::vector<std::string> lines = {"code " + std::to_string(code)};
      for (const std::string& line : describeAll(device.getWriteLog())) lines.push_back(line);
      device.clearWriteLog();
      outcome.push_back(lines);
    };
    // Codes are recorded and not asserted, since a refused write may make any step fail. The later
    // steps are still called, so what they do after a failure is compared too.
    step(ZQ_API_ConnectSensor(&record, 20));
    // back() is still the connection's entry, so the state reached becomes its last line.
    outcome.back().push_back("state " + std::to_string(record.connectionState));
    step(ZQ_API_SetRegion(&record, 1, 0, 1024, 0, 512));
    step(ZQ_API_SetDataTriggerMode(&record, DataTriggerMode_Internal));
    step(ZQ_API_SetNumberOfExposureTimes(&record, 1));
    step(ZQ_API_SetImageAcquisitionType(&record, ImageAquisitionType_Profile));
    step(ZQ_API_StartAcquisition(&record));
    step(ZQ_API_StopAcquisition(&record));
    step(ZQ_API_DisconnectSensor(&record));
    (void)ZQ_API_Exit();
    // Has to come before the next run, which starts an emulator on the same address and port.
    emulator.stop();
    // Turns grouping back on for whatever runs next in this process.
    CGenICamClientWriteTogether::setEnabled(true);
  };
  // The features sit at different places in the sequences. ROIHeightDesired is the fourth and
  // ROIApply the seventh of a region's eight writes, so the refusal falls inside a run. In the
  // tables, FileOpenMode and FileAccessLength occur only while connecting, and PromLLTGranularity
  // only at the start.
  for (const char* refused :
       {"ROIHeightDesired", "ROIApply", "FileAccessLength", "FileOpenMode", "PacketDelay",
        "PromLLTGranularity", "TriggerSource", "DarklevelMode"}) {
    SCOPED_TRACE(refused);
    TOutcome alone;
    // The reference run, with grouping off. An ASSERT that fails inside run leaves only the
    // lambda, so this macro is needed to end the test as well.
    ASSERT_NO_FATAL_FAILURE(run(refused, false, false, alone));
    for (const bool singleWrites : {false, true}) {
      SCOPED_TRACE(singleWrites ? "one pair a WRITEREG" : "several pairs a WRITEREG");
      TOutcome together;
      ASSERT_NO_FATAL_FAILURE(run(refused, true, singleWrites, together));
      // Fatal, because the loop below indexes both lists by the length of one.
      ASSERT_EQ(together.size(), alone.size());
      for (size_t i = 0; i < together.size(); ++i) {
        // Steps count from 0 for the connection to 7 for the disconnection. The message prints the
        // grouped run's lines, its code included.
        EXPECT_EQ(together[i], alone[i]) << "step " << i << "\n" << asSource(together[i]);
      }
    }
  }
}

}  // namespace
}  // namespace zq
