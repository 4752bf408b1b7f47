#include "api_manager/zq_api_manager.h"

#include <cstdio>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/concurrency/zq_library_thread.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/platform/zq_platform.h"

namespace zq {

CApiManager::TSensorFactory CApiManager::sSensorFactory = nullptr;

namespace {

// The slot a record names, or the code for an index outside 0 to 15.
EApiErrorCode checkSlotIndex(int index) {
  if (index < 0) return ApiErrorCode_SensorIndexNegative;
  if (index >= CApiManager::sNumberOfSensorSlots) return ApiErrorCode_SensorIndexTooLarge;
  return ApiErrorCode_Success;
}

}  // namespace

CApiManager::CApiManager()
    : mLogger(zq::getLogger(getLoggerNamespace())), mNotificationManager(*this, mDelegateManager) {
  CApiManagerGuard::sClosing.store(false, std::memory_order_release);
  ZQ_LOG_INFO(mLogger) << "API Manager is created";
}

CApiManager::~CApiManager() {
  CApiManagerGuard::sClosing.store(true, std::memory_order_release);
  mDiscoveryService.deinitialize();
  destroyAllSensors();
  ZQ_LOG_INFO(mLogger) << "API Manager is destroyed";
}

const std::string& CApiManager::getLoggerNamespace() {
  static const std::string sNamespace = "KorvaneApi";
  return sNamespace;
}

EApiErrorCode CApiManager::initialize(StatusMessageCallback callback) {
  EApiErrorCode result = ApiErrorCode_Success;
  if (CPlatform::sInstance == nullptr) {
    result = ApiErrorCode_NotInitialized;
  } else if (mDiscoveryService.initialize() < 0) {
    result = ApiErrorCode_NotSuccessful;
  } else {
    mDelegateManager.setStatusMessageCallback(callback);
    mNotificationManager.sendMessage(nullptr, MessageType_Information, SubMessageType_4, 1,
                                     "Korvane API: API v%s Initialized",
                                     CApiManagerGuard::sVersion);
  }
  ZQ_LOG_INFO(mLogger) << "Initialize API ( MessageCallback: " << (callback != nullptr)
                       << " ) returned: " << static_cast<int>(result);
  return result;
}

EApiErrorCode CApiManager::setDiscoveryCallback(DiscoveryCallback callback, void* userData) {
  mDiscoveryService.setCallback(callback, userData);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::setDiscoveryPorts(const unsigned short* ports, unsigned int count) {
  if (ports == nullptr) return ApiErrorCode_NullPointer;
  if (count == 0) return ApiErrorCode_InvalidParameter;
  // The arguments are checked above; for them the service always succeeds.
  (void)mDiscoveryService.setPorts(ports, count);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::getDetectedSensorList(const SApiDetectedSensorList** list) {
  if (list == nullptr) return ApiErrorCode_NullPointer;
  *list = nullptr;
  mDiscoveryService.getDetectedSensorList(*list);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::releaseDetectedSensorList(const SApiDetectedSensorList* list) {
  if (list == nullptr) return ApiErrorCode_NullPointer;
  delete list;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::createAndConnectSensor(int index, const char* ipAddress,
                                                  unsigned short port, ZQSensor* sensor,
                                                  int timeout) {
  if (sensor == nullptr) return ApiErrorCode_SensorNullPointer;
  if (ipAddress == nullptr) return ApiErrorCode_IpAddressInvalid;
  if (port == 0) return ApiErrorCode_AddressOrPortZero;
  // A negative span has no meaning in the connection's waits.
  if (timeout <= 0) return ApiErrorCode_ConnectionTimeoutInvalid;
  const EApiErrorCode indexCheck = checkSlotIndex(index);
  if (indexCheck != ApiErrorCode_Success) return indexCheck;

  SApiSensorSlot& slot = mSensorSlots[index];
  CWriteLockGuard guard(slot.mLock);
  if (slot.mSensor != nullptr) return ApiErrorCode_SensorAlreadyConnected;
  if (slot.mLogger == nullptr) slot.mLogger = CApiSensor::getLogger(static_cast<unsigned>(index));

  std::unique_ptr<ASensor> sensorObject;
  EApiErrorCode result = ApiErrorCode_SensorAlreadyConnected;
  // The device would refuse a second control channel of this process until the time-out.
  if (claimEndPoint(index, ipAddress, port)) result = createSensor(index, sensor, sensorObject);
  if (sensorObject != nullptr) {
    result = sensorObject->connect(ipAddress, port, CTimespan(timeout, 0));
    if (result < 0) {
      static_cast<void>(sensorObject->disconnect());
      sensorObject.reset();
    }
  }
  const ELogLevel level = result < 0 ? ELogLevel::Error : ELogLevel::Info;
  CLogger::openStream(slot.mLogger, level, __FILE__, __func__,
                      static_cast<unsigned short>(__LINE__))
          .self()
      << CLogLiteral("ZQ_API_ConnectSensor( CamIndex: ") << index << CLogLiteral(", IP Address: ")
      << ipAddress << CLogLiteral(", Port: ") << port << CLogLiteral(" ) returned: ")
      << static_cast<int>(result);
  if (result < 0) {
    releaseEndPoint(index);
    return result;
  }
  slot.mSensor = sensor;
  slot.mSensorObject = share(std::move(sensorObject), slot);
  return result;
}

bool CApiManager::claimEndPoint(int index, const char* ipAddress, unsigned short port) {
  CIpEndPoint endPoint;
  if (!CApiSensor::toEndPoint(ipAddress, port, endPoint)) return true;
  // Never 0: the address in the high half, the port and a mark in the low one.
  const uint64_t key = (uint64_t(endPoint.mIpAddress) << 32) | (uint64_t(endPoint.mPort) << 1) | 1u;
  CMutexGuard<CMutex> guard(mEndPointMutex);
  for (int other = 0; other < sNumberOfSensorSlots; ++other) {
    if (other != index && mEndPoints[other] == key) return false;
  }
  mEndPoints[index] = key;
  return true;
}

void CApiManager::releaseEndPoint(int index) {
  CMutexGuard<CMutex> guard(mEndPointMutex);
  mEndPoints[index] = 0;
}

std::shared_ptr<ASensor> CApiManager::share(std::unique_ptr<ASensor> sensorObject,
                                            SApiSensorSlot& slot) {
  auto released = std::make_shared<SApiSensorRelease>();
  ASensor* const object = sensorObject.get();
  released->mObject = std::move(sensorObject);
  slot.mReleased = released;
  // The last sharer only tells: the object is destroyed by the disconnection that waits for it.
  return std::shared_ptr<ASensor>(object, [released](ASensor*) {
    std::lock_guard<std::mutex> lock(released->mMutex);
    released->mUnused = true;
    released->mDone.notify_all();
  });
}

EApiErrorCode CApiManager::createSensor(int index, ZQSensor* sensor,
                                        std::unique_ptr<ASensor>& sensorObject) {
  sensorObject.reset();
  char name[16];
  std::snprintf(name, sizeof(name), "S#%02d", index);
  std::unique_ptr<ASensor> created;
  if (sSensorFactory != nullptr) {
    created = sSensorFactory(mDelegateManager, mNotificationManager, static_cast<unsigned>(index),
                             name, sensor);
  } else {
    created = std::make_unique<CApiSensor>(mDelegateManager, mNotificationManager,
                                           static_cast<unsigned>(index), name, sensor);
  }
  if (created == nullptr) return ApiErrorCode_AllocationFailed;
  const EApiErrorCode result = created->initialize();
  if (result >= 0) sensorObject = std::move(created);
  return result;
}

EApiErrorCode CApiManager::disconnectAndDestroySensor(ZQSensor* sensor) {
  if (sensor == nullptr) return ApiErrorCode_SensorNullPointer;
  const int index = sensor->index;
  const EApiErrorCode indexCheck = checkSlotIndex(index);
  if (indexCheck != ApiErrorCode_Success) return indexCheck;
  // From inside a callback the destruction would wait for the callback itself (its delivery is
  // the sensor's own task), as an exit would.
  if (CLibraryThread::isCurrent()) return ApiErrorCode_NotSuccessful;

  SApiSensorSlot& slot = mSensorSlots[index];
  std::shared_ptr<ASensor> sensorObject;
  std::shared_ptr<SApiSensorRelease> released;
  {
    CWriteLockGuard guard(slot.mLock);
    if (slot.mSensor == sensor && !slot.mClosing) {
      slot.mClosing = true;
      sensorObject = std::move(slot.mSensorObject);
      released = std::move(slot.mReleased);
    }
  }
  EApiErrorCode result = ApiErrorCode_InvalidParameter;
  if (sensorObject != nullptr) {
    // Without the slot's lock: a callback of this sensor that calls an export finds the slot
    // closing at once, and the disconnection's wait for the deliveries ends.
    static_cast<void>(sensorObject->disconnect());
    // Exports that looked the object up before still run on it; once the last has let it go it
    // is destroyed here, and the record is the host's again only once that has happened.
    sensorObject.reset();
    {
      std::unique_lock<std::mutex> lock(released->mMutex);
      released->mDone.wait(lock, [&released] { return released->mUnused; });
    }
    released->mObject.reset();
    result = ApiErrorCode_Success;
  }
  CWriteLockGuard guard(slot.mLock);
  if (result == ApiErrorCode_Success) {
    slot.mSensor = nullptr;
    slot.mClosing = false;
    releaseEndPoint(index);
  }
  const ELogLevel level = result < 0 ? ELogLevel::Error : ELogLevel::Info;
  CLogger::openStream(slot.mLogger, level, __FILE__, __func__,
                      static_cast<unsigned short>(__LINE__))
          .self()
      << CLogLiteral("ZQ_API_DisconnectSensor( CamIndex: ") << index << CLogLiteral(" ) returned: ")
      << static_cast<int>(result);
  return result;
}

void CApiManager::destroyAllSensors() {
  // The library lock is held exclusively: no export reads the slots meanwhile.
  for (SApiSensorSlot& slot : mSensorSlots) {
    if (slot.mSensor != nullptr) static_cast<void>(disconnectAndDestroySensor(slot.mSensor));
  }
}

EApiErrorCode CApiManager::registerLiveImageCallback(LiveImageCallback callback) {
  mDelegateManager.setLiveImageCallback(callback);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::registerPILCallback(PilImageCallback callback) {
  mDelegateManager.setPilImageCallback(callback);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::registerPointCloudCallback(PointCloudCallback callback) {
  mDelegateManager.setPointCloudCallback(callback);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::registerZILCallback(ZilImageCallback callback) {
  mDelegateManager.setZilImageCallback(callback);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiManager::getApiSensorObjects(const ZQSensor* sensor,
                                               std::shared_ptr<ASensor>& sensorObject,
                                               CLogger*& logger) const {
  sensorObject = nullptr;
  logger = nullptr;
  if (sensor == nullptr) return ApiErrorCode_SensorNullPointer;
  const int index = sensor->index;
  const EApiErrorCode indexCheck = checkSlotIndex(index);
  if (indexCheck != ApiErrorCode_Success) return indexCheck;

  const SApiSensorSlot& slot = mSensorSlots[index];
  CReadLockGuard guard(slot.mLock);
  // The address is the handle: a copy of the connected record is another sensor. A sensor being
  // disconnected is connected no more.
  if (slot.mSensor != sensor || slot.mClosing) return ApiErrorCode_InvalidParameter;
  sensorObject = slot.mSensorObject;
  logger = slot.mLogger;
  return ApiErrorCode_Success;
}

}  // namespace zq
