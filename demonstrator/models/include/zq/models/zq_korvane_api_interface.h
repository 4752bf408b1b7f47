// The demonstrator's one gateway to the library's life cycle and to sensor connections:
// initialises and exits the C interface, connects sensors on its connect thread, owns the
// connected sensor objects and routes the library's callbacks to them.
// Threads:
// - GUI thread: construction, initAPI/deinitAPI, every slot, the service operations and the
//   destructor; it alone removes and destroys sensor objects that were in mSensors.
// - Connect thread ("connectSensor", the body of run()): takes queued requests, connects each
//   without holding a lock, moves a connected object to the GUI thread and appends it to
//   mSensors. It runs no event loop and ends when the destructor sets mStop.
// - Library worker threads: the static callbacks. They find their object in mSensors under
//   sSensorsMutex, mark it in use, and run its handler without the lock.
// Locks: mMutex (the connect queue; held by connectSensor, also through a direct connect) may be
// held while taking sSensorsMutex, never the reverse; sSensorsMutex is never held while calling
// the library or emitting a signal, and no callback takes mMutex.
// Waits: the connect thread on mWaitCondition while the queue is empty; a remover (GUI thread)
// on sCallbacksDone until no callback runs in its object, which ends as handlers never wait
// for the GUI thread; the destructor on the connect thread (QThread::wait), bounded by the one
// request in progress and its 60 s connect time-out.
// No callback touches a widget: sensor texts and data signals reach the GUI thread queued.
#pragma once

