#include "api_manager/zq_api_manager_guard.h"

#include <chrono>
#include <thread>

#include "api_manager/zq_api_manager.h"
#include "zq/concurrency/zq_library_thread.h"
#include "zq/concurrency/zq_thread_annotations.h"
#include "zq/platform/zq_platform.h"
#include "zq_api_version.h"

namespace zq {

CApiManager* CApiManagerGuard::sInstance = nullptr;
CRWLock CApiManagerGuard::sRWLock;
const char* const CApiManagerGuard::sVersion = ZQ_API_VERSION_TEXT;

namespace {

void destroyManagerAndPlatform() {
  delete CApiManagerGuard::sInstance;
  CApiManagerGuard::sInstance = nullptr;
  destroyPlatform();
}

}  // namespace

int CApiManagerGuard::create(StatusMessageCallback callback) {
  // A library thread (a callback) would wait for itself: refused before the lock.
  if (CLibraryThread::isCurrent()) return ApiErrorCode_NotSuccessful;
  CWriteLockGuard guard(sRWLock);
  if (sInstance != nullptr) return ApiErrorCode_AlreadyInitialized;
  // A platform that could not start is torn down again, so that the next initialisation starts
  // from nothing; reporting success here would leave every later call answering -999.
  if (!createPlatform()) {
    destroyPlatform();
    return ApiErrorCode_NotSuccessful;
  }
  EApiErrorCode result = ApiErrorCode_NotSuccessful;
  try {
    sInstance = new CApiManager();
    result = sInstance->initialize(callback);
  } catch (...) {
    destroyManagerAndPlatform();
    throw;
  }
  if (result < 0) destroyManagerAndPlatform();
  return result;
}

int CApiManagerGuard::destroy() {
  // Destruction joins the library's threads: from one of them it would wait for itself.
  if (CLibraryThread::isCurrent()) return ApiErrorCode_NotSuccessful;
  CWriteLockGuard guard(sRWLock);
  if (sInstance == nullptr) return ApiErrorCode_Success;
  destroyManagerAndPlatform();
  return ApiErrorCode_Success;
}

thread_local unsigned CApiManagerGuard::tCallbackDepth = 0;
std::atomic<bool> CApiManagerGuard::sClosing{false};

// Takes the read lock only when it returns true, which the analysis cannot follow through the
// polling loop; the lock's owner releases it.
ZQ_NO_THREAD_SAFETY_ANALYSIS bool CApiManagerGuard::CLibraryReadLock::tryLock() {
  // An initialisation holds the lock for a moment only; an exit waiting for this thread's
  // callback holds it until the callback has returned, so the wait is bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (!sRWLock.tryReadLock()) {
    if (sClosing.load(std::memory_order_acquire)) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

IApiManager* CApiManagerGuard::managerInterface() { return sInstance; }

EApiErrorCode CApiManagerGuard::getApiSensorObjects(const ZQSensor* sensor,
                                                    std::shared_ptr<ASensor>& sensorObject,
                                                    CLogger*& logger) {
  sensorObject.reset();
  logger = nullptr;
  if (sInstance == nullptr) return ApiErrorCode_NotInitialized;
  return managerInterface()->getApiSensorObjects(sensor, sensorObject, logger);
}

int CApiManagerGuard::getVersion(const char*& version) {
  version = sVersion;
  return ApiErrorCode_Success;
}

}  // namespace zq
