// The discovery and data-callback exports: the manager ones through the manager-call frame, the
// list and record readers without any lock. None lets an exception reach the host.

#include <new>

#include "api_manager/discovery/zq_api_discovery_service.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq_api.h"

using zq::CApiManagerGuard;
using zq::IApiManager;

namespace {

template <typename Operation, typename... Values>
int managerCall(const char* name, Operation operation, Values&&... values) {
  // The exports built on this are extern "C" functions called by a host that may not be C++, so
  // every exception has to end here and become a code. Lack of memory is caught first, as the
  // catch-all would otherwise turn it into the general failure.
  try {
    return static_cast<int>(
        CApiManagerGuard::safeApiCall(name, operation, std::forward<Values>(values)...));
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  } catch (...) {
    return ApiErrorCode_NotSuccessful;
  }
}

}  // namespace

extern "C" {

int ZQ_API_Discovery_SetCallback(DiscoveryCallback callback, void* userData) {
  return managerCall("ZQ_API_Discovery_SetCallback", &IApiManager::setDiscoveryCallback, callback,
                     userData);
}

int ZQ_API_Discovery_SetPorts(const unsigned short* ports, unsigned int count) {
  // The array and its length travel together and are not checked here; count is the number of
  // ports, not of bytes.
  return managerCall("ZQ_API_Discovery_SetPorts", &IApiManager::setDiscoveryPorts, ports, count);
}

int ZQ_API_Discovery_GetDetectedSensorList(const SApiDetectedSensorList** list) {
  // The host gets a list it has to give back through ZQ_API_DetectedSensorList_Release.
  return managerCall("ZQ_API_Discovery_GetDetectedSensorList", &IApiManager::getDetectedSensorList,
                     list);
}

int ZQ_API_DetectedSensorList_Release(const SApiDetectedSensorList* list) {
  // The manager is asked first. Only its answer that the library is not initialized leads to the
  // deletion below; a null list skips that, and the same answer goes to the host.
  const int result = managerCall("ZQ_API_DetectedSensorList_Release",
                                 &IApiManager::releaseDetectedSensorList, list);
  // A list is the host's own snapshot, independent of the manager: one still held when the
  // library exited is freed all the same.
  if (result == ApiErrorCode_NotInitialized && list != nullptr) {
    // From here on the list is gone, and so are the records ZQ_API_DetectedSensorList_GetItem
    // pointed to.
    delete list;
    return ApiErrorCode_Success;
  }
  return result;
}

size_t ZQ_API_DetectedSensorList_GetSize(const SApiDetectedSensorList* list) {
  // A null list counts as empty, so a host loop over the size simply does not run.
  return list != nullptr ? list->mSensors.size() : 0;
}

const SApiDetectedSensor* ZQ_API_DetectedSensorList_GetItem(const SApiDetectedSensorList* list,
                                                            unsigned int index) {
  // With three records the indexes 0 to 2 are answered and 3 gives null. The index is unsigned, so
  // a negative one from the host becomes very large and is refused as well.
  if (list == nullptr || index >= list->mSensors.size()) return nullptr;
  // The record stays inside the list and is not copied: the pointer must not be used after the
  // list is released. As no lock is taken, the host must also keep one thread from releasing a
  // list that another still reads.
  return &list->mSensors[index];
}

const char* ZQ_API_DetectedSensor_GetIpAddress(const SApiDetectedSensor* sensor) {
  return sensor != nullptr ? sensor->ipAddress : nullptr;
}

unsigned short ZQ_API_DetectedSensor_GetPort(const SApiDetectedSensor* sensor) {
  // 0 stands for a null record; the text readers answer null in that case.
  return sensor != nullptr ? sensor->endPoint.port : 0;
}

const char* ZQ_API_DetectedSensor_GetSubnetMask(const SApiDetectedSensor* sensor) {
  return sensor != nullptr ? sensor->subnetMask : nullptr;
}

const char* ZQ_API_DetectedSensor_GetGateway(const SApiDetectedSensor* sensor) {
  return sensor != nullptr ? sensor->gateway : nullptr;
}

const char* ZQ_API_DetectedSensor_GetMACAddress(const SApiDetectedSensor* sensor) {
  return sensor != nullptr ? sensor->macAddress : nullptr;
}

const char* ZQ_API_DetectedSensor_GetModelName(const SApiDetectedSensor* sensor) {
  return sensor != nullptr ? sensor->modelName : nullptr;
}

const char* ZQ_API_DetectedSensor_GetSerialNumber(const SApiDetectedSensor* sensor) {
  return sensor != nullptr ? sensor->serialNumber : nullptr;
}

int ZQ_API_RegisterLiveImageCB(LiveImageCallback callback) {
  // The data callbacks are registered without user data, unlike the discovery callback, so a host
  // that needs a context has to keep it elsewhere.
  return managerCall("ZQ_API_RegisterLiveImageCB", &IApiManager::registerLiveImageCallback,
                     callback);
}

int ZQ_API_RegisterPilImageCB(PilImageCallback callback) {
  return managerCall("ZQ_API_RegisterPilImageCB", &IApiManager::registerPILCallback, callback);
}

int ZQ_API_RegisterPointCloudCB(PointCloudCallback callback) {
  return managerCall("ZQ_API_RegisterPointCloudCB", &IApiManager::registerPointCloudCallback,
                     callback);
}

int ZQ_API_RegisterZilImageCB(ZilImageCallback callback) {
  return managerCall("ZQ_API_RegisterZilImageCB", &IApiManager::registerZILCallback, callback);
}

}  // extern "C"
