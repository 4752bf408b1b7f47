#pragma once
// SensorInterface: the demonstrator's object for one sensor — owns its record and its parameter
// mapping, connects it and starts and stops its acquisition. Thread-bound: created and connected
// on the connecting thread, then driven from the GUI thread; it has no lock.
//
// So far only what the parameter mapping needs: connecting, the acquisition start and stop, and
// the silent pause and resume around a parameter change.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "zq_api.h"

class DataContainer;
class SensorProperties;

class SensorInterface : public QObject {
  Q_OBJECT

 public:
  enum EAcquisitionMode : uint8_t {
    AcquisitionModeUndefined = 0,
    AcquisitionModeLiveImage = 1,
    AcquisitionModePIL = 2,
    AcquisitionModeZIL = 3,
    AcquisitionModePointCloud = 4,
    AcquisitionModeOther = 5
  };

  SensorInterface(std::string apiVersion, QString exportPath);
  ~SensorInterface() override;

  // Connects the sensor and builds its parameter panel into aContainer (null: the mapping makes
  // its own). The container is owned from here on, also when the connect fails.
  int connectSensor(int index, const char* ip, unsigned short port, EAcquisitionMode mode,
                    DataContainer* aContainer, int timeoutSeconds);
  int disconnectSensor();
  ZQSensor* getSensor() const { return mSensor.get(); }
  // The address and port the sensor was connected at; empty and 0 before a connect.
  std::string getAddress() const {
    return mSensor ? std::string(mSensor->ipAddress) : std::string();
  }
  uint16_t getPort() const { return mSensor ? static_cast<uint16_t>(mSensor->port) : 0; }
  bool isConnected() const { return mConnected; }
  std::string getSensorSeries() const;
  DataContainer* getDataContainer();
  SensorProperties* getSensorProperties() const { return mSensorProperties.get(); }
  int setAddress(const char* ip, unsigned short port);

  EAcquisitionMode getAcquisitionMode() const { return mAcquisitionMode; }
  int startAcquisition(unsigned numberOfProfiles);
  int stopAcquisition();
  bool acquisitionActive() const { return mAcquisitionActive; }

  // Around a parameter change: stops a running acquisition without telling the views; true when
  // one ran and is now stopped.
  bool pauseAcquisition();
  // Starts the paused acquisition again; when that fails the acquisition ends for the views too
  // (acquisitionChanged(false), panel unlocked) and the terminal says why.
  int resumeAcquisition();

  void onTerminalPrint(const QString& text);

 signals:
  void terminalPrint(const QString& aText);
  void acquisitionChanged(bool aAcquisitionStart);

 public slots:
  void onParameterValueChanged();

 private:
  void endAcquisition();

  std::unique_ptr<ZQSensor> mSensor;
  std::unique_ptr<SensorProperties> mSensorProperties;
  bool mAcquisitionActive = false;
  EAcquisitionMode mAcquisitionMode = AcquisitionModeUndefined;
  int mProfilesToCapture = 0;
  bool mConnected = false;
  std::string mApiVersion;
  QString mExportPath;
};
