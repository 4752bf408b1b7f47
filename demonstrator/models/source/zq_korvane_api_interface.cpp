/*
 * Connects to sensors through the ZQ_API library and owns the connected objects, from start-up of
 * the library to its exit. A direct request is connected in the caller's thread; the others pass
 * through mConnectQueue to the connect thread in run(). Both ways use connectObject to reserve a
 * slot and connect, then appendSensor to hand ownership to mSensors, while a probe only reads the
 * sensor's data and disconnects. mMutex guards the queue and the version text, sSensorsMutex the
 * slots and the list; where both are needed, mMutex is taken first. Removal waits until no library
 * callback uses the object.
 */
#include "zq/models/zq_korvane_api_interface.h"

#include <QDebug>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

#include "zq/models/zq_data_container.h"
#include "zq/models/zq_sensor_properties.h"

// The list and its guards are static because the image and message callbacks are registered as
// plain functions without a user pointer: they can find their object only through shared state.
std::vector<KorvaneApiInterface::SSensorEntry> KorvaneApiInterface::mSensors;
// One bit for each slot: 5 (binary 101) means that slots 0 and 2 are held. sSlotCount must
// therefore not exceed 32.
uint32_t KorvaneApiInterface::sSlotsHeld = 0;
std::mutex KorvaneApiInterface::sSensorsMutex;
std::condition_variable KorvaneApiInterface::sCallbacksDone;

namespace {

constexpr int sConnectTimeoutSeconds = 60;

QString addressText(const std::string& aIpAddress, int aPort) {
  return QString::fromStdString(aIpAddress) + QStringLiteral(":") + QString::number(aPort);
}

// Moves an object the calling thread owns to aThread; objects of other threads stay.
void moveFromCallingThread(QObject* aObject, QThread* aThread) {
  // Qt moves only objects without a parent, and only from the thread they live in. An object that
  // fails one of these tests is left alone instead of causing a failed move with a warning.
  if (aObject != nullptr && aObject->parent() == nullptr &&
      aObject->thread() == QThread::currentThread() && aObject->thread() != aThread) {
    aObject->moveToThread(aThread);
  }
}

}  // namespace

// The type is registered by name so that sensorDiscovered can carry it through a queued
// connection, as the signal is also emitted from the connect thread.
KorvaneApiInterface::KorvaneApiInterface(const QString& aFolder) : mExportPath(aFolder) {
  qRegisterMetaType<SSensorInfo>("SSensorInfo");
  SSensorInfo defaultEntry;
  defaultEntry.mGroup = "Sensors";
  defaultEntry.mIpAddress = "192.168.178.200";
  defaultEntry.mPort = "40";
  defaultEntry.mModelName = "Korvane Sensor";
  mDetectedSensors.push_back(defaultEntry);
}

// The order matters. The connect thread must have ended before the list is emptied, or it could
// still append a sensor, and the sensors must be disconnected before the library is shut down
// under them.
KorvaneApiInterface::~KorvaneApiInterface() {
  {
    std::lock_guard<std::mutex> locker(mMutex);
    mStop = true;
    mWaitCondition.notify_all();
  }
  // Bounded by the one request in progress: a connect gives up after its time-out.
  wait();
  cleanSensors(true);
  exitApi();
}

// Does nothing while the status is negative. The discovery callback is cleared before the exit
// because the library holds this object's pointer as its user data, which must not be used once
// the object is destroyed.
void KorvaneApiInterface::exitApi() {
  if (mApiStatus < 0) {
    return;
  }
  mTimer.restart();
  (void)ZQ_API_Discovery_SetCallback(nullptr, nullptr);
  mApiStatus = ZQ_API_Exit();
  if (mApiStatus < 0) {
    qWarning() << "ZQ_API_Exit failed! error: " << mApiStatus;
  } else {
    qDebug() << "ZQ_API_Exit succeeded" << mTimer.elapsed() << "ms";
  }
}

