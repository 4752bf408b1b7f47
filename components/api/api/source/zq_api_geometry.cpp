// The image-geometry exports through the per-sensor frame: null outputs answer -2 before
// anything else, outputs are zeroed before the lock is taken.

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

namespace {

// Each pointer has its own deduced type, so pointers to different types can be checked in one
// call.
template <typename... T>
bool anyNull(T*... pointers) {
  // The fold joins the tests with || from left to right and stops at the first null. For x, null,
  // y, height the second test already gives true. With no pointers at all it would be false.
  return ((pointers == nullptr) || ...);
}

// A getter of a pair of ints.
int getPair(ZQSensor* sensor, const char* name,
            EApiErrorCode (ASensor::*operation)(int&, int&) const, int* first, int* second) {
  // Both are checked before either is zeroed. The operation's type admits only const getters of
  // exactly two ints, so a four-value getter such as getROI cannot be passed by mistake.
  if (anyNull(first, second)) return ApiErrorCode_NullPointer;
  *first = *second = 0;
  return sensorExport(sensor, name, operation, *first, *second);
}

}  // namespace

extern "C" {

int ZQ_API_SetROI(ZQSensor* sensor, int x, int width, int y, int height) {
  // The order is start and extent per axis, not both starts first: 100, 640, 50, 480 means x 100
  // with width 640 and y 50 with height 480. All four are int, so a wrong order would compile.
  return sensorExport(sensor, "ZQ_API_SetROI", &ASensor::setROI, x, width, y, height);
}

int ZQ_API_GetROI(ZQSensor* sensor, int* x, int* width, int* y, int* height) {
  if (anyNull(x, width, y, height)) return ApiErrorCode_NullPointer;
  *x = *width = *y = *height = 0;
  // The outputs follow the setter's order, so what is read here can be passed to ZQ_API_SetROI as
  // it is.
  return sensorExport(sensor, "ZQ_API_GetROI", &ASensor::getROI, *x, *width, *y, *height);
}

int ZQ_API_GetMaxNumberOfRegions(ZQSensor* sensor, unsigned int* number) {
  if (number == nullptr) return ApiErrorCode_NullPointer;
  *number = 0;
  // The number is a count. The region exports below do not compare their index with it; they pass
  // the index to the sensor as given.
  return sensorExport(sensor, "ZQ_API_GetMaxNumberOfRegions", &ASensor::getMaxNumberOfRegions,
                      *number);
}

int ZQ_API_SetRegion(ZQSensor* sensor, unsigned int index, int x, int width, int y, int height) {
  return sensorExport(sensor, "ZQ_API_SetRegion", &ASensor::setRegion, index, x, width, y, height);
}

int ZQ_API_GetRegion(ZQSensor* sensor, unsigned int index, int* x, int* width, int* y,
                     int* height) {
  if (anyNull(x, width, y, height)) return ApiErrorCode_NullPointer;
  *x = *width = *y = *height = 0;
  // The index goes in by value while the four ints are filled by the sensor; after a failure
  // before that, all four read 0, which is not a usable region.
  return sensorExport(sensor, "ZQ_API_GetRegion", &ASensor::getRegion, index, *x, *width, *y,
                      *height);
}

int ZQ_API_EnableRegion(ZQSensor* sensor, unsigned int index, bool enable) {
  const bool value = enable;
  // One operation serves both directions: false switches the region off and leaves it to
  // ZQ_API_SetRegion to change its place and size.
  return sensorExport(sensor, "ZQ_API_EnableRegion", &ASensor::enableRegion, index, value);
}

int ZQ_API_IsRegionEnabled(ZQSensor* sensor, unsigned int index, bool* enabled) {
  if (enabled == nullptr) return ApiErrorCode_NullPointer;
  // The export's own flag: the host's is written once, after the locks are released.
  bool flag = false;
  const int result =
      sensorExport(sensor, "ZQ_API_IsRegionEnabled", &ASensor::isRegionEnabled, index, flag);
  *enabled = flag;
  // The flag is copied on failure too; it then reads false unless the sensor had already set it,
  // so false alone does not prove that the region is off.
  return result;
}

int ZQ_API_SetHorizontalBinning(ZQSensor* sensor, BinningMode mode) {
  return sensorExport(sensor, "ZQ_API_SetHorizontalBinning", &ASensor::setHorizontalBinning, mode);
}

int ZQ_API_GetHorizontalBinning(ZQSensor* sensor, BinningMode* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = BinningMode_Off;
  // Off is a real mode as well as the preset, so it counts only together with a result that is not
  // negative.
  return sensorExport(sensor, "ZQ_API_GetHorizontalBinning", &ASensor::getHorizontalBinning, *mode);
}

int ZQ_API_SetVerticalBinning(ZQSensor* sensor, BinningMode mode) {
  return sensorExport(sensor, "ZQ_API_SetVerticalBinning", &ASensor::setVerticalBinning, mode);
}

int ZQ_API_GetVerticalBinning(ZQSensor* sensor, BinningMode* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = BinningMode_Off;
  return sensorExport(sensor, "ZQ_API_GetVerticalBinning", &ASensor::getVerticalBinning, *mode);
}

int ZQ_API_GetSensorOrigin(ZQSensor* sensor, int* x, int* y) {
  // The getters from here on differ only in the operation and in what the two ints mean; the
  // checks and the zeroing are those of getPair.
  return getPair(sensor, "ZQ_API_GetSensorOrigin", &ASensor::getSensorOrigin, x, y);
}

int ZQ_API_GetSensorGranularity(ZQSensor* sensor, int* x, int* y) {
  return getPair(sensor, "ZQ_API_GetSensorGranularity", &ASensor::getSensorGranularity, x, y);
}

int ZQ_API_GetSensorMinDimensions(ZQSensor* sensor, int* width, int* height) {
  return getPair(sensor, "ZQ_API_GetSensorMinDimensions", &ASensor::getSensorMinDimensions, width,
                 height);
}

int ZQ_API_GetSensorMaxDimensions(ZQSensor* sensor, int* width, int* height) {
  return getPair(sensor, "ZQ_API_GetSensorMaxDimensions", &ASensor::getSensorMaxDimensions, width,
                 height);
}

int ZQ_API_GetMeasurementRange(ZQSensor* sensor, int* first, int* last) {
  // The pair is a first and a last value, not a start and a length as in the region exports.
  return getPair(sensor, "ZQ_API_GetMeasurementRange", &ASensor::getMeasurementRange, first, last);
}

}  // extern "C"
