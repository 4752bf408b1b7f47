/*
 * Connects a sensor to the views: live images, profile blocks and point clouds arrive as signals
 * on the GUI thread and go into the image planes, the scatter series or the chart. New profiles
 * are not drawn at once; they set mRefresh for the refresh thread, which renders the shown plane,
 * and mChartStale for the chart's next poll, which charts the newest profile unless a line is
 * selected. mSharedMutex guards scaling, mode, line selection and last profile, while a separate
 * worker sends regions to the sensor. Both threads have to end before the sensor or the series go
 * away.
 */
#include "zq/viewmodels/zq_data_viewmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>

#include "zq/models/zq_constants.h"
#include "zq/models/zq_sensor_properties.h"
#include "zq/viewmodels/zq_chart_object.h"
#include "zq/viewmodels/zq_scatter_series.h"

namespace {

constexpr int sRefreshMs = 40;
// The refresh thread keeps each plane's pages mapped this far ahead of its samples (32 MB, a
// quarter second of 2048-wide profiles at 31.25 kHz), mapping at most 8 MB a turn: the GUI
// thread's appends then copy into mapped pages instead of faulting on every one of them.
constexpr size_t sMappedAheadSamples = size_t(16) << 20;
// At the rate above a plane fills 128 MB a second (2048 x 31,250 samples of 2 bytes), so 8 MB a
// turn keeps ahead as long as a turn, sleep included, takes less than about 65 ms.
constexpr size_t sMappedChunkSamples = size_t(4) << 20;
// Not 0, so that cloud points with a height of 0 are kept, and below the chart's empty marks of
// 999999, so that the first accepted point moves the bounds off them.
constexpr double sCloudChartLimit = 999900;
const QColor sSelectionColor(200, 210, 45);

}  // namespace

DataViewModel::DataViewModel(SensorInterface* aSensor)
    : mSensor(aSensor),
      mImageScene(new CGraphicsScene),
      mProfileSeries(new ProfileSeries),
      mScatterSeries(new ScatterSeries),
      mChartObject(new ChartObject) {
  if (mSensor != nullptr) {
    connect(mSensor, &SensorInterface::terminalPrint, this, &DataViewModel::onTerminalPrint);
  }
  connect(mProfileSeries, &ProfileSeries::imageReady, this, &DataViewModel::onDrawImageReady);
  connect(mImageScene, &CGraphicsScene::lineSelectionChanged, this,
          &DataViewModel::onLineSelectionChanged);
  connect(mImageScene, &CGraphicsScene::rectSelectionChanged, this,
          &DataViewModel::onRectSelectionChanged);
  connect(mImageScene, &CGraphicsScene::rectDragChanged, this, &DataViewModel::onRectDragChanged);
  connect(mImageScene, &CGraphicsScene::pixelPosChanged, this, &DataViewModel::onPixelPosChanged);
  connect(mImageScene, &CGraphicsScene::pixelSelectionChanged, this,
          &DataViewModel::onPixelSelectionChanged);
  // Direct: the newest profile goes into the chart inside the panel's poll, for this push.
  connect(mChartObject, &ChartObject::aboutToPoll, this, &DataViewModel::onChartPoll,
          Qt::DirectConnection);
  if (mSensor != nullptr) {
    connectSensor();
  } else {
    qWarning() << "DataViewModel"
               << "no sensor connected!";
  }
  connect(&mFrequencyTimer, &QTimer::timeout, this, &DataViewModel::updateFrequencies);
  modelActivated();
  mDataPath = QDir::homePath() + QStringLiteral("/") + Constants::sAppDir;
  (void)QDir().mkpath(mDataPath);
}

DataViewModel::~DataViewModel() {
  mFrequencyTimer.stop();
  // run() renders mProfileSeries and the ROI worker calls the sensor, so both end before anything
  // is deleted.
  stopThreads();
  delete mChartObject;
  delete mImageScene;
  delete mProfileSeries;
}

void DataViewModel::connectSensor() {
  connect(mSensor, &SensorInterface::acquisitionModeChanged, this,
          &DataViewModel::onAcquisitionModeChanged);
  connect(mSensor, &SensorInterface::numberOfProfilesToCaptureChanged, this,
          &DataViewModel::onNumberOfProfilesToCaptureChanged);
  connect(mSensor, &SensorInterface::acquisitionChanged, this,
          &DataViewModel::onAcquisitionChanged);
  connect(mSensor, &SensorInterface::connectionStateChanged, this,
          &DataViewModel::sensorConnectionChanged);
  // Mode, scaling and empty planes are in place before the data signals are connected below, so
  // the first block lands in a prepared model.
  setAcquisitionMode(mSensor->getAcquisitionMode());
  clearData();
  // Emitted on the GUI thread by the sensor's own thread hops or queued from the callbacks.
  connect(mSensor, &SensorInterface::liveImageReady, this, &DataViewModel::onImageDataReady);
  connect(mSensor, &SensorInterface::profileImageReady, this, &DataViewModel::onProfileDataReady);
  connect(mSensor, &SensorInterface::pointCloudReady, this, &DataViewModel::onPointCloudDataReady);
}

void DataViewModel::disconnectSensorSignals() {
  if (mSensor != nullptr) {
    disconnect(mSensor, nullptr, this, nullptr);
  }
}

