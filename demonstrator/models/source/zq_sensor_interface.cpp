// The sensor object's connection, identity, calibration, acquisition mode and start and stop.

#include "zq/models/zq_sensor_interface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_properties.h"

namespace {

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The series from the model name: up to its first ".", without blanks; "ZQxx" names keep four
// characters followed by "00".
std::string seriesOf(const char* aModelName) {
  std::string series;
  for (const char* c = aModelName; *c != '\0' && *c != '.'; ++c) {
    if (*c == ' ') continue;
    // Tested before the append, so it takes a fifth character to trigger it: "ZQ12 34.5" gives
    // "ZQ1200", while "ZQ12" alone stays as it is.
    if (series.size() == 4 && series.rfind("ZQ", 0) == 0) {
      series += "00";
      break;
    }
    series += *c;
  }
  return series;
}

// A text the library wrote into a buffer of that size, cut at the buffer's end when the
// terminator is missing.
std::string bufferText(const char* aBuffer, std::size_t aSize) {
  return std::string(aBuffer, strnlen(aBuffer, aSize));
}

}  // namespace

// An empty aClock selects the steady clock; a supplied one must return nanoseconds, as elapsedMs
// divides by a million to get milliseconds.
SensorInterface::SensorInterface(std::string aApiVersion, QString aExportPath, TClock aClock)
    : mClock(aClock ? std::move(aClock) : TClock(&steadyNanoseconds)),
      mApiVersion(std::move(aApiVersion)),
      mExportPath(std::move(aExportPath)) {
  mTimerStart.store(mClock());
}

SensorInterface::~SensorInterface() {
  (void)disconnectSensor();
  // A failed disconnect leaves the record and mapping here; the library holds no reference to
  // the record then, so the members' destruction frees them.
}

int64_t SensorInterface::restartTimer() {
  const int64_t now = mClock();
  mTimerStart.store(now);
  return now;
}

double SensorInterface::elapsedMs(int64_t aSince) const {
  return static_cast<double>(mClock() - aSince) / 1e6;
}

