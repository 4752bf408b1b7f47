// The demonstrator's one gateway to the library's life cycle: initialises and exits the C
// interface, registers its callbacks and routes them to the sensor objects.
// Threads: built, used and destroyed on the GUI thread; the static callbacks run on library
// worker threads and search mSensors under sSensorsMutex, the only lock they share with the
// GUI thread (held for the search and the handler call, never while calling the library).
#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zq/models/zq_sensor_info.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq_api.h"

class DataContainer;

class KorvaneApiInterface : public QThread {
  Q_OBJECT

 public:
  enum EConnectionMode : uint8_t {
    ConnectionModeQueued = 0,
    ConnectionModeGui = 1,
    ConnectionModeDirect = 2,
    ConnectionModeSensorInfo = 3,
  };

  struct SConnectQueue {
    std::string mIpAddress;
    int32_t mPort = 0;
    SensorInterface::EAcquisitionMode mAcquisitionMode = SensorInterface::AcquisitionModeLiveImage;
    EConnectionMode mConnectionMode = ConnectionModeQueued;
    DataContainer* mDataContainer = nullptr;
  };

  explicit KorvaneApiInterface(const QString& aFolder);
  // Waits for the connect thread, destroys every sensor object, then exits the library when
  // initAPI had succeeded.
  ~KorvaneApiInterface() override;

  // Result of the last ZQ_API_Initalize or ZQ_API_Exit (-1006 before the first).
  int32_t getApiStatus() const { return mApiStatus; }

  static SensorInterface* getSensorObject(ZQSensor* aSensor);

 signals:
  void terminalPrint(const QString& aText);
  void sensorsDetectionSignal();
  void sensorDiscovered(const SSensorInfo& aSensorInfo);
  void sensorConnected(QString aAddress, int aPort);

 public slots:
  void initAPI();
  void deinitAPI();

  // The connection path lands with the sensor objects; until then these answer as with no
  // sensor connected.
  bool connectSensor(std::string aIpAddress, int aPort,
                     SensorInterface::EAcquisitionMode aAcquisitionMode =
                         SensorInterface::AcquisitionModeLiveImage,
                     EConnectionMode aMode = ConnectionModeQueued,
                     DataContainer* aDataContainer = nullptr);
  SensorInterface* getSensorObject(std::string aIpAddress = {}, uint16_t aPort = 0);
  void disconnectSensors();
  int32_t setSensorAddress(std::string aIpAddress, int aPort, std::string aNewAddress,
                           int aNewPort);
  int32_t updateSensorFirmware(std::string aIpAddress, int aPort, std::string aFilename);

  // The sensor lists: used from the GUI thread only, so no lock guards them.
  void resetConfigIndex();
  int32_t getCurrentConfigIndex() const;
  // Appends one configured entry per line of a ".cfg" file, up to the first line without an
  // IP address or a port; answers the number appended.
  int32_t addConfigFile(const QString& aFilename);
  // The first configured entry labelled aIndex, or a record of empty texts.
  SSensorInfo getSensorInfo(int aIndex) const;
  bool getSensorInfo(int aIndex, std::string& aIpAddress, int& aPort) const;
  QString getSensorPrefix(int aIndex) const;
  void clearDetectedSensors();
  // Refuses a record without IP or port and one whose IP and port are listed already.
  bool addDetectedSensor(SSensorInfo aSensorInfo);
  const std::vector<SSensorInfo>& getDetectedSensorsList() const;

 protected:
  void run() override;

 private slots:
  void onTerminalPrint(const QString& aText);
  void onDetectSensors();

 private:
  void cleanSensors(bool aAll);
  // ZQ_API_Exit when the last initialisation or exit succeeded.
  void exitApi();

  static int onMessageCallback(ZQSensor* aSensor, MessageType aType, SubMessageType aSubType,
                               int aValue, char* aText);
  static int onLiveImageCallback(ZQSensor* aSensor, ImageDataType aType, int aA, int aB, int aC,
                                 unsigned char* aPixels);
  static int onPILCallback(ZQSensor* aSensor, ImageDataType aType, int aA, int aB, int aC,
                           unsigned short* aProfile, unsigned short* aIntensity,
                           unsigned short* aThickness, int aD, void* aMetaData);
  static int onZILCallback(ZQSensor* aSensor, ImageDataType aType, int aA, int aB, float aC,
                           float aD, unsigned short* aHeight, unsigned short* aIntensity,
                           unsigned short* aThickness, float aE, int aF, void* aMetaData);
  static int onPointCloudCallback(ZQSensor* aSensor, ImageDataType aType, unsigned int aA,
                                  unsigned int aB, ZQ_3DPOINT* aPoints, unsigned short* aIntensity,
                                  unsigned short* aThickness, unsigned int* aC, unsigned int* aD,
                                  unsigned int aE, void* aMetaData);

  QMutex mMutex;                  // the connect queue, mBusy and the setting of mStop
  QWaitCondition mWaitCondition;  // the connect thread sleeps on it while the queue is empty
  bool mStop = false;
  bool mBusy = false;
  std::vector<SConnectQueue> mConnectQueue;
  int32_t mApiStatus = -1006;
  std::vector<SSensorInfo> mDetectedSensors;
  QElapsedTimer mTimer;
  std::string mApiVersion = "no version";
  QString mExportPath;
  std::vector<SSensorInfo> mConfiguredSensors;
  int32_t mConfigIndex = 0;

  // Every sensor object the wrapper made and not yet destroyed, oldest first; the library's
  // callbacks find their object here.
  static std::vector<SensorInterface*> mSensors;
  static std::mutex sSensorsMutex;  // mSensors, between the GUI thread and the callbacks
};
