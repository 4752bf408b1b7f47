/*
 * Lets a test choose what a sensor answers and read afterwards what reached it. The objects share
 * one script: a test sets the results there, create() builds the objects, and counts and events
 * stay readable once they are gone. Connecting with a result of zero or more sets the connected
 * flag and the given record's state, and answer() turns that flag into success or "not connected"
 * for the plain calls. The script outlives a test, so tests that count need reset() first.
 */
#pragma once
// A sensor object the tests put into the manager's slots through its factory seam: connects at
// once (or answers a chosen code), counts what reaches it and notices a use after destruction.
// Thread-safe.

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_manager/sensor/zq_sensor.h"
#include "api_manager/zq_api_manager.h"

namespace zq_test {

class CFakeSensor : public zq::ASensor {
 public:
  // What the next sensor objects answer, and what happened to them.
  struct SScript {
    std::atomic<int> mInitializeResult{0};
    std::atomic<int> mConnectResult{0};
    std::atomic<int> mCreated{0};
    std::atomic<int> mDestroyed{0};
    std::atomic<int> mUsedAfterDestruction{0};
    std::mutex mMutex;
    std::vector<std::string> mEvents;  // guarded by mMutex
    // Call it with no fake alive: one created before and destroyed after would leave mDestroyed at
    // 1 and mCreated at 0.
    void reset() {
      mInitializeResult = 0;
      mConnectResult = 0;
      mCreated = 0;
      mDestroyed = 0;
      mUsedAfterDestruction = 0;
      std::lock_guard<std::mutex> lock(mMutex);
      mEvents.clear();
    }
    void add(const std::string& event) {
      std::lock_guard<std::mutex> lock(mMutex);
      mEvents.push_back(event);
    }
    std::vector<std::string> events() {
      std::lock_guard<std::mutex> lock(mMutex);
      return mEvents;
    }
  };

  // Built on first use, and the same object for every source file that includes this header.
  static SScript& script() {
    static SScript sScript;
    return sScript;
  }

  static std::unique_ptr<zq::ASensor> create(zq::CApiDelegateManager&, zq::CApiNotificationManager&,
                                             unsigned int index, const char* name,
                                             ZQSensor* record) {
    return std::make_unique<CFakeSensor>(index, name, record);
  }

  CFakeSensor(unsigned int index, const char* name, ZQSensor* record)
      : mIndex(index), mName(name), mRecord(record) {
    ++script().mCreated;
    if (mRecord != nullptr) mRecord->connectionState = 0;
  }
  // The members outlive this body, so mName can still be used for the event.
  ~CFakeSensor() override {
    mAlive = 0;
    ++script().mDestroyed;
    script().add("destroyed " + mName);
  }

  EApiErrorCode initialize() override {
    return static_cast<EApiErrorCode>(script().mInitializeResult.load());
  }
  // The event is added before the result is known, so refused attempts are listed too. A negative
  // result leaves flag and record as they were.
  EApiErrorCode connect(const char* ipAddress, unsigned short, const zq::CTimespan&) override {
    script().add(std::string("connect ") + mName + " " + ipAddress);
    const int result = script().mConnectResult.load();
    if (result >= 0) {
      mConnected = true;
      if (mRecord != nullptr) mRecord->connectionState = 30;
    }
    return static_cast<EApiErrorCode>(result);
  }
  EApiErrorCode disconnect() override {
    script().add("disconnect " + mName);
    // Reads and clears the flag in one step, so of two simultaneous calls just one reports
    // success.
    if (!mConnected.exchange(false)) return ApiErrorCode_SensorNotConnected;
    if (mRecord != nullptr) mRecord->connectionState = 0;
    return ApiErrorCode_Success;
  }

  EApiErrorCode setLaserPower(bool) override { return answer(); }
  EApiErrorCode getLaserPower(bool& on) const override {
    on = true;
    return answer();
  }
  EApiErrorCode startAcquisition() override { return ApiErrorCode_NotSuccessful; }
  EApiErrorCode setTiltCorrectionPitch(float) override { return answer(); }
  EApiErrorCode getExposureDuration(int, double& time) const override {
    time = 0.25;
    return answer();
  }
  EApiErrorCode setFluxinoConfiguration(const char*) override { return answer(); }
  EApiErrorCode setPrefilterLaserLineThickness(unsigned short, unsigned short) override {
    return ApiErrorCode_Success;
  }
  // The largest 64-bit value and a nonzero code, whatever the connection state, so a narrowed
  // period or a replaced code would show.
  EApiErrorCode getMetaDataTimeStampPeriod(unsigned long long& period) const override {
    period = 18446744073709551615ull;
    return static_cast<EApiErrorCode>(3);
  }
  EApiErrorCode startTemperatureDataLogging(unsigned int, TemperatureDataCallback, void*) override {
    return answer();
  }
  EApiErrorCode getSensorModelName(char* modelName, char* partNumber) const override {
    // Device texts fill their fields to the last byte, without a terminator.
    std::memset(modelName, 'M', 32);
    std::memset(partNumber, 'P', 16);
    return answer();
  }
  EApiErrorCode setClarivoAlgorithm(ClarivoAlgorithmType) override { return answer(); }

 private:
  EApiErrorCode answer() const {
    if (mAlive != sAlive) ++script().mUsedAfterDestruction;
    return mConnected ? ApiErrorCode_Success : ApiErrorCode_SensorNotConnected;
  }

  static constexpr unsigned sAlive = 0x5e2503u;
  // Volatile, so that the destructor's last write is not dropped as a store nobody reads.
  volatile unsigned mAlive = sAlive;
  [[maybe_unused]] const unsigned int mIndex;
  const std::string mName;
  ZQSensor* const mRecord;
  std::atomic<bool> mConnected{false};
};

}  // namespace zq_test