// Takes ownership of aContainer at once, so each return before initParameters deletes it. The
// order is the library's connect, the properties object, the identity texts, then calibration,
// parameters and acquisition mode; these last three are skipped for AcquisitionModeOther. A
// negative result from the library's connect leaves the object unconnected.
int SensorInterface::connectSensor(int aIndex, const char* aIp, unsigned short aPort,
                                   EAcquisitionMode aMode, DataContainer* aContainer,
                                   int aTimeoutSeconds) {
  std::unique_ptr<DataContainer> container(aContainer);
  if (aIp == nullptr) return ApiErrorCode_SensorNotConnected;
  // The library holds the connected record until the disconnect: it must not be replaced.
  if (mSensor) return ApiErrorCode_SensorBusy;
  auto record = std::make_unique<ZQSensor>();
  std::memset(record.get(), 0, sizeof(ZQSensor));
  // The record's field takes a dotted IPv4 text; a longer text is no address of a sensor.
  if (std::strlen(aIp) >= sizeof(record->ipAddress)) return ApiErrorCode_InvalidParameter;
  mCallbackInterval.store(0);
  const int64_t start = restartTimer();
  record->index = aIndex;
  std::snprintf(record->name, sizeof(record->name), "sensor %d", aIndex);
  std::snprintf(record->ipAddress, sizeof(record->ipAddress), "%s", aIp);
  record->port = aPort;
  // Reset before the connect, so that onConnectionState judges reports from the new connection
  // against these values and not against those left by the last one.
  mConnectionLost.store(false);
  mDisconnecting.store(false);
  int result = ZQ_API_ConnectSensor(record.get(), aTimeoutSeconds);
  if (result < 0) return result;
  // Moving the pointer does not move the record, so the address given to the library stays valid.
  // The properties object gets the same raw pointer.
  mSensor = std::move(record);
  mConnected = true;
  mSensorProperties = std::make_unique<SensorProperties>(mSensor.get(), mExportPath);
  mSensorProperties->setSensorInterface(this);
  connect(mSensorProperties.get(), &SensorProperties::terminalPrint, this,
          &SensorInterface::onTerminalPrint);

  mSensorInfo = SSensorInfo();
  mSensorInfo.mGroup = "Discovered Sensors";
  mSensorInfo.mIpAddress = aIp;
  mSensorInfo.mPort = std::to_string(aPort);
  char modelName[50] = {};
  char partNumber[48] = {};
  (void)ZQ_API_GetSensorModelName(mSensor.get(), modelName, partNumber);
  if (modelName[0] == '\0') (void)ZQ_API_GetSensorName(mSensor.get(), modelName);
  mSensorInfo.mModelName = bufferText(modelName, sizeof(modelName));
  mSensorInfo.mPartNumber = bufferText(partNumber, sizeof(partNumber));
  mSensorProperties->setSensorPartNumber(mSensorInfo.mPartNumber);
  mSensorInfo.mSeries = seriesOf(mSensorInfo.mModelName.c_str());
  mSensorProperties->setSensorSeries(mSensorInfo.mSeries);
  char mac[50] = {};
  (void)ZQ_API_GetSensorMacAddress(mSensor.get(), mac);
  mSensorInfo.mMacAddress = bufferText(mac, sizeof(mac));
  mSensorInfo.mMacAddress.erase(
      std::remove(mSensorInfo.mMacAddress.begin(), mSensorInfo.mMacAddress.end(), '\n'),
      mSensorInfo.mMacAddress.end());
  char serial[50] = {};
  (void)ZQ_API_GetSensorSerialNumber(mSensor.get(), serial);
  mSensorInfo.mSerialNumber = bufferText(serial, sizeof(serial));
  std::vector<char> firmware(4096, '\0');
  (void)ZQ_API_GetSensorFirmwareVersion(mSensor.get(), firmware.data());
  mSensorInfo.mFirmwareVersion = bufferText(firmware.data(), firmware.size());
  if (mSensorInfo.mFirmwareVersion.empty()) mSensorInfo.mFirmwareVersion = "0.0.0.0";

  // Such a connection has its identity read but no calibration, parameters or mode set, and the
  // object stays in the thread it belongs to.
  if (aMode == AcquisitionModeOther) return result;
  (void)setCalibration(std::string());
  result = mSensorProperties->setMetaDataExportEnabled(true);
  onTerminalPrint(QStringLiteral("MetaDataExport %1").arg(result));
  if (!mSensorProperties->initParameters(container.release())) {
    qWarning() << "connectSensor"
               << "initParameters failed!" << false;
    return ApiErrorCode_SensorNotConnected;
  }
  // setAcquisitionMode returns at once for a mode that is already set; the undefined value makes
  // it configure the sensor again after a reconnect.
  mAcquisitionMode = AcquisitionModeUndefined;
  (void)setAcquisitionMode(aMode);
  qDebug() << "connectSensor"
           << "ip: " << aIp << elapsedMs(start) << "ms";
  // Comes last, because the setup above still uses the objects from this thread and Qt lets an
  // object be moved away only from the thread it lives in.
  moveToApplicationThread();
  return result;
}

// Connected on the connect thread, the object is used on the GUI thread from here on; what it
// posts to itself (the end of an acquisition at its profile limit) must arrive there.
void SensorInterface::moveToApplicationThread() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || thread() == application->thread()) return;
  QThread* target = application->thread();
  DataContainer* container = mSensorProperties->getDataContainer();
  // Qt cannot move a container that has a parent, nor push one out of a thread other than the
  // current one; in both cases it stays where it is.
  if (container != nullptr && container->parent() == nullptr &&
      container->thread() == QThread::currentThread()) {
    container->moveToThread(target);
  }
  mSensorProperties->moveToThread(target);
  moveToThread(target);
}

// A running acquisition is ended while the record and the properties still exist, since
// stopAcquisition needs both. After success the properties go before the record, as they were
// built with a raw pointer to it.
int SensorInterface::disconnectSensor() {
  if (!mSensor) return ApiErrorCode_SensorNotConnected;
  if (mAcquisitionActive.load()) (void)stopAcquisition();
  (void)restartTimer();
  // onConnectionState ignores reports while this is set, so a wanted disconnect is not announced
  // as a loss. A failure clears it again; after success it stays set until the next connect.
  mDisconnecting.store(true);
  const int result = ZQ_API_DisconnectSensor(mSensor.get());
  if (result < 0) {
    mDisconnecting.store(false);
    return result;
  }
  mSensorProperties.reset();
  mSensor.reset();
  mConnected = false;
  mCalibrated = false;
  return result;
}

