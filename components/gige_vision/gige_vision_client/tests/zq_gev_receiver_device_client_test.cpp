// The receiver inside the device client against the emulated sensor: its
// device-queue check across a disconnect.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq_channel_test_support.h"

namespace zq {
namespace {

class ReceiverDeviceClientTest : public test::CChannelTest {
 protected:
  static constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
  static constexpr uint16_t sGvcpPort = 3956;

  void SetUp() override {
    test::CChannelTest::SetUp();
    if (HasFatalFailure()) return;
    mSensor = &mEmulator.addSensor(SEmulatorModel(), SEmulatorFaults(), sSensorAddress);
    mSensor->setDebugSink([this](const std::string& line) {
      if (line.rfind("write TransferSelector", 0) != 0) return;
      std::lock_guard<std::mutex> lock(mMutex);
      mIsSelected = true;
      mSelected.notify_all();
    });
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    mClient = std::make_unique<CGevDeviceClient>(nullptr, nullptr, "S#01");
    mClient->setReceiverPacketBufferSize(4u << 20);
    ASSERT_EQ(mClient->initialize(), StatusOk);
    mClient->setDeviceEndPoint(CIpEndPoint(sSensorAddress, sGvcpPort));
    ASSERT_EQ(mClient->establishConnection(), 0);
    // One block, then a stream gone quiet: what the device-queue check is for.
    const SEmulatorFeature* mode = mSensor->getFeatureTable().find("AcquisitionMode");
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mClient->writeReg(mode->mAddress, EGenICamEndianess::BigEndian, 0, true),
              EGigEVisionStatus::Success);
  }
  void TearDown() override {
    mClient.reset();
    mEmulator.stop();
    test::CChannelTest::TearDown();
  }
  // The device-queue check's first step (TransferSelector) reached the sensor.
  bool waitForSelection() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mSelected.wait_for(lock, std::chrono::seconds(5), [&] { return mIsSelected; });
  }

  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  std::unique_ptr<CGevDeviceClient> mClient;
  std::mutex mMutex;
  std::condition_variable mSelected;
  bool mIsSelected = false;
};

// The sensor holds its answers to the check's two steps while the disconnect
// closes the stream channel: the SCP write waits behind the first step, the
// receiver goes, and the second step ends after it.
TEST_F(ReceiverDeviceClientTest, DisconnectDuringTheDeviceQueueCheckLeavesNoCompletionBehind) {
  SEmulatorFaults faults;
  faults.mDelayFeatures = {"TransferSelector", "TransferQueueCurrentBlockCount"};
  faults.mDelayMs = 150;
  mSensor->setFaults(faults);
  ASSERT_EQ(mClient->startAcquisition(), EGenICamStatus::Success);
  ASSERT_TRUE(waitForSelection());
  EXPECT_EQ(mClient->dropConnection(), 0);
  EXPECT_EQ(mClient->getStreamChannelCount(), 0u);
  EXPECT_EQ(mSensor->readRegister(0x0D00), 0u);
}

}  // namespace
}  // namespace zq