// Sets the stop flag, waits up to 5 seconds for the refresh thread, then without a limit for the
// ROI worker. While the flag is set, startAcquisition does not start the thread again.
void DataViewModel::stopThreads() {
  {
    QMutexLocker lock(&mStopMutex);
    mStopRefresh = true;
  }
  if (isRunning() && !wait(5000)) {
    qWarning() << "DataViewModel"
               << "refresh thread did not end";
  }
  {
    std::lock_guard<std::mutex> lock(mRoiMutex);
    // With no region pending the worker ends after the call it is in, instead of sending one more.
    mPendingRoi.reset();
  }
  mRoiJob.waitForFinished();
}

bool DataViewModel::stopRequested() {
  QMutexLocker lock(&mStopMutex);
  return mStopRefresh;
}

DataContainer* DataViewModel::getSensorDataContainer() {
  return mSensor != nullptr ? mSensor->getDataContainer() : nullptr;
}

bool DataViewModel::isAcquisitionActive() const {
  return mSensor != nullptr && mSensor->acquisitionActive();
}

void DataViewModel::stopAcquisition() {
  if (mSensor != nullptr) {
    (void)mSensor->stopAcquisition();
  }
}

int DataViewModel::getAcquisitionMode() const {
  return mSensor != nullptr ? static_cast<int>(mSensor->getAcquisitionMode()) : mAcquisitionMode;
}

void DataViewModel::setScaling(const SScaling& aScaling) {
  std::lock_guard<std::mutex> lock(mSharedMutex);
  mScaling = aScaling;
}

DataViewModel::SScaling DataViewModel::scaling() const {
  std::lock_guard<std::mutex> lock(mSharedMutex);
  return mScaling;
}

std::pair<double, double> DataViewModel::getResolutionZmap() const {
  const SScaling current = scaling();
  return {current.mResolutionX, current.mResolutionZ};
}

void DataViewModel::refreshResolutions() {
  if (mSensor == nullptr) {
    return;
  }
  // The sensor is asked before the lock is taken, so a slow answer holds up no reader of mScaling.
  // The offsets stay as setAcquisitionMode left them.
  const std::pair<float, float> resolution = mSensor->getResolutionZmap();
  std::lock_guard<std::mutex> lock(mSharedMutex);
  mScaling.mResolutionX = resolution.first;
  mScaling.mResolutionZ = resolution.second;
}

QLineF DataViewModel::getLineSelection() const {
  std::lock_guard<std::mutex> lock(mSharedMutex);
  return mLineSelection;
}

// Sets up scene, chart labels and scaling for a mode and then passes it to the sensor. mSharedMode
// is the copy that setProfileChartPoints reads under mSharedMutex; mAcquisitionMode is used
// without the lock.
void DataViewModel::setAcquisitionMode(SensorInterface::EAcquisitionMode aMode) {
  mAcquisitionMode = aMode;
  {
    std::lock_guard<std::mutex> lock(mSharedMutex);
    mSharedMode = aMode;
  }
  mProfileSeries->clearOverlay();
  CGraphicsScene::EMode mode = mImageScene->getMode();
  if (mode == CGraphicsScene::ELiveRoiEdit || mode == CGraphicsScene::ERoiRubberBand) {
    mode = CGraphicsScene::EPan;
  }
  mImageScene->setMode(mode);
  SScaling next;
  if (aMode == SensorInterface::AcquisitionModeZIL) {
    mChartObject->setAxisFloatFormat(true, 3);
    if (mSensor != nullptr) {
      const std::pair<float, float> resolution = mSensor->getResolutionZmap();
      unsigned columns = 0;
      float zOffset = 0.0F;
      float firstX = 0.0F;
      float lastX = 0.0F;
      mSensor->getZmapDimensions(columns, zOffset, firstX, lastX);
      // The offset is stored negated because the chart adds it: with zOffset 5 and resolution 0.1
      // a sample of 100 is charted at 10 - 5 = 5.
      next = {resolution.first, resolution.second, firstX, -zOffset};
    }
  } else {
    mChartObject->setAxisFloatFormat(false, 3);
  }
  setScaling(next);
  if (mSensor != nullptr) {
    (void)mSensor->setAcquisitionMode(aMode);
  }
}

void DataViewModel::getProfileIndexRange(int& aFirst, int& aLast) {
  aFirst = 0;
  // A height of 0 gives -1, below aFirst: the range is then empty.
  aLast = mProfileSeries->getImageSize(shownPlane()).height() - 1;
}

void DataViewModel::setPixelValueRange(int aMin, int aMax) {
  mProfileSeries->setPixelValueRange(aMin, aMax);
  mRefresh = true;
}

void DataViewModel::getPixelValueRange(int& aMin, int& aMax) {
  mProfileSeries->getPixelValueRange(aMin, aMax);
}

bool DataViewModel::openSensorParameters(const QString& aPath) {
  return mSensor != nullptr && mSensor->loadParameterSet(aPath.toUtf8().toStdString()) == 0;
}

bool DataViewModel::saveSensorParameters(const QString& aPath) {
  if (mSensor == nullptr || mSensor->saveParameterSet(aPath.toUtf8().toStdString()) != 0) {
    return false;
  }
  qDebug() << "saveSensorParameters"
           << "true";
  return true;
}