// The callbacks are registered only after the library has started; a negative status ends the
// method before that, and no sensorsDetectionSignal goes out.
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
  (void)ZQ_API_Discovery_SetCallback(&KorvaneApiInterface::onDiscoveryCallback, this);
  const char* version = nullptr;
  (void)ZQ_API_GetAPIVersion(&version);
  std::string versionText = version != nullptr ? version : "0.0.0.0";
  {
    // The connect thread copies mApiVersion under the same mutex. The lock ends before the signals
    // below, so a receiver called directly can itself request a connection.
    std::lock_guard<std::mutex> locker(mMutex);
    mApiVersion = versionText;
  }
  emit sensorsDetectionSignal();
  qDebug() << "initAPI" << mTimer.elapsed() << "ms"
           << "version:" << versionText.c_str() << "status:" << mApiStatus;
  emit terminalPrint(
      QStringLiteral("ZQ_API: ") +
      (mApiStatus == 0 ? QStringLiteral("Initialized") : QStringLiteral("Initialization failed")) +
      QStringLiteral(" version ") + QString::fromStdString(versionText));
}

void KorvaneApiInterface::onDiscoveryCallback(DiscoveryEventType aEvent,
                                              const SApiDetectedSensor* aSensor, void* aUserData) {
  // Events other than a new sensor are dropped here, and so is a call without sensor data or
  // without the user pointer that initAPI passed in.
  if (aEvent != DiscoveryEventType_NewSensorDetected || aSensor == nullptr ||
      aUserData == nullptr) {
    return;
  }
  SSensorInfo info;
  info.mGroup = "Discovered Sensors";
  info.mIpAddress = aSensor->ipAddress;
  info.mPort = std::to_string(aSensor->endPoint.port);
  info.mMacAddress = aSensor->macAddress;
  info.mModelName = aSensor->modelName;
  info.mSerialNumber = aSensor->serialNumber;
  emit static_cast<KorvaneApiInterface*>(aUserData)->sensorDiscovered(info);
}

void KorvaneApiInterface::deinitAPI() {
  {
    std::lock_guard<std::mutex> locker(mMutex);
    mApiVersion.clear();
  }
  exitApi();
}

// --- Slots and the sensor list -------------------------------------------------------------

int KorvaneApiInterface::reserveSlot() {
  // Takes the lowest free bit under the lock, so two threads connecting at once cannot get the
  // same slot. With slots 0, 1 and 3 held (binary 1011), slot 2 is the first whose bit is clear
  // and the mask becomes 1111. With all slots held the result is sSlotCount, which releaseSlot
  // ignores.
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  for (int slot = 0; slot < sSlotCount; ++slot) {
    if ((sSlotsHeld & (1u << slot)) == 0) {
      sSlotsHeld |= 1u << slot;
      return slot;
    }
  }
  return sSlotCount;
}

// Accepts sSlotCount, the mark for "no slot", without effect, so clean-up code can call it whether
// or not a slot was reserved.
void KorvaneApiInterface::releaseSlot(int aSlot) {
  if (aSlot < 0 || aSlot >= sSlotCount) return;
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  sSlotsHeld &= ~(1u << aSlot);
}

// On success the caller owns the object and its slot and must pass both on, either to appendSensor
// or to disconnectObject. On failure everything is already undone: the result is null, aSlot is
// sSlotCount, and aResult keeps the error code. The object is created in the calling thread, which
// is why appendSensor may have to move it.
std::unique_ptr<SensorInterface> KorvaneApiInterface::connectObject(
    const std::string& aIpAddress, int aPort, SensorInterface::EAcquisitionMode aMode,
    DataContainer* aDataContainer, const std::string& aApiVersion, bool aToTerminal, int& aSlot,
    int& aResult, QMetaObject::Connection& aTerminal) {
  aSlot = reserveSlot();
  auto object = std::make_unique<SensorInterface>(aApiVersion, mExportPath);
  if (aToTerminal) {
    // The address is copied: a queued text may arrive after the object is gone.
    const QString prefix = addressText(aIpAddress, aPort) + QStringLiteral(" - ");
    // Connected before the attempt starts, so that texts sent during connecting reach the terminal
    // too. With this as the context object, the lambda runs in the thread this object lives in,
    // not in the sender's.
    aTerminal = connect(object.get(), &SensorInterface::terminalPrint, this,
                        [this, prefix](const QString& aText) { onTerminalPrint(prefix + aText); });
  }
  aResult = object->connectSensor(aSlot, aIpAddress.c_str(), static_cast<unsigned short>(aPort),
                                  aMode, aDataContainer, sConnectTimeoutSeconds);
  if (aResult != 0) {
    // Cut first, so that texts sent while the failed object is being taken down no longer reach
    // the terminal. For a probe there is no connection and the call has no effect.
    disconnect(aTerminal);
    (void)disconnectObject(std::move(object), aSlot);
    aSlot = sSlotCount;
    return nullptr;
  }
  return object;
}