std::string SensorInterface::getSensorSeries() const {
  return mSensorProperties ? mSensorProperties->getSensorSeries() : std::string();
}

DataContainer* SensorInterface::getDataContainer() {
  return mSensorProperties ? mSensorProperties->getDataContainer() : nullptr;
}

int SensorInterface::setAddress(const char* aIp, unsigned short aPort) {
  if (!mSensorProperties) return ApiErrorCode_SensorNotConnected;
  return mSensorProperties->setAddress(aIp, aPort);
}

// The table on the sensor is used when the query succeeds, reports one and no path is given.
// Otherwise the file route is taken, where an empty path reaches the library as an empty string.
// mCalibrated follows the latest result and later decides whether setAcquisitionMode grants ZIL
// and point cloud.
int SensorInterface::setCalibration(const std::string& aPath) {
  if (!mSensor) return ApiErrorCode_SensorNotConnected;
  bool onSensor = false;
  const int asked = ZQ_API_IsCalibrationDataAvailableOnSensor(mSensor.get(), &onSensor);
  if (asked != 0 || !onSensor || !aPath.empty()) {
    std::vector<char> path(aPath.begin(), aPath.end());
    path.push_back('\0');
    const int result = ZQ_API_LoadCalibrationDataFromFile(mSensor.get(), path.data());
    mCalibrated = result == 0;
    qDebug() << "setCalibration"
             << "ZQ_API_LoadCalibrationDataFromFile" << result << aPath.c_str();
    return result;
  }
  int result = ApiErrorCode_NotSuccessful;
  for (int attempt = 0; attempt < sCalibrationAttempts; ++attempt) {
    result = ZQ_API_LoadCalibrationDataFromSensor(mSensor.get());
    mCalibrated = result == 0;
    qDebug() << "setCalibration"
             << "ZQ_API_LoadCalibrationDataFromSensor" << result;
    if (mCalibrated) break;
    pauseForCalibration();
  }
  return result;
}

// A sensor that has just started may not hand out its table yet: the caller's thread waits a
// while, still serving its events (the connect thread's or the GUI's).
void SensorInterface::pauseForCalibration() {
  const int64_t start = mClock();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const int64_t left = sCalibrationPauseNs - (mClock() - start);
    if (left <= 0) break;
    // Sleeps in slices of at most 10 ms, so that events keep being served: 50 ms left gives 10,
    // 3.5 ms left gives 4. The added 1 prevents a sleep of 0 during the last fraction of a
    // millisecond.
    QThread::msleep(static_cast<unsigned long>(std::min<int64_t>(left / 1'000'000 + 1, 10)));
  }
}

int SensorInterface::setAcquisitionMode(EAcquisitionMode aMode) {
  if (aMode == mAcquisitionMode) return 0;
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  const int64_t start = restartTimer();
  mAcquisitionMode = aMode;
  // Without calibration, ZIL and point cloud are replaced by PIL. As the replacement is what gets
  // stored, a later request for ZIL is not taken as already set and is tried anew, for instance
  // once setCalibration has succeeded.
  if (!mCalibrated && (aMode == AcquisitionModeZIL || aMode == AcquisitionModePointCloud)) {
    mAcquisitionMode = AcquisitionModePIL;
  }
  int result = 0;
  const char* failure = nullptr;
  switch (mAcquisitionMode) {
    case AcquisitionModeLiveImage:
      result = ZQ_API_SetImageAcquisitionType(mSensor.get(), ImageAquisitionType_LiveImage);
      failure = "ZQ_API_SetImageAcquisitionType failed! error:";
      break;
    case AcquisitionModePIL:
      result = mSensorProperties->configureImageAquisition(
          ImageAquisitionType_ProfileIntensityLaserLineThickness);
      failure = "configure3DImageAquisition PIL failed! error:";
      break;
    case AcquisitionModeZIL:
      result = mSensorProperties->configureImageAquisition(
          ImageAquisitionType_ZMapIntensityLaserLineThickness);
      failure = "configure3DImageAquisition ZIL failed! error:";
      break;
    case AcquisitionModePointCloud:
      result = mSensorProperties->configureImageAquisition(ImageAquisitionType_PointCloud);
      failure = "configure3DImageAquisition PointCloud failed! error:";
      break;
    default:
      qDebug() << "setAcquisitionMode"
               << "unsupported aquisition mode specified: " << static_cast<int>(aMode);
      return ApiErrorCode_SensorNotConnected;
  }
  if (result < 0) {
    qWarning() << failure << result;
    return result;
  }
  emit acquisitionModeChanged(mAcquisitionMode);
  mSensorProperties->setPointCloudMode(mAcquisitionMode == AcquisitionModePointCloud);
  qDebug() << "setAcquisitionMode" << static_cast<int>(mAcquisitionMode) << result
           << elapsedMs(start) << "ms";
  return result;
}

