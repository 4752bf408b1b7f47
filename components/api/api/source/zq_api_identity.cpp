// The identity, network and firmware exports through the per-sensor frame. Buffers reach the
// sensor operation unchecked (it answers a null one after its connection check); the call record
// reads a buffer's text no further than its fixed size.

#include "api_manager/sensor/components/zq_api_sensor_administration_component.h"
#include "api_manager/sensor/zq_sensor.h"
#include "zq_api.h"
#include "zq_api_sensor_exports.h"

using zq::ASensor;
using zq::CApiSensorAdministrationComponent;
using zq::SApiTextBuffer;
using zq::sensorExport;

namespace {

using TSizes = CApiSensorAdministrationComponent;

// Shared path of the getters that fill one host text buffer. The operation is a pointer to an
// ASensor member, the name is what the frame is given for the call, and the size comes from the
// calling export because the host passes none. A new getter must hand over the constant that
// belongs to its own text, since nothing here can compare it with the host's array.
template <typename Operation>
int identityTextExport(ZQSensor* sensor, const char* name, Operation operation, char* text,
                       size_t size) {
  // Pointer and size travel as one value, so the operation sees a single argument and the size
  // cannot get separated from its text.
  SApiTextBuffer buffer{text, size};
  return sensorExport(sensor, name, operation, buffer);
}

}  // namespace

extern "C" {

// Fills two buffers, so it builds both here instead of using identityTextExport, which carries
// one. Each has its own size constant, and the order model, then part number must match the
// parameters of getSensorModelName: both have the same type, so a swap would still compile.
int ZQ_API_GetSensorModelName(ZQSensor* sensor, char* modelName, char* partNumber) {
  SApiTextBuffer model{modelName, TSizes::sDeviceModelNameSize};
  SApiTextBuffer part{partNumber, TSizes::sPartNumberSize};
  return sensorExport(sensor, "ZQ_API_GetSensorModelName", &ASensor::getSensorModelName, model,
                      part);
}

// Shares sPartNumberSize with the second buffer of ZQ_API_GetSensorModelName; a change of that
// constant affects both exports.
int ZQ_API_GetSensorPartNumber(ZQSensor* sensor, char* partNumber) {
  return identityTextExport(sensor, "ZQ_API_GetSensorPartNumber", &ASensor::getSensorPartNumber,
                            partNumber, TSizes::sPartNumberSize);
}

// The number is written through a reference to the host's variable, so unlike the text getters
// this one must refuse null itself. If the call fails before the operation writes, the host reads
// 0.
int ZQ_API_GetSensorPartNumberRevision(ZQSensor* sensor, unsigned short* revision) {
  // Has to stand before the preset and the call, which both dereference the pointer.
  if (revision == nullptr) return ApiErrorCode_NullPointer;
  *revision = 0;
  return sensorExport(sensor, "ZQ_API_GetSensorPartNumberRevision",
                      &ASensor::getSensorPartNumberRevision, *revision);
}

int ZQ_API_GetSensorSerialNumber(ZQSensor* sensor, char* serialNumber) {
  return identityTextExport(sensor, "ZQ_API_GetSensorSerialNumber", &ASensor::getSensorSerialNumber,
                            serialNumber, TSizes::sSerialNumberSize);
}

int ZQ_API_GetSensorFirmwareVersion(ZQSensor* sensor, char* version) {
  return identityTextExport(sensor, "ZQ_API_GetSensorFirmwareVersion",
                            &ASensor::getSensorFirmwareVersion, version,
                            TSizes::sFirmwareVersionSize);
}

int ZQ_API_GetSensorMacAddress(ZQSensor* sensor, char* mac) {
  return identityTextExport(sensor, "ZQ_API_GetSensorMacAddress", &ASensor::getSensorMacAddress,
                            mac, TSizes::sMacAddressSize);
}

int ZQ_API_GetSensorSubnetMask(ZQSensor* sensor, char* mask) {
  return identityTextExport(sensor, "ZQ_API_GetSensorSubnetMask", &ASensor::getSensorSubnetMask,
                            mask, TSizes::sSubnetMaskSize);
}

// The text goes on as a plain pointer with no size, so it has to be null-terminated. Its format is
// not examined here.
int ZQ_API_SetSensorSubnetMask(ZQSensor* sensor, const char* mask) {
  return sensorExport(sensor, "ZQ_API_SetSensorSubnetMask", &ASensor::setSensorSubnetMask, mask);
}

int ZQ_API_GetSensorNetworkGateway(ZQSensor* sensor, char* gateway) {
  return identityTextExport(sensor, "ZQ_API_GetSensorNetworkGateway",
                            &ASensor::getSensorNetworkGateway, gateway, TSizes::sGatewaySize);
}

int ZQ_API_SetSensorNetworkGateway(ZQSensor* sensor, const char* gateway) {
  return sensorExport(sensor, "ZQ_API_SetSensorNetworkGateway", &ASensor::setSensorNetworkGateway,
                      gateway);
}

// The address comes as bytes without a length, and neither its content nor the port is checked at
// this level. Both go to the operation in the order address, port.
int ZQ_API_ChangeSensorIpAddress(ZQSensor* sensor, unsigned char* address, unsigned short port) {
  // Recorded as the text's address: the record holds no text of the host's here.
  const unsigned char* text = address;
  return sensorExport(sensor, "ZQ_API_ChangeSensorIpAddress", &ASensor::changeSensorIpAddress, text,
                      port);
}

// Null and empty paths are both passed on, unlike in ZQ_API_SetFluxinoConfiguration, which refuses
// them before the frame is entered.
int ZQ_API_UpdateSensorFirmware(ZQSensor* sensor, const char* path) {
  return sensorExport(sensor, "ZQ_API_UpdateSensorFirmware", &ASensor::updateSensorFirmware, path);
}

}  // extern "C"

// C++ linkage, as the interface declares it.
int ZQ_API_Sensor_RegisterMessageHandler(ZQSensor* sensor, MessageHandlerCallback handler,
                                         void* userData) {
  // Handler and user data are handed over as a pair and neither is dereferenced or tested for null
  // here.
  return sensorExport(sensor, "ZQ_API_Sensor_RegisterMessageHandler",
                      &ASensor::registerMessageHandler, handler, userData);
}
