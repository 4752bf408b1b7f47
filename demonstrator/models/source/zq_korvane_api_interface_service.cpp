// The service operations on a sensor that may not be connected: firmware update and address
// change, with a temporary connection on the GUI thread when the sensor is not listed.

#include <QDebug>

#include "zq/models/zq_korvane_api_interface.h"

// A sensor found by findConnected is updated over its existing connection; otherwise a connection
// is opened for this call and closed again at the end. The return value is the connect error when
// no connection came about, else the result of updateFirmware.
int32_t KorvaneApiInterface::updateSensorFirmware(
    std::string aIpAddress, int aPort, std::string aFilename,
    const SensorInterface::TConfirm& aConfirmMismatch) {
  if (aFilename.empty()) {
    qWarning() << "updateSensorFirmware"
               << "ERR_ZQ_API_FILE_READ_FAILED" << aFilename.c_str();
    return ApiErrorCode_FileNotReadable;
  }
  SensorInterface* listed = findConnected(aIpAddress, aPort);
  std::unique_ptr<SensorInterface> temporary;
  int slot = sSlotCount;
  int result = 0;
  QString text = QStringLiteral("Update firmware");
  if (listed == nullptr) {
    disconnectSensors();
    std::string apiVersion;
    {
      // The lock covers just the copy of the version text, so this method does not hold mMutex
      // during the connect that follows.
      std::lock_guard<std::mutex> locker(mMutex);
      apiVersion = mApiVersion;
    }
    QMetaObject::Connection unused;
    // Its texts stay off the terminal; the library's progress messages do not reach it either,
    // as it is never listed.
    temporary = connectObject(aIpAddress, aPort, SensorInterface::AcquisitionModeOther, nullptr,
                              apiVersion, false, slot, result, unused);
    if (!temporary) {
      text = QStringLiteral("Failed to update firmware ");
    }
  }
  emit terminalPrint(QStringLiteral("ZQ_API: ") + text + QStringLiteral(" to ") +
                     QString::fromStdString(aFilename));
  // Ownership stays with temporary; object merely points to whichever sensor is to be used.
  SensorInterface* object = listed != nullptr ? listed : temporary.get();
  if (object == nullptr) {
    qWarning() << "updateSensorFirmware"
               << "connectSensor error" << result;
    return result;
  }
  result = object->updateFirmware(aFilename, aConfirmMismatch);
  qDebug() << "updateSensorFirmware"
           << "updateFirmware" << result;
  // A listed sensor stays connected. The result of closing is dropped, so that the caller gets the
  // update's result.
  if (temporary) {
    (void)disconnectObject(std::move(temporary), slot);
  }
  return result;
}

// Unlike the firmware update, a sensor connected here is handed to appendSensor together with its
// terminal connection and is kept. If the connect fails, the caller gets the connect's result and
// no address is set.
int32_t KorvaneApiInterface::setSensorAddress(std::string aIpAddress, int aPort,
                                              std::string aNewAddress, int aNewPort) {
  SensorInterface* object = findConnected(aIpAddress, aPort);
  int result = 0;
  QString text = QStringLiteral("Set address");
  if (object == nullptr) {
    disconnectSensors();
    std::string apiVersion;
    {
      std::lock_guard<std::mutex> locker(mMutex);
      apiVersion = mApiVersion;
    }
    int slot = sSlotCount;
    QMetaObject::Connection terminal;
    auto temporary = connectObject(aIpAddress, aPort, SensorInterface::AcquisitionModeOther,
                                   nullptr, apiVersion, true, slot, result, terminal);
    if (temporary) {
      // Stays connected and listed after the change.
      object = appendSensor(std::move(temporary), slot, terminal);
    } else {
      text = QStringLiteral("Set address failed");
    }
  }
  // Emitted before setAddress runs, so the text tells how the connect went, not how the change
  // went.
  emit terminalPrint(QStringLiteral("ZQ_API: ") + text + QStringLiteral(" to ") +
                     QString::fromStdString(aNewAddress));
  if (object == nullptr) {
    return result;
  }
  return object->setAddress(aNewAddress.c_str(), static_cast<unsigned short>(aNewPort));
}

int32_t KorvaneApiInterface::setSensorAddress(std::string aAddress, std::string aNewAddress) {
  std::string ip;
  std::string newIp;
  unsigned int port = 0;
  unsigned int newPort = 0;
  // Both texts are parsed before the other overload runs, so a malformed new address leaves the
  // connected sensors untouched.
  if (!getAddress(aAddress, ip, port) || !getAddress(aNewAddress, newIp, newPort)) {
    return ApiErrorCode_AddressAllOnes;
  }
  return setSensorAddress(ip, static_cast<int>(port), newIp, static_cast<int>(newPort));
}