bool DataViewModel::startAcquisition(uint32_t aNumberOfProfiles) {
  if (mSensor == nullptr) {
    return false;
  }
  (void)saveSensorParameters(mDataPath + QStringLiteral("/sensorParameters.json"));
  unsigned width = 0;
  unsigned height = 0;
  mMeanFilterActive = mSensor->getMeanFilter(width, height);
  mMedianFilterActive = mSensor->getMedianFilter(width, height);
  // The first start also starts the refresh thread, which then runs on across acquisitions until
  // stopThreads.
  if (!isRunning() && !stopRequested()) {
    setObjectName(QStringLiteral("bool DataViewModel::startAcquisition(uint32_t)"));
    start(QThread::LowPriority);
  }
  refreshResolutions();
  // The previous run's data goes before the sensor starts, since new blocks are appended to
  // whatever the planes hold.
  clearData();
  mProfilesAppended = 0;
  return mSensor->startAcquisition(aNumberOfProfiles) == 1;
}

bool DataViewModel::openProfileImage(const QString& aPath) {
  clearData();
  return openPointCloudData(aPath);
}

// Loads into the profile planes and pushes the image to the scene itself, so it shows even when
// the refresh thread has not been started. Unlike openProfileImage it does not call clearData
// first.
bool DataViewModel::openPointCloudData(const QString& aPath) {
  if (!mProfileSeries->openFile(aPath)) {
    return false;
  }
  onDrawImageReady();
  return true;
}

void DataViewModel::imageToPointCloud(bool aThreaded) {
  const cv::Mat& image = mProfileSeries->getSourceImage(shownPlane());
  // An empty plane leaves the present cloud as it is, since the clearing comes after this test.
  if (image.empty()) {
    return;
  }
  mScatterSeries->clearData(false);
  mScatterSeries->openImage(image, true, false, false, !aThreaded);
  mScatterSeries->setAxesAspectRatio();
}

bool DataViewModel::savePointCloudData(const QString& aPath) {
  // In these two modes the planes hold the data, so the cloud is built from the shown plane first;
  // in others it is exported as it stands.
  if (mAcquisitionMode == SensorInterface::AcquisitionModePIL ||
      mAcquisitionMode == SensorInterface::AcquisitionModeZIL) {
    imageToPointCloud(false);
  }
  if (aPath.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ||
      aPath.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive)) {
    return mScatterSeries->exportImage(aPath);
  }
  const bool written = mScatterSeries->exportPointCloud(aPath);
  qDebug() << "savePointCloudData" << (written ? "true" : "false");
  return written;
}

QVector<QPair<QString, QString>> DataViewModel::exportTexts() const {
  const QString model = mSensor != nullptr && !mSensor->getSensorInfo().mModelName.empty()
                            ? QString::fromStdString(mSensor->getSensorInfo().mModelName)
                            : QStringLiteral("Unknown-Sensor");
  return {{QStringLiteral("Company"), Constants::sCompanyName},
          {QStringLiteral("SensorModel"), model}};
}

bool DataViewModel::saveProfileImage(const QString& aPath) {
  const bool written = mProfileSeries->exportToFile(aPath, shownPlane(), exportTexts(), false);
  qDebug() << "saveProfileImage" << (written ? "true" : "false");
  return written;
}

// The choice is kept for the next toggleRoiSelectionMode; the scene changes now only if it is
// already in one of the two live region modes.
void DataViewModel::setLiveSelectionMode(bool aOn) {
  mLiveSelection = aOn;
  const CGraphicsScene::EMode mode = mImageScene->getMode();
  if (mode == CGraphicsScene::ELiveRoi && aOn) {
    mImageScene->setMode(CGraphicsScene::ELiveRoiEdit);
  } else if (mode == CGraphicsScene::ELiveRoiEdit && !aOn) {
    mImageScene->setMode(CGraphicsScene::ELiveRoi);
  }
}

// Picks the mode to toggle from aOn and mLiveSelection; a second call with the same choice returns
// the scene to panning.
void DataViewModel::toggleRoiSelectionMode(bool aOn) {
  CGraphicsScene::EMode target = CGraphicsScene::ERoiRubberBand;
  if (aOn) {
    target = mLiveSelection ? CGraphicsScene::ELiveRoiEdit : CGraphicsScene::ELiveRoi;
  }
  mImageScene->setMode(mImageScene->getMode() == target ? CGraphicsScene::EPan : target);
}

void DataViewModel::toggleLineSelectorMode() {
  mImageScene->setMode(mImageScene->getMode() == CGraphicsScene::ELineSelection
                           ? CGraphicsScene::EPan
                           : CGraphicsScene::ELineSelection);
}

void DataViewModel::mirrorImage(bool aHorizontally, bool aVertically) {
  mImageScene->mirrorImage(aHorizontally, aVertically);
}

void DataViewModel::modelActivated() {
  updateFrequencies();
  mFrequencyTimer.start(1000);
}

void DataViewModel::modelDeactivated() { mFrequencyTimer.stop(); }

