// The calibration and host-side conversion exports: per-sensor frames, but for the transport
// offset, which needs neither the library nor a sensor. Null outputs answer -2 first.

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::CApiSensor;
using zq::sensorExport;

namespace {

using TFlagQuery = EApiErrorCode (ASensor::*)(bool&) const;

// The shared body of the exports that ask a yes-or-no question. The operation's type is spelled
// out, so only a const query with a single bool output can be passed.
int flagExport(ZQSensor* sensor, const char* name, TFlagQuery operation, bool* flag) {
  if (flag == nullptr) return ApiErrorCode_NullPointer;
  *flag = false;
  // The sensor writes into this local and not into the host's bool, which therefore stays false
  // for as long as the call runs.
  bool value = false;
  const int result = sensorExport(sensor, name, operation, value);
  // The answer is copied only when the result is not negative. If an operation sets the value to
  // true and then fails, the host still reads false.
  if (result >= 0) *flag = value;
  return result;
}

// The getter's type is left to the template, so a const or a non-const member fits, provided it
// takes the two floats as outputs.
template <typename Getter>
int floatPairExport(ZQSensor* sensor, const char* name, Getter operation, float* a, float* b) {
  // One null pointer refuses the whole call before the other output is touched, so the pair is
  // either preset together or left alone together.
  if (a == nullptr || b == nullptr) return ApiErrorCode_NullPointer;
  *a = *b = 0.0f;
  return sensorExport(sensor, name, operation, *a, *b);
}

template <typename Getter>
int floatExport(ZQSensor* sensor, const char* name, Getter operation, float* value) {
  if (value == nullptr) return ApiErrorCode_NullPointer;
  *value = 0.0f;
  // Unlike flagExport, this passes the host's variable itself: what the operation writes is seen
  // by the host even when the result is an error.
  return sensorExport(sensor, name, operation, *value);
}

}  // namespace