// Takes ownership and destroys the object. The slot is released last: freed earlier, it could be
// given to a new connect while the old object still uses it.
int32_t KorvaneApiInterface::disconnectObject(std::unique_ptr<SensorInterface> aObject, int aSlot) {
  // A connect that failed half-way (the panel) leaves the sensor connected: this ends it too.
  const int32_t result = aObject->disconnectSensor();
  aObject.reset();
  releaseSlot(aSlot);
  return result;
}

SensorInterface* KorvaneApiInterface::appendSensor(std::unique_ptr<SensorInterface> aObject,
                                                   int aSlot, QMetaObject::Connection aTerminal) {
  // Kept because aObject is moved into the entry below. The returned pointer does not own the
  // object and is good until removeSensor takes the entry out.
  SensorInterface* object = aObject.get();
  // Objects of the connect thread would never see a queued call: it runs no event loop.
  QThread* guiThread = thread();
  if (SensorProperties* properties = object->getSensorProperties()) {
    moveFromCallingThread(properties->getDataContainer(), guiThread);
    moveFromCallingThread(properties, guiThread);
  }
  moveFromCallingThread(object, guiThread);
  // An empty connection means that nothing forwards the object's texts yet. Connecting again
  // without this test would print each text twice.
  if (!aTerminal) {
    const QString prefix =
        addressText(object->getAddress(), object->getPort()) + QStringLiteral(" - ");
    aTerminal = connect(object, &SensorInterface::terminalPrint, this,
                        [this, prefix](const QString& aText) { onTerminalPrint(prefix + aText); });
  }
  SSensorEntry entry;
  entry.mObject = std::move(aObject);
  // The record is the key by which the callbacks find this entry. Until the entry is in the list,
  // callbacks for the record find nothing and are dropped.
  entry.mRecord = object->getSensor();
  entry.mSlot = aSlot;
  entry.mTerminalConnection = aTerminal;
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  mSensors.push_back(std::move(entry));
  return object;
}

// Works in three steps: announce the removal, wait for running callbacks and take the entry out,
// then disconnect. False means that the object is not in the list; aResult is then left untouched
// and the object is not disconnected here. The signal goes out without the lock, so its receivers
// can use the list.
bool KorvaneApiInterface::removeSensor(SensorInterface* aObject, int32_t& aResult) {
  {
    std::lock_guard<std::mutex> lock(sSensorsMutex);
    const auto listed = std::find_if(mSensors.begin(), mSensors.end(), [aObject](const auto& e) {
      return e.mObject.get() == aObject;
    });
    if (listed == mSensors.end()) return false;
  }
  // Only the GUI thread removes: the entry is still there after the signal.
  emit sensorAboutToBeRemoved(aObject);
  // The object is moved out of the list so that it can be disconnected after the lock has ended.
  // releaseSlot takes the same mutex and would block on it, and so would callbacks that arrive
  // during the disconnect.
  std::unique_ptr<SensorInterface> object;
  int slot = sSlotCount;
  QMetaObject::Connection terminal;
  {
    std::unique_lock<std::mutex> lock(sSensorsMutex);
    // The connect thread may append meanwhile: the entry is looked up anew each time.
    auto entryOf = [aObject] {
      return std::find_if(mSensors.begin(), mSensors.end(),
                          [aObject](const auto& e) { return e.mObject.get() == aObject; });
    };
    // A receiver of the signal may have removed it already.
    if (entryOf() == mSensors.end()) return false;
    // From here on enterCallback refuses this entry, so the count of running callbacks can only
    // fall and the wait below has an end.
    entryOf()->mLeaving = true;
    // Handlers never wait for the GUI thread, so this ends with the running callbacks.
    sCallbacksDone.wait(lock, [&entryOf] { return entryOf()->mCallbacksRunning == 0; });
    // The wait returns with the lock held again, so no callback can enter between the last check
    // of the count and the erase.
    const auto entry = entryOf();
    object = std::move(entry->mObject);
    slot = entry->mSlot;
    terminal = entry->mTerminalConnection;
    mSensors.erase(entry);
  }
  disconnect(terminal);
  aResult = disconnectObject(std::move(object), slot);
  return true;
}