void DataViewModel::changeNumberOfProfilesToCapture(int aNumber) {
  if (mSensor != nullptr) {
    mSensor->changeNumberOfProfilesToCapture(aNumber);
  }
}

int DataViewModel::getNumberOfProfilesToCapture() {
  return mSensor != nullptr ? mSensor->getNumberOfProfilesToCapture() : 0;
}

void DataViewModel::loadSettings(const QSettings* aSettings) {
  mChartObject->setLineChartActive(
      aSettings->value(QStringLiteral("LineChartActive"), false).toBool());
  mImageScene->setMode(CGraphicsScene::EPan);
  if (mSensor != nullptr) {
    (void)mSensor->loadParameterSet(
        (mDataPath + QStringLiteral("/sensorParameters.json")).toUtf8().toStdString());
  }
}

void DataViewModel::saveSettings(QSettings* aSettings) {
  if (mSensor != nullptr) {
    aSettings->setValue(QStringLiteral("AcquisitionMode"),
                        static_cast<int>(mSensor->getAcquisitionMode()));
  }
  aSettings->setValue(QStringLiteral("LineChartActive"), mChartObject->isLineChartActive());
}

void DataViewModel::clearData() {
  mImageScene->deleteAllItems();
  {
    std::lock_guard<std::mutex> lock(mSharedMutex);
    // Length 0 means no selection, so the chart follows the newest profile again.
    mLineSelection.setLength(0);
  }
  // mLastProfile survives the clearing, and a poll with the flag still set would chart that old
  // profile once more.
  mChartStale = false;
  mChartObject->clearData();
  mProfileSeries->clearData();
  mScatterSeries->clearData(false);
  mPointCloudId = 0;
}

void DataViewModel::onDisconnect() {
  stopThreads();
  if (mSensor != nullptr && mSensor->isConnected()) {
    // Signals are cut first, so nothing the sensor emits while disconnecting reaches this model.
    disconnectSensorSignals();
    (void)mSensor->disconnectSensor();
  }
}

void DataViewModel::releaseSensor() {
  if (mSensor == nullptr) {
    return;
  }
  // The ROI worker uses the sensor and the refresh thread renders its planes: both end first.
  stopThreads();
  disconnectSensorSignals();
  // Null before the signals go out: slots on them already find no sensor, and data signals still
  // queued return at their null test.
  mSensor = nullptr;
  mAcquisitionActive = false;
  emit acquisitionChanged(false);
  emit sensorRemoved();
}

void DataViewModel::updateFrequencies() {
  if (mSensor == nullptr) {
    return;
  }
  const std::pair<bool, int> rate = mSensor->getFrequency();
  emit frequencyChanged(static_cast<double>(rate.second), rate.first);
  emit maxFrequencyChanged(static_cast<double>(mSensor->getMaxFrequency()));
  emit transmissionFrequencyChanged(static_cast<double>(mSensor->getTransmissionFrequency()));
}

void DataViewModel::onParameterValueChanged() {
  if (mSensor != nullptr) {
    mSensor->onParameterValueChanged();
  }
}

void DataViewModel::onProfileViewChanged(QString aView) {
  int mode = ProfileSeries::EProfile;
  if (aView.startsWith(QStringLiteral("Intensity"))) {
    mode = ProfileSeries::EIntensity;
  } else if (aView.startsWith(QStringLiteral("LLT"))) {
    mode = ProfileSeries::ELlt;
  }
  mProfileMode = mode;
  // With no acquisition running no block will come to renew the chart, so the selection is charted
  // again from the new plane a little later.
  if (!isAcquisitionActive()) {
    QTimer::singleShot(300, this, [this] { onPixelSelectionChanged(); });
  }
  mProfileSeries->setImageUpdate(true);
  // Set last: the refresh thread may take the request at once and has to find the new view in
  // place.
  mRefresh = true;
}

// Runs on the refresh thread. The stop flag is tested once a turn, so ending takes up to one
// turn's work plus the 40 ms sleep; pages are mapped ahead even on turns with nothing to render.
void DataViewModel::run() {
  while (!stopRequested()) {
    mProfileSeries->mapAhead(sMappedAheadSamples, sMappedChunkSamples);
    onRefreshGUI();
    QThread::msleep(sRefreshMs);
  }
}

void DataViewModel::onRefreshGUI() {
  // exchange() reads and clears the request in one step. Requests that come between two turns
  // share one render, and one that comes during a render stays for the next turn.
  if (mProfileSeries == nullptr || !mRefresh.exchange(false)) {
    return;
  }
  mProfileSeries->updateImage(true, shownPlane());
}

// Runs inside the chart's updateSeries, before it locks and copies its points. However many blocks
// came since the last poll, only the newest profile is turned into points.
void DataViewModel::onChartPoll() {
  if (mChartStale) {
    mChartStale = false;
    setProfileChartPoints(mSensor);
  }
}

