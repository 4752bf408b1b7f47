// The writes an emulated sensor receives from a connection through the C interface and from the
// start of a profile acquisition, in their order, against the table recorded before the
// connection's and the start's requests were reduced: fewer reads must not change what the
// device is told, nor when. Values the host picks at run time (its ports) read as "port".

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

constexpr uint32_t sWritesAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sWritesGvcpPort = 3956;

// One write as the table holds it: "name[selector]=value".
std::string describe(const SEmulatorWrite& write) {
  std::ostringstream text;
  text << write.mName;
  if (write.mSelector >= 0) text << "[" << write.mSelector << "]";
  text << "=";
  if (write.mName == "MessageChannelPort" || write.mName == "StreamChannel0StreamChannelPort") {
    text << (write.mValue != 0 ? "port" : "0");
  } else if (write.mFloat != 0) {
    text << write.mFloat;
  } else {
    text << write.mValue;
  }
  return text.str();
}

std::vector<std::string> describeAll(const std::vector<SEmulatorWrite>& writes) {
  std::vector<std::string> lines;
  for (const SEmulatorWrite& write : writes) lines.push_back(describe(write));
  return lines;
}

// The table as source, for a failure's message.
std::string asSource(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "      \"" + line + "\",\n";
  return text;
}

class ApiConnectWritesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    mDevice = &mEmulator.addSensor(makeRampEmulatorModel(), SEmulatorFaults(), sWritesAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sWritesGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string text = CEmulator::addressText(sWritesAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sWritesGvcpPort;
  }
  void TearDown() override {
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }

  std::vector<std::string> takeWrites() {
    const std::vector<std::string> lines = describeAll(mDevice->getWriteLog());
    mDevice->clearWriteLog();
    return lines;
  }

  CEmulator mEmulator;
  CEmulatedSensor* mDevice = nullptr;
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

const std::vector<std::string> sStopWrites = {
    "AcquisitionAbort=1",        "StreamChannel0StreamChannelPort=0",
    "MessageChannelPort=0",      "MessageChannelDestinationAddress=0",
    "ControlChannelPrivilege=0",
};

// Twice, as a second connection of the same library meets a sensor a first one left behind.
TEST_F(ApiConnectWritesTest, ConnectAndStartWriteTheRecordedSequence) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("connection " + std::to_string(round + 1));
    mDevice->clearWriteLog();
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    ASSERT_EQ(mRecord.connectionState, 30u);
    const std::vector<std::string> connect = takeWrites();
    EXPECT_EQ(connect, sConnectWrites) << asSource(connect);

    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&mRecord, ImageAquisitionType_Profile), 0);
    ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, 1), 0);
    EXPECT_EQ(takeWrites(), std::vector<std::string>());
    ASSERT_EQ(ZQ_API_StartAcquisition(&mRecord), 0);
    const std::vector<std::string> start = takeWrites();
    EXPECT_EQ(start, sStartWrites) << asSource(start);

    ASSERT_EQ(ZQ_API_StopAcquisition(&mRecord), 0);
    ASSERT_EQ(ZQ_API_DisconnectSensor(&mRecord), 0);
    const std::vector<std::string> stop = takeWrites();
    EXPECT_EQ(stop, sStopWrites) << asSource(stop);
  }
}

}  // namespace
}  // namespace zq
