/*
 * Reads the maximum width from the sensor's Roi component, turning a missing sensor, failed query
 * or negative value into 0.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_max_width.h"

#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

int32_t readDPFSensorMaxWidth(CApiSensor* sensor) {
  if (sensor == nullptr) return 0;
  int width = 0;
  if (sensor->getRoiComponent().getMaxWidth(width) < 0 || width < 0) return 0;
  return width;
}

}  // namespace zq
