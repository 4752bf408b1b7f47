// The parameter-set exports through the per-sensor frame: a null path is the sensor's to refuse
// (after its connection check), and is logged as "<null>".

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

extern "C" {

int ZQ_API_LoadParameterSetFromFile(ZQSensor* sensor, const char* path) {
  return sensorExport(sensor, "ZQ_API_LoadParameterSetFromFile", &ASensor::loadParameterSetFromFile,
                      path);
}

int ZQ_API_SaveParameterSet(ZQSensor* sensor, const char* path) {
  return sensorExport(sensor, "ZQ_API_SaveParameterSet", &ASensor::saveParameterSet, path);
}

int ZQ_API_SendParameterSetToSensor(ZQSensor* sensor) {
  return sensorExport(sensor, "ZQ_API_SendParameterSetToSensor",
                      &ASensor::sendParameterSetToSensor);
}

}  // extern "C"
