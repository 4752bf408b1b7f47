#pragma once
// The sensor's identity texts and MAC address, its network settings (current ones read,
// persistent ones written inside the device's persistent-IP bracket) and the firmware update:
// the upload to "FirmwareUpdateFile" with progress messages, then the wait for the device to
// release its write lock or to drop the connection. Threading: host operations under the
// sensor's mutex; signalDisconnection from the connection thread, without that mutex.

#include <chrono>

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "zq/concurrency/zq_event.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"

namespace zq {

class CApiSensorAdministrationComponent : public CApiSensorComponentBase {
 public:
  static constexpr unsigned int sDeviceModelNameSize = 32;
  static constexpr unsigned int sPartNumberSize = 16;
  static constexpr unsigned int sSerialNumberSize = 24;
  static constexpr unsigned int sFirmwareVersionSize = 4096;
  static constexpr unsigned int sMacAddressSize = 24;
  static constexpr unsigned int sSubnetMaskSize = 16;
  static constexpr unsigned int sGatewaySize = 16;
  static constexpr const char* sFirmwareFileName = "FirmwareUpdateFile";
  // A firmware image larger than this is no image for these sensors.
  static constexpr unsigned long long sMaxFirmwareFileSize = 64ull << 20;

  explicit CApiSensorAdministrationComponent(CApiSensor& sensor);

  // "%02x:%02x:%02x:%02x:%02x:%02x" of high (2 bytes) then low (4 bytes), at most size bytes
  // with the terminator; the formatter's result (17 for a whole address).
  static int convertMacAddress(unsigned short high, unsigned int low, unsigned int size,
                               char* text);

  // Wakes a firmware update waiting for the restart. Called before the sensor's disconnection
  // handling takes the sensor mutex, which the update holds.
  void signalDisconnection() { mDisconnected.fire(); }

  EApiErrorCode getSensorModelName(char* modelName, char* partNumber) const;
  EApiErrorCode getSensorPartNumber(char* text) const;
  EApiErrorCode getSensorSerialNumber(char* text) const;
  EApiErrorCode getSensorFirmwareVersion(char* text) const;
  EApiErrorCode getSensorMacAddress(char* text) const;
  EApiErrorCode getSensorSubnetMask(char* text) const;
  EApiErrorCode getSensorNetworkGateway(char* text) const;
  EApiErrorCode setSensorSubnetMask(const char* text);
  EApiErrorCode setSensorNetworkGateway(const char* text);
  EApiErrorCode changeSensorIpAddress(const unsigned char* ipText, unsigned short port);
  EApiErrorCode updateSensorFirmware(const char* path);
  bool waitForDisconnection(std::chrono::milliseconds timeout) {
    return mDisconnected.wait(
        CTimespan(timeout.count() / 1000, static_cast<int32_t>(timeout.count() % 1000) * 1000000));
  }

  // After the upload: one progress step per wait of this length, and the update fails when the
  // device neither releases its lock nor restarts within the limit.
  void setFirmwareRestartTimes(std::chrono::milliseconds step, std::chrono::milliseconds limit) {
    mRestartStep = step;
    mRestartLimit = limit;
  }

 private:
  class CFirmwareProgressListener;

  EApiErrorCode getStringRefValue(const CGenICamClientStringRef& reference, char* buffer,
                                  unsigned int size) const;
  EApiErrorCode getIpAddressRefValue(const CGenICamClientIntegerRef& reference, char* text,
                                     unsigned int size) const;
  EApiErrorCode setIpAddressRefValue(CGenICamClientIntegerRef& reference, const char* text);
  EApiErrorCode beginSetIpAddressRefValue();
  EApiErrorCode endSetIpAddressRefValue();
  static EApiErrorCode convertAddress(const char* text, unsigned int& address);

  CGenICamClientStringRef mDeviceModelName{"DeviceModelName"};
  CGenICamClientStringRef mPartNumber{"PartNumber"};
  CGenICamClientStringRef mDeviceId{"DeviceID"};
  CGenICamClientStringRef mFirmwareVersion{"FirmwareVersion"};
  CGenICamClientIntegerRef mMacAddressHigh{"MACAddressH"};
  CGenICamClientIntegerRef mMacAddressLow{"MACAddressL"};
  CGenICamClientBooleanRef mPersistentIp{"GevCurrentIPConfigurationPersistentIP"};
  CGenICamClientIntegerRef mPersistentSubnetMask{"GevPersistentSubnetMask"};
  CGenICamClientIntegerRef mCurrentSubnetMask{"GevCurrentSubnetMask"};
  CGenICamClientIntegerRef mPersistentDefaultGateway{"GevPersistentDefaultGateway"};
  CGenICamClientIntegerRef mCurrentDefaultGateway{"GevCurrentDefaultGateway"};
  CGenICamClientIntegerRef mPersistentIpAddress{"GevPersistentIPAddress"};
  CGenICamClientIntegerRef mGvcpPort{"GVCPPort"};
  CGenICamClientBooleanRef mWriteLock{"TransportLayerControlWriteLock"};

  CEvent mDisconnected;
  std::chrono::milliseconds mRestartStep{1000};
  std::chrono::milliseconds mRestartLimit{300000};
};

}  // namespace zq
