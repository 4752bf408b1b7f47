#include "api_manager/zq_api_manager.h"

#include <cstdio>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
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
  EApiErrorCode result = createSensor(index, sensor, sensorObject);
  if (result >= 0) {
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
  if (result < 0) return result;
  slot.mSensor = sensor;
  slot.mSensorObject = share(std::move(sensorObject), slot);
  return result;
}

std::shared_ptr<ASensor> CApiManager::share(std::unique_ptr<ASensor> sensorObject,
                                            SApiSensorSlot& slot) {
  auto released = std::make_shared<SApiSensorRelease>();
  slot.mReleased = released;
  return std::shared_ptr<ASensor>(sensorObject.release(), [released](ASensor* object) {
    delete object;
    std::lock_guard<std::mutex> lock(released->mMutex);
    released->mDestroyed = true;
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

  SApiSensorSlot& slot = mSensorSlots[index];
  CWriteLockGuard guard(slot.mLock);
  EApiErrorCode result = ApiErrorCode_InvalidParameter;
  if (slot.mSensor == sensor) {
    std::shared_ptr<ASensor> sensorObject = std::move(slot.mSensorObject);
    std::shared_ptr<SApiSensorRelease> released = std::move(slot.mReleased);
    slot.mSensor = nullptr;
    static_cast<void>(sensorObject->disconnect());
    // Exports that looked the object up before still run on it; the last one destroys it,
    // and the record is the host's again only once that has happened.
    sensorObject.reset();
    std::unique_lock<std::mutex> lock(released->mMutex);
    released->mDone.wait(lock, [&released] { return released->mDestroyed; });
    result = ApiErrorCode_Success;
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
  // The address is the handle: a copy of the connected record is another sensor.
  if (slot.mSensor != sensor) return ApiErrorCode_InvalidParameter;
  sensorObject = slot.mSensorObject;
  logger = slot.mLogger;
  return ApiErrorCode_Success;
}

}  // namespace zq
