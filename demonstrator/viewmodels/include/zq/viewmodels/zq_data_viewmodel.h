// The model behind one sensor tab: pops what its sensor's queues hold, feeds the image planes,
// the 2D scene, the chart and the 3D series, turns the scene's selections into chart points,
// regions of interest and partial point clouds, starts and stops acquisition and writes the
// export bundle after one.
// Threads: the object lives on the GUI thread, which runs every slot and operation. Its own
// thread (QThread::run) is the refresh thread: every 40 ms it maps the planes' reserved pages
// ahead of the GUI thread's appends (ImageContainer::mapAhead: the render lock only when free,
// so it waits for nobody) and asks the shown plane to render
// (the plane renders on its own render thread and signals imageReady, queued to the GUI
// thread, which alone hands images to the scene); it never touches the chart object, the scene
// or a widget. The newest profile becomes chart points on the GUI thread, inside the chart
// panel's 40 ms poll (ChartObject::aboutToPoll), so it is drawn by the first poll after it came
// and a line selection made meanwhile is never overwritten. The ROI worker (a pool thread of
// QtConcurrent) sets the regions drawn in live mode on the sensor, newest last.
// Locks (none held while calling another object, except mRoiMutex around the pending record):
// - mStopMutex: mStopRefresh (refresh thread reads, GUI thread sets).
// - mSharedMutex: mLastProfile, mLineSelection, the resolutions and offsets and the mode copy;
//   the GUI thread writes and reads them, the lock keeps their public getters safe anywhere.
// - mRoiMutex: the pending region and the worker's busy flag.
// Waits: the GUI thread waits for the refresh thread (QThread::wait, bounded by one 40 ms turn,
// the planes' page mapping and a render request) and, in a plane's clear or open, for one chunk
// of that mapping under the plane's render lock; and for the ROI worker (bounded by the library
// calls in flight) in stopThreads, which the destructor, onDisconnect and releaseSensor run;
// neither thread waits for the GUI thread.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QLineF>
#include <QMutex>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSettings>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zq/models/zq_sensor_interface.h"
#include "zq/viewmodels/zq_graphics_scene.h"
#include "zq/viewmodels/zq_profile_series.h"

class ChartObject;
class DataContainer;
class ScatterSeries;

class DataViewModel : public QThread {
  Q_OBJECT

 public:
  // Null: a tab for files only.
  explicit DataViewModel(SensorInterface* aSensor);
  ~DataViewModel() override;

  SensorInterface* getSensorInterface() const { return mSensor; }
  SensorInterface* getSensor() const { return mSensor; }
  CGraphicsScene* getImageScene() const { return mImageScene; }
  ChartObject* getChartObject() const { return mChartObject; }
  ScatterSeries* getScatterSeries() const { return mScatterSeries; }
  ProfileSeries* getProfileSeries() const { return mProfileSeries; }
  DataContainer* getSensorDataContainer();

  bool isAcquisitionActive() const;
  void stopAcquisition();
  void setAcquisitionMode(SensorInterface::EAcquisitionMode aMode);
  int getAcquisitionMode() const;
  std::pair<double, double> getResolutionZmap() const;
  void getProfileIndexRange(int& aFirst, int& aLast);
  void setPixelValueRange(int aMin, int aMax);
  void getPixelValueRange(int& aMin, int& aMax);
  int getProfileMode() const { return mProfileMode.load(); }
  QLineF getLineSelection() const;

  bool openSensorParameters(const QString& aPath);
  bool saveSensorParameters(const QString& aPath);
  bool startAcquisition(uint32_t aNumberOfProfiles);
  bool openProfileImage(const QString& aPath);
  bool openPointCloudData(const QString& aPath);
  void setChartActive(bool aActive) { mChartActive = aActive; }
  void setPointCloudActive(bool aActive) { mPointCloudActive = aActive; }
  void imageToPointCloud(bool aThreaded);
  bool savePointCloudData(const QString& aPath);
  bool saveProfileImage(const QString& aPath);
  void setLiveSelectionMode(bool aOn);
  void toggleRoiSelectionMode(bool aOn);
  void toggleLineSelectorMode();
  void mirrorImage(bool aHorizontally, bool aVertically);
  void modelActivated();
  void modelDeactivated();
  void changeNumberOfProfilesToCapture(int aNumber);
  int getNumberOfProfilesToCapture();
  void loadSettings(const QSettings* aSettings);
  void saveSettings(QSettings* aSettings);
  void clearData();
  // Ends the refresh thread, removes the sensor's connections and disconnects it.
  void onDisconnect();
  // The sensor object is about to go (disconnect, loss): drops every use of it; the tab stays.
  void releaseSensor();
  void updateFrequencies();
  // Writes the bundle's files into aPath; false for an empty path, no kind, or a failed write.
  bool exportData(const QString& aPath, bool aExportProfile, bool aExportIntensity, bool aExportLlt,
                  bool aExportPointCloud);
  // Names the bundle's files with this time instead of now (tests).
  void setExportTime(const QDateTime& aTime);
  // How long filterExportData shows its two notices (the user's second each; tests shorten it).
  void setNoticeDuration(int aMilliseconds) { mNoticeMs = aMilliseconds; }
  // Completed ROI-worker passes (tests wait on it).
  int getRoiRequestsDone() const { return mRoiDone.load(); }
  // Profiles the profile plane took since the last start (GUI thread).
  int64_t getProfilesAppended() const { return mProfilesAppended; }