// Turns the last profile into chart points: raw column and value, or scaled heights when the mode
// is ZIL and the profile plane is shown. Profile and scaling are copied under the lock, so the
// loop runs without holding it.
void DataViewModel::setProfileChartPoints(SensorInterface* const aSensor) {
  if (aSensor == nullptr || !mChartActive) {
    return;
  }
  std::vector<uint16_t> profile;
  SScaling scale;
  int mode = 0;
  {
    std::lock_guard<std::mutex> lock(mSharedMutex);
    mode = mSharedMode;
    if (mode != SensorInterface::AcquisitionModePIL &&
        mode != SensorInterface::AcquisitionModeZIL) {
      return;
    }
    // A line selection keeps the chart on its samples.
    if (mLineSelection.length() > 0 && !mLastProfile.empty()) {
      return;
    }
    profile = mLastProfile;
    scale = mScaling;
  }
  const bool heights =
      mode == SensorInterface::AcquisitionModeZIL && shownPlane() == ProfileSeries::EProfile;
  QVector<QPointF> points;
  points.reserve(static_cast<int>(profile.size()));
  for (std::size_t i = 0; i < profile.size(); ++i) {
    if (profile[i] == 0) {
      continue;  // no data: ChartObject skips it too at limit 0
    }
    double x = static_cast<double>(i);
    double z = profile[i];
    // With resolutions 0.02 and 0.005 and offsets 1 and -3, sample 2000 in column 10 becomes x =
    // 0.2 + 1 = 1.2 and z = 10 - 3 = 7.
    if (heights) {
      x *= scale.mResolutionX;
      z *= scale.mResolutionZ;
      if (x != 0.0) {
        x += scale.mOffsetX;
      }
      if (z != 0.0) {
        z += scale.mOffsetZ;
      }
    }
    points.append(QPointF(x, z));
  }
  applyChartPoints(points);
}

void DataViewModel::applyChartPoints(const QVector<QPointF>& aPoints) {
  mChartObject->replacePoints(aPoints, 0);
}

void DataViewModel::onImageDataReady(int) {
  if (mSensor == nullptr) {
    return;
  }
  std::optional<SensorInterface::LiveImageData> image = mSensor->getLiveImageData();
  if (!image) {
    return;
  }
  int roiX = 0;
  int roiY = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  int binningX = 1;
  int binningY = 1;
  int rangeMin = 0;
  int originY = 0;
  int rangeMax = 0;
  (void)mSensor->getRoiOrigins(roiX, roiY);
  (void)mSensor->getMaxDimensions(maxWidth, maxHeight);
  (void)mSensor->getBinning(binningX, binningY);
  mSensor->getMeasurementRanges(rangeMin, originY, rangeMax);
  mRefresh = mProfileSeries->setLiveImageData(std::move(image->pixels), image->width, image->height,
                                              roiX, roiY, maxWidth, maxHeight, binningX, binningY,
                                              rangeMin, originY, rangeMax);
}

void DataViewModel::onProfileDataReady(int aIndex) {
  if (mSensor == nullptr) {
    return;
  }
  // One notification takes every block queued by now: a GUI thread held up finds a backlog of
  // notifications, and the first of them appends all, the chart and the render then see the
  // newest rows once. The later ones find the queue empty and still move the index: each names
  // the count after its own block, which is in the planes by then.
  appendQueuedBlocks();
  // After a stop the index shows what the stop set; a block that arrives later (one the
  // library delivered just before it) adds its rows without moving the index.
  if (mAcquisitionActive) {
    emit acquisitionIndexChanged(aIndex, aIndex + 1);
  }
}

// Takes one block from the sensor's queue; an empty one returns false, which ends the loop in
// appendQueuedBlocks. The buffers go back to the sensor in either case.
bool DataViewModel::appendNextBlock() {
  SensorInterface::PILZILData block = mSensor->getPILZILData();
  const bool appended = appendBlock(block);
  // The plane holds its own copy now: the sensor copies a later block into these buffers.
  mSensor->recyclePILZILData(std::move(block));
  return appended;
}

// Returns whether there was a block, not whether the planes took it: with full planes the queue
// still drains and the chart still follows the newest profile. mProfilesAppended counts only what
// the profile plane accepted.
bool DataViewModel::appendBlock(const SensorInterface::PILZILData& aBlock) {
  if (aBlock.profileCount <= 0 || aBlock.width <= 0) {
    return false;
  }
  // A full plane refuses the block: only what it took counts as appended.
  const bool appended =
      mProfileSeries->addProfileData(aBlock.profile.data(), aBlock.width, aBlock.profileCount);
  (void)mProfileSeries->addIntensityData(aBlock.intensity.data(), aBlock.width,
                                         aBlock.profileCount);
  (void)mProfileSeries->addLltData(aBlock.laserLineThickness.data(), aBlock.width,
                                   aBlock.profileCount);
  const std::vector<uint16_t>* plane = &aBlock.profile;
  if (shownPlane() == ProfileSeries::EIntensity) {
    plane = &aBlock.intensity;
  } else if (shownPlane() == ProfileSeries::ELlt) {
    plane = &aBlock.laserLineThickness;
  }
  {
    std::lock_guard<std::mutex> lock(mSharedMutex);
    const std::size_t width = static_cast<std::size_t>(aBlock.width);
    if (plane->size() >= width) {
      // The newest row is the last one: a block of 10 profiles 2048 wide has 20480 samples, of
      // which 18432 to 20479 are copied.
      mLastProfile.assign(plane->end() - static_cast<std::ptrdiff_t>(width), plane->end());
    } else {
      mLastProfile.clear();
    }
  }
  if (appended) {
    mProfilesAppended += aBlock.profileCount;
  }
  mChartStale = true;
  mRefresh = true;
  return true;
}