// Pointers are collected first and removed after the lock is released, since removeSensor takes
// the same mutex and changes the list. With aAll false, only entries whose object no longer has a
// record go. If a signal receiver has meanwhile removed one of them, removeSensor just compares
// the pointer and returns false.
void KorvaneApiInterface::cleanSensors(bool aAll) {
  std::vector<SensorInterface*> removed;
  {
    std::lock_guard<std::mutex> lock(sSensorsMutex);
    for (const SSensorEntry& entry : mSensors) {
      if (aAll || entry.mObject->getSensor() == nullptr) {
        removed.push_back(entry.mObject.get());
      }
    }
  }
  for (SensorInterface* sensor : removed) {
    int32_t result = 0;
    (void)removeSensor(sensor, result);
  }
}

SensorInterface* KorvaneApiInterface::oldestSensor() {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  // appendSensor adds at the end and erasing keeps the order, so the front entry has been listed
  // the longest.
  return mSensors.empty() ? nullptr : mSensors.front().mObject.get();
}

// Demands a record besides the matching address, so an object that has lost its sensor does not
// block a new connect. The getSensorObject lookup by address does not check this.
SensorInterface* KorvaneApiInterface::findConnected(const std::string& aIpAddress, int aPort) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  for (const SSensorEntry& entry : mSensors) {
    const SensorInterface* object = entry.mObject.get();
    if (object->getSensor() != nullptr && object->getAddress() == aIpAddress &&
        object->getPort() == aPort) {
      return entry.mObject.get();
    }
  }
  return nullptr;
}

SensorInterface* KorvaneApiInterface::getSensorObject(std::string aIpAddress, uint16_t aPort) {
  std::lock_guard<std::mutex> lock(sSensorsMutex);
  if (mSensors.empty()) {
    return nullptr;
  }
  // Without an address, the sensor listed last is meant.
  if (aIpAddress.empty()) {
    return mSensors.back().mObject.get();
  }
  for (const SSensorEntry& entry : mSensors) {
    if (entry.mObject->getAddress() == aIpAddress && entry.mObject->getPort() == aPort) {
      return entry.mObject.get();
    }
  }
  return nullptr;
}

// --- Connection requests and the connect thread --------------------------------------------

