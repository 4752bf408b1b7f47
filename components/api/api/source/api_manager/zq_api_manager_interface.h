/*
 * Declares the manager as a set of pure virtual operations that report through EApiErrorCode and
 * hand results back through pointer or reference parameters; getLogger alone returns its result
 * directly. Sensors are named by the ZQSensor handle passed to createAndConnectSensor, and
 * getApiSensorObjects turns such a handle into the shared sensor object and a logger. Callback
 * registration, discovery and image filters go through the same interface, so its users depend on
 * no implementing class.
 */
#pragma once
// What the C interface's manager-call exports and the status messages reach the manager through.
// Thread-safe as its implementation states (CApiManager).

#include <memory>

#include "zq/log/zq_log.h"
#include "zq_api.h"

namespace zq {

// A forward declaration is enough, because the interface only names the type inside a shared_ptr
// reference.
class ASensor;

// The order of the operations is fixed: the export frame calls them through member pointers.
class IApiManager {
 public:
  virtual ~IApiManager() = default;

  virtual EApiErrorCode initialize(StatusMessageCallback callback) = 0;
  virtual EApiErrorCode setDiscoveryCallback(DiscoveryCallback callback, void* userData) = 0;
  virtual EApiErrorCode setDiscoveryPorts(const unsigned short* ports, unsigned int count) = 0;
  virtual EApiErrorCode getDetectedSensorList(const SApiDetectedSensorList** list) = 0;
  // The list is handed out as a pointer to const and comes back here the same way: the caller
  // reads it and leaves its end to this call.
  virtual EApiErrorCode releaseDetectedSensorList(const SApiDetectedSensorList* list) = 0;
  virtual EApiErrorCode createAndConnectSensor(int index, const char* ipAddress,
                                               unsigned short port, ZQSensor* sensor,
                                               int timeout) = 0;
  virtual EApiErrorCode disconnectAndDestroySensor(ZQSensor* sensor) = 0;
  virtual EApiErrorCode registerLiveImageCallback(LiveImageCallback callback) = 0;
  virtual EApiErrorCode registerPILCallback(PilImageCallback callback) = 0;
  virtual EApiErrorCode registerPointCloudCallback(PointCloudCallback callback) = 0;
  virtual EApiErrorCode registerZILCallback(ZilImageCallback callback) = 0;
  virtual EApiErrorCode meanFilter(unsigned int windowWidth, unsigned int windowHeight,
                                   bool ignoreZeros, unsigned int imageWidth,
                                   unsigned int imageHeight, const unsigned short* input,
                                   unsigned short* output) = 0;
  virtual EApiErrorCode medianFilter(unsigned int windowWidth, unsigned int windowHeight,
                                     bool ignoreZeros, unsigned int imageWidth,
                                     unsigned int imageHeight, const unsigned short* input,
                                     unsigned short* output) = 0;
  // Takes one non-const image, so input and result share the buffer; the mean, median and outlier
  // filters read a const input and write a separate output.
  virtual EApiErrorCode smoothImage(unsigned int imageWidth, unsigned int imageHeight,
                                    SmoothingPresets preset, unsigned short* image) = 0;
  virtual EApiErrorCode outlierFilter2DHeight(unsigned int imageWidth, unsigned int imageHeight,
                                              unsigned int windowWidth, unsigned int windowHeight,
                                              unsigned int heightTolerance, double fraction,
                                              const unsigned short* input,
                                              unsigned short* output) = 0;
  // The object is shared, so that a disconnect on another thread cannot destroy it under a
  // running operation.
  virtual EApiErrorCode getApiSensorObjects(const ZQSensor* sensor,
                                            std::shared_ptr<ASensor>& sensorObject,
                                            CLogger*& logger) const = 0;
  // CApiNotificationManager logs through this for messages that have no sensor and for its queue
  // overflow warning.
  virtual CLogger* getLogger() = 0;
};

}  // namespace zq