void DataViewModel::appendQueuedBlocks() {
  if (mSensor == nullptr) {
    return;
  }
  // The queue holds at most its cap; blocks that come meanwhile have their own notification.
  for (std::size_t n = 0; n < SensorInterface::sQueueCap; ++n) {
    if (!appendNextBlock()) {
      return;
    }
  }
}

void DataViewModel::onPointCloudDataReady(int) {
  if (mSensor == nullptr || !(mPointCloudActive || mChartActive) || mAcquisitionMode <= 1) {
    return;
  }
  const SensorInterface::PointCloudData cloud = mSensor->getPointCloudData();
  // Clouds with the same metadataWord add up to one; a different word starts afresh.
  if (cloud.metadataWord != mPointCloudId) {
    mScatterSeries->clearData(false);
  }
  mPointCloudId = cloud.metadataWord;
  for (const ZQ_3DPOINT& point : cloud.points) {
    (void)mScatterSeries->addData(point.y, point.z, point.x, true);
  }
  mScatterSeries->setAxesAspectRatio();
  if (mChartActive && !cloud.points.empty() && cloud.profileCount != 0) {
    // Charts the newest profile only, taking the points to lie in profile order: 4096 points in 2
    // profiles give 2048 each, and the last 2048 are used. The test above keeps the divisor from
    // being 0.
    const int perProfile = static_cast<int>(cloud.points.size()) / cloud.profileCount;
    mChartObject->clearData();
    for (auto it = cloud.points.end() - perProfile; it != cloud.points.end(); ++it) {
      mChartObject->setPoint(QPointF(it->y, it->z), sCloudChartLimit);
    }
    // setPoint does not mark the chart as changed, so this makes the next poll push the complete
    // profile.
    mChartObject->setUpdated(false);
  }
}

// Charts the pixels along a line. The same line again does nothing unless aShowChart is set; a
// line of length 0 is stored, which ends the selection, and leaves the chart to the next profile.
void DataViewModel::onLineSelectionChanged(QLineF aLine, bool aShowChart) {
  SScaling scale;
  {
    std::lock_guard<std::mutex> lock(mSharedMutex);
    if (!aShowChart && aLine == mLineSelection) {
      mLineSelection = aLine;
      return;
    }
    mLineSelection = aLine;
    if (aLine.length() <= 0) {
      return;
    }
    // Other modes and planes keep the default scaling; only ZIL profiles are charted with the
    // sensor's.
    if (mAcquisitionMode == SensorInterface::AcquisitionModeZIL &&
        shownPlane() == ProfileSeries::EProfile) {
      scale = mScaling;
    }
  }
  const QVector<QPointF> points = mProfileSeries->getLinePixels(
      aLine.toLine(), shownPlane(), QPointF(scale.mResolutionX, scale.mResolutionZ),
      QPointF(scale.mOffsetX, scale.mOffsetZ));
  applyChartPoints(points);
  if (aShowChart) {
    emit showChart();
  }
}

// Selects a whole row of the shown plane. A point with negative y means no new pick: it charts the
// present selection again, which is of use after the shown plane has changed.
void DataViewModel::onPixelSelectionChanged(QPointF aPoint) {
  if (isAcquisitionActive() && mAcquisitionMode == SensorInterface::AcquisitionModeLiveImage) {
    return;
  }
  const QSize size = mProfileSeries->getImageSize(shownPlane());
  QLineF candidate;
  QLineF current;
  {
    std::lock_guard<std::mutex> lock(mSharedMutex);
    current = mLineSelection;
    if (aPoint.y() < 0) {
      candidate = mLineSelection;
      // Emptied on purpose: candidate now differs from current and passes the equality test below,
      // and onLineSelectionChanged stores the line again.
      mLineSelection = QLineF();
      current = mLineSelection;
    }
  }
  if (aPoint.y() >= 0) {
    const int row = static_cast<int>(aPoint.y());
    candidate = QLineF(1, row, size.width() - 1, row);
  }
  if (candidate == current || candidate.length() <= 0) {
    return;
  }
  mImageScene->setLineSelection(candidate, sSelectionColor, 2);
  onLineSelectionChanged(candidate, true);
  // The selected row counted from 1 (the controls' count), wherever in the row the pick fell:
  // rounding showed the row above's number for a pick in a row's upper half.
  emit profileIndexChanged(static_cast<int>(candidate.y1()) + 1);
}

// aIndex counts from 0: 7 selects row 7, and profileIndexChanged then reports 8. An index past the
// last row is refused.
bool DataViewModel::onProfileIndexChanged(int aIndex) {
  if (aIndex >= mProfileSeries->getImageSize(shownPlane()).height()) {
    return false;
  }
  onPixelSelectionChanged(QPointF(1, aIndex));
  return true;
}

