#include "zq/models/zq_sensor_interface.h"

#include <QDebug>
#include <cstring>

#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_properties.h"

namespace {

// The series from the model name: up to its first ".", without blanks; "ZQxx" names keep four
// characters followed by "00".
std::string seriesOf(const char* aModelName) {
  std::string series;
  for (const char* c = aModelName; *c != '\0' && *c != '.'; ++c) {
    if (*c == ' ') continue;
    if (series.size() == 4 && series.rfind("ZQ", 0) == 0) {
      series += "00";
      break;
    }
    series += *c;
  }
  return series;
}

}  // namespace

SensorInterface::SensorInterface(std::string apiVersion, QString exportPath)
    : mApiVersion(std::move(apiVersion)), mExportPath(std::move(exportPath)) {}

SensorInterface::~SensorInterface() { (void)disconnectSensor(); }

int SensorInterface::connectSensor(int index, const char* ip, unsigned short port,
                                   EAcquisitionMode mode, DataContainer* aContainer,
                                   int timeoutSeconds) {
  std::unique_ptr<DataContainer> container(aContainer);
  if (ip == nullptr) return ApiErrorCode_SensorNotConnected;
  auto record = std::make_unique<ZQSensor>();
  std::memset(record.get(), 0, sizeof(ZQSensor));
  record->index = index;
  std::snprintf(record->name, sizeof(record->name), "sensor %d", index);
  std::snprintf(record->ipAddress, sizeof(record->ipAddress), "%s", ip);
  record->port = port;
  const int result = ZQ_API_ConnectSensor(record.get(), timeoutSeconds);
  if (result < 0) return result;
  mSensor = std::move(record);
  mConnected = true;
  mSensorProperties = std::make_unique<SensorProperties>(mSensor.get(), mExportPath);
  mSensorProperties->setSensorInterface(this);
  connect(mSensorProperties.get(), &SensorProperties::terminalPrint, this,
          &SensorInterface::onTerminalPrint);
  char modelName[50] = {};
  char partNumber[48] = {};
  (void)ZQ_API_GetSensorModelName(mSensor.get(), modelName, partNumber);
  mSensorProperties->setSensorPartNumber(partNumber);
  mSensorProperties->setSensorSeries(seriesOf(modelName));
  if (mode == AcquisitionModeOther) return result;
  if (!mSensorProperties->initParameters(container.release())) {
    qWarning() << "connectSensor"
               << "initParameters failed!" << false;
    return ApiErrorCode_SensorNotConnected;
  }
  mAcquisitionMode = mode;
  return result;
}

int SensorInterface::disconnectSensor() {
  if (!mSensor) return ApiErrorCode_SensorNotConnected;
  if (mAcquisitionActive) (void)stopAcquisition();
  const int result = ZQ_API_DisconnectSensor(mSensor.get());
  if (result < 0) return result;
  mSensorProperties.reset();
  mSensor.reset();
  mConnected = false;
  return result;
}

std::string SensorInterface::getSensorSeries() const {
  return mSensorProperties ? mSensorProperties->getSensorSeries() : std::string();
}

DataContainer* SensorInterface::getDataContainer() {
  return mSensorProperties ? mSensorProperties->getDataContainer() : nullptr;
}

int SensorInterface::setAddress(const char* ip, unsigned short port) {
  if (!mSensorProperties) return ApiErrorCode_SensorNotConnected;
  return mSensorProperties->setAddress(ip, port);
}

int SensorInterface::startAcquisition(unsigned numberOfProfiles) {
  if (!mSensor || !mSensorProperties) {
    onTerminalPrint(QStringLiteral("Can not start acquisition! No sensor connected!"));
    return 0;
  }
  mAcquisitionActive = false;
  mProfilesToCapture = 0;
  mSensorProperties->setAcquisitionState(true, mAcquisitionMode == AcquisitionModeLiveImage);
  if (numberOfProfiles > 0) {
    (void)ZQ_API_SetAcquisitionMode(mSensor.get(), AcquisitionMode_SingleFrame);
    (void)ZQ_API_SetNumberOfProfilesToCapture(mSensor.get(), numberOfProfiles);
    mProfilesToCapture = static_cast<int>(numberOfProfiles);
  } else {
    (void)ZQ_API_SetAcquisitionMode(mSensor.get(), AcquisitionMode_Continuous);
  }
  const int result = ZQ_API_StartAcquisition(mSensor.get());
  if (result >= 0) {
    emit acquisitionChanged(true);
    mAcquisitionActive = true;
    onTerminalPrint(QStringLiteral("Start acquisition - (Status: %1)").arg(result));
    return 1;
  }
  qWarning() << "ZQ_API_StartAcquisition failed! error:" << result;
  (void)stopAcquisition();
  onTerminalPrint(QStringLiteral("Start acquisition failed! - (Error: %1)").arg(result));
  return 0;
}

