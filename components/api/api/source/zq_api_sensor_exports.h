#pragma once
// What every per-sensor export shares: the per-sensor frame of the guard, with no exception
// reaching the host; the same for the exports of the manager-call frame.

#include <new>

#include "api_manager/zq_api_manager_guard.h"

namespace zq {

template <typename Operation, typename... Values>
int sensorExport(ZQSensor* sensor, const char* name, Operation operation, Values&&... values) {
  try {
    return static_cast<int>(CApiManagerGuard::sensorCall(sensor, name, operation, values...));
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  } catch (...) {
    return ApiErrorCode_NotSuccessful;
  }
}

template <typename Operation, typename... Values>
int managerExport(const char* name, Operation operation, Values&&... values) {
  try {
    return static_cast<int>(CApiManagerGuard::safeApiCall(name, operation, values...));
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  } catch (...) {
    return ApiErrorCode_NotSuccessful;
  }
}

}  // namespace zq