void DataViewModel::onRectSelectionChanged(QRectF aRect, bool aStarted, bool aMouseMoveEvent) {
  // On the live image each reported change of the rectangle, moves included, goes on as a clamped
  // region; requestLiveRoi thins them out. In other modes only a finished rectangle with an area
  // is handed to the scatter series.
  if (mAcquisitionMode == SensorInterface::AcquisitionModeLiveImage) {
    if (mSensor != nullptr) {
      const QRect r = aRect.toRect();
      requestLiveRoi(mSensor->clampRoi(r.x(), r.width(), r.y(), r.height()));
    }
    return;
  }
  if (aRect.width() <= 0 || aRect.height() <= 0 || aStarted || aMouseMoveEvent) {
    return;
  }
  mScatterSeries->clearData(false);
  ProfileSeries::EProfileMode plane = ProfileSeries::EProfile;
  if (mSensor != nullptr) {
    refreshResolutions();
    plane = shownPlane();
  }
  mScatterSeries->openImage(mProfileSeries->getSourceImageRoi(aRect.toRect(), plane),
                            mPointCloudActive, false, false, false);
}

void DataViewModel::onRectDragChanged(QRectF aRect, bool aMouseMoveEvent) {
  mScatterSeries->openImage(mProfileSeries->getSourceImageRoi(aRect.toRect(), shownPlane()),
                            mPointCloudActive, aMouseMoveEvent, aMouseMoveEvent, false);
}

// Keeps only the newest region: if B and C are drawn while A is being sent, C replaces B and the
// sensor gets A, then C.
void DataViewModel::requestLiveRoi(const QRect& aRegion) {
  if (aRegion.isEmpty()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mRoiMutex);
    mPendingRoi = aRegion;
    if (mRoiBusy) {
      return;  // the running pass sends it after its current call
    }
    mRoiBusy = true;
  }
  mRoiJob = QtConcurrent::run([this] { runRoiWorker(); });
}

void DataViewModel::runRoiWorker() {
  // A restart of the sensor may hold each call: the GUI thread only records the newest region,
  // and this pass sends regions until none is pending, so the sensor ends with the last drawn.
  SensorInterface* sensor = mSensor;
  for (;;) {
    QRect region;
    {
      std::lock_guard<std::mutex> lock(mRoiMutex);
      // Finding nothing pending and clearing mRoiBusy happen under one lock; otherwise a region
      // recorded in between would neither be sent by this pass nor start another.
      if (!mPendingRoi || sensor == nullptr) {
        mPendingRoi.reset();
        mRoiBusy = false;
        break;
      }
      // Taken out and the lock released before sendRoi, so the GUI thread can record the next
      // region during the call.
      region = *mPendingRoi;
      mPendingRoi.reset();
    }
    (void)sensor->sendRoi(region);
  }
  // Queued, not waited for: stopThreads may be blocking the GUI thread until this job ends. By the
  // time the lambda runs the sensor can be gone, hence its null test.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (mSensor != nullptr) {
          (void)mSensor->readBackRoi();
        }
        ++mRoiDone;
      },
      Qt::QueuedConnection);
}

void DataViewModel::onPixelPosChanged(QPointF aPos) {
  const int x = static_cast<int>(aPos.x());
  const int y = static_cast<int>(aPos.y());
  if (x == mLastPixelX && y == mLastPixelY) {
    return;
  }
  mLastPixelX = x;
  mLastPixelY = y;
  emit pixelPosChanged(QPoint(x, y), mProfileSeries->getPixelValue(QPoint(x, y), shownPlane()));
}

void DataViewModel::onTerminalPrint(const QString& aText) { emit printTerminal(aText); }

void DataViewModel::onAcquisitionChanged(bool aState) {
  mAcquisitionActive = aState;
  if (!aState) {
    // The blocks still queued belong to the run that ended: into the planes now, so that the
    // stop's index and range (set by the views on the signal below) cover them, and their own
    // queued signals, arriving later, find nothing to show.
    appendQueuedBlocks();
  }
  // Both the start and the stop of a run arm the export and its 3 second timer. With a run of 1
  // second the timers fire at 3 and 4 seconds; the first one that finds the sensor idle exports
  // and clears the flag, the second returns.
  mExportPending = true;
  emit acquisitionChanged(aState);
  QTimer::singleShot(3000, this, &DataViewModel::filterExportData);
}

void DataViewModel::onAcquisitionModeChanged(int aMode) { emit acquisitionModeChanged(aMode); }

void DataViewModel::onNumberOfProfilesToCaptureChanged(int aNumber) {
  emit numberOfProfilesToCaptureChanged(aNumber);
}

void DataViewModel::onDrawImageReady() {
  const QImage image = mProfileSeries->getDisplayImage(shownPlane());
  if (!image.isNull()) {
    mImageScene->setImage(image, QString());
  }
  const QImage& overlay = mProfileSeries->getOverlayImage(shownPlane());
  if (!overlay.isNull()) {
    mImageScene->setOverlayImage(overlay, 0, 2);
  }
}

// Holds the caller for mNoticeMs while events go on being handled, each pass for at most aSliceMs.
// Other slots, releaseSensor included, can therefore run before this returns, and the caller must
// test its state again.
void DataViewModel::showNotice(const QString& aText, int aSliceMs) {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::NoButton);
  box.setObjectName(QStringLiteral("mExportNotice"));
  box.setText(aText);
  box.show();
  QElapsedTimer shown;
  shown.start();
  while (shown.elapsed() < mNoticeMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, aSliceMs);
  }
  box.close();
}

