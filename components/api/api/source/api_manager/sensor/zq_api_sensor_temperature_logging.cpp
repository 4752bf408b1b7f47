// Temperature logging of the sensor object: start and stop inside the operations' frame, the
// end with the connection, and the delivery task's run.

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_temperature_task.h"
#include "api_manager/zq_api_manager_guard.h"

namespace zq {

EApiErrorCode CApiSensor::startTemperatureLogging(unsigned int interval,
                                                  TemperatureDataCallback callback,
                                                  void* userData) {
  // The running logging and its delivery stay as they are.
  if (mTemperatureLogging.load(std::memory_order_acquire))
    return ApiErrorCode_TemperatureLoggingAlreadyStarted;
  mTemperatureTask->enable();
  const EApiErrorCode result =
      mTemperature.startTemperatureDataLogging(interval, callback, userData);
  if (result < 0) {
    (void)mTemperatureTask->disable();
    return result;
  }
  mTemperatureLogging.store(true, std::memory_order_release);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::stopTemperatureLogging() {
  if (!mTemperatureLogging.load(std::memory_order_acquire))
    return ApiErrorCode_TemperatureLoggingNotStarted;
  return mTemperature.stopTemperatureDataLogging();
}

unsigned int CApiSensor::endTemperatureDelivery() {
  mTemperatureLogging.store(false, std::memory_order_release);
  return mTemperatureTask->disable();
}

void CApiSensor::waitForTemperatureDelivery(unsigned int generation) {
  mTemperatureTask->waitForRunsBefore(generation);
}

void CApiSensor::endTemperatureLoggingOnDisconnection() {
  // Before the connected flag goes: the device still hears the stop when it answers, and a
  // start on the next connection finds logging stopped.
  if (mTemperatureLogging.exchange(false, std::memory_order_acq_rel)) {
    const EApiErrorCode result = mTemperature.stopTemperatureDataLogging();
    if (result < 0) {
      ZQ_LOG_DEBUG(mLogger) << "Temperature logging not stopped on the device, error code: "
                            << static_cast<int32_t>(result);
    }
  }
  // A callback in progress may wait for the sensor mutex held here: no waiting for it.
  (void)mTemperatureTask->disable();
}

void CApiSensor::deliverTemperatureData() {
  CApiManagerGuard::CCallbackScope scope;
  mTemperature.invokeDataLoggingCallback();
}

}  // namespace zq
