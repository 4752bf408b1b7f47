#pragma once
// The sensor's temperature sensors: the device's "TemperatureSelector" entries listed by
// visibility and limited to a visibility level, single readings, the per-sensor logging switch,
// and the on-sensor logging whose events become batches of records for the host's callback.
// Threading: host operations and the connection hooks under the sensor's mutex; the event
// parser on the message channel's task and the delivery on a worker, separated from the hooks
// by the id map's own lock and from each other by a triple buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_recursive_mutex.h"
#include "zq/concurrency/zq_triple_buffer.h"
#include "zq/genicam/zq_genicam_enums.h"

namespace zq {

class CApiSensorTemperatureComponent : public CApiSensorComponentBase {
 public:
  struct STemperatureSensorInfo {
    long long value = 0;
    std::string name;
    std::string displayName;
    std::string description;
    std::string toolTip;
    int visibility = EGenICamVisibility::Beginner;
  };

  static constexpr const char* sBoardTemperatureSensorName = "lsm6ds3_accelerometer";
  // A logged record names its sensor in one byte.
  static constexpr unsigned sMaxIdMapSize = 256;
  static constexpr uint32_t sUnmappedId = UINT32_MAX;
  static constexpr size_t sBatchReserve = 16;

  explicit CApiSensorTemperatureComponent(CApiSensor& sensor);

  void onConnected() override;
  void onDisconnected() override;

  EApiErrorCode getSensorTemperature(float& value) const;
  EApiErrorCode setMaxVisibilityAccess(int access);
  EApiErrorCode getNumberOfTemperatureSensors(unsigned int& count) const;
  EApiErrorCode getTemperatureSensorInfo(unsigned int index,
                                         const STemperatureSensorInfo*& info) const;
  // The texts stay valid until the next disconnection or connection.
  EApiErrorCode getTemperatureSensorName(unsigned int index, const char*& text) const;
  EApiErrorCode getTemperatureSensorDescription(unsigned int index, const char*& text) const;
  EApiErrorCode selectTemperatureSensor(unsigned int index) const;
  EApiErrorCode getTemperatureSensorValue(unsigned int index, float& value) const;
  EApiErrorCode setTemperatureSensorDataLogging(unsigned int index, bool enable);
  // The callback is stored first and stays stored when a later step fails.
  EApiErrorCode startTemperatureDataLogging(unsigned int interval, TemperatureDataCallback callback,
                                            void* userData);
  // Clears the callback whatever the device answers.
  EApiErrorCode stopTemperatureDataLogging();

  // One event payload into a published batch: 0 when it ended on a record boundary, else the
  // status of the cut record (the records before it are published).
  TStatus onTemperatureDataLogging(uint64_t timestamp, const unsigned char* data,
                                   unsigned int size);
  // The newest batch to the callback, when there is one and it holds a record; no lock held.
  void invokeDataLoggingCallback();

 private:
  void initializeTemperatures();
  void deinitializesTemperatures();
  void initializeSensorIdIndexMap();
  void initializeSensorCountPerGevVisibility();

  mutable CGenICamClientRawEnumerationRef mTemperatureSelector{"TemperatureSelector"};
  CGenICamClientFloatRef mTemperatureValue{"TemperatureValue"};
  CGenICamClientBooleanRef mTemperatureLoggingEnable{"TemperatureLoggingEnable"};
  CGenICamClientIntegerRef mTemperatureLoggingInterval{"TemperatureLoggingInterval"};
  CGenICamClientCommandRef mTemperatureLoggingStart{"TemperatureLoggingStart"};
  CGenICamClientCommandRef mTemperatureLoggingStop{"TemperatureLoggingStop"};

  std::vector<STemperatureSensorInfo> mSensors;
  // Indexed by selector value, the position in mSensors or sUnmappedId; the parser reads it.
  std::vector<uint32_t> mIdMap;
  CMutex mIdMapMutex;
  unsigned int mCountPerVisibility[4] = {0, 0, 0, 0};
  int mVisibilityLimit = EGenICamVisibility::Beginner;

  mutable CRecursiveMutex mCallbackMutex;
  TemperatureDataCallback mCallback = nullptr;
  void* mUserData = nullptr;
  // A batch's number tells the delivery whether it saw it already.
  struct SBatch {
    uint64_t mSequence = 0;
    std::vector<ZQTemperatureData> mRecords;
  };
  CTripleBuffer<SBatch> mBatches;
  uint64_t mPublished = 0;  // the parser's
  uint64_t mDelivered = 0;  // the delivery's
};

}  // namespace zq
