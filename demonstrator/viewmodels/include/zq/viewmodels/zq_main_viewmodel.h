// The non-visual half of the main window: the settings, the API wrapper (and so the library's
// life cycle), the global parameters and one data view model per data tab.
// GUI thread only; the wrapper's connect-thread signals reach it queued.
#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>

#include "zq/models/zq_korvane_api_interface.h"
#include "zq/models/zq_network_scan.h"
#include "zq/models/zq_sensor_info.h"

class DataContainer;
class DataViewModel;

class MainViewModel : public QObject {
  Q_OBJECT

 public:
  static const QString sNetworkIdKey;
  static const QString sMemorySizeKey;

  MainViewModel();
  ~MainViewModel() override;

  QSettings* getSettings() const { return mSettings; }
  void loadSettings();
  void saveSettings(const QVector<QPair<QString, QVariant>>& aSettings);
  QVector<QPair<QString, QString>> getParameters() const { return mParameters; }
  void saveParameters(const QVector<QPair<QString, QString>>& aParameters);
  QString getParameter(const QString& aKey) const;
  QString getNetworkId() const { return getParameter(sNetworkIdKey); }
  void refreshConfig(bool aClearDevices);
  void addConfigFile(QString aFilename);
  int getHostAmount() const { return mHostAmount; }
  NetworkScan* getNetworkScan() const { return mNetworkScan; }
  SSensorInfo getDiscoveredSensor() const { return mDiscoveredSensor; }
  bool setSensorAddress(const QString& aAddress, int aPort, const QString& aNewAddress,
                        int aNewPort) const;
  // True when the sensor took the image. An image of another series is sent only when
  // aConfirmMismatch agrees; it runs on this thread, before anything is sent, and may ask the user.
  bool updateSensorFirmware(const QString& aAddress, int aPort, const QString& aFilename,
                            const SensorInterface::TConfirm& aConfirmMismatch = {}) const;
  DataContainer* getSensorDataContainer(const QString& aAddress, int aPort);
  KorvaneApiInterface* getApiInterface() const { return mApiInterface; }

  DataViewModel* addDataModel(const QString& aTabId, const QString& aAddress, int aPort);
  void removeDataModel(const QString& aTabId);
  void setCurrentTab(const QString& aTabId);
  int getAcquisitionMode(const QString& aTabId) const;
  bool onProfileIndexChanged(const QString& aTabId, int aIndex);
  void getProfileIndexRange(const QString& aTabId, int& aLowest, int& aHighest);

 signals:
  void printTerminal(const QString& aText);
  void showInfo(const QString& aText);
  void clearDevices();
  void addSensor(SSensorInfo aSensor);
  void sensorConnected(QString mAddress, int mPort);
  // The firmware version the sensor connected at aAddress:aPort reports, for the device list.
  void sensorVersionKnown(const QString& aAddress, const QString& aPort, const QString& aVersion);

 public slots:
  void onConnectSensor(const QString& aAddress, const QString& aPort, const QString& aName,
                       const QString& aUser, const QString& aPassword, const QString& aFilename);
  void onSensorConnected(QString aAddress, int aPort);
  void onNetworkScan(QString aIdAddress);
  void onTerminalPrint(const QString& aString);
  void onProfileViewChanged(QString aUuid, QString aView);

 private slots:
  // Connected directly: the object is gone once the wrapper's emitting call returns.
  void onSensorAboutToBeRemoved(SensorInterface* aSensor);
  void onSensorDiscovered(const SSensorInfo& aSensorInfo);
  void onSensorsDiscovered();
  void onNetworkHostFound(const QString& aHostAddress, int aHostAmount);

 private:
  QSettings* mSettings = nullptr;
  NetworkScan* mNetworkScan = nullptr;
  int mHostAmount = 0;
  KorvaneApiInterface* mApiInterface = nullptr;
  SSensorInfo mDiscoveredSensor;
  QHash<QString, DataViewModel*> mDataModels;
  QVector<QPair<QString, QString>> mParameters;
  QString mCurrentTab;
};
