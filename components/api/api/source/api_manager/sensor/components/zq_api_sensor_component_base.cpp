/*
 * Binds and unbinds a component's device features and groups its device writes. On connection and
 * disconnection the virtual cacheFeatures and resetFeatures do the work, so a derived class
 * extends the binding by overriding them while the mutex and the connected mark stay here. The
 * references themselves belong to the derived class.
 */
#include "api_manager/sensor/components/zq_api_sensor_component_base.h"

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/genicam/zq_genicam_client_write_together.h"

namespace zq {

// The derived class's members are not constructed yet, so their addresses are stored here but not
// used.
CApiSensorComponentBase::CApiSensorComponentBase(
    CApiSensor& sensor, std::initializer_list<AGenICamClientNodeRefBase*> references)
    : mSensor(sensor), mFeatureReferences(references) {}

EApiErrorCode CApiSensorComponentBase::withWritesTogether(
    const std::function<EApiErrorCode()>& step) {
  CGenICamClientWriteTogether together(mSensor.getDevicePort());
  const EApiErrorCode result = step();
  // A held write refused: the step went on as if it had not been, its own code is moot.
  return failed(together.finish()) ? ApiErrorCode_NotSuccessful : result;
}

void CApiSensorComponentBase::onConnected() {
  CMutexGuard<CMutex> guard(mMutex);
  mConnected.store(true, std::memory_order_release);
  cacheFeatures();
}

void CApiSensorComponentBase::onDisconnected() {
  CMutexGuard<CMutex> guard(mMutex);
  mConnected.store(false, std::memory_order_release);
  resetFeatures();
}

void CApiSensorComponentBase::cacheFeatures() { mSensor.cacheFeatures(mFeatureReferences); }

void CApiSensorComponentBase::resetFeatures() { mSensor.resetFeatures(mFeatureReferences); }

}  // namespace zq
