// The connection exports, through the manager-call frame. None lets an exception reach the host.

#include <cstring>
#include <new>
#include <system_error>

#include "api_manager/zq_api_manager_guard.h"
#include "zq_api.h"

using zq::CApiManagerGuard;
using zq::IApiManager;

namespace {

template <typename Call>
int answer(Call&& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  } catch (...) {
    return ApiErrorCode_NotSuccessful;
  }
}

}  // namespace

extern "C" {

int ZQ_API_ConnectSensor(ZQSensor* sensor, int timeout) {
  if (sensor == nullptr) return ApiErrorCode_SensorNullPointer;
  return answer([&] {
    int index = sensor->index;
    // The host's field need not be terminated: the manager and the record see a copy that is.
    char ipAddress[sizeof(sensor->ipAddress) + 1] = {};
    std::memcpy(ipAddress, sensor->ipAddress, sizeof(sensor->ipAddress));
    const char* ipText = ipAddress;
    unsigned short port = sensor->port;
    return static_cast<int>(CApiManagerGuard::safeApiCall("ZQ_API_ConnectSensor",
                                                          &IApiManager::createAndConnectSensor,
                                                          index, ipText, port, sensor, timeout));
  });
}

int ZQ_API_DisconnectSensor(ZQSensor* sensor) {
  return answer([&] {
    return static_cast<int>(CApiManagerGuard::safeApiCall(
        "ZQ_API_DisconnectSensor", &IApiManager::disconnectAndDestroySensor, sensor));
  });
}

}  // extern "C"
