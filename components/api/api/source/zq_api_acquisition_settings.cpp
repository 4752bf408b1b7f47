// The acquisition settings exports, and the start and stop of an acquisition, through the
// per-sensor frame: null outputs answer -2 before anything else, outputs are preset before the lock
// is taken (the metadata level keeps the host's value until the sensor writes it).

#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::sensorExport;

namespace {

// A getter of one value preset to `preset`.
template <typename T, typename Operation>
int getOne(ZQSensor* sensor, const char* name, Operation operation, T* out, T preset) {
  // The host's pointer is judged before the sensor is looked at, so a call with both null answers
  // -2 and not an error about the sensor. Nothing is written on this path.
  if (out == nullptr) return ApiErrorCode_NullPointer;
  *out = preset;
  // The host's own variable goes to the sensor operation, which fills it in place. When the call
  // fails before that point, the host is left with the preset.
  return sensorExport(sensor, name, operation, *out);
}

}  // namespace

extern "C" {

int ZQ_API_SetImageAcquisitionType(ZQSensor* sensor, ImageAquisitionType type) {
  // The value is not checked here: it goes to the operation as the host gave it, and the frame's
  // result is returned unchanged. The other setters of this group work the same way.
  return sensorExport(sensor, "ZQ_API_SetImageAcquisitionType", &ASensor::setImageAcquisitionType,
                      type);
}

int ZQ_API_GetImageAcquisitionType(ZQSensor* sensor, ImageAquisitionType* type) {
  // The preset is an ordinary image type, not a marker for "unknown": after a failing call the
  // variable alone does not show that nothing was read, so the host has to look at the result.
  return getOne(sensor, "ZQ_API_GetImageAcquisitionType", &ASensor::getImageAcquisitionType, type,
                ImageAquisitionType_ProfileIntensityLaserLineThickness);
}

int ZQ_API_SetAcquisitionImageTypeFlags(ZQSensor* sensor, unsigned int flags) {
  return sensorExport(sensor, "ZQ_API_SetAcquisitionImageTypeFlags",
                      &ASensor::setAcquisitionImageTypeFlags, flags);
}

int ZQ_API_GetAcquisitionImageTypeFlags(ZQSensor* sensor, unsigned int* flags) {
  // T is deduced from the output pointer and from the preset, and the two must agree: 0u matches
  // unsigned int, while a plain 0 would be an int and the call would not compile.
  return getOne(sensor, "ZQ_API_GetAcquisitionImageTypeFlags",
                &ASensor::getAcquisitionImageTypeFlags, flags, 0u);
}

int ZQ_API_SetAcquisitionMode(ZQSensor* sensor, AcquisitionMode mode) {
  return sensorExport(sensor, "ZQ_API_SetAcquisitionMode", &ASensor::setAcquisitionMode, mode);
}

int ZQ_API_GetAcquisitionMode(ZQSensor* sensor, AcquisitionMode* mode) {
  return getOne(sensor, "ZQ_API_GetAcquisitionMode", &ASensor::getAcquisitionMode, mode,
                AcquisitionMode_SingleFrame);
}

int ZQ_API_SetNumberOfProfilesToCapture(ZQSensor* sensor, unsigned int number) {
  return sensorExport(sensor, "ZQ_API_SetNumberOfProfilesToCapture",
                      &ASensor::setNumberOfProfilesToCapture, number);
}

int ZQ_API_GetNumberOfProfilesToCapture(ZQSensor* sensor, unsigned int* number) {
  return getOne(sensor, "ZQ_API_GetNumberOfProfilesToCapture",
                &ASensor::getNumberOfProfilesToCapture, number, 0u);
}

int ZQ_API_SetPacketSize(ZQSensor* sensor, unsigned int size) {
  return sensorExport(sensor, "ZQ_API_SetPacketSize", &ASensor::setPacketSize, size);
}

int ZQ_API_GetPacketSize(ZQSensor* sensor, unsigned int* size) {
  return getOne(sensor, "ZQ_API_GetPacketSize", &ASensor::getPacketSize, size, 0u);
}

int ZQ_API_SetPacketTimeOut(ZQSensor* sensor, unsigned int milliseconds) {
  return sensorExport(sensor, "ZQ_API_SetPacketTimeOut", &ASensor::setPacketTimeOut, milliseconds);
}

int ZQ_API_GetPacketTimeOut(ZQSensor* sensor, unsigned int* milliseconds) {
  return getOne(sensor, "ZQ_API_GetPacketTimeOut", &ASensor::getPacketTimeOut, milliseconds, 0u);
}

int ZQ_API_GetScanRate(ZQSensor* sensor, int* rate, int* flag) {
  // Both pointers are checked before either is written: with a rate given and a null flag, the
  // call answers -2 and *rate keeps its old value.
  if (rate == nullptr || flag == nullptr) return ApiErrorCode_NullPointer;
  *rate = *flag = 0;
  return sensorExport(sensor, "ZQ_API_GetScanRate", &ASensor::getScanRate, *rate, *flag);
}

int ZQ_API_GetMaximumScanRate(ZQSensor* sensor, int* rate) {
  return getOne(sensor, "ZQ_API_GetMaximumScanRate", &ASensor::getMaximumScanRate, rate, 0);
}

int ZQ_API_GetTransmissionRate(ZQSensor* sensor, int* rate) {
  return getOne(sensor, "ZQ_API_GetTransmissionRate", &ASensor::getTransmissionRate, rate, 0);
}

int ZQ_API_SetMetaDataExportEnabled(ZQSensor* sensor, bool enabled) {
  // The switch reaches two levels only, Basic for true and Off for false. It ends in the same
  // operation as ZQ_API_SetMetaDataLevel, so enabling the export after another level was chosen
  // asks for Basic in its place.
  const ZQ_MetaDataLevel level = enabled ? ZQ_MetaDataLevel_Basic : ZQ_MetaDataLevel_Off;
  return sensorExport(sensor, "ZQ_API_SetMetaDataExportEnabled", &ASensor::setMetaDataLevel, level);
}

int ZQ_API_SetMetaDataLevel(ZQSensor* sensor, ZQ_MetaDataLevel level) {
  return sensorExport(sensor, "ZQ_API_SetMetaDataLevel", &ASensor::setMetaDataLevel, level);
}

int ZQ_API_GetMetaDataLevel(ZQSensor* sensor, ZQ_MetaDataLevel* level) {
  if (level == nullptr) return ApiErrorCode_NullPointer;
  // getOne would not do here, as it overwrites the output with a preset first.
  return sensorExport(sensor, "ZQ_API_GetMetaDataLevel", &ASensor::getMetaDataLevel, *level);
}

int ZQ_API_GetMetaDataTimeStampPeriod(ZQSensor* sensor, unsigned long long* period) {
  // The suffix matters here too: 0ull has the type of *period, where 0u would give T a second
  // type.
  return getOne(sensor, "ZQ_API_GetMetaDataTimeStampPeriod", &ASensor::getMetaDataTimeStampPeriod,
                period, 0ull);
}

int ZQ_API_StartAcquisition(ZQSensor* sensor) {
  // The start carries no settings of its own, so what the host wants to apply has to be set by
  // earlier calls.
  return sensorExport(sensor, "ZQ_API_StartAcquisition", &ASensor::startAcquisition);
}

int ZQ_API_StopAcquisition(ZQSensor* sensor) {
  return sensorExport(sensor, "ZQ_API_StopAcquisition", &ASensor::stopAcquisition);
}

}  // extern "C"
