#pragma once
// The one object behind the C interface while the library is initialised: discovery, the 16
// sensor slots, the callback slots and the status messages. Thread-safe: every operation but
// construction, initialisation and destruction runs under the library lock held shared (the
// guard holds it exclusively for those three); each slot has its own reader-writer lock.
// Lock order: library lock, then one slot lock, then the sensor object's or discovery's locks.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api_manager/discovery/zq_api_discovery_service.h"
#include "api_manager/host_filters/zq_guided_filter_2d.h"
#include "api_manager/sensor/zq_sensor.h"
#include "api_manager/zq_api_delegate_manager.h"
#include "api_manager/zq_api_manager_interface.h"
#include "api_manager/zq_api_notification_manager.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_rw_lock.h"
#include "zq/concurrency/zq_thread_annotations.h"

namespace zq {

// Set once the last export that shared a sensor object has let it go; the disconnection then
// destroys the object on its own thread, never on a callback's (a delivery of the very sensor).
struct SApiSensorRelease {
  std::mutex mMutex;
  std::condition_variable mDone;
  bool mUnused = false;  // guarded by mMutex
  std::unique_ptr<ASensor> mObject;
};

// One sensor slot: occupied exactly while mSensor is set; mSensor and mSensorObject change
// together under the slot's exclusive lock. Running per-sensor exports share the object; a
// disconnection marks the slot closing, so that lookups answer at once while it waits without
// the lock (a callback may be looking its sensor up), and destroys the object once the last of
// them has let it go.
struct SApiSensorSlot {
  CRWLock mLock;
  ZQSensor* mSensor = nullptr;
  bool mClosing = false;
  std::shared_ptr<ASensor> mSensorObject;
  std::shared_ptr<SApiSensorRelease> mReleased;
  // Fetched at the slot's first connection attempt, then kept.
  CLogger* mLogger = nullptr;
};

class CApiManager : public IApiManager {
 public:
  static constexpr int sNumberOfSensorSlots = 16;

  CApiManager();
  ~CApiManager() override;
  CApiManager(const CApiManager&) = delete;
  CApiManager& operator=(const CApiManager&) = delete;

  // "KorvaneApi"; the sensors' and discovery's loggers extend it.
  static const std::string& getLoggerNamespace();

  EApiErrorCode initialize(StatusMessageCallback callback) override;
  EApiErrorCode setDiscoveryCallback(DiscoveryCallback callback, void* userData) override;
  EApiErrorCode setDiscoveryPorts(const unsigned short* ports, unsigned int count) override;
  EApiErrorCode getDetectedSensorList(const SApiDetectedSensorList** list) override;
  EApiErrorCode releaseDetectedSensorList(const SApiDetectedSensorList* list) override;
  EApiErrorCode createAndConnectSensor(int index, const char* ipAddress, unsigned short port,
                                       ZQSensor* sensor, int timeout) override;
  EApiErrorCode disconnectAndDestroySensor(ZQSensor* sensor) override;
  EApiErrorCode registerLiveImageCallback(LiveImageCallback callback) override;
  EApiErrorCode registerPILCallback(PilImageCallback callback) override;
  EApiErrorCode registerPointCloudCallback(PointCloudCallback callback) override;
  EApiErrorCode registerZILCallback(ZilImageCallback callback) override;
  EApiErrorCode meanFilter(unsigned int windowWidth, unsigned int windowHeight, bool ignoreZeros,
                           unsigned int imageWidth, unsigned int imageHeight,
                           const unsigned short* input, unsigned short* output) override;
  EApiErrorCode medianFilter(unsigned int windowWidth, unsigned int windowHeight, bool ignoreZeros,
                             unsigned int imageWidth, unsigned int imageHeight,
                             const unsigned short* input, unsigned short* output) override;
  EApiErrorCode smoothImage(unsigned int imageWidth, unsigned int imageHeight,
                            SmoothingPresets preset, unsigned short* image) override;
  EApiErrorCode outlierFilter2DHeight(unsigned int imageWidth, unsigned int imageHeight,
                                      unsigned int windowWidth, unsigned int windowHeight,
                                      unsigned int heightTolerance, double fraction,
                                      const unsigned short* input, unsigned short* output) override;
  EApiErrorCode getApiSensorObjects(const ZQSensor* sensor, std::shared_ptr<ASensor>& sensorObject,
                                    CLogger*& logger) const override;
  CLogger* getLogger() override { return mLogger; }

  // Disconnects and destroys every sensor, slot 0 first.
  void destroyAllSensors();

  // Test seam: when set, createSensor builds its sensor objects with it instead of CApiSensor.
  // Not exported from the shared library.
  using TSensorFactory = std::unique_ptr<ASensor> (*)(CApiDelegateManager& delegates,
                                                      CApiNotificationManager& notifications,
                                                      unsigned int index, const char* name,
                                                      ZQSensor* record);
  static TSensorFactory sSensorFactory;

  CApiDelegateManager& getDelegateManager() { return mDelegateManager; }
  CApiNotificationManager& getNotificationManager() { return mNotificationManager; }

 private:
  // An initialised sensor object, or null and the code.
  EApiErrorCode createSensor(int index, ZQSensor* sensor, std::unique_ptr<ASensor>& sensorObject);
  static std::shared_ptr<ASensor> share(std::unique_ptr<ASensor> sensorObject,
                                        SApiSensorSlot& slot);
  // Claims the device's end point for the slot: false when another slot holds it (its control
  // is this process's already). A text that is no address claims nothing.
  bool claimEndPoint(int index, const char* ipAddress, unsigned short port);
  void releaseEndPoint(int index);

  CLogger* mLogger;
  CApiDiscoveryService mDiscoveryService;
  SApiSensorSlot mSensorSlots[sNumberOfSensorSlots];
  // The device each slot connects or holds, 0 for none; its own mutex, as a connection holds
  // its slot's lock exclusively and must not take another slot's.
  CMutex mEndPointMutex;
  uint64_t mEndPoints[sNumberOfSensorSlots] ZQ_GUARDED_BY(mEndPointMutex) = {};
  CApiDelegateManager mDelegateManager;
  CApiNotificationManager mNotificationManager;
  // The smoothing's work rows, kept for the next image (up to a cap): fresh ones cost page
  // faults. A caller finding them busy brings its own.
  std::mutex mSmoothingMutex;
  CGuidedFilter2D<uint16_t, double> mSmoothing{0.0, true};
};

}  // namespace zq
