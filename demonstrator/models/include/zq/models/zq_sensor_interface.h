#pragma once
// SensorInterface: the demonstrator's object for one sensor — owns its record and its parameter
// mapping, connects it, keeps its identity, switches its acquisition mode, starts and stops its
// acquisition, and queues what the library's data callbacks deliver for the views.
// Threads: created and connected on the connecting thread; a successful connect moves it (with
// its mapping and a panel container the mapping made) to the application's thread, the GUI
// thread, which makes every control call from then on. The data handlers (on*Ready) are called
// on the library's worker threads: they touch only the queues (under mDataMutex) and the atomics
// below, and announce through signals that receivers in the GUI thread get queued; so does
// onTerminalPrint, through which the wrapper forwards the library's status texts (it throttles
// them; the object does not). A profile limit reached on a worker thread stops the library
// there and posts the rest of the stop (signal, panel unlock) to this object's thread.
// Lock: mDataMutex only, held for the list operation of a push, pop, take or give-back, never
// while copying, freeing, emitting or calling the library. A block's buffers go round: a handler
// takes them from the free list and fills them, the GUI thread pops and appends them and gives
// them back. Waits: setCalibration pauses its caller between attempts
// (events processed meanwhile); nothing waits for a worker thread.

#include <QObject>
#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

  struct LiveImageData {
    std::vector<uint8_t> pixels;  // width x height, row by row as delivered
    int width = 0;
    int height = 0;
  };

  // One profile (PIL) or height-map (ZIL) block; each plane profileCount x width samples, an
  // absent plane empty.
  struct PILZILData {
    std::vector<uint16_t> profile;
    std::vector<uint16_t> intensity;
    std::vector<uint16_t> laserLineThickness;
    int width = 0;
    int profileCount = 0;
  };

  struct PointCloudData {
    std::vector<ZQ_3DPOINT> points;
    int profileCount = 0;
    // The first word of the callback's metadata, 0 without metadata; a change starts a new
    // series in the 3D view.
    int metadataWord = 0;
  };

  // Nanoseconds of a monotonic clock; tests inject their own.
  using TClock = std::function<int64_t()>;

  // PIL/ZIL blocks and point clouds wait in queues of this many at most; further ones are
  // dropped (and counted) until the GUI pops.
  static constexpr std::size_t sQueueCap = 100;
  // Blocks given back wait for reuse in a free list of this many at most.
  static constexpr std::size_t sFreeCap = 16;
  static constexpr int sCalibrationAttempts = 10;
  static constexpr int64_t sCalibrationPauseNs = 1'000'000'000;

  SensorInterface(std::string aApiVersion, QString aExportPath, TClock aClock = {});
  ~SensorInterface() override;

  // Connection and identity (connecting thread, then GUI thread).
  // Connects the sensor and builds its parameter panel into aContainer (null: the mapping makes
  // its own). The container is owned from here on, also when the connect fails.
  int connectSensor(int aIndex, const char* aIp, unsigned short aPort, EAcquisitionMode aMode,
                    DataContainer* aContainer, int aTimeoutSeconds);
  // Stops a running acquisition first; after it returns (not negative) no callback of the
  // library runs for this sensor any more.
  int disconnectSensor();
  ZQSensor* getSensor() const { return mSensor.get(); }
  bool isConnected() const { return mConnected; }
  bool isCalibrated() const { return mCalibrated; }
  SSensorInfo& getSensorInfo() { return mSensorInfo; }
  std::string getSensorSeries() const;
  // The address and port the sensor was connected at; empty and 0 before a connect.
  std::string getAddress() const {
    return mSensor ? std::string(mSensor->ipAddress) : std::string();
  }
  uint16_t getPort() const { return mSensor ? static_cast<uint16_t>(mSensor->port) : 0; }
  int setAddress(const char* aIp, unsigned short aPort);
  void setApiVersion(std::string aVersion) { mApiVersion = std::move(aVersion); }
  DataContainer* getDataContainer();
  SensorProperties* getSensorProperties() const { return mSensorProperties.get(); }
  // Empty path: from the sensor when it holds calibration data (with retries), else from the
  // default file. Answers the last load's code.
  int setCalibration(const std::string& aPath);

  // Acquisition (GUI thread).
  int setAcquisitionMode(EAcquisitionMode aMode);
  EAcquisitionMode getAcquisitionMode() const { return mAcquisitionMode; }
  // 0 profiles: continuous; else single frame, and the acquisition ends when the received
  // profiles reach or pass the number. 1 when started.
  int startAcquisition(unsigned aNumberOfProfiles);
  int stopAcquisition();
  bool acquisitionActive() const { return mAcquisitionActive.load(); }
  void changeNumberOfProfilesToCapture(int aNumber);
  int getNumberOfProfilesToCapture();

  // Around a parameter change: stops a running acquisition without telling the views; true when
  // one ran and is now stopped.
  bool pauseAcquisition();
  // Starts the paused acquisition again; when that fails the acquisition ends for the views too
  // (acquisitionChanged(false), panel unlocked) and the terminal says why.
  int resumeAcquisition();

  // Geometry, rates, filters and export (GUI thread).
  // Clamps the region into the sensor and aligns it to the sensor's steps.
  int setRoi(int aX, int aWidth, int aY, int aHeight);
  // The region setRoi would send (empty without a sensor).
  QRect clampRoi(int aX, int aWidth, int aY, int aHeight) const;
  // Any thread, while connected: sends a clamped region and nothing else, so that a call that
  // waits for the sensor's restart runs off the GUI thread; readBackRoi (GUI thread) then shows
  // the sensor's region in the panel and the origins.
  int sendRoi(const QRect& aRegion) const;
  int readBackRoi();
  int getMaxDimensions(int& aWidth, int& aHeight);
  int getRoiOrigins(int& aX, int& aY);
  int getBinning(int& aHorizontal, int& aVertical);
  void getMeasurementRanges(int& aMinimum, int& aOriginY, int& aMaximum);
  int setExposureTime(int aTime);
  std::pair<float, float> getResolutionZmap() const;
  void getZmapDimensions(unsigned& aWidth, float& aFirst, float& aSecond, float& aThird);
  std::pair<bool, int> getFrequency() const;
  int getMaxFrequency() const;
  int getTransmissionFrequency() const;
  bool getMeanFilter(unsigned& aWidth, unsigned& aHeight);
  bool getMedianFilter(unsigned& aWidth, unsigned& aHeight);
  int setMeanFilter(unsigned aWidth, unsigned aHeight, const uint16_t* aSource,
                    uint16_t* aDestination);
  int setMedianFilter(unsigned aWidth, unsigned aHeight, const uint16_t* aSource,
                      uint16_t* aDestination);
  void getExportStates(bool& aProfile, bool& aIntensity, bool& aLlt, bool& aPointCloud);

  // Parameter sets and firmware (GUI thread).
  int loadParameterSet(const std::string& aPath);
  int saveParameterSet(const std::string& aPath) const;
  // This sensor's own parameter-set file in aFolder, named by its series and serial number so
  // that no other sensor is sent it; empty when the sensor reports no serial number.
  QString ownParameterSetFile(const QString& aFolder) const;
  // Save and load of that file; loading a missing file answers -8 and sends nothing.
  int saveOwnParameterSet(const QString& aFolder) const;
  int loadOwnParameterSet(const QString& aFolder);
  // Sends the image when its name fits the sensor's series; otherwise asks aConfirmMismatch
  // (file name, series) first and answers -10 unless it agrees (no question: refused).
  using TConfirm = std::function<bool(const QString& aFileName, const QString& aSeries)>;
  int updateFirmware(const std::string& aPath, const TConfirm& aConfirmMismatch = {});
  bool firmwareSeriesCheck(const QString& aFileName, const QString& aSensorSeries) const;

  // Data handlers, called by the API wrapper's callbacks on the library's worker threads with
  // the callback's arguments (the live image's width before its height). Thread-safe.
  void onLiveImageReady(ZQSensor* aSensor, ImageDataType aType, int aIgnored, int aWidth,
                        int aHeight, const uint8_t* aPixels);
  void onPILReady(ZQSensor* aSensor, ImageDataType aType, int aIgnored, int aProfileCount,
                  int aWidth, const uint16_t* aProfile, const uint16_t* aIntensity,
                  const uint16_t* aThickness, int aMetadataSize, const void* aMetadata);
  void onZILReady(ZQSensor* aSensor, ImageDataType aType, int aProfileCount, int aWidth,
                  float aVerticalResolution, float aLateralResolution, const uint16_t* aHeights,
                  const uint16_t* aIntensity, const uint16_t* aThickness, float aLateralStart,
                  int aUnused, const void* aUnusedPointer);
  void onPointCloudReady(ZQSensor* aSensor, ImageDataType aType, unsigned aPoints,
                         unsigned aProfileCount, const ZQ_3DPOINT* aCloud,
                         const uint16_t* aIntensity, const uint16_t* aThickness,
                         const unsigned* aUnused0, const unsigned* aUnused1, unsigned aMetadataSize,
                         const void* aMetadata);

  // Pops (GUI thread), each under mDataMutex.
  std::optional<LiveImageData> getLiveImageData();
  PILZILData getPILZILData();
  // Gives a popped block's buffers back once the GUI thread has appended it: the handlers copy
  // the next blocks into them instead of allocating and freeing ~1 MB per block. At most
  // sFreeCap wait; the rest are freed here, outside mDataMutex.
  void recyclePILZILData(PILZILData&& aBlock);
  PointCloudData getPointCloudData();
  // Profiles per second of the last data callback; 0 before the second.
  double getFrequencyCalculated() const;
  // Profiles (or live images) received since the start.
  int getReceivedCount() const { return mReceivedCount.load(); }
  // Blocks and clouds dropped at the cap since the start.
  int getDroppedCount() const { return mDroppedCount.load(); }

  void onTerminalPrint(const QString& aText);
  // The library's connection-state messages, on its worker thread (thread-safe): false when
  // the sensor stopped answering, true when the library has it back. Ignored from the host's
  // own disconnect on (it gives the same message as a loss). A loss ends a running
  // acquisition for the views; both changes reach connectionStateChanged on this object's
  // thread.
  void onConnectionState(bool aConnected);
  // From a loss until the library has the sensor back.
  bool isConnectionLost() const { return mConnectionLost.load(); }

 signals:
  void terminalPrint(const QString& aText);
  void acquisitionModeChanged(int aAcquisitionMode);
  void acquisitionChanged(bool aAcquisitionStart);
  void liveImageReady(int aIndex);
  void profileImageReady(int aIndex);
  void pointCloudReady(int aIndex);
  void numberOfProfilesToCaptureChanged(int aNumberOfProfiles);
  void connectionStateChanged(bool aConnected);

 public slots:
  void onParameterValueChanged();

 private:
  // Restarts the interval clock; answers the time it restarted at.
  int64_t restartTimer();
  double elapsedMs(int64_t aSince) const;
  void pauseForCalibration();
  void moveToApplicationThread();
  void endAcquisition();
  // After a block: counts its profiles and measures the interval since the last callback.
  void countBlock(int aProfiles);
  // Moves the one-element list aNode (a copied block or cloud) to the queue when it has room;
  // false when it has not, and aNode keeps the element.
  template <typename T>
  bool pushCapped(std::list<T>& aQueue, std::list<T>& aNode);
  // A one-block list for the next copy: a block given back, else a new empty one.
  std::list<PILZILData> takeFreeBlock();
  // Moves aNode's block to the free list when it has room; else aNode keeps it.
  void giveBackBlock(std::list<PILZILData>& aNode);
  // Ends the acquisition when the profiles received reach or pass the limit.
  void checkProfileLimit(ZQSensor* aSensor, int aBefore, int aProfiles);
  void onPILZILReady(ZQSensor* aSensor, int aProfileCount, int aWidth, const uint16_t* aFirst,
                     const uint16_t* aIntensity, const uint16_t* aThickness);

  TClock mClock;
  std::unique_ptr<ZQSensor> mSensor;
  std::unique_ptr<SensorProperties> mSensorProperties;

  std::mutex mDataMutex;                     // guards the three queues and the free list
  std::list<LiveImageData> mLiveImageQueue;  // at most one, the newest; guarded by mDataMutex
  std::list<PILZILData> mPILZILQueue;        // at most sQueueCap; guarded by mDataMutex
  // Popped blocks whose buffers the handlers fill again, at most sFreeCap: the GUI thread gives
  // back (recyclePILZILData), a handler takes (takeFreeBlock); guarded by mDataMutex.
  std::list<PILZILData> mPILZILFree;
  std::list<PointCloudData> mPointCloudQueue;  // at most sQueueCap; guarded by mDataMutex

  // The interval clock: the time of the last data callback or control operation. Atomic: the
  // handlers and the GUI thread both restart it.
  std::atomic<int64_t> mTimerStart{0};
  std::atomic<bool> mAcquisitionActive{false};
  std::atomic<int64_t> mCallbackInterval{0};  // nanoseconds between the last two data callbacks
  EAcquisitionMode mAcquisitionMode = AcquisitionModeUndefined;  // GUI thread only
  std::atomic<int> mProfilesToCapture{0};  // set by the GUI thread, read by the handlers
  std::atomic<int> mReceivedCount{0};
  std::atomic<int> mLastBlockProfiles{1};
  std::atomic<int> mDroppedCount{0};
  // Counts the starts, so that a stop posted at a limit does not end a later acquisition.
  std::atomic<unsigned> mAcquisitionRun{0};
  // Set by the message handler (worker thread), read anywhere.
  std::atomic<bool> mConnectionLost{false};
  // Set by the GUI thread from the host's disconnect on; the message handler reads it.
  std::atomic<bool> mDisconnecting{false};
  bool mConnected = false;
  bool mCalibrated = false;
  SSensorInfo mSensorInfo;
  std::string mApiVersion;
  QString mExportPath;
};
