#pragma once
// Root of the sensor's components: the feature references one concern of a sensor uses, the
// owning sensor, and the hooks through which the sensor drives a component on connection,
// disconnection, set-up and acquisition start. Threading: binding and unbinding hold the
// component's mutex (connection thread); every other operation runs under the owning sensor's
// recursive operation mutex.

#include <atomic>
#include <functional>
#include <initializer_list>
#include <vector>

#include "zq/concurrency/zq_mutex.h"
#include "zq/genicam/zq_genicam_client_node_ref.h"
#include "zq/genicam/zq_genicam_status.h"
#include "zq_api.h"

namespace zq {

class CApiSensor;

class CApiSensorComponentBase {
 public:
  CApiSensorComponentBase(CApiSensor& sensor,
                          std::initializer_list<AGenICamClientNodeRefBase*> references);
  virtual ~CApiSensorComponentBase() = default;
  CApiSensorComponentBase(const CApiSensorComponentBase&) = delete;
  CApiSensorComponentBase& operator=(const CApiSensorComponentBase&) = delete;

  // Binds the references (cacheFeatures) and marks the component connected.
  virtual void onConnected();
  // Unbinds them (resetFeatures) and clears the mark.
  virtual void onDisconnected();
  virtual EApiErrorCode initializeAfterConnected() { return ApiErrorCode_Success; }
  virtual EApiErrorCode initializeSensorParameters() { return ApiErrorCode_Success; }
  virtual EApiErrorCode prepareAcquisition() { return ApiErrorCode_Success; }
  virtual void cacheFeatures();
  virtual void resetFeatures();

  bool isConnected() const { return mConnected.load(std::memory_order_acquire); }

 protected:
  // The device answered with a failure in the low 16 bits.
  static bool failed(EGenICamStatus status) { return isGenICamFailure(status); }
  template <class TReference>
  static bool isPresent(const TReference& reference) {
    return reference.isImplemented();
  }
  // Runs a step whose every device access that fails ends it with ApiErrorCode_NotSuccessful
  // and that changes no host state after its first write, with its writes grouped
  // (CGenICamClientWriteTogether): a refused write gives that code, as one write each would.
  EApiErrorCode withWritesTogether(const std::function<EApiErrorCode()>& step);

  CApiSensor& mSensor;

 private:
  std::vector<AGenICamClientNodeRefBase*> mFeatureReferences;
  CMutex mMutex;
  std::atomic<bool> mConnected{false};
};

}  // namespace zq