int SensorInterface::stopAcquisition() {
  if (!mSensor || !mSensorProperties) return 0;
  const int result = ZQ_API_StopAcquisition(mSensor.get());
  if (result < 0) {
    qWarning() << "stopAcquisition"
               << "failed! error:" << result;
  }
  endAcquisition();
  return 1;
}

void SensorInterface::endAcquisition() {
  emit acquisitionChanged(false);
  mAcquisitionActive = false;
  mSensorProperties->setAcquisitionState(false, false);
  mSensorProperties->setPointCloudMode(mAcquisitionMode == AcquisitionModePointCloud);
}

bool SensorInterface::pauseAcquisition() {
  if (!mSensor || !mAcquisitionActive) return false;
  return ZQ_API_StopAcquisition(mSensor.get()) == 0;
}

int SensorInterface::resumeAcquisition() {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  const int result = ZQ_API_StartAcquisition(mSensor.get());
  if (result != 0) {
    qWarning() << "Unable to restart acquisition after parameter change, "
                  "ZQ_API_StartAcquisition returned"
               << result;
    endAcquisition();
    onTerminalPrint(
        QStringLiteral("Acquisition stopped: restart after parameter change failed! - (Error: %1)")
            .arg(result));
  }
  return result;
}

void SensorInterface::onTerminalPrint(const QString& text) { emit terminalPrint(text); }

void SensorInterface::onParameterValueChanged() {
  if (mSensor && mSensorProperties) mSensorProperties->onParameterValueChanged();
}

// --- Entry points the API wrapper calls; minimal until the data queues land. ---------------

SSensorInfo& SensorInterface::getSensorInfo() {
  mSensorInfo = SSensorInfo();
  if (!mSensor) return mSensorInfo;
  mSensorInfo.mGroup = "Discovered Sensors";
  mSensorInfo.mIpAddress = mSensor->ipAddress;
  mSensorInfo.mPort = std::to_string(mSensor->port);
  char modelName[50] = {};
  char partNumber[48] = {};
  (void)ZQ_API_GetSensorModelName(mSensor.get(), modelName, partNumber);
  mSensorInfo.mModelName = modelName;
  mSensorInfo.mPartNumber = partNumber;
  mSensorInfo.mSeries = seriesOf(modelName);
  char text[4096] = {};
  (void)ZQ_API_GetSensorSerialNumber(mSensor.get(), text);
  mSensorInfo.mSerialNumber = text;
  return mSensorInfo;
}

int SensorInterface::updateFirmware(const std::string& aPath) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  const int result = ZQ_API_UpdateSensorFirmware(mSensor.get(), aPath.c_str());
  qDebug() << "updateFirmware" << aPath.c_str() << result;
  return result;
}

void SensorInterface::onLiveImageReady(ZQSensor*, ImageDataType, int, int, int,
                                       const unsigned char*) {
  emit liveImageReady(++mReceivedCount);
}

void SensorInterface::onPILReady(ZQSensor*, ImageDataType, int, int aProfiles, int,
                                 const unsigned short*, const unsigned short*,
                                 const unsigned short*, int, const void*) {
  emit profileImageReady(mReceivedCount += aProfiles);
}

void SensorInterface::onZILReady(ZQSensor*, ImageDataType, int aProfiles, int, float, float,
                                 const unsigned short*, const unsigned short*,
                                 const unsigned short*, float, int, const void*) {
  emit profileImageReady(mReceivedCount += aProfiles);
}

void SensorInterface::onPointCloudReady(ZQSensor*, ImageDataType, unsigned int,
                                        unsigned int aProfiles, const ZQ_3DPOINT*,
                                        const unsigned short*, const unsigned short*,
                                        const unsigned int*, const unsigned int*, unsigned int,
                                        const void*) {
  emit pointCloudReady(mReceivedCount += static_cast<int>(aProfiles));
}

// --- End of the wrapper's entry points. -----------------------------------------------------