bool KorvaneApiInterface::connectSensor(std::string aIpAddress, int aPort,
                                        SensorInterface::EAcquisitionMode aAcquisitionMode,
                                        EConnectionMode aMode, DataContainer* aDataContainer) {
  // True means that the sensor is connected or that its request is waiting; for a queued request
  // the outcome follows by signal. False means an empty address, a failed direct connect, or a GUI
  // request for a sensor that is already connected.
  std::lock_guard<std::mutex> locker(mMutex);
  cleanSensors(false);
  // Tested after the clean-up, so a call with an empty address still drops the entries without a
  // record.
  if (aIpAddress.empty()) {
    return false;
  }
  const QString address = addressText(aIpAddress, aPort);
  emit terminalPrint(QStringLiteral("ZQ_API: Connecting to ") + address);
  if (findConnected(aIpAddress, aPort) != nullptr) {
    emit terminalPrint(QStringLiteral("ZQ_API: Sensor already connected - ") + address);
    qDebug() << "connectSensor"
             << "sensor already connected" << aIpAddress.c_str() << aPort;
    // Only the GUI mode is refused here. The other modes get sensorConnected once more, so a
    // caller waiting for that signal is served without a second connect.
    if (aMode == ConnectionModeGui) {
      return false;
    }
    emit sensorConnected(QString::fromStdString(aIpAddress), aPort);
    return true;
  }
  if (aMode == ConnectionModeDirect) {
    // The direct mode bypasses the queue and blocks the caller until the attempt has ended.
    // mApiVersion can be read here because mMutex is held.
    int slot = sSlotCount;
    int result = 0;
    QMetaObject::Connection terminal;
    auto object = connectObject(aIpAddress, aPort, aAcquisitionMode, aDataContainer, mApiVersion,
                                true, slot, result, terminal);
    if (!object) {
      return false;
    }
    (void)appendSensor(std::move(object), slot, terminal);
    emit sensorConnected(QString::fromStdString(aIpAddress), aPort);
    return true;
  }
  // A probe lets go of the sensor when done: it does not stand for a connection that stays, nor
  // the other way round.
  const bool probe = aMode == ConnectionModeSensorInfo;
  const auto sameSensor = [&aIpAddress, aPort, probe](const SConnectQueue& aRequest) {
    return aRequest.mIpAddress == aIpAddress && aRequest.mPort == aPort &&
           (aRequest.mConnectionMode == ConnectionModeSensorInfo) == probe;
  };
  // The request being worked on has already left the queue, so mCurrentRequest has to be compared
  // as well.
  if (std::any_of(mConnectQueue.begin(), mConnectQueue.end(), sameSensor) ||
      sameSensor(mCurrentRequest)) {
    qDebug() << "connectSensor"
             << "already in queue" << aIpAddress.c_str() << aPort;
    return true;
  }
  mConnectQueue.push_back({aIpAddress, aPort, aAcquisitionMode, aMode, aDataContainer});
  if (isRunning()) {
    // A busy thread needs no wake-up: it looks at the queue again, under this mutex, before it
    // next waits. An idle one sleeps on the condition and would not notice the new request.
    if (!mBusy) {
      mWaitCondition.notify_all();
    }
  } else {
    setObjectName(QStringLiteral("connectSensor"));
    start(QThread::InheritPriority);
  }
  return true;
}

// Runs from the first queued request until mStop is set, handling one request at a time without
// holding mMutex during the connect, so that new requests can be queued meanwhile.
void KorvaneApiInterface::run() {
  while (true) {
    SConnectQueue request;
    std::string apiVersion;
    {
      std::unique_lock<std::mutex> locker(mMutex);
      // The loop checks again after each wake-up, since a condition variable may also wake without
      // a notification.
      while (mConnectQueue.empty() && !mStop) {
        mBusy = false;
        mWaitCondition.wait(locker);
      }
      // Stopping comes before the queue: requests still waiting are dropped without an answer.
      if (mStop) {
        return;
      }
      mBusy = true;
      request = mConnectQueue.front();
      mConnectQueue.erase(mConnectQueue.begin());
      mCurrentRequest = request;
      apiVersion = mApiVersion;
    }
    const bool sensorInfo = request.mConnectionMode == ConnectionModeSensorInfo;
    if (sensorInfo) {
      request.mAcquisitionMode = SensorInterface::AcquisitionModeOther;
    }
    const QString address = addressText(request.mIpAddress, request.mPort);
    QElapsedTimer timer;
    timer.start();
    qDebug() << "run"
             << "connect sensor" << request.mIpAddress.c_str() << request.mPort;
    int slot = sSlotCount;
    int result = 0;
    QMetaObject::Connection terminal;
    auto object =
        connectObject(request.mIpAddress, request.mPort, request.mAcquisitionMode,
                      request.mDataContainer, apiVersion, !sensorInfo, slot, result, terminal);
    // connectObject has already given back the object and the slot, so only the request itself is
    // left to close.
    if (!object) {
      finishRequest();
      emit terminalPrint(QStringLiteral("ZQ_API: Connecting failed: ") + address);
      qDebug() << "run"
               << "sensor connection failed" << result << request.mIpAddress.c_str()
               << request.mPort << timer.elapsed() << "ms";
      continue;
    }
    if (sensorInfo) {
      // Read before the disconnect, which destroys the object.
      const SSensorInfo info = object->getSensorInfo();
      qDebug() << "run"
               << "sensor info connected" << 0 << request.mIpAddress.c_str() << request.mPort
               << timer.elapsed() << "ms";
      // Let go of the sensor first: a receiver may connect it at once.
      (void)disconnectObject(std::move(object), slot);
      finishRequest();
      emit sensorDiscovered(info);
      continue;
    }
    // Asked before the object is listed: from then on the GUI thread may remove it.
    const bool calibrated = object->isCalibrated();
    (void)appendSensor(std::move(object), slot, terminal);
    // Must follow appendSensor. The other way round, there would be a moment when the sensor is
    // neither listed nor the current request, and connectSensor would queue a second connect for
    // it.
    finishRequest();
    emit sensorConnected(QString::fromStdString(request.mIpAddress), request.mPort);
    emit terminalPrint(QStringLiteral("ZQ_API: Connected to ") +
                       (calibrated ? QString() : QStringLiteral("not ")) +
                       QStringLiteral("calibrated sensor: ") + address);
    qDebug() << "run"
             << "sensor connected"
             << "status:" << 0 << timer.elapsed() << "ms";
  }
}

