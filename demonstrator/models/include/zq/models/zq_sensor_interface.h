#pragma once
// SensorInterface: the demonstrator's object for one sensor — owns its record and its parameter
// mapping, connects it and starts and stops its acquisition. Thread-bound: created and connected
// on the connecting thread, then driven from the GUI thread; it has no lock.
//
// So far only what the parameter mapping needs: connecting, the acquisition start and stop, and
// the silent pause and resume around a parameter change.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zq/models/zq_sensor_info.h"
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

  // --- Entry points the API wrapper calls; minimal until the data queues land. -------------
 public:
  bool isCalibrated() const { return false; }
  // ZQ_API_UpdateSensorFirmware's result; -1006 without a connected sensor.
  int updateFirmware(const std::string& aPath);
  // The identity record as the sensor list shows it, read from the connected sensor.
  SSensorInfo& getSensorInfo();
  // Data-callback handlers, called on library worker threads: they count and announce the
  // delivery; the live handler receives width before height.
  void onLiveImageReady(ZQSensor* aSensor, ImageDataType aType, int aFirstColumn, int aWidth,
                        int aHeight, const unsigned char* aPixels);
  void onPILReady(ZQSensor* aSensor, ImageDataType aType, int aFirstColumn, int aProfiles,
                  int aWidth, const unsigned short* aProfile, const unsigned short* aIntensity,
                  const unsigned short* aThickness, int aMetaDataSize, const void* aMetaData);
  void onZILReady(ZQSensor* aSensor, ImageDataType aType, int aProfiles, int aWidth,
                  float aVerticalResolution, float aLateralResolution,
                  const unsigned short* aHeight, const unsigned short* aIntensity,
                  const unsigned short* aThickness, float aLateralStart, int aUnused,
                  const void* aMetaData);
  void onPointCloudReady(ZQSensor* aSensor, ImageDataType aType, unsigned int aPoints,
                         unsigned int aProfiles, const ZQ_3DPOINT* aCloud,
                         const unsigned short* aIntensity, const unsigned short* aThickness,
                         const unsigned int* aUnused0, const unsigned int* aUnused1,
                         unsigned int aMetaDataSize, const void* aMetaData);

 signals:
  void liveImageReady(int aIndex);
  void profileImageReady(int aIndex);
  void pointCloudReady(int aIndex);

 private:
  SSensorInfo mSensorInfo;
  std::atomic<int> mReceivedCount{0};
  // --- End of the wrapper's entry points. ---------------------------------------------------
};
