// The laser and on-sensor filter exports through the per-sensor frame: null outputs answer -2
// before anything else, outputs are preset before the lock is taken; the flags travel through
// locals that reach the host only after the locks are released, and only on success.

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

extern "C" {

// The preset is -1 made by a cast, not a named enumerator, so a host that ignores the result still
// sees -1 after a call that failed before writing.
int ZQ_API_GetLaserSafetyMode(ZQSensor* sensor, LaserSafetyMode* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = static_cast<LaserSafetyMode>(-1);
  return sensorExport(sensor, "ZQ_API_GetLaserSafetyMode", &ASensor::getLaserSafetyMode, *mode);
}

// The switch is passed by value and nothing is written back, so the result code is the host's one
// sign of whether the request succeeded.
int ZQ_API_SetLaserPower(ZQSensor* sensor, bool on) {
  return sensorExport(sensor, "ZQ_API_SetLaserPower", &ASensor::setLaserPower, on);
}

// Works in three steps: preset the host's flag, let the operation fill a local, then copy on
// success. If the operation set the local to true but the call returned -1, the host would still
// read false.
int ZQ_API_GetLaserPower(ZQSensor* sensor, bool* on) {
  if (on == nullptr) return ApiErrorCode_NullPointer;
  *on = false;
  // Initialised so that the later copy reads a defined value even if the operation reports success
  // without writing it.
  bool flag = false;
  const int result = sensorExport(sensor, "ZQ_API_GetLaserPower", &ASensor::getLaserPower, flag);
  // Success is any result from 0 upwards, so a positive code also publishes the flag; testing for
  // 0 alone would lose it.
  if (result >= 0) *on = flag;
  return result;
}

// The mode is forwarded without a range check, so a value outside the enumeration reaches the
// operation as it is.
int ZQ_API_SetLaserMode(ZQSensor* sensor, LaserMode mode) {
  return sensorExport(sensor, "ZQ_API_SetLaserMode", &ASensor::setLaserMode, mode);
}

// The preset is a real mode, so PulsedMode in the output proves nothing by itself. The host has to
// look at the result first.
int ZQ_API_GetLaserMode(ZQSensor* sensor, LaserMode* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = LaserMode_PulsedMode;
  return sensorExport(sensor, "ZQ_API_GetLaserMode", &ASensor::getLaserMode, *mode);
}

// No limits are applied here; a negative or very large brightness goes on to the operation
// unchanged.
int ZQ_API_SetLaserBrightness(ZQSensor* sensor, int brightness) {
  return sensorExport(sensor, "ZQ_API_SetLaserBrightness", &ASensor::setLaserBrightness,
                      brightness);
}

// A brightness of 0 can be the preset or a value that was read; the result code tells them apart.
int ZQ_API_GetLaserBrightness(ZQSensor* sensor, int* brightness) {
  if (brightness == nullptr) return ApiErrorCode_NullPointer;
  *brightness = 0;
  return sensorExport(sensor, "ZQ_API_GetLaserBrightness", &ASensor::getLaserBrightness,
                      *brightness);
}

// Two plain ints, index first and threshold second. The compiler would not notice a swap, so keep
// the order the same as in the getter below.
int ZQ_API_Set3DLaserLineBrightnessThreshold(ZQSensor* sensor, int exposureIndex, int threshold) {
  return sensorExport(sensor, "ZQ_API_Set3DLaserLineBrightnessThreshold",
                      &ASensor::set3DLaserLineBrightnessThreshold, exposureIndex, threshold);
}

// The index is an input and goes by value, the threshold comes back by reference. A null threshold
// is refused before the index is looked at, so a bad index together with a null output gives the
// null pointer code.
int ZQ_API_Get3DLaserLineBrightnessThreshold(ZQSensor* sensor, int exposureIndex, int* threshold) {
  if (threshold == nullptr) return ApiErrorCode_NullPointer;
  *threshold = 0;
  return sensorExport(sensor, "ZQ_API_Get3DLaserLineBrightnessThreshold",
                      &ASensor::get3DLaserLineBrightnessThreshold, exposureIndex, *threshold);
}

// Algorithm and preset are both ints and are passed on unchecked even when enabled is false; their
// order must match that of ZQ_API_GetReflectionFilter.
int ZQ_API_SetReflectionFilter(ZQSensor* sensor, bool enabled, int algorithm, int preset) {
  return sensorExport(sensor, "ZQ_API_SetReflectionFilter", &ASensor::setReflectionFilter, enabled,
                      algorithm, preset);
}

// The three pointers are tested together before any of them is written. With a null preset, for
// example, the host's enabled and algorithm keep their old values.
int ZQ_API_GetReflectionFilter(ZQSensor* sensor, bool* enabled, int* algorithm, int* preset) {
  if (enabled == nullptr || algorithm == nullptr || preset == nullptr) {
    return ApiErrorCode_NullPointer;
  }
  *enabled = false;
  *algorithm = *preset = 0;
  bool flag = false;
  // Just the flag takes the detour through a local. The two ints are bound to the host's
  // variables, so the operation writes them directly.
  const int result = sensorExport(sensor, "ZQ_API_GetReflectionFilter",
                                  &ASensor::getReflectionFilter, flag, *algorithm, *preset);
  if (result >= 0) *enabled = flag;
  return result;
}

// Has no values to pass, so the parameter pack of sensorExport is empty and the operation is
// called without arguments.
int ZQ_API_SetPrefilterDefault(ZQSensor* sensor) {
  return sensorExport(sensor, "ZQ_API_SetPrefilterDefault", &ASensor::setPrefilterDefault);
}

// Min and max are not compared with each other here, so a reversed pair such as 9 and 3 reaches
// the operation as given.
int ZQ_API_SetPrefilterLaserLineThickness(ZQSensor* sensor, unsigned short min,
                                          unsigned short max) {
  return sensorExport(sensor, "ZQ_API_SetPrefilterLaserLineThickness",
                      &ASensor::setPrefilterLaserLineThickness, min, max);
}

// Both pointers must be valid, even if the host wants one bound; otherwise neither is touched. A
// call that fails before writing leaves the pair 0, 0.
int ZQ_API_GetPrefilterLaserLineThickness(ZQSensor* sensor, unsigned short* min,
                                          unsigned short* max) {
  if (min == nullptr || max == nullptr) return ApiErrorCode_NullPointer;
  *min = *max = 0;
  return sensorExport(sensor, "ZQ_API_GetPrefilterLaserLineThickness",
                      &ASensor::getPrefilterLaserLineThickness, *min, *max);
}

}  // extern "C"
