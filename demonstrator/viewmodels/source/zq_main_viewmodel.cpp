/*
 * Connects the user interface with the sensor API, the network scan, the stored settings and one
 * DataViewModel per tab id. Signals from the API and the scan arrive in the on... slots, which
 * pass them on as signals for the views. Calls from the views go the other way, either to the API
 * or to the model found under the tab id. Models only borrow their sensor objects, so a model has
 * to release its sensor before the API destroys it. Call loadSettings after construction, as it is
 * what starts the API.
 */
#include "zq/viewmodels/zq_main_viewmodel.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_data_viewmodel.h"

const QString MainViewModel::sNetworkIdKey = QStringLiteral("Network id (e.g. 192.168.178.)");
const QString MainViewModel::sMemorySizeKey =
    QStringLiteral("Reserved sensor data memory size (Mb)");

MainViewModel::MainViewModel()
    // Qt's native format at the user's scope: ~/.config/<organisation>/<application>.conf.
    : mSettings(new QSettings(Constants::sCompanyName, Constants::sAppName)),
      mNetworkScan(new NetworkScan),
      mApiInterface(new KorvaneApiInterface(QDir::homePath() + QStringLiteral("/") +
                                            Constants::sAppDir + QStringLiteral("/archive"))) {
  connect(mApiInterface, SIGNAL(sensorsDetectionSignal()), this, SLOT(onSensorsDiscovered()));
  connect(mApiInterface, SIGNAL(sensorDiscovered(const SSensorInfo&)), this,
          SLOT(onSensorDiscovered(const SSensorInfo&)));
  connect(mApiInterface, SIGNAL(sensorConnected(QString, int)), this,
          SLOT(onSensorConnected(QString, int)));
  // The direct connection runs the slot inside the emit, so the models have let go of the sensor
  // before the API carries on with the removal. A queued call could arrive when the object is
  // already gone.
  connect(mApiInterface, &KorvaneApiInterface::sensorAboutToBeRemoved, this,
          &MainViewModel::onSensorAboutToBeRemoved, Qt::DirectConnection);
  connect(mApiInterface, SIGNAL(terminalPrint(const QString&)), this,
          SLOT(onTerminalPrint(const QString&)));
  connect(mNetworkScan, SIGNAL(hostFound(const QString&, int)), this,
          SLOT(onNetworkHostFound(const QString&, int)));
  // These defaults also fix which keys loadSettings looks up, because it walks this list.
  mParameters.append({sNetworkIdKey, QStringLiteral("192.168.178.")});
  mParameters.append({sMemorySizeKey, QStringLiteral("100")});
}

// The model map is emptied first, so a removal signal raised while the API interface is being
// deleted finds no model to call.
MainViewModel::~MainViewModel() {
  mDataModels.clear();
  mSettings->sync();
  delete mSettings;
  mSettings = nullptr;
  delete mNetworkScan;
  mNetworkScan = nullptr;
  // Ends the library.
  delete mApiInterface;
  mApiInterface = nullptr;
}

// Replaces a default only where the store holds a non-empty value, so a missing or blank entry
// keeps what the constructor set. The configuration index is reset before initAPI runs, and false
// leaves the device list in the view alone.
void MainViewModel::loadSettings() {
  for (auto& parameter : mParameters) {
    const QString value = mSettings->value(parameter.first, QVariant()).toString();
    if (!value.isEmpty()) {
      parameter.second = value;
    }
  }
  refreshConfig(false);
  mApiInterface->initAPI();
}

// Writes the parameters first and the caller's settings second, so a key present in both ends up
// with the caller's value. The models then add their own entries to the same store before it is
// synced.
void MainViewModel::saveSettings(const QVector<QPair<QString, QVariant>>& aSettings) {
  for (const auto& parameter : mParameters) {
    mSettings->setValue(parameter.first, parameter.second);
  }
  for (const auto& setting : aSettings) {
    mSettings->setValue(setting.first, setting.second);
  }
  for (DataViewModel* model : mDataModels) {
    if (model != nullptr) {
      model->saveSettings(mSettings);
    }
  }
  mSettings->sync();
}

// Swaps the whole list in memory; nothing reaches the store until saveSettings runs. A key left
// out of the new list reads as empty from getParameter afterwards.
void MainViewModel::saveParameters(const QVector<QPair<QString, QString>>& aParameters) {
  mParameters = aParameters;
}

// The first entry with the key wins, and an unknown key gives an empty string, which looks the
// same as an empty value.
QString MainViewModel::getParameter(const QString& aKey) const {
  for (const auto& parameter : mParameters) {
    if (parameter.first == aKey) {
      return parameter.second;
    }
  }
  return QString();
}

void MainViewModel::refreshConfig(bool aClearDevices) {
  if (aClearDevices) {
    emit clearDevices();
  }
  mApiInterface->resetConfigIndex();
}

