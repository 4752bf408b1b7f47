/*
 * Reads a sensor's identity and network settings from device features into text buffers the host
 * supplies, writes new network settings back, and uploads firmware. Feature reads and writes go
 * through a few shared helpers that check the arguments and turn a device failure into
 * ApiErrorCode_NotSuccessful. Network writes follow a fixed order: validate the text, switch
 * mPersistentIp on, write the value, switch it off. A firmware update runs from opening the host's
 * file through the upload to the wait for the restart, with one listener object carrying both the
 * progress and the final status.
 */
#include "api_manager/sensor/components/zq_api_sensor_administration_component.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_address_text.h"
#include "zq/platform/zq_platform.h"

namespace zq {

// Progress of one update: the upload fills 0 to 50 per cent, the device's restart the rest.
class CApiSensorAdministrationComponent::CFirmwareProgressListener
    : public CGenICamClientFileAccessControl::IProgressListener {
 public:
  explicit CFirmwareProgressListener(CApiSensorAdministrationComponent& component)
      : mComponent(component) {}

  // Clears a failure left by an earlier run. On a fresh listener mPercentage is already 0, so this
  // sends no message.
  void onStarted() override {
    mStatus = ApiErrorCode_Success;
    setPercentage(0);
  }
  // Integer halving maps the upload to the lower half: 50 and 51 both give 25, 100 gives 50. The
  // repeated value is dropped in setPercentage.
  void onProgress(unsigned int percent) override { setPercentage(percent / 2); }
  // The failure sticks until the next onStarted; onFinished checks it and skips the restart wait.
  void onError() override { mStatus = ApiErrorCode_NotSuccessful; }
  void onFinished() override;

  EApiErrorCode getStatus() const { return mStatus; }

 private:
  // Notifies the user only when the value changes, so callers may report as often as they like.
  void setPercentage(unsigned int value) {
    if (value == mPercentage) return;
    mPercentage = value;
    mComponent.mSensor.notifyUser(MessageType_Information, SubMessageType_1, 4,
                                  "3D Sensor Index %u: FW_Update status - %u",
                                  mComponent.mSensor.getIndex(), mPercentage);
  }

  CApiSensorAdministrationComponent& mComponent;
  unsigned int mPercentage = 0;
  EApiErrorCode mStatus = ApiErrorCode_Success;
};

void CApiSensorAdministrationComponent::CFirmwareProgressListener::onFinished() {
  // The device installs the image and restarts: one step per wait while it holds its lock (or,
  // without a lock feature, until it goes), 100 once it lets go.
  using TClock = std::chrono::steady_clock;
  // One deadline covers the whole restart, not each step, and the steady clock keeps it unaffected
  // by changes to the system time. It is tested before each wait, so the loop can overrun it by
  // about one step.
  const TClock::time_point deadline = TClock::now() + mComponent.mRestartLimit;
  const bool watched = isPresent(mComponent.mWriteLock);
  // Starts true and stays so when there is no lock feature to read; the loop then ends only by
  // disconnection or by the deadline.
  bool locked = true;
  if (mStatus < 0) return;
  for (;;) {
    if (TClock::now() > deadline) {
      mStatus = ApiErrorCode_NotSuccessful;
      return;
    }
    if (watched && failed(mComponent.mWriteLock.getValue(locked))) {
      mStatus = ApiErrorCode_NotSuccessful;
      return;
    }
    if (!locked) break;
    // This call also paces the loop. Losing the connection counts as the restart having happened,
    // so it ends in success like a released lock.
    if (mComponent.waitForDisconnection(mComponent.mRestartStep)) break;
    // Counts waits, not real device progress. From 50, 49 waits reach 99, where it holds however
    // long the restart still takes, so 100 is reported only after the loop has ended well.
    if (mPercentage <= 98) setPercentage(mPercentage + 1);
  }
  if (mPercentage <= 99) setPercentage(100);
}

// The base is constructed before these members, so its constructor may keep their addresses but
// must not use the features yet.
CApiSensorAdministrationComponent::CApiSensorAdministrationComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor, {&mDeviceModelName, &mPartNumber, &mDeviceId, &mFirmwareVersion, &mMacAddressHigh,
                   &mMacAddressLow, &mPersistentIp, &mPersistentSubnetMask, &mCurrentSubnetMask,
                   &mPersistentDefaultGateway, &mCurrentDefaultGateway, &mPersistentIpAddress,
                   &mGvcpPort, &mWriteLock}) {}