void KorvaneApiInterface::finishRequest() {
  // After a connected object is listed and before the answer goes out: a request for the same
  // sensor from then on finds it connected, or queues a new attempt.
  std::lock_guard<std::mutex> locker(mMutex);
  mCurrentRequest = SConnectQueue();
}

// --- Address texts and the other slots -----------------------------------------------------

bool KorvaneApiInterface::getAddress(const std::string& aText, std::string& aIpAddress,
                                     unsigned int& aPort) {
  static const QRegularExpression sAddress(
      QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\:[0-9]{1,5}"));
  const QString text = QString::fromStdString(aText);
  if (!sAddress.match(text).hasMatch()) {
    return false;
  }
  const int colon = text.indexOf(QLatin1Char(':'));
  aIpAddress = text.left(colon).toStdString();
  // Digits only, nothing after them: "40 " and "40x" are no port.
  const QString rest = text.mid(colon + 1);
  bool digits = !rest.isEmpty();
  for (const QChar c : rest) {
    digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  }
  bool parsed = false;
  // toUInt also fails on overflow: "4294967296" consists of digits but does not fit, so parsed
  // stays false and aPort becomes 0. The address has been written by then, so callers must go by
  // the return value.
  const unsigned int port = digits ? rest.toUInt(&parsed) : 0;
  aPort = parsed ? port : 0;
  return parsed && !aIpAddress.empty();
}

// Returns the outcome itself, since the connect runs in the calling thread.
bool KorvaneApiInterface::connectSensorSync(std::string aAddress) {
  std::string ip;
  unsigned int port = 0;
  if (!getAddress(aAddress, ip, port)) {
    return false;
  }
  return connectSensor(ip, static_cast<int>(port), SensorInterface::AcquisitionModeLiveImage,
                       ConnectionModeDirect, nullptr);
}

// Returns once the request is accepted; true does not yet mean that the sensor is connected.
bool KorvaneApiInterface::connectSensor(std::string aAddress) {
  std::string ip;
  unsigned int port = 0;
  if (!getAddress(aAddress, ip, port)) {
    return false;
  }
  return connectSensor(ip, static_cast<int>(port), SensorInterface::AcquisitionModeLiveImage,
                       ConnectionModeQueued, nullptr);
}

void KorvaneApiInterface::onTerminalPrint(const QString& aText) {
  emit terminalPrint(QStringLiteral("ZQ_API: ") + aText);
}

void KorvaneApiInterface::onDetectSensors() {
  if (mApiStatus >= 0) {
    emit sensorsDetectionSignal();
  }
}

// Removes one sensor for each call, the one listed longest; with an empty list nothing happens.
void KorvaneApiInterface::disconnectSensors() {
  if (SensorInterface* oldest = oldestSensor()) {
    int32_t result = 0;
    (void)removeSensor(oldest, result);
  }
}

// Returns the result of the object's own disconnect. A listed object is destroyed by this call, so
// the caller must not use the pointer afterwards.
int32_t KorvaneApiInterface::disconnectSensor(SensorInterface* aSensor) {
  if (aSensor == nullptr) {
    return ApiErrorCode_SensorNotActive;
  }
  int32_t result = 0;
  // Not one of ours: disconnected, not destroyed.
  return removeSensor(aSensor, result) ? result : aSensor->disconnectSensor();
}
