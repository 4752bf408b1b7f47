#pragma once
// Finds sensors on the local IPv4 networks and reports them to the host's discovery callback
// and through detected-sensor lists. Thread-safe: the callback is held under its own recursive
// lock. Holds no network interfaces until the network layer exists, so its lists are empty.

#include <vector>

#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/log/zq_log.h"
#include "zq/base/time/zq_timestamp.h"
#include "zq_api.h"

// A snapshot the host owns until it hands it back to the library.
struct SApiDetectedSensorList {
  std::vector<SApiDetectedSensor> mSensors;
};

namespace zq {

// Records are filled from CTimestamp values.
static_assert(sizeof(SApiDetectedSensor::lastAnswerTime) == sizeof(CTimestamp),
              "answer time differs from the time stamp");

class CApiDiscoveryService {
 public:
  CApiDiscoveryService();
  ~CApiDiscoveryService();
  CApiDiscoveryService(const CApiDiscoveryService&) = delete;
  CApiDiscoveryService& operator=(const CApiDiscoveryService&) = delete;

  // Negative when the local interfaces cannot be listed.
  int initialize();
  int setPorts(const unsigned short* ports, unsigned int count);
  void setCallback(DiscoveryCallback callback, void* userData);
  // list is null first, then a new list the caller owns; bad_alloc propagates.
  void getDetectedSensorList(const SApiDetectedSensorList*& list);

  void onNewSensorDetected(const SApiDetectedSensor& sensor);
  void onSensorDisappeared(const SApiDetectedSensor& sensor);

 private:
  void notify(DiscoveryEventType event, const SApiDetectedSensor& sensor);

  CLogger* mLogger;
  CRecursiveMutex mCallbackMutex;
  DiscoveryCallback mCallback = nullptr;  // guarded by mCallbackMutex
  void* mUserData = nullptr;              // guarded by mCallbackMutex
};

}  // namespace zq