#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/models/zq_sensor_info.h"
#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_status_message.h"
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

  // Library slots 0 to 15; a connection without a free slot is offered slot 16, which the
  // library refuses.
  static constexpr int sSlotCount = 16;

  explicit KorvaneApiInterface(const QString& aFolder);
  // Ends the connect thread after its current request (queued ones are dropped), destroys every
  // sensor object, then exits the library when initAPI had succeeded.
  ~KorvaneApiInterface() override;

  // Result of the last ZQ_API_Initalize or ZQ_API_Exit (-1006 before the first).
  int32_t getApiStatus() const { return mApiStatus; }

  // The object connected through this record, or null. Callers other than the callbacks get a
  // pointer that is valid until sensorAboutToBeRemoved names it.
  static SensorInterface* getSensorObject(ZQSensor* aSensor);

  // Parses "a.b.c.d:port" (Algorithms of the address text): false and outputs untouched when
  // the text holds no such address.
  static bool getAddress(const std::string& aText, std::string& aIpAddress, unsigned int& aPort);

 signals:
  void terminalPrint(const QString& aText);
  void sensorsDetectionSignal();
  void sensorDiscovered(const SSensorInfo& aSensorInfo);
  void sensorConnected(QString aAddress, int aPort);
  // Emitted on the GUI thread before a sensor object of mSensors is disconnected and destroyed;
  // a receiver drops every pointer to it (connect it directly: the object is gone once the
  // emitting call returns). It may come from inside connectSensor, with mMutex held: a
  // receiver does not request connections.
  void sensorAboutToBeRemoved(SensorInterface* aSensor);

 public slots:
  void initAPI();
  void deinitAPI();

  // Accepts a request (true) or refuses it (false): an empty address, or, from the GUI, a
  // sensor that is connected already. Direct requests connect on the calling thread and answer
  // whether the sensor is connected.
  bool connectSensor(std::string aIpAddress, int aPort,
                     SensorInterface::EAcquisitionMode aAcquisitionMode =
                         SensorInterface::AcquisitionModeLiveImage,
                     EConnectionMode aMode = ConnectionModeQueued,
                     DataContainer* aDataContainer = nullptr);
  bool connectSensorSync(std::string aAddress);
  bool connectSensor(std::string aAddress);
  SensorInterface* getSensorObject(std::string aIpAddress = {}, uint16_t aPort = 0);
  // Disconnects and destroys the oldest sensor object.
  void disconnectSensors();
  // -1004 for null; else the object's disconnect result, the object destroyed when it was ours.
  int32_t disconnectSensor(SensorInterface* aSensor);
  int32_t setSensorAddress(std::string aIpAddress, int aPort, std::string aNewAddress,
                           int aNewPort);
  int32_t setSensorAddress(std::string aAddress, std::string aNewAddress);
  // Sends the image to the sensor (through a temporary connection when it is not listed); an
  // image of another series is sent only when aConfirmMismatch agrees (see
  // SensorInterface::updateFirmware), else -10 and nothing is sent. aConfirmMismatch runs on
  // the calling thread, the GUI thread, and may ask the user.
  int32_t updateSensorFirmware(std::string aIpAddress, int aPort, std::string aFilename,
                               const SensorInterface::TConfirm& aConfirmMismatch = {});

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
  // One sensor object of mSensors with what the callbacks need of it.
  struct SSensorEntry {
    std::unique_ptr<SensorInterface> mObject;
    // The object's record, copied at insertion: callbacks compare addresses against it and
    // never ask the object (whose record is written by its connecting thread).
    ZQSensor* mRecord = nullptr;
    int mSlot = sSlotCount;
    // Callbacks running in the object's handlers; the remover waits in sCallbacksDone until 0.
    int mCallbacksRunning = 0;
    // Set by the remover: callbacks no longer find the object.
    bool mLeaving = false;
    // Status-message throttle: at most one message in any 150 ms.
    CStatusThrottle mMessageThrottle;
    // The object's terminalPrint to our terminalPrint, with its address in front.
    QMetaObject::Connection mTerminalConnection;
  };

  // Marks the object's entry in use for one callback and hands it out, or null; a status
  // message also has to pass the object's throttle.
  static SensorInterface* enterCallback(ZQSensor* aSensor, bool aStatusMessage = false);
  static void leaveCallback(SensorInterface* aObject);
  // Runs aHandler(object) in the callback's object, if it has one: 0, else -1.
  template <typename THandler>
  static int route(ZQSensor* aSensor, THandler&& aHandler);

  // The lowest slot that neither a listed object nor a running connect holds, now held by the
  // caller; sSlotCount when all are taken.
  static int reserveSlot();
  static void releaseSlot(int aSlot);

  // A new, unlisted object connected on the calling thread into a reserved slot; null (slot
  // released) when the connect failed, with its result in aResult.
  // With aToTerminal the object's texts reach terminalPrint from the start (aTerminal).
  std::unique_ptr<SensorInterface> connectObject(const std::string& aIpAddress, int aPort,
                                                 SensorInterface::EAcquisitionMode aMode,
                                                 DataContainer* aDataContainer,
                                                 const std::string& aApiVersion, bool aToTerminal,
                                                 int& aSlot, int& aResult,
                                                 QMetaObject::Connection& aTerminal);
  // Disconnects and destroys an unlisted object and frees its slot.
  static int32_t disconnectObject(std::unique_ptr<SensorInterface> aObject, int aSlot);
  // Appends a connected object (moved to the GUI thread) to mSensors; its texts reach the
  // terminal from here on.
  SensorInterface* appendSensor(std::unique_ptr<SensorInterface> aObject, int aSlot,
                                QMetaObject::Connection aTerminal);
  // Announces the object, takes it out of mSensors once no callback runs in it, disconnects and
  // destroys it (aResult: its disconnect's result); false when it is not listed.
  bool removeSensor(SensorInterface* aObject, int32_t& aResult);
  void cleanSensors(bool aAll);
  // The oldest listed object, or null.
  static SensorInterface* oldestSensor();
  // The listed object with this record address text and port, or null.
  static SensorInterface* findConnected(const std::string& aIpAddress, int aPort);
  // The connect thread is done with mCurrentRequest.
  void finishRequest();
  // ZQ_API_Exit when the last initialisation or exit succeeded.
  void exitApi();

  // The library's discovery thread: a newly found sensor goes out as sensorDiscovered (queued
  // to the GUI thread). aUserData is this object; exitApi unregisters it before ZQ_API_Exit.
  static void onDiscoveryCallback(DiscoveryEventType aEvent, const SApiDetectedSensor* aSensor,
                                  void* aUserData);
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

  // Guards mConnectQueue, mCurrentRequest, mBusy and mStop. Held for the whole of connectSensor
  // (a direct connect holds back the connect thread) and by the connect thread only to take a
  // request and to sleep.
  // std, not Qt, so that ThreadSanitizer sees it (Debian's Qt is not instrumented).
  std::mutex mMutex;
  // The connect thread sleeps on it (with mMutex) while the queue is empty and mStop is unset;
  // connectSensor and the destructor wake it.
  std::condition_variable mWaitCondition;
  bool mStop = false;                        // mMutex; set once, by the destructor
  bool mBusy = false;                        // mMutex; the connect thread works through requests
  std::vector<SConnectQueue> mConnectQueue;  // mMutex; oldest first
  // mMutex; the request the connect thread is connecting (empty address when none): the same
  // request queued meanwhile is one request.
  SConnectQueue mCurrentRequest;
  int32_t mApiStatus = -1006;                 // GUI thread
  std::vector<SSensorInfo> mDetectedSensors;  // GUI thread
  QElapsedTimer mTimer;                       // GUI thread
  // mMutex: written by initAPI/deinitAPI, copied by the connect thread with its request.
  std::string mApiVersion = "no version";
  QString mExportPath;                          // constant after construction
  std::vector<SSensorInfo> mConfiguredSensors;  // GUI thread
  int32_t mConfigIndex = 0;                     // GUI thread

  // Every connected sensor object the wrapper owns, oldest first; the library's callbacks find
  // their object here. sSensorsMutex guards it, sSlotsHeld and every entry's fields; the GUI
  // thread removes entries, the connect thread and the GUI thread append.
  static std::vector<SSensorEntry> mSensors;
  // Bit n: slot n is held by a listed object or a connect in progress (sSensorsMutex).
  static uint32_t sSlotsHeld;
  static std::mutex sSensorsMutex;
  // With sSensorsMutex: a remover waits here until no callback runs in its object; every
  // callback that leaves an object marked mLeaving notifies it.
  static std::condition_variable sCallbacksDone;
};
