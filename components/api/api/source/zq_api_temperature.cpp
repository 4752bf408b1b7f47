// The temperature exports through the per-sensor frame: null outputs answer -2 before anything
// else, outputs are preset before the lock is taken.

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

extern "C" {

// Reads one temperature without an index, unlike ZQ_API_GetTemperatureSensorValue. Since 0.0 is
// also a possible temperature, the result code has to decide whether the value counts.
int ZQ_API_GetSensorTemperature(ZQSensor* sensor, float* temperature) {
  if (temperature == nullptr) return ApiErrorCode_NullPointer;
  *temperature = 0.0f;
  return sensorExport(sensor, "ZQ_API_GetSensorTemperature", &ASensor::getSensorTemperature,
                      *temperature);
}

// If the call fails before writing, the count stays 0, so a host loop over the sensors runs zero
// times even when the result is ignored.
int ZQ_API_GetNumberOfTemperatureSensors(ZQSensor* sensor, unsigned int* number) {
  if (number == nullptr) return ApiErrorCode_NullPointer;
  *number = 0;
  return sensorExport(sensor, "ZQ_API_GetNumberOfTemperatureSensors",
                      &ASensor::getNumberOfTemperatureSensors, *number);
}

// The host supplies a pointer variable, not a buffer: the operation sets that pointer and no text
// is copied here. The host gets no size and must not write to the text, which is const.
int ZQ_API_GetTemperatureSensorName(ZQSensor* sensor, unsigned int index, const char** name) {
  if (name == nullptr) return ApiErrorCode_NullPointer;
  *name = nullptr;
  return sensorExport(sensor, "ZQ_API_GetTemperatureSensorName", &ASensor::getTemperatureSensorName,
                      index, *name);
}

// Built like the name getter, with the index by value and the text pointer by reference. After a
// failure before the write the host holds null, so it should test the result or the pointer before
// reading.
int ZQ_API_GetTemperatureSensorDescription(ZQSensor* sensor, unsigned int index,
                                           const char** description) {
  if (description == nullptr) return ApiErrorCode_NullPointer;
  *description = nullptr;
  return sensorExport(sensor, "ZQ_API_GetTemperatureSensorDescription",
                      &ASensor::getTemperatureSensorDescription, index, *description);
}

// The index is not compared with the count from ZQ_API_GetNumberOfTemperatureSensors here; an
// index beyond it is passed on to the operation.
int ZQ_API_GetTemperatureSensorValue(ZQSensor* sensor, unsigned int index, float* value) {
  if (value == nullptr) return ApiErrorCode_NullPointer;
  *value = 0.0f;
  return sensorExport(sensor, "ZQ_API_GetTemperatureSensorValue",
                      &ASensor::getTemperatureSensorValue, index, *value);
}

int ZQ_API_SetTemperatureSensorDataLogging(ZQSensor* sensor, unsigned int index, bool enable) {
  // A C host's bool may hold any byte: one copy serves the operation and the record.
  const bool copy = enable;
  // Index and flag are both passed as inputs; the call starts no logging run by itself at this
  // level, as that has its own export with interval and callback.
  return sensorExport(sensor, "ZQ_API_SetTemperatureSensorDataLogging",
                      &ASensor::setTemperatureSensorDataLogging, index, copy);
}

// Interval, callback and user data are forwarded together. An interval of 0 and a null callback
// are not refused here, and the user data is passed on without being read.
int ZQ_API_StartTemperatureDataLogging(ZQSensor* sensor, unsigned int interval,
                                       TemperatureDataCallback callback, void* userData) {
  return sensorExport(sensor, "ZQ_API_StartTemperatureDataLogging",
                      &ASensor::startTemperatureDataLogging, interval, callback, userData);
}

// Takes the sensor alone, with no callback or user data to say which run is meant.
int ZQ_API_StopTemperatureDataLogging(ZQSensor* sensor) {
  return sensorExport(sensor, "ZQ_API_StopTemperatureDataLogging",
                      &ASensor::stopTemperatureDataLogging);
}

}  // extern "C"

// C++ linkage, as the interface declares it.
int ZQ_API_SetMaxTemperatureSensorVisibilityAccess(ZQSensor* sensor, int level) {
  // The level is a plain int and is forwarded without limits, negative values included.
  return sensorExport(sensor, "ZQ_API_SetMaxTemperatureSensorVisibilityAccess",
                      &ASensor::setMaxTemperatureSensorVisibilityAccess, level);
}