 public slots:
  void onParameterValueChanged();
  void onProfileViewChanged(QString aView);
  void setProfileChartPoints(SensorInterface* const aSensor);
  void onLineSelectionChanged(QLineF aLine, bool aShowChart = true);
  void onRectSelectionChanged(QRectF aRect, bool aStarted, bool aMouseMoveEvent);
  void onRectDragChanged(QRectF aRect, bool aMouseMoveEvent);
  void onPixelPosChanged(QPointF aPos);
  void onPixelSelectionChanged(QPointF aPoint = QPointF(0, -1));
  bool onProfileIndexChanged(int aIndex);

 signals:
  void printTerminal(const QString& aText);
  void frequencyChanged(double aValue, bool triggerOverflow);
  void maxFrequencyChanged(double aValue);
  void transmissionFrequencyChanged(double aValue);
  void acquisitionChanged(bool aState);
  void acquisitionModeChanged(int aMode);
  void numberOfProfilesToCaptureChanged(int aNumberOfProfilesToCapture);
  void pixelPosChanged(QPoint aPoint, int aIntensity);
  void acquisitionIndexChanged(int aIndex, int aMaxIndex);
  void profileIndexChanged(int aIndex);
  void showChart();
  // The bundle was written (or not); after the notice.
  void exportFinished(bool aSuccess);
  // The sensor went away; the tab stays and shows it.
  void sensorRemoved();
  // The sensor stopped answering (false) or the library has it back (true).
  void sensorConnectionChanged(bool aConnected);

 protected:
  void run() override;

 private slots:
  void onTerminalPrint(const QString& aText);
  void onRefreshGUI();
  void onImageDataReady(int aIndex);
  void onProfileDataReady(int aIndex);
  void onPointCloudDataReady(int aIndex);
  void onAcquisitionChanged(bool aState);
  void onAcquisitionModeChanged(int aMode);
  void onNumberOfProfilesToCaptureChanged(int aNumber);
  void onDrawImageReady();
  void filterExportData();
  // The chart panel is about to poll: hands it the newest profile when one came since the last.
  void onChartPoll();

 private:
  struct SScaling {
    double mResolutionX = 1.0;
    double mResolutionZ = 1.0;
    double mOffsetX = 0.0;
    double mOffsetZ = 0.0;
  };

  void connectSensor();
  void disconnectSensorSignals();
  void stopThreads();
  bool stopRequested();
  void setScaling(const SScaling& aScaling);
  SScaling scaling() const;
  void refreshResolutions();
  QVector<QPair<QString, QString>> exportTexts() const;
  void showNotice(const QString& aText, int aSliceMs);
  void requestLiveRoi(const QRect& aRect);
  void runRoiWorker();
  void applyChartPoints(const QVector<QPointF>& aPoints);
  // One popped block into the three planes and the chart's last profile; false for an empty
  // pop (nothing queued).
  bool appendBlock(const SensorInterface::PILZILData& aBlock);
  // Pops the next block, appends it and gives its buffers back to the sensor; as appendBlock.
  bool appendNextBlock();
  // Every block the sensor queues now (at most its cap), at a notification and at the end of an
  // acquisition.
  void appendQueuedBlocks();
  ProfileSeries::EProfileMode shownPlane() const {
    return static_cast<ProfileSeries::EProfileMode>(mProfileMode.load());
  }

  QMutex mStopMutex;
  bool mStopRefresh = false;  // guarded by mStopMutex
  // Borrowed; null once releaseSensor ran, which first ends both threads that read it.
  SensorInterface* mSensor;
  uint8_t mAcquisitionMode = SensorInterface::AcquisitionModeZIL;
  // GUI thread: the sensor's last acquisitionChanged; after a stop, blocks move no index.
  bool mAcquisitionActive = false;
  std::atomic<bool> mRefresh{false};  // set by the GUI thread, cleared by the refresh thread

  mutable std::mutex mSharedMutex;
  std::vector<uint16_t> mLastProfile;                     // guarded by mSharedMutex
  QLineF mLineSelection;                                  // guarded by mSharedMutex
  SScaling mScaling;                                      // guarded by mSharedMutex
  int mSharedMode = SensorInterface::AcquisitionModeZIL;  // guarded by mSharedMutex

  CGraphicsScene* mImageScene;
  ProfileSeries* mProfileSeries;
  std::atomic<int> mProfileMode{ProfileSeries::EProfile};
  int mLastPixelX = -1;
  int mLastPixelY = -1;
  bool mMeanFilterActive = false;
  bool mMedianFilterActive = false;
  bool mExportPending = false;
  QString mDataPath;
  ScatterSeries* mScatterSeries;  // handed to the point-cloud widget, which deletes it
  bool mLiveSelection = false;
  ChartObject* mChartObject;
  std::atomic<bool> mChartActive{true};
  bool mChartStale = false;  // GUI thread: a profile came that the chart has not taken yet
  bool mPointCloudActive = false;
  int32_t mPointCloudId = 0;
  QTimer mFrequencyTimer;
  std::optional<QDateTime> mExportTime;
  int mNoticeMs = 1000;
  int64_t mProfilesAppended = 0;

  std::mutex mRoiMutex;
  std::optional<QRect> mPendingRoi;  // guarded by mRoiMutex: the newest region not yet sent
  bool mRoiBusy = false;             // guarded by mRoiMutex: a worker pass is running
  QFuture<void> mRoiJob;             // GUI thread only
  std::atomic<int> mRoiDone{0};
};
