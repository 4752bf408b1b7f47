#pragma once
// One emulated sensor in the benchmark's process on 127.0.0.2 of the namespace (run through
// scripts/netns-run), with the library initialised and connected to it through the C interface.
// Our reference to the sensor object goes before the disconnection, which waits for every
// holder. Failures leave the reason in mError. Benchmark thread only.

#include <cstring>
#include <memory>
#include <string>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_bench_sensor_support.h"

namespace zq {
namespace bench {

class CBenchEmulatedSensor {
 public:
  static constexpr uint32_t sAddress = 0x7F000002;  // 127.0.0.2
  static constexpr uint16_t sGvcpPort = 3956;

  // Starts the sensor of the model and initialises the library; isStarted() tells.
  CBenchEmulatedSensor(const SEmulatorModel& model, StatusMessageCallback status) {
    if (!onlyLoopback()) {
      mError = "interfaces besides loopback: run through scripts/netns-run";
      return;
    }
    mDevice = &mEmulator.addSensor(model, SEmulatorFaults(), sAddress);
    if (!mEmulator.start({sGvcpPort}, mError)) return;
    if (ZQ_API_Initalize(status) != 0) {
      mError = "initialisation failed";
      return;
    }
    mStarted = true;
  }
  ~CBenchEmulatedSensor() {
    disconnect();
    if (mStarted) (void)ZQ_API_Exit();
    mEmulator.stop();
  }
  CBenchEmulatedSensor(const CBenchEmulatedSensor&) = delete;
  CBenchEmulatedSensor& operator=(const CBenchEmulatedSensor&) = delete;

  bool isStarted() const { return mStarted; }
  bool connect() {
    if (mSensor != nullptr) return true;
    if (!mStarted) return false;
    std::memset(&mRecord, 0, sizeof(mRecord));
    std::strcpy(mRecord.ipAddress, "127.0.0.2");
    mRecord.port = sGvcpPort;
    CLogger* logger = nullptr;
    if (ZQ_API_ConnectSensor(&mRecord, 20) != 0 ||
        CApiManagerGuard::getApiSensorObjects(&mRecord, mObject, logger) < 0 ||
        (mSensor = dynamic_cast<CApiSensor*>(mObject.get())) == nullptr) {
      mObject.reset();
      mError = "no connection to the emulated sensor";
      return false;
    }
    return true;
  }
  void disconnect() {
    if (mSensor == nullptr) return;
    mSensor = nullptr;
    mObject.reset();
    (void)ZQ_API_DisconnectSensor(&mRecord);
  }

  CEmulator mEmulator;
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::shared_ptr<ASensor> mObject;
  CApiSensor* mSensor = nullptr;
  std::string mError;

 private:
  bool mStarted = false;
};

}  // namespace bench
}  // namespace zq