extern "C" {

int ZQ_API_LoadCalibrationDataFromSensor(ZQSensor* sensor) {
  return sensorExport(sensor, "ZQ_API_LoadCalibrationDataFromSensor",
                      &ASensor::loadCalibrationDataFromSensor);
}

int ZQ_API_LoadCalibrationDataFromFile(ZQSensor* sensor, char* path) {
  // The host's signature has a non-const path; the operation gets it as const text and cannot
  // change it through this pointer.
  const char* file = path;
  return sensorExport(sensor, "ZQ_API_LoadCalibrationDataFromFile",
                      &ASensor::loadCalibrationDataFromFile, file);
}

int ZQ_API_IsCalibrationDataAvailableOnSensor(ZQSensor* sensor, bool* present) {
  // Result and flag answer different questions: a call can succeed and still set *present to
  // false. The result tells whether the sensor could be asked, the flag what it said.
  return flagExport(sensor, "ZQ_API_IsCalibrationDataAvailableOnSensor",
                    &ASensor::isCalibrationDataAvailableOnSensor, present);
}

int ZQ_API_IsCalibrationDataXEnhancementAvailable(ZQSensor* sensor, bool* available) {
  return flagExport(sensor, "ZQ_API_IsCalibrationDataXEnhancementAvailable",
                    &ASensor::isCalibrationDataXEnhancementAvailable, available);
}

int ZQ_API_GetCalibrationDataXEnhancement(ZQSensor* sensor, bool* on) {
  return flagExport(sensor, "ZQ_API_GetCalibrationDataXEnhancement",
                    &ASensor::getCalibrationDataXEnhancement, on);
}

int ZQ_API_SetCalibrationDataXEnhancement(ZQSensor* sensor, bool on) {
  const bool value = on;
  return sensorExport(sensor, "ZQ_API_SetCalibrationDataXEnhancement",
                      &ASensor::setCalibrationDataXEnhancement, value);
}

int ZQ_API_CreatePointCloudSingleProfile(ZQSensor* sensor, unsigned short* profile, int firstColumn,
                                         int width, ZQ_3DPOINT* points) {
  // The samples are handed on through a pointer to const, so the operation cannot write to the
  // host's profile through it; points is the only buffer it gets for writing.
  const unsigned short* values = profile;
  return sensorExport(sensor, "ZQ_API_CreatePointCloudSingleProfile",
                      &ASensor::createPointCloudSingleProfile, values, firstColumn, width, points);
}

int ZQ_API_CreatePointCloudMultipleProfile(ZQSensor* sensor, unsigned short* profiles,
                                           int firstColumn, int width, int numberOfProfiles,
                                           ZQ_3DPOINT* points) {
  const unsigned short* values = profiles;
  // The same order as for the single profile, with the number of profiles put in before the
  // output. firstColumn, width and numberOfProfiles are all int, so swapping them would compile
  // without a word.
  return sensorExport(sensor, "ZQ_API_CreatePointCloudMultipleProfile",
                      &ASensor::createPointCloudMultipleProfile, values, firstColumn, width,
                      numberOfProfiles, points);
}

int ZQ_API_ApplyTransportResolution(ZQSensor* sensor, ZQ_3DPOINT* points, int width,
                                    int numberOfProfiles) {
  // The order changes on the way: the export takes the points first, the operation takes them
  // last, after both counts. The points are the only buffer, so they are input and output at once.
  return sensorExport(sensor, "ZQ_API_ApplyTransportResolution", &ASensor::applyTransportResolution,
                      width, numberOfProfiles, points);
}

int ZQ_API_ApplyTransportResolutionOffset(float offset, ZQ_3DPOINT* points, int numberOfPoints) {
  // Called on the class without a frame, so no sensor handle is looked up. Here too the count goes
  // before the points, the reverse of the export's order.
  return CApiSensor::applyTransportResolutionOffset(offset, numberOfPoints, points);
}

int ZQ_API_GetZmapDimensions(ZQSensor* sensor, int firstColumn, int width, float lateralResolution,
                             float verticalResolution, unsigned int* zmapWidth, float* heightRange,
                             float* lateralMinimum, float* lateralMaximum) {
  // All four outputs are needed because each is dereferenced for the call below. None is preset,
  // so after a failure they hold whatever the host or the operation left in them.
  if (zmapWidth == nullptr || heightRange == nullptr || lateralMinimum == nullptr ||
      lateralMaximum == nullptr) {
    return ApiErrorCode_NullPointer;
  }
  return sensorExport(sensor, "ZQ_API_GetZmapDimensions", &ASensor::getZmapDimensions, firstColumn,
                      width, lateralResolution, verticalResolution, *zmapWidth, *heightRange,
                      *lateralMinimum, *lateralMaximum);
}

int ZQ_API_CreateZMap(ZQSensor* sensor, unsigned int firstColumn, unsigned int width,
                      unsigned int numberOfProfiles, float lateralResolution,
                      float verticalResolution, unsigned short* heights,
                      unsigned short* intensities, unsigned short* thicknesses,
                      unsigned int* zmapWidth, unsigned short* zmap, unsigned short* intensityMap,
                      unsigned short* thicknessMap) {
  // Only zmapWidth is dereferenced here, so only it is checked. The three input images and the
  // three output maps go on as plain pointers, null included.
  if (zmapWidth == nullptr) return ApiErrorCode_NullPointer;
  const unsigned short* h = heights;
  const unsigned short* i = intensities;
  const unsigned short* t = thicknesses;
  // The three inputs and the three outputs are passed in the same order: heights with zmap,
  // intensities with intensityMap, thicknesses with thicknessMap. The inputs are const pointers,
  // so mixing up an input with an output does not compile, but mixing up two inputs does.
  return sensorExport(sensor, "ZQ_API_CreateZMap", &ASensor::createZMap, firstColumn, width,
                      numberOfProfiles, lateralResolution, verticalResolution, h, i, t, *zmapWidth,
                      zmap, intensityMap, thicknessMap);
}

int ZQ_API_GetZmapResolution(ZQSensor* sensor, float* lateral, float* vertical) {
  // This and the default resolution below differ only in the getter; both leave 0.0 in the pair
  // when the sensor could not be read.
  return floatPairExport(sensor, "ZQ_API_GetZmapResolution", &ASensor::getZmapResolution, lateral,
                         vertical);
}

int ZQ_API_GetDefaultZmapResolution(ZQSensor* sensor, float* lateral, float* vertical) {
  return floatPairExport(sensor, "ZQ_API_GetDefaultZmapResolution",
                         &ASensor::getDefaultZmapResolution, lateral, vertical);
}

int ZQ_API_SetZmapResolution(ZQSensor* sensor, float lateral, float vertical) {
  // Lateral comes before vertical, as in the getters. Both are floats, so a swapped pair would be
  // accepted by the compiler.
  return sensorExport(sensor, "ZQ_API_SetZmapResolution", &ASensor::setZmapResolution, lateral,
                      vertical);
}

int ZQ_API_SetTransportResolution(ZQSensor* sensor, float millimetresPerProfile) {
  return sensorExport(sensor, "ZQ_API_SetTransportResolution", &ASensor::setTransportResolution,
                      millimetresPerProfile);
}

int ZQ_API_GetTransportResolution(ZQSensor* sensor, float* millimetresPerProfile) {
  return floatExport(sensor, "ZQ_API_GetTransportResolution", &ASensor::getTransportResolution,
                     millimetresPerProfile);
}

int ZQ_API_SetTiltCorrectionPitch(ZQSensor* sensor, float degrees) {
  // Pitch and yaw are set by separate calls, so between the two the sensor holds one new and one
  // old angle.
  return sensorExport(sensor, "ZQ_API_SetTiltCorrectionPitch", &ASensor::setTiltCorrectionPitch,
                      degrees);
}

int ZQ_API_SetTiltCorrectionYaw(ZQSensor* sensor, float degrees) {
  return sensorExport(sensor, "ZQ_API_SetTiltCorrectionYaw", &ASensor::setTiltCorrectionYaw,
                      degrees);
}

int ZQ_API_GetTiltCorrectionPitch(ZQSensor* sensor, float* degrees) {
  // An angle of 0.0 can be a real reading or the preset of a failed call; the result tells them
  // apart.
  return floatExport(sensor, "ZQ_API_GetTiltCorrectionPitch", &ASensor::getTiltCorrectionPitch,
                     degrees);
}

int ZQ_API_GetTiltCorrectionYaw(ZQSensor* sensor, float* degrees) {
  return floatExport(sensor, "ZQ_API_GetTiltCorrectionYaw", &ASensor::getTiltCorrectionYaw,
                     degrees);
}

}  // extern "C"