// The high part supplies the first two bytes and the low part the other four: 0x0011 and
// 0x22334455 give 00:11:22:33:44:55. That is 17 characters, so the buffer needs 18 bytes with the
// terminator.
int CApiSensorAdministrationComponent::convertMacAddress(unsigned short high, unsigned int low,
                                                         unsigned int size, char* text) {
  return std::snprintf(text, size, "%02x:%02x:%02x:%02x:%02x:%02x", (high >> 8) & 0xFFu,
                       high & 0xFFu, (low >> 24) & 0xFFu, (low >> 16) & 0xFFu, (low >> 8) & 0xFFu,
                       low & 0xFFu);
}

EApiErrorCode CApiSensorAdministrationComponent::getStringRefValue(
    const CGenICamClientStringRef& reference, char* buffer, unsigned int size) const {
  if (buffer == nullptr) return ApiErrorCode_NullPointer;
  if (size == 0) return ApiErrorCode_InvalidParameter;
  // The host's buffer holds the text zero-filled to its fixed size, never more.
  std::memset(buffer, 0, size);
  return failed(reference.getValue(buffer, size)) ? ApiErrorCode_NotSuccessful
                                                  : ApiErrorCode_Success;
}

// Neither buffer's size is passed in, so the caller must provide at least the fixed sizes used
// here. The model name is already filled in when reading the part number fails.
EApiErrorCode CApiSensorAdministrationComponent::getSensorModelName(char* modelName,
                                                                    char* partNumber) const {
  const EApiErrorCode result = getStringRefValue(mDeviceModelName, modelName, sDeviceModelNameSize);
  if (result < 0) return result;
  return getStringRefValue(mPartNumber, partNumber, sPartNumberSize);
}

EApiErrorCode CApiSensorAdministrationComponent::getSensorPartNumber(char* text) const {
  return getStringRefValue(mPartNumber, text, sPartNumberSize);
}

EApiErrorCode CApiSensorAdministrationComponent::getSensorSerialNumber(char* text) const {
  return getStringRefValue(mDeviceId, text, sSerialNumberSize);
}

EApiErrorCode CApiSensorAdministrationComponent::getSensorFirmwareVersion(char* text) const {
  return getStringRefValue(mFirmwareVersion, text, sFirmwareVersionSize);
}