// Applies the chosen filters to the finished run and exports it. The filtering comes first so that
// the files get the filtered profile; a run restarted in the meantime makes this return and leaves
// the export to a later timer.
void DataViewModel::filterExportData() {
  if (isAcquisitionActive() || mAcquisitionActive || !mExportPending || mSensor == nullptr) {
    return;
  }
  // Cleared before the notice, whose event loop could otherwise let another timer start the same
  // export.
  mExportPending = false;
  bool profile = false;
  bool intensity = false;
  bool llt = false;
  bool cloud = false;
  mSensor->getExportStates(profile, intensity, llt, cloud);
  QString folder;
  // Only the returned folder is wanted here. Without properties it stays empty and exportData
  // reports failure.
  if (SensorProperties* properties = mSensor->getSensorProperties()) {
    bool unused[4] = {};
    folder = properties->getExportStates(unused[0], unused[1], unused[2], unused[3]);
  }
  const bool any = profile || intensity || llt || cloud;
  const bool notice = any || mMeanFilterActive || mMedianFilterActive;
  if (notice) {
    showNotice(tr("Please wait, data is being processed!"), 200);
  }
  if (mSensor == nullptr) {
    return;  // gone while the notice ran its events
  }
  const QSize size = mProfileSeries->getImageSize(ProfileSeries::EProfile);
  const std::vector<uint16_t> source = mProfileSeries->getSourceData(ProfileSeries::EProfile);
  const std::size_t count = static_cast<std::size_t>(std::max(size.width(), 0)) *
                            static_cast<std::size_t>(std::max(size.height(), 0));
  if ((mMeanFilterActive || mMedianFilterActive) && count > 0 && source.size() >= count) {
    const unsigned width = static_cast<unsigned>(size.width());
    const unsigned rows = static_cast<unsigned>(size.height());
    std::vector<uint16_t> mean(count, 0);
    std::vector<uint16_t> median(count, 0);
    int last = -1;
    const std::vector<uint16_t>* result = nullptr;
    if (mMeanFilterActive) {
      last = mSensor->setMeanFilter(width, rows, source.data(), mean.data());
      result = &mean;
    }
    if (mMedianFilterActive) {
      // The median works on the mean's output when that filter succeeded, otherwise on the
      // unfiltered source.
      const uint16_t* input = mMeanFilterActive && last == 0 ? mean.data() : source.data();
      last = mSensor->setMedianFilter(width, rows, input, median.data());
      result = &median;
    }
    // Checked against the last filter run: if it failed, the planes keep the unfiltered data.
    if (last == 0 && result != nullptr) {
      mProfileSeries->clearData();
      mRefresh = mProfileSeries->openProfileData(result->data(), size.width(), size.height());
      QString text;
      if (mMeanFilterActive) {
        text += QStringLiteral("Mean Filter");
      }
      if (mMeanFilterActive && mMedianFilterActive) {
        text += QStringLiteral(" and ");
      }
      if (mMedianFilterActive) {
        text += QStringLiteral("Median Filter");
      }
      emit printTerminal(text + QStringLiteral(" applied"));
    }
  }
  const bool written = exportData(folder, profile, intensity, llt, cloud);
  if (notice) {
    showNotice(written ? tr("Data export successful.") : tr("Data export failed!"), 3000);
  }
  emit exportFinished(written);
}

void DataViewModel::setExportTime(const QDateTime& aTime) { mExportTime = aTime; }

bool DataViewModel::exportData(const QString& aPath, bool aExportProfile, bool aExportIntensity,
                               bool aExportLlt, bool aExportPointCloud) {
  if (aPath.isEmpty() || !(aExportProfile || aExportIntensity || aExportLlt || aExportPointCloud)) {
    return false;
  }
  const QVector<QPair<QString, QString>> texts = exportTexts();
  // Worked out once, so all files of one export share the same time stamp.
  const QString prefix = mExportTime.value_or(QDateTime::currentDateTime())
                             .toString(QStringLiteral("yyyy_MM_dd_hh-mm-ss_"));
  QString folder = aPath;
  if (!QDir(folder).exists()) {
    (void)QDir().mkpath(folder);
  }
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  bool result = true;
  if (aExportProfile) {
    const QString ending = mAcquisitionMode == SensorInterface::AcquisitionModeZIL
                               ? QStringLiteral("zmap.png")
                               : QStringLiteral("profile.png");
    // The export stands left of && so that it runs even after an earlier one has failed; the
    // result is true only if every requested export succeeded.
    result = mProfileSeries->exportToFile(folder + prefix + ending, ProfileSeries::EProfile, texts,
                                          false) &&
             result;
  }
  if (aExportIntensity) {
    result = mProfileSeries->exportToFile(folder + prefix + QStringLiteral("intensity.png"),
                                          ProfileSeries::EIntensity, texts, false) &&
             result;
  }
  if (aExportLlt) {
    result = mProfileSeries->exportToFile(folder + prefix + QStringLiteral("llt.png"),
                                          ProfileSeries::ELlt, texts, false) &&
             result;
  }
  if (aExportPointCloud) {
    result = savePointCloudData(folder + prefix + QStringLiteral("pointCloud.asc")) && result;
  }
  return result;
}