// Returns 1 when started and 0 otherwise, not the library's code. Counters and queues are reset
// before the library starts, so that nothing from the previous run mixes with the new data. A
// count of 0 profiles asks for a continuous run.
int SensorInterface::startAcquisition(unsigned aNumberOfProfiles) {
  if (!mSensor || !mSensorProperties) {
    onTerminalPrint(QStringLiteral("Can not start acquisition! No sensor connected!"));
    return 0;
  }
  const int64_t start = restartTimer();
  // A loss report still queued from an earlier run carries the old number, so its handler does not
  // end this run.
  ++mAcquisitionRun;
  mAcquisitionActive.store(false);
  mReceivedCount.store(0);
  mDroppedCount.store(0);
  mLastBlockProfiles.store(1);
  mProfilesToCapture.store(0);
  mCallbackInterval.store(0);
  mSensorProperties->setAcquisitionState(true, mAcquisitionMode == AcquisitionModeLiveImage);
  if (aNumberOfProfiles > 0) {
    (void)ZQ_API_SetAcquisitionMode(mSensor.get(), AcquisitionMode_SingleFrame);
    (void)ZQ_API_SetNumberOfProfilesToCapture(mSensor.get(), aNumberOfProfiles);
    // Held as an int here: 3000000000 is stored as 2147483647, while the library is given the full
    // count.
    mProfilesToCapture.store(static_cast<int>(std::min<unsigned>(aNumberOfProfiles, INT32_MAX)));
  } else {
    (void)ZQ_API_SetAcquisitionMode(mSensor.get(), AcquisitionMode_Continuous);
  }
  if (mAcquisitionMode != AcquisitionModeLiveImage) {
    unsigned profiles = 0;
    unsigned packetSize = 0;
    unsigned packetTimeout = 0;
    (void)ZQ_API_GetNumberOfProfilesToCapture(mSensor.get(), &profiles);
    (void)ZQ_API_GetPacketSize(mSensor.get(), &packetSize);
    (void)ZQ_API_GetPacketTimeOut(mSensor.get(), &packetTimeout);
    qDebug() << "startAcquisition" << profiles << packetSize << packetTimeout;
  }
  {
    // What is left goes (freed outside the lock); the free list keeps its buffers for this run.
    std::list<LiveImageData> liveImages;
    // Locals are destroyed in reverse order, so lists declared before the lock are freed after its
    // release. The swaps themselves take constant time, which keeps the lock short.
    std::list<PILZILData> blocks;
    std::list<PointCloudData> clouds;
    std::lock_guard<std::mutex> lock(mDataMutex);
    liveImages.swap(mLiveImageQueue);
    blocks.swap(mPILZILQueue);
    clouds.swap(mPointCloudQueue);
  }
  const int result = ZQ_API_StartAcquisition(mSensor.get());
  if (result >= 0) {
    emit acquisitionChanged(true);
    mAcquisitionActive.store(true);
    qDebug() << "startAcquisition" << result << elapsedMs(start) << "ms";
    onTerminalPrint(QStringLiteral("Start acquisition - (Status: %1)").arg(result));
    return 1;
  }
  // stopAcquisition also runs endAcquisition, which takes back the acquisition state set above and
  // tells listeners that nothing is running.
  qWarning() << "ZQ_API_StartAcquisition failed! error:" << result;
  (void)stopAcquisition();
  onTerminalPrint(QStringLiteral("Start acquisition failed! - (Error: %1)").arg(result));
  return 0;
}