// Gives a sensor without a model name one taken from its firmware text, then registers it with the
// API and announces it to the view. The match stops at the first character that is not a letter,
// digit or underscore: "v2 WV100-3" yields "WV100". Without a match the name is "Korvane Sensor".
void MainViewModel::onSensorDiscovered(const SSensorInfo& aSensorInfo) {
  static const QRegularExpression sFirmwareName(QStringLiteral("(?<name>WV\\w+)"));
  QString fallback = QStringLiteral("Korvane Sensor");
  const QRegularExpressionMatch match =
      sFirmwareName.match(QString::fromStdString(aSensorInfo.mFirmwareVersion));
  if (match.hasMatch()) {
    fallback = match.captured(QStringLiteral("name"));
  }
  // The changes go into a copy, so the caller's record keeps its own group, name and state.
  SSensorInfo listed = aSensorInfo;
  listed.mGroup = "Discovered Sensors";
  if (listed.mModelName.empty()) {
    listed.mModelName = fallback.toStdString();
  }
  listed.mState.clear();
  (void)mApiInterface->addDetectedSensor(listed);
  mDiscoveredSensor = listed;
  emit addSensor(listed);
  emit printTerminal(QStringLiteral("Sensor ") + QString::fromStdString(aSensorInfo.mModelName) +
                     QStringLiteral(" discovered: ") +
                     QString::fromStdString(aSensorInfo.mIpAddress));
}

void MainViewModel::onSensorsDiscovered() {
  for (const SSensorInfo& sensor : mApiInterface->getDetectedSensorsList()) {
    emit addSensor(sensor);
  }
}

void MainViewModel::addConfigFile(QString aFilename) {
  // Read before the file is added, because the new sensors are numbered on from this index. With
  // an index of 4 and two sensors added, the loop announces 5 and 6; a count of zero or less
  // announces none.
  const int first = mApiInterface->getCurrentConfigIndex();
  const int count = mApiInterface->addConfigFile(aFilename);
  for (int index = first + 1; count > 0 && index <= first + count; ++index) {
    emit addSensor(mApiInterface->getSensorInfo(index));
  }
}

void MainViewModel::onConnectSensor(const QString& aAddress, const QString& aPort,
                                    const QString& aName, const QString& aUser,
                                    const QString& aPassword, const QString& aFilename) {
  Q_UNUSED(aName);
  Q_UNUSED(aUser);
  Q_UNUSED(aPassword);
  Q_UNUSED(aFilename);
  emit showInfo(QStringLiteral("Connecting to Sensor: ") + aAddress);
  if (aAddress.isEmpty() || aPort.isEmpty()) {
    return;
  }
  int mode = mSettings->value(QStringLiteral("AcquisitionMode"), 1).toInt();
  // Keeps the cast below within modes 1 to 5. Stored text that is not a number converts to 0 and
  // so also ends up as 1.
  if (mode < 1 || mode > 5) {
    mode = 1;
  }
  // The parameter panel's model comes with the parameter model; until then the sensor connects
  // without one.
  (void)mApiInterface->connectSensor(aAddress.toStdString(), aPort.toInt(),
                                     static_cast<SensorInterface::EAcquisitionMode>(mode),
                                     KorvaneApiInterface::ConnectionModeGui, nullptr);
}

// Emits the connection first and the firmware version second, so a view can create its entry
// before the version arrives. The version is left out if no object is found for this address and
// port.
void MainViewModel::onSensorConnected(QString aAddress, int aPort) {
  if (mApiInterface->getSensorObject() == nullptr) {
    qWarning() << "onSensorConnected"
               << "no sensor connected!";
    return;
  }
  emit sensorConnected(aAddress, aPort);
  if (SensorInterface* sensor =
          mApiInterface->getSensorObject(aAddress.toStdString(), static_cast<uint16_t>(aPort))) {
    emit sensorVersionKnown(aAddress, QString::number(aPort),
                            QString::fromStdString(sensor->getSensorInfo().mFirmwareVersion));
  }
  emit showInfo(QStringLiteral("Connected to Sensor: ") + aAddress + QStringLiteral(":") +
                QString::number(aPort));
}

// Clears the view, the connections and the list of detected sensors before the scan starts, so
// that hosts found by it fill an empty list. An empty argument falls back to getNetworkId().
void MainViewModel::onNetworkScan(QString aIdAddress) {
  refreshConfig(true);
  mApiInterface->disconnectSensors();
  mApiInterface->clearDetectedSensors();
  mHostAmount = 0;
  mNetworkScan->pingNetworkID(aIdAddress.isEmpty() ? getNetworkId() : aIdAddress);
}

// Contacts each reported host in the sensor information mode, unlike onConnectSensor, which uses
// the GUI mode. The host count is kept from the latest report.
void MainViewModel::onNetworkHostFound(const QString& aHostAddress, int aHostAmount) {
  mHostAmount = aHostAmount;
  emit printTerminal(QStringLiteral("Network host-") + QString::number(aHostAmount) +
                     QStringLiteral(" discovered: ") + aHostAddress);
  (void)mApiInterface->connectSensor(aHostAddress.toStdString(), 40,
                                     SensorInterface::AcquisitionModeLiveImage,
                                     KorvaneApiInterface::ConnectionModeSensorInfo, nullptr);
}

