// The Fluxino, Clarivo and Precido exports through the per-sensor frame: their own checks and
// the presets of their outputs come before the lock; flags travel through locals that reach the
// host only on success. Paths are logged as given ("<null>" for none).

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::SApiTextBuffer;
using zq::sensorExport;

namespace {

// A flag getter: the host's flag is false until the operation succeeded.
template <typename Operation>
int featureFlagExport(ZQSensor* sensor, const char* name, Operation operation, bool* enabled) {
  // Tested here so that the flag getters built on this helper need no check of their own.
  if (enabled == nullptr) return ApiErrorCode_NullPointer;
  *enabled = false;
  // The operation gets this local instead of the host's bool, so a value written before a failure
  // does not get out.
  bool flag = false;
  const int result = sensorExport(sensor, name, operation, flag);
  // Non-negative results count as success. With a result of 0 and flag true the host reads true;
  // with -1 it keeps the preset false.
  if (result >= 0) *enabled = flag;
  return result;
}

}  // namespace

extern "C" {

int ZQ_API_SetFluxino(ZQSensor* sensor, bool enable) {
  return sensorExport(sensor, "ZQ_API_SetFluxino", &ASensor::setFluxino, enable);
}

// A single call to the helper, which also refuses a null output; adding a preset or check here
// would duplicate it.
int ZQ_API_GetFluxino(ZQSensor* sensor, bool* enabled) {
  return featureFlagExport(sensor, "ZQ_API_GetFluxino", &ASensor::getFluxino, enabled);
}

// Refuses a missing path and an empty one with different codes, both before the sensor is
// involved. A bad path is therefore reported even if the sensor itself could not have served the
// call.
int ZQ_API_SetFluxinoConfiguration(ZQSensor* sensor, const char* path) {
  if (path == nullptr) return ApiErrorCode_NullPointer;
  // Relies on the null test above, since it reads the first character. An empty text gives
  // InvalidPath, while a path of one blank passes and is left to the operation.
  if (*path == '\0') return ApiErrorCode_InvalidPath;
  return sensorExport(sensor, "ZQ_API_SetFluxinoConfiguration", &ASensor::setFluxinoConfiguration,
                      path);
}

// Both checks look at the host's arguments alone. Null is tested first, so a null buffer with size
// 0 answers NullPointer, not InvalidParameter.
int ZQ_API_GetFluxinoConfiguration(ZQSensor* sensor, char* buffer, unsigned int size) {
  if (buffer == nullptr) return ApiErrorCode_NullPointer;
  if (size == 0) return ApiErrorCode_InvalidParameter;
  // The size is passed twice: inside the text buffer, where it bounds the text, and as the
  // operation's own argument. The temporary buffer lives until the whole call has returned, so no
  // named local is needed.
  return sensorExport(sensor, "ZQ_API_GetFluxinoConfiguration", &ASensor::getFluxinoConfiguration,
                      SApiTextBuffer{buffer, size}, size);
}

// A count of 0 is also the preset, so the host must check the result before it takes 0 to mean
// that there are no regions.
int ZQ_API_GetFluxinoNumberOfRegions(ZQSensor* sensor, unsigned int* count) {
  if (count == nullptr) return ApiErrorCode_NullPointer;
  *count = 0;
  return sensorExport(sensor, "ZQ_API_GetFluxinoNumberOfRegions",
                      &ASensor::getFluxinoNumberOfRegions, *count);
}

// The index is an input and is not compared with the number of regions here. The four outputs are
// all required; one null pointer leaves the other three unwritten.
int ZQ_API_GetFluxinoRegion(ZQSensor* sensor, unsigned int index, int* x, int* y, int* width,
                            int* height) {
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) {
    return ApiErrorCode_NullPointer;
  }
  *x = *y = *width = *height = 0;
  // The sensor hands the outputs back as x, y, width, height.
  return sensorExport(sensor, "ZQ_API_GetFluxinoRegion", &ASensor::getFluxinoRegion, index, *x, *y,
                      *width, *height);
}

// The flag is an input by value, so it needs neither a null check nor the local used by the
// matching getter.
int ZQ_API_EnableClarivo(ZQSensor* sensor, bool enable) {
  return sensorExport(sensor, "ZQ_API_EnableClarivo", &ASensor::enableClarivo, enable);
}

