#include "zq/models/zq_korvane_api_interface.h"

#include <QDebug>

std::vector<SensorInterface*> KorvaneApiInterface::mSensors;
std::mutex KorvaneApiInterface::sSensorsMutex;

KorvaneApiInterface::KorvaneApiInterface(const QString& aFolder) : mExportPath(aFolder) {
  qRegisterMetaType<SSensorInfo>("SSensorInfo");
  SSensorInfo defaultEntry;
  defaultEntry.mGroup = "Sensors";
  defaultEntry.mIpAddress = "192.168.178.200";
  defaultEntry.mPort = "40";
  defaultEntry.mModelName = "Korvane Sensor";
  mDetectedSensors.push_back(defaultEntry);
}

KorvaneApiInterface::~KorvaneApiInterface() {
  {
    QMutexLocker locker(&mMutex);
    mStop = true;
    mWaitCondition.wakeAll();
  }
  wait();
  cleanSensors(true);
  exitApi();
}

void KorvaneApiInterface::exitApi() {
  if (mApiStatus < 0) {
    return;
  }
  mTimer.restart();
  mApiStatus = ZQ_API_Exit();
  if (mApiStatus < 0) {
    qWarning() << "ZQ_API_Exit failed! error: " << mApiStatus;
  } else {
    qDebug() << "ZQ_API_Exit succeeded" << mTimer.elapsed() << "ms";
  }
}

void KorvaneApiInterface::initAPI() {
  mTimer.start();
  mApiStatus = ZQ_API_Initalize(&KorvaneApiInterface::onMessageCallback);
  if (mApiStatus < 0) {
    qWarning() << "initAPI"
               << "failed! error:" << mApiStatus;
    return;
  }
  // The results are not used: a refused registration shows as missing data later.
  (void)ZQ_API_RegisterLiveImageCB(&KorvaneApiInterface::onLiveImageCallback);
  (void)ZQ_API_RegisterPilImageCB(&KorvaneApiInterface::onPILCallback);
  (void)ZQ_API_RegisterZilImageCB(&KorvaneApiInterface::onZILCallback);
  (void)ZQ_API_RegisterPointCloudCB(&KorvaneApiInterface::onPointCloudCallback);
  const char* version = nullptr;
  (void)ZQ_API_GetAPIVersion(&version);
  mApiVersion = version != nullptr ? version : "0.0.0.0";
  emit sensorsDetectionSignal();
  qDebug() << "initAPI" << mTimer.elapsed() << "ms"
           << "version:" << mApiVersion.c_str() << "status:" << mApiStatus;
  emit terminalPrint(
      QStringLiteral("ZQ_API: ") +
      (mApiStatus == 0 ? QStringLiteral("Initialized") : QStringLiteral("Initialization failed")) +
      QStringLiteral(" version ") + QString::fromStdString(mApiVersion));
}

void KorvaneApiInterface::deinitAPI() {
  mApiVersion.clear();
  exitApi();
}

void KorvaneApiInterface::cleanSensors(bool aAll) {
  std::vector<SensorInterface*> removed;
  {
    std::lock_guard<std::mutex> lock(sSensorsMutex);
    std::vector<SensorInterface*> kept;
    for (SensorInterface* sensor : mSensors) {
      if (aAll || sensor == nullptr || sensor->getSensor() == nullptr) {
        removed.push_back(sensor);
      } else {
        kept.push_back(sensor);
      }
    }
    mSensors.swap(kept);
  }
  // Destroyed outside the lock: a callback may be waiting for it.
  for (SensorInterface* sensor : removed) {
    delete sensor;
  }
}

SensorInterface* KorvaneApiInterface::getSensorObject(ZQSensor* aSensor) {
  for (SensorInterface* sensor : mSensors) {
    if (sensor != nullptr && sensor->getSensor() == aSensor) {
      return sensor;
    }
  }
  return nullptr;
}

int KorvaneApiInterface::onMessageCallback(ZQSensor* aSensor, MessageType, SubMessageType, int,
                                           char*) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  return getSensorObject(aSensor) == nullptr ? -1 : 0;
}

int KorvaneApiInterface::onLiveImageCallback(ZQSensor* aSensor, ImageDataType, int, int, int,
                                             unsigned char*) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  return getSensorObject(aSensor) == nullptr ? -1 : 0;
}

int KorvaneApiInterface::onPILCallback(ZQSensor* aSensor, ImageDataType, int, int, int,
                                       unsigned short*, unsigned short*, unsigned short*, int,
                                       void*) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  return getSensorObject(aSensor) == nullptr ? -1 : 0;
}

int KorvaneApiInterface::onZILCallback(ZQSensor* aSensor, ImageDataType, int, int, float, float,
                                       unsigned short*, unsigned short*, unsigned short*, float,
                                       int, void*) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  return getSensorObject(aSensor) == nullptr ? -1 : 0;
}

int KorvaneApiInterface::onPointCloudCallback(ZQSensor* aSensor, ImageDataType, unsigned int,
                                              unsigned int, ZQ_3DPOINT*, unsigned short*,
                                              unsigned short*, unsigned int*, unsigned int*,
                                              unsigned int, void*) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  return getSensorObject(aSensor) == nullptr ? -1 : 0;
}

void KorvaneApiInterface::run() {
  QMutexLocker locker(&mMutex);
  while (!mStop) {
    mBusy = false;
    mWaitCondition.wait(&mMutex);
  }
}

void KorvaneApiInterface::onTerminalPrint(const QString& aText) {
  emit terminalPrint(QStringLiteral("ZQ_API: ") + aText);
}

void KorvaneApiInterface::onDetectSensors() {
  if (mApiStatus >= 0) {
    emit sensorsDetectionSignal();
  }
}

bool KorvaneApiInterface::connectSensor(std::string aIpAddress, int,
                                        SensorInterface::EAcquisitionMode, EConnectionMode,
                                        DataContainer*) {
  Q_UNUSED(aIpAddress);
  return false;
}

SensorInterface* KorvaneApiInterface::getSensorObject(std::string aIpAddress, uint16_t aPort) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  if (mSensors.empty()) {
    return nullptr;
  }
  if (aIpAddress.empty()) {
    return mSensors.back();
  }
  for (SensorInterface* sensor : mSensors) {
    if (sensor != nullptr && sensor->getAddress() == aIpAddress && sensor->getPort() == aPort) {
      return sensor;
    }
  }
  return nullptr;
}

void KorvaneApiInterface::disconnectSensors() {}

int32_t KorvaneApiInterface::setSensorAddress(std::string, int, std::string, int) { return -1006; }

int32_t KorvaneApiInterface::updateSensorFirmware(std::string, int, std::string) { return -1006; }
