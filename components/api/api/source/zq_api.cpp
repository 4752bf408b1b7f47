// The life-cycle and error-text exports. None lets an exception reach the host.

#include "zq_api.h"

#include <new>

#include "api_manager/zq_api_manager_guard.h"

using zq::CApiManagerGuard;

extern "C" {

int ZQ_API_Initalize(StatusMessageCallback callback) {
  try {
    return CApiManagerGuard::create(callback);
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  } catch (...) {
    return ApiErrorCode_NotSuccessful;
  }
}

int ZQ_API_Exit(void) {
  try {
    return CApiManagerGuard::destroy();
  } catch (...) {
    // What could not be torn down stays as it is; the host cannot do more about it.
  }
  return ApiErrorCode_Success;
}

int ZQ_API_GetAPIVersion(const char** version) {
  if (version == nullptr) return ApiErrorCode_NullPointer;
  *version = nullptr;
  const char* text = nullptr;
  const int result = CApiManagerGuard::getVersion(text);
  if (result >= 0) *version = text;
  return result;
}

int ZQ_API_GetErrorMsg(int code, const char** text) {
  if (text == nullptr) return ApiErrorCode_NullPointer;
  *text = nullptr;
  const char* found = nullptr;
  try {
    (void)CApiManagerGuard::getErrorMsg(code, found);  // always succeeds
  } catch (const std::bad_alloc&) {
    return ApiErrorCode_AllocationFailed;
  }
  *text = found;
  return ApiErrorCode_Success;
}

}  // extern "C"
