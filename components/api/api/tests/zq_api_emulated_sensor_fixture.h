#pragma once
// A test fixture with one emulated sensor on a loopback address of the test's own network
// namespace, connected through the C interface. Test thread only.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {

// Under TSan the emulated sensor in the test's own process answers no request while it builds
// a block: a live image takes 200 ms of processor time there, seconds of wall time on a loaded
// machine, and four 200 ms time-outs took the sensor for lost (start -5, then -1006). A real
// sensor answers beside its stream; the host's rule stays, with a wider time-out for the test.
inline void allowForTheInProcessSensor(ZQSensor& record) {
#if defined(__SANITIZE_THREAD__)
  std::shared_ptr<ASensor> object;
  CLogger* logger = nullptr;
  if (CApiManagerGuard::getApiSensorObjects(&record, object, logger) != 0) return;
  if (auto* sensor = dynamic_cast<CApiSensor*>(object.get()))
    sensor->getDeviceClient().setControlTimeout(1000);
#else
  (void)record;
#endif
}

class CApiEmulatedSensorFixture : public testing::Test {
 protected:
  static constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
  static constexpr uint16_t sSensorGvcpPort = 3956;

  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
  }
  void TearDown() override {
    mObject.reset();
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }

  // One sensor of mModel with mFaults, connected through the C interface; its log emptied.
  void connect(StatusMessageCallback statusCallback = nullptr) {
    mDevice = &mEmulator.addSensor(mModel, mFaults, sSensorAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sSensorGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(statusCallback), 0);
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string text = CEmulator::addressText(sSensorAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sSensorGvcpPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    CLogger* logger = nullptr;
    ASSERT_EQ(CApiManagerGuard::getApiSensorObjects(&mRecord, mObject, logger), 0);
    mSensor = dynamic_cast<CApiSensor*>(mObject.get());
    ASSERT_NE(mSensor, nullptr);
    allowForTheInProcessSensor(mRecord);
    mDevice->clearWriteLog();
  }

  // The sensor's Info records, "function: text".
  static std::shared_ptr<test::CLines> captureSensorLog() {
    auto lines = std::make_shared<test::CLines>();
    CLogger* logger = CApiSensor::getLogger(0);
    logger->setLevel(ELogLevel::Info);
    logger->addWriter(std::make_unique<test::CCaptureWriter>(
        [lines](const test::SCapturedRecord& r) { lines->add(r.mFunction + ": " + r.mText); },
        "${logdata}", ELogLevel::Info));
    return lines;
  }

  SEmulatorModel mModel = makeRampEmulatorModel();
  SEmulatorFaults mFaults;
  CEmulator mEmulator;
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::shared_ptr<ASensor> mObject;
  CApiSensor* mSensor = nullptr;
};

}  // namespace zq