EApiErrorCode CApiSensorAdministrationComponent::getSensorMacAddress(char* text) const {
  if (text == nullptr) return ApiErrorCode_NotSuccessful;
  long long high = 0;
  long long low = 0;
  if (failed(mMacAddressHigh.getValue(high)) || failed(mMacAddressLow.getValue(low)))
    return ApiErrorCode_NotSuccessful;
  // Checked before the casts below, which would silently drop the upper bits: 0x10011 would turn
  // into 0x0011.
  if (high < 0 || high > 0xFFFF || low < 0 || low > 0xFFFFFFFFll) return ApiErrorCode_NotSuccessful;
  (void)convertMacAddress(static_cast<unsigned short>(high), static_cast<unsigned int>(low),
                          sMacAddressSize, text);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAdministrationComponent::getIpAddressRefValue(
    const CGenICamClientIntegerRef& reference, char* text, unsigned int size) const {
  if (text == nullptr) return ApiErrorCode_NullPointer;
  long long value = 0;
  if (failed(reference.getValue(value))) return ApiErrorCode_NotSuccessful;
  ANetworkManager* network =
      CPlatform::sInstance != nullptr ? CPlatform::sInstance->getNetworkManager() : nullptr;
  // The order matters: the range test comes before the narrowing cast, and the null test before
  // the call through network.
  if (value < 0 || value > 0xFFFFFFFFll || network == nullptr ||
      ZQ_FAILED(network->convertAddress(static_cast<unsigned>(value), size, text)))
    return ApiErrorCode_NotSuccessful;
  return ApiErrorCode_Success;
}

// Reads the current mask, whereas setSensorSubnetMask writes the persistent one, so a value just
// written need not show up here. The gateway pair is split the same way.
EApiErrorCode CApiSensorAdministrationComponent::getSensorSubnetMask(char* text) const {
  return getIpAddressRefValue(mCurrentSubnetMask, text, sSubnetMaskSize);
}

EApiErrorCode CApiSensorAdministrationComponent::getSensorNetworkGateway(char* text) const {
  return getIpAddressRefValue(mCurrentDefaultGateway, text, sGatewaySize);
}

// On text that does not parse, address keeps its former value.
EApiErrorCode CApiSensorAdministrationComponent::convertAddress(const char* text,
                                                                unsigned int& address) {
  uint32_t parsed = 0;
  if (!parseDottedQuad(text, parsed)) return ApiErrorCode_InvalidParameter;
  address = parsed;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAdministrationComponent::beginSetIpAddressRefValue() {
  return failed(mPersistentIp.setValue(true)) ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorAdministrationComponent::endSetIpAddressRefValue() {
  return failed(mPersistentIp.setValue(false)) ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

// Parses the text before touching the device, so a malformed address changes nothing there. Once
// mPersistentIp is on, both the success and the failure path switch it off again, and failing to
// do so after a good write is reported as a failure too.
EApiErrorCode CApiSensorAdministrationComponent::setIpAddressRefValue(
    CGenICamClientIntegerRef& reference, const char* text) {
  if (text == nullptr) return ApiErrorCode_NullPointer;
  unsigned int address = 0;
  EApiErrorCode result = convertAddress(text, address);
  if (result < 0) return result;
  result = beginSetIpAddressRefValue();
  if (result < 0) return result;
  if (failed(reference.setValue(static_cast<long long>(address)))) {
    (void)endSetIpAddressRefValue();  // the write's failure is the one to report
    return ApiErrorCode_NotSuccessful;
  }
  return endSetIpAddressRefValue();
}

EApiErrorCode CApiSensorAdministrationComponent::setSensorSubnetMask(const char* text) {
  return setIpAddressRefValue(mPersistentSubnetMask, text);
}

EApiErrorCode CApiSensorAdministrationComponent::setSensorNetworkGateway(const char* text) {
  return setIpAddressRefValue(mPersistentDefaultGateway, text);
}

EApiErrorCode CApiSensorAdministrationComponent::changeSensorIpAddress(const unsigned char* ipText,
                                                                       unsigned short port) {
  if (ipText == nullptr) return ApiErrorCode_NullPointer;
  if (port == 0) return ApiErrorCode_PortInvalid;
  unsigned int address = 0;
  EApiErrorCode result = convertAddress(reinterpret_cast<const char*>(ipText), address);
  if (result < 0) return result;
  // A sensor set to either would answer no host.
  if (address == 0) return ApiErrorCode_AddressOrPortZero;
  if (address == 0xFFFFFFFFu) return ApiErrorCode_AddressAllOnes;
  result = beginSetIpAddressRefValue();
  if (result < 0) return result;
  // The port is written only if the address was accepted. When the port write fails, the address
  // has already been written.
  if (failed(mPersistentIpAddress.setValue(static_cast<long long>(address))) ||
      failed(mGvcpPort.setValue(static_cast<long long>(port)))) {
    (void)endSetIpAddressRefValue();  // the write's failure is the one to report
    return ApiErrorCode_NotSuccessful;
  }
  return endSetIpAddressRefValue();
}

EApiErrorCode CApiSensorAdministrationComponent::updateSensorFirmware(const char* path) {
  if (path == nullptr) return ApiErrorCode_InvalidPath;
  AFileManager* files =
      CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
  AFileStream* opened = nullptr;
  // The host names the file: only a regular file of a firmware's size, before the device is
  // touched (a FIFO would block the sensor for good, a huge file fill it).
  const TStatus status = files != nullptr
                             ? files->openRegularFile(path, sMaxFirmwareFileSize, opened)
                             : StatusUnknownError;
  // Owns the opened file and closes it on each return path; it has to outlive uploadFile, which
  // reads through the raw pointer.
  const std::unique_ptr<AFileStream> stream(opened);
  if (status == StatusFailedToOpenFile || status == StatusTooLong)
    return ApiErrorCode_IncompatibleFirmware;
  if (ZQ_FAILED(status) || stream == nullptr) return ApiErrorCode_NotSuccessful;
  // Done before the upload starts, so that a disconnection during the upload or the restart is not
  // wiped out.
  mDisconnected.reset();
  CFirmwareProgressListener listener(*this);
  const CGenICamClientFileAccessControl& access =
      mSensor.getDeviceClient().getCameraDescription().getFileAccessControl();
  const TStatus uploaded = access.uploadFile(sFirmwareFileName, stream.get(), &listener);
  if (ZQ_FAILED(uploaded)) return ApiErrorCode_NotSuccessful;
  // The upload can succeed while the restart fails or times out, and only the listener knows that.
  // Its callbacks must have finished by the time uploadFile returns, since the status is read here
  // and the listener then goes out of scope.
  return listener.getStatus();
}

}  // namespace zq
