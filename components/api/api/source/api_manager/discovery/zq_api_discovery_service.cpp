#include "api_manager/discovery/zq_api_discovery_service.h"

#include "api_manager/zq_api_manager.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

CApiDiscoveryService::CApiDiscoveryService()
    : mLogger(getLogger(CApiManager::getLoggerNamespace() + ".DiscoveryService")) {}

CApiDiscoveryService::~CApiDiscoveryService() = default;

int CApiDiscoveryService::initialize() { return 0; }

int CApiDiscoveryService::setPorts(const unsigned short* /*ports*/, unsigned int /*count*/) {
  return 0;
}

void CApiDiscoveryService::setCallback(DiscoveryCallback callback, void* userData) {
  CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
  mCallback = callback;
  mUserData = userData;
}

void CApiDiscoveryService::getDetectedSensorList(const SApiDetectedSensorList*& list) {
  list = nullptr;
  list = new SApiDetectedSensorList();
}

void CApiDiscoveryService::onNewSensorDetected(const SApiDetectedSensor& sensor) {
  notify(DiscoveryEventType_NewSensorDetected, sensor);
}

void CApiDiscoveryService::onSensorDisappeared(const SApiDetectedSensor& sensor) {
  notify(DiscoveryEventType_SensorDisappeared, sensor);
}

void CApiDiscoveryService::notify(DiscoveryEventType event, const SApiDetectedSensor& sensor) {
  CMutexGuard<CRecursiveMutex> guard(mCallbackMutex);
  if (mCallback != nullptr) mCallback(event, &sensor, mUserData);
}

}  // namespace zq