// A stop that fails in the library is logged but still ends the acquisition on this side. The
// result 1 therefore says that a sensor was there, not that the library call succeeded.
int SensorInterface::stopAcquisition() {
  if (!mSensor || !mSensorProperties) return 0;
  const int64_t start = restartTimer();
  const int result = ZQ_API_StopAcquisition(mSensor.get());
  if (result < 0) {
    qWarning() << "stopAcquisition"
               << "failed! error:" << result;
  }
  endAcquisition();
  qDebug() << "stopAcquisition" << result << elapsedMs(start) << "ms";
  return 1;
}

// Brings flags, properties and listeners to the stopped state without calling the library, as it
// also serves a lost connection and a failed restart. Callers must have checked mSensorProperties.
void SensorInterface::endAcquisition() {
  emit acquisitionChanged(false);
  mAcquisitionActive.store(false);
  mCallbackInterval.store(0);
  mSensorProperties->setAcquisitionState(false, false);
  mSensorProperties->setPointCloudMode(mAcquisitionMode == AcquisitionModePointCloud);
}

void SensorInterface::changeNumberOfProfilesToCapture(int aNumber) {
  if (!mSensor) return;
  // A negative number becomes 0; cast directly, -1 would turn into the largest unsigned value.
  const int result = ZQ_API_SetNumberOfProfilesToCapture(
      mSensor.get(), static_cast<unsigned>(std::max(aNumber, 0)));
  if (result != 0) {
    qWarning() << "ZQ_API_SetNumberOfProfilesToCapture returned" << result;
  } else {
    qDebug() << "changeNumberOfProfilesToCapture" << aNumber << 0;
  }
}

int SensorInterface::getNumberOfProfilesToCapture() {
  unsigned number = 0;
  const int result = mSensor ? ZQ_API_GetNumberOfProfilesToCapture(mSensor.get(), &number)
                             : ApiErrorCode_SensorNotConnected;
  if (result != 0) {
    qWarning() << "ZQ_API_GetNumberOfProfilesToCapture returned " << result;
    return 1000;
  }
  return static_cast<int>(std::min<unsigned>(number, INT32_MAX));
}

// Stops the library alone: mAcquisitionActive stays set and no signal is emitted here, so
// listeners see no end of the run. After true, resumeAcquisition has to follow.
bool SensorInterface::pauseAcquisition() {
  if (!mSensor || !mAcquisitionActive.load()) return false;
  return ZQ_API_StopAcquisition(mSensor.get()) == 0;
}

int SensorInterface::resumeAcquisition() {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  const int result = ZQ_API_StartAcquisition(mSensor.get());
  if (result != 0) {
    qWarning() << "Unable to restart acquisition after parameter change, "
                  "ZQ_API_StartAcquisition returned"
               << result;
    // The pause left the acquisition marked as active, so a failed restart has to end it here and
    // tell the listeners.
    endAcquisition();
    onTerminalPrint(
        QStringLiteral("Acquisition stopped: restart after parameter change failed! - (Error: %1)")
            .arg(result));
  }
  return result;
}

void SensorInterface::onTerminalPrint(const QString& aText) { emit terminalPrint(aText); }

void SensorInterface::onConnectionState(bool aConnected) {
  // Repeats of the known state end here. With the lost flag at false, a report of connected
  // exchanges false for false and returns, while a report of loss exchanges true for false and
  // goes on. mDisconnecting is tested first, so the flag keeps its value during a disconnect.
  if (mDisconnecting.load() || mConnectionLost.exchange(!aConnected) == !aConnected) return;
  // The library ended a running acquisition at the loss; the views hear it on our thread.
  const unsigned run = mAcquisitionRun.load();
  QMetaObject::invokeMethod(
      this,
      [this, run, aConnected] {
        // Tested on delivery, because by then the acquisition may have been stopped, a new run
        // started or the sensor disconnected; in those cases just the signal goes out.
        if (!aConnected && run == mAcquisitionRun.load() && mAcquisitionActive.load() &&
            mSensorProperties) {
          (void)restartTimer();
          endAcquisition();
        }
        emit connectionStateChanged(aConnected);
      },
      Qt::QueuedConnection);
}

void SensorInterface::onParameterValueChanged() {
  // Does nothing before a connect or after a disconnect, when there are no properties to forward
  // to.
  if (mSensor && mSensorProperties) mSensorProperties->onParameterValueChanged();
}