int ZQ_API_IsEnabledClarivo(ZQSensor* sensor, bool* enabled) {
  return featureFlagExport(sensor, "ZQ_API_IsEnabledClarivo", &ASensor::isEnabledClarivo, enabled);
}

// The path is not tested here, so null and empty texts are the operation's to judge.
// ZQ_API_DisableArchiveClarivoData is the counterpart and takes no path.
int ZQ_API_ArchiveClarivoData(ZQSensor* sensor, const char* path) {
  return sensorExport(sensor, "ZQ_API_ArchiveClarivoData", &ASensor::archiveClarivoData, path);
}

int ZQ_API_DisableArchiveClarivoData(ZQSensor* sensor) {
  return sensorExport(sensor, "ZQ_API_DisableArchiveClarivoData",
                      &ASensor::disableArchiveClarivoData);
}

// Takes a path, while ZQ_API_GetClarivoPreset fills a buffer. The path is forwarded as given, with
// no test for null or empty.
int ZQ_API_SetClarivoPreset(ZQSensor* sensor, const char* path) {
  return sensorExport(sensor, "ZQ_API_SetClarivoPreset", &ASensor::setClarivoPreset, path);
}

// Size is both input and output: it is read for the text buffer and passed by reference, so the
// operation can change the host's variable. That is why it is not preset to 0 like other outputs,
// which would wipe the capacity. A null buffer is let through to the operation; a null size is
// not.
int ZQ_API_GetClarivoPreset(ZQSensor* sensor, char* buffer, unsigned int* size) {
  if (size == nullptr) return ApiErrorCode_NullPointer;
  // The record shows the buffer no further than the size the host gave.
  return sensorExport(sensor, "ZQ_API_GetClarivoPreset", &ASensor::getClarivoPreset,
                      SApiTextBuffer{buffer, *size}, *size);
}

// The enumeration value goes on without a range check.
int ZQ_API_SetClarivo3DDataGenerationMode(ZQSensor* sensor, DataGeneration3DModeType mode) {
  return sensorExport(sensor, "ZQ_API_SetClarivo3DDataGenerationMode",
                      &ASensor::setClarivo3DDataGenerationMode, mode);
}

// Presets the mode to -1 by a cast, so a call that failed before writing leaves that number and
// not one of the named modes chosen here.
int ZQ_API_GetClarivo3DDataGenerationMode(ZQSensor* sensor, DataGeneration3DModeType* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = static_cast<DataGeneration3DModeType>(-1);
  return sensorExport(sensor, "ZQ_API_GetClarivo3DDataGenerationMode",
                      &ASensor::getClarivo3DDataGenerationMode, *mode);
}

int ZQ_API_SetClarivoAlgorithm(ZQSensor* sensor, ClarivoAlgorithmType algorithm) {
  return sensorExport(sensor, "ZQ_API_SetClarivoAlgorithm", &ASensor::setClarivoAlgorithm,
                      algorithm);
}

// Uses the named Unknown value as its preset, where the generation mode getter above has to cast
// -1.
int ZQ_API_GetClarivoAlgorithm(ZQSensor* sensor, ClarivoAlgorithmType* algorithm) {
  if (algorithm == nullptr) return ApiErrorCode_NullPointer;
  *algorithm = ClarivoAlgorithm_Unknown;
  return sensorExport(sensor, "ZQ_API_GetClarivoAlgorithm", &ASensor::getClarivoAlgorithm,
                      *algorithm);
}

// The mode is a plain int, so the compiler cannot catch a wrong number and this export does not
// test for one.
int ZQ_API_SetPrecidoMode(ZQSensor* sensor, int mode) {
  return sensorExport(sensor, "ZQ_API_SetPrecidoMode", &ASensor::setPrecidoMode, mode);
}

// The preset 0 does not say whether a mode was read; the result code does.
int ZQ_API_GetPrecidoMode(ZQSensor* sensor, int* mode) {
  if (mode == nullptr) return ApiErrorCode_NullPointer;
  *mode = 0;
  return sensorExport(sensor, "ZQ_API_GetPrecidoMode", &ASensor::getPrecidoMode, *mode);
}

}  // extern "C"
