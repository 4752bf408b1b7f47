// The exposure and gain exports through the per-sensor frame: null outputs answer -2 before
// anything else, outputs are zeroed before the lock is taken.

#include <cmath>
#include <limits>

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

extern "C" {

int ZQ_API_GetExposureDurationRange(ZQSensor* sensor, double* min, double* max) {
  // Both pointers are checked before either is zeroed, so a call with one of them null leaves the
  // other as it was.
  if (min == nullptr || max == nullptr) return ApiErrorCode_NullPointer;
  *min = *max = 0.0;
  return sensorExport(sensor, "ZQ_API_GetExposureDurationRange", &ASensor::getExposureDurationRange,
                      *min, *max);
}

int ZQ_API_SetExposureDuration(ZQSensor* sensor, int index, double time) {
  // The index is passed on unchecked, and the time stays a double, so fractions reach the sensor.
  return sensorExport(sensor, "ZQ_API_SetExposureDuration", &ASensor::setExposureDuration, index,
                      time);
}

int ZQ_API_GetExposureDuration(ZQSensor* sensor, int index, double* time) {
  if (time == nullptr) return ApiErrorCode_NullPointer;
  *time = 0.0;
  return sensorExport(sensor, "ZQ_API_GetExposureDuration", &ASensor::getExposureDuration, index,
                      *time);
}

int ZQ_API_SetExposureTime(ZQSensor* sensor, int index, int time) {
  // Each int has an exact double, so nothing is lost on the way in. The reverse direction in
  // ZQ_API_GetExposureTime has to round.
  const double converted = static_cast<double>(time);
  // The operation is the one behind ZQ_API_SetExposureDuration, so both exports change the same
  // setting. The name passed is still that of this export.
  return sensorExport(sensor, "ZQ_API_SetExposureTime", &ASensor::setExposureDuration, index,
                      converted);
}

int ZQ_API_GetExposureTime(ZQSensor* sensor, int index, int* time) {
  if (time == nullptr) return ApiErrorCode_NullPointer;
  *time = 0;
  // The operation delivers a double, which the host's int cannot take directly, so it is read into
  // a local and converted afterwards.
  double read = 0.0;
  const int result =
      sensorExport(sensor, "ZQ_API_GetExposureTime", &ASensor::getExposureDuration, index, read);
  // On an error *time stays 0 and the local is not looked at. Otherwise the time is rounded up, so
  // a short one does not read as 0: 0.4 gives 1, 12.2 gives 13 and 13.0 stays 13. A reading of 3e9
  // gives 2147483647; comparing as double before the cast matters, since casting a value outside
  // the int range is undefined.
  if (result < 0) return result;
  // A time without an int form (beyond the sensor's range) is clamped to the largest one.
  const double ceiling = std::ceil(read);
  *time = ceiling >= static_cast<double>(std::numeric_limits<int>::max())
              ? std::numeric_limits<int>::max()
          : ceiling <= static_cast<double>(std::numeric_limits<int>::min())
              ? std::numeric_limits<int>::min()
              : static_cast<int>(ceiling);
  // The sensor's own result is returned even when the time was clamped, so the host is not told of
  // the clamping.
  return result;
}

int ZQ_API_SetNumberOfExposureTimes(ZQSensor* sensor, int number) {
  return sensorExport(sensor, "ZQ_API_SetNumberOfExposureTimes", &ASensor::setNumberOfExposureTimes,
                      number);
}

int ZQ_API_GetNumberOfExposureTimes(ZQSensor* sensor, int* number) {
  if (number == nullptr) return ApiErrorCode_NullPointer;
  *number = 0;
  return sensorExport(sensor, "ZQ_API_GetNumberOfExposureTimes", &ASensor::getNumberOfExposureTimes,
                      *number);
}

int ZQ_API_SetMultiExposureMode(ZQSensor* sensor, MultipleExposureMergeModeType mode) {
  return sensorExport(sensor, "ZQ_API_SetMultiExposureMode", &ASensor::setMultiExposureMode, mode);
}

int ZQ_API_GetMultiExposureMode(ZQSensor* sensor, MultipleExposureMergeModeType* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = MultipleExposureMergeModeType_Merge;
  // After a failure the host finds Merge here, which looks like a real mode, so the result has to
  // be checked first.
  return sensorExport(sensor, "ZQ_API_GetMultiExposureMode", &ASensor::getMultiExposureMode, *mode);
}

int ZQ_API_SetMultiExposureMergeModeOptimalValue(ZQSensor* sensor,
                                                 MultiExposureMergeModeOptimalValueType criterion,
                                                 unsigned int value) {
  // The criterion and its value are set in one call, so the sensor never gets one without the
  // other from here.
  return sensorExport(sensor, "ZQ_API_SetMultiExposureMergeModeOptimalValue",
                      &ASensor::setMultiExposureMergeModeOptimalValue, criterion, value);
}

int ZQ_API_GetMultiExposureMergeModeOptimalValue(ZQSensor* sensor,
                                                 MultiExposureMergeModeOptimalValueType* criterion,
                                                 unsigned int* value) {
  if (criterion == nullptr || value == nullptr) return ApiErrorCode_NullPointer;
  *criterion = MultiExposureMergeModeOptimalValueType_LaserLineThickness;
  *value = 0;
  // The two outputs are read by one operation and belong together, in the same order as in the
  // setter.
  return sensorExport(sensor, "ZQ_API_GetMultiExposureMergeModeOptimalValue",
                      &ASensor::getMultiExposureMergeModeOptimalValue, *criterion, *value);
}

int ZQ_API_SetGain(ZQSensor* sensor, bool enabled, int gain) {
  // The gain is passed along even when enabled is false; it is not replaced by 0 here.
  return sensorExport(sensor, "ZQ_API_SetGain", &ASensor::setGain, enabled, gain);
}

int ZQ_API_GetGain(ZQSensor* sensor, bool* enabled, int* gain) {
  if (enabled == nullptr || gain == nullptr) return ApiErrorCode_NullPointer;
  *enabled = false;
  *gain = 0;
  // A gain of 0 with enabled false is also what a failed call leaves behind.
  return sensorExport(sensor, "ZQ_API_GetGain", &ASensor::getGain, *enabled, *gain);
}

}  // extern "C"