void MainViewModel::onTerminalPrint(const QString& aString) { emit printTerminal(aString); }

// The API reports success as 0, which becomes true here.
bool MainViewModel::setSensorAddress(const QString& aAddress, int aPort, const QString& aNewAddress,
                                     int aNewPort) const {
  return mApiInterface->setSensorAddress(aAddress.toStdString(), aPort, aNewAddress.toStdString(),
                                         aNewPort) == 0;
}

bool MainViewModel::updateSensorFirmware(const QString& aAddress, int aPort,
                                         const QString& aFilename,
                                         const SensorInterface::TConfirm& aConfirmMismatch) const {
  return mApiInterface->updateSensorFirmware(aAddress.toStdString(), aPort, aFilename.toStdString(),
                                             aConfirmMismatch) == 0;
}

DataContainer* MainViewModel::getSensorDataContainer(const QString&, int) {
  // The sensor objects hand out their parameter model once the parameter model lands.
  return nullptr;
}

// An empty address creates a model without a sensor. The terminal signal is connected before the
// settings are loaded, so messages printed during loading are passed on too.
DataViewModel* MainViewModel::addDataModel(const QString& aTabId, const QString& aAddress,
                                           int aPort) {
  SensorInterface* sensor =
      aAddress.isEmpty()
          ? nullptr
          : mApiInterface->getSensorObject(aAddress.toStdString(), static_cast<uint16_t>(aPort));
  auto* model = new DataViewModel(sensor);
  connect(model, SIGNAL(printTerminal(const QString&)), this,
          SLOT(onTerminalPrint(const QString&)));
  mDataModels.insert(aTabId, model);
  model->loadSettings(mSettings);
  return model;
}

void MainViewModel::removeDataModel(const QString& aTabId) {
  if (aTabId.isEmpty() || !mDataModels.contains(aTabId)) {
    return;
  }
  // Taken out of the map before the sensor is disconnected, so onSensorAboutToBeRemoved no longer
  // finds this model.
  DataViewModel* model = mDataModels.take(aTabId);
  if (model != nullptr) {
    disconnect(model, SIGNAL(printTerminal(const QString&)), this,
               SLOT(onTerminalPrint(const QString&)));
    // The tab goes with its sensor: the model lets go first (quietly, the tab is closing),
    // then the wrapper stops and destroys the object.
    if (SensorInterface* sensor = model->getSensor()) {
      // Silences the model's signals until the end of this block, which also covers the disconnect
      // call below.
      const QSignalBlocker quiet(model);
      model->releaseSensor();
      (void)mApiInterface->disconnectSensor(sensor);
    }
  }
}

// Goes through all the models without stopping at the first match, because several tabs can be
// using the same sensor object.
void MainViewModel::onSensorAboutToBeRemoved(SensorInterface* aSensor) {
  for (DataViewModel* model : qAsConst(mDataModels)) {
    if (model != nullptr && model->getSensor() == aSensor) {
      model->releaseSensor();
    }
  }
}

// Deactivates the old tab's model before activating the new one, so the two are not active
// together on account of this call. An id without a model is still remembered as current; with no
// models at all the current id stays unchanged.
void MainViewModel::setCurrentTab(const QString& aTabId) {
  if (mDataModels.isEmpty()) {
    return;
  }
  if (DataViewModel* previous = mDataModels.value(mCurrentTab, nullptr)) {
    previous->modelDeactivated();
  }
  if (DataViewModel* next = mDataModels.value(aTabId, nullptr)) {
    next->modelActivated();
  }
  mCurrentTab = aTabId;
}

// An unknown tab reports 1, the same fallback that onConnectSensor uses.
int MainViewModel::getAcquisitionMode(const QString& aTabId) const {
  const DataViewModel* model = mDataModels.value(aTabId, nullptr);
  return model != nullptr ? model->getAcquisitionMode() : 1;
}

bool MainViewModel::onProfileIndexChanged(const QString& aTabId, int aIndex) {
  DataViewModel* model = mDataModels.value(aTabId, nullptr);
  if (model == nullptr) {
    return false;
  }
  // The index travels as the y coordinate of a pixel selection: index 12 becomes the point (1.0,
  // 12).
  model->onPixelSelectionChanged(QPointF(1.0, aIndex));
  return true;
}

// For an unknown tab both outputs keep the caller's values, so set them before the call.
void MainViewModel::getProfileIndexRange(const QString& aTabId, int& aLowest, int& aHighest) {
  if (DataViewModel* model = mDataModels.value(aTabId, nullptr)) {
    model->getProfileIndexRange(aLowest, aHighest);
  }
}

void MainViewModel::onProfileViewChanged(QString aUuid, QString aView) {
  if (DataViewModel* model = mDataModels.value(aUuid, nullptr)) {
    model->onProfileViewChanged(aView);
  }
}
