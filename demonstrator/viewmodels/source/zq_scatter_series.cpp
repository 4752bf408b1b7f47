/*
 * Collects 3D points from images, sample grids, text files or single calls and draws them as a
 * scatter graph. An open method normally clears the old data and stores a request, which run()
 * reads on the loader thread; addPointLocked() puts the points into the container and into buckets
 * by whole height. A queued signal then leads back to the object's own thread, where
 * onRefreshSeries() makes one coloured series from each bucket. The loader mutex guards the
 * requests, the data mutex the points and buckets. Each clear raises a generation number, which
 * tells a read in progress to stop.
 */
#include "zq/viewmodels/zq_scatter_series.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QTextStream>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QValue3DAxis>
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

#include "zq/models/zq_constants.h"
#include "zq/viewmodels/zq_axes_input_handler.h"

using namespace QtDataVisualization;

namespace {

constexpr float kCoordinateLimit = 999990.0f;
constexpr int kRefreshPeriodMs = 150;
constexpr int kPresetCount = 24;
constexpr int kFirstImageColumn = 5;
constexpr int kLogoHeight = 50;
constexpr int kLogoMargin = 10;
constexpr unsigned long kStopTimeoutMs = 30000;
// File points are parsed outside the data lock and added in batches of this size.
constexpr int kFileBatch = 4096;

// The limit itself still passes. NaN fails because a comparison with it is false, and infinity
// fails as too large.
bool withinLimit(float aX, float aY, float aZ) {
  return std::abs(aX) <= kCoordinateLimit && std::abs(aY) <= kCoordinateLimit &&
         std::abs(aZ) <= kCoordinateLimit;
}

// Qt widens an empty or inverted range to one unit, with a warning; a single height level or a
// cleared view gives one.
void setValidRange(QAbstract3DAxis* aAxis, float aMin, float aMax) {
  aAxis->setRange(aMin, aMax > aMin ? aMax : aMin + 1.0f);
}

void shiftAxisRange(QAbstract3DAxis* aAxis, float aDelta) {
  aAxis->setRange(aAxis->min() + aDelta, aAxis->max() + aDelta);
}

}  // namespace

int ScatterSeries::sPresetCounter = 0;

ScatterSeries::ScatterSeries()
    : mSelectionPoints(std::make_unique<QScatterDataArray>()),
      mPoints(std::make_unique<PointsContainer>()),
      mRefreshTimer(new QTimer) {
  mRefreshTimer->setSingleShot(true);
  mGraph = new Q3DScatter();
  installEventFilter(this);
  Q3DTheme* theme = mGraph->activeTheme();
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(mFontSize);
  theme->setFont(font);
  // Setting the type loads the predefined values of the theme, so the colour style, label border
  // and colours that differ from them have to be set afterwards.
  theme->setType(Q3DTheme::ThemeStoneMoss);
  theme->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
  theme->setLabelBorderEnabled(false);
  theme->setWindowColor(QColor(60, 60, 60));
  theme->setGridLineColor(QColor(110, 110, 110));
  mGraph->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
  mGraph->setSelectionMode(QAbstract3DGraph::SelectionItem);
  mGraph->setOptimizationHints(QAbstract3DGraph::OptimizationStatic);
  Q3DCamera* camera = mGraph->scene()->activeCamera();
  camera->setCameraPreset(Q3DCamera::CameraPresetFront);
  camera->setMaxZoomLevel(2000.0f);
  camera->setZoomLevel(170.0f);
  mInputHandler = new AxesInputHandler(mGraph, nullptr);
  mInputHandler->setAxisX(mGraph->axisX());
  mInputHandler->setAxisZ(mGraph->axisZ());
  mGraph->setActiveInputHandler(mInputHandler);
  for (QValue3DAxis* axis : {mGraph->axisX(), mGraph->axisY(), mGraph->axisZ()}) {
    axis->setTitle(QString());
    axis->setLabelFormat(QString());
  }
  mGraph->axisX()->setReversed(false);
  mGraph->axisY()->setReversed(false);
  mGraph->axisZ()->setReversed(true);
  connect(mGraph, &QAbstract3DGraph::selectedElementChanged, this,
          &ScatterSeries::onSelectedElementChanged);
  connect(mRefreshTimer, &QTimer::timeout, this, &ScatterSeries::onRefreshSeries);
  // Emitted on the GUI thread only (onLoaderFinished and the synchronous image read).
  connect(this, &ScatterSeries::dataReady, this, &ScatterSeries::onRefreshSeries);
  // run() emits this on the loader thread. The queued connection moves the handler to the thread
  // this object lives in, where the graph and the refresh timer belong.
  connect(this, &ScatterSeries::loaderFinished, this, &ScatterSeries::onLoaderFinished,
          Qt::QueuedConnection);
  mGraph->installEventFilter(this);
  clearData(false);
}

ScatterSeries::~ScatterSeries() {
  {
    QMutexLocker lock(&mLoaderMutex);
    // Set under the mutex that run() holds while it tests the flag: otherwise the wake-up could
    // fall between that test and the wait, and the loader would sleep on.
    mStop = true;
    mLoaderWakeUp.wakeAll();
  }
  // The readers look at the stop flag at every pixel and every batch of file points.
  if (!wait(kStopTimeoutMs)) {
    qCritical("~ScatterSeries the loader thread did not stop in time");
    // Destroying a QThread that still runs ends the program, so after the message the wait goes on
    // without a limit.
    wait();
  }
  delete mGraph;
  delete mRefreshTimer;
}

// A busy loader needs nothing, as it looks at the pending flags again after its pass; an idle one
// is woken; a thread that does not run is started. If run() has not yet begun, the wake-up reaches
// nobody, but its first pass takes the request anyway.
void ScatterSeries::startThread() {
  QMutexLocker lock(&mLoaderMutex);
  if (mLoaderBusy) {
    return;
  }
  if (isRunning()) {
    mLoaderWakeUp.wakeAll();
    return;
  }
  setObjectName(QStringLiteral("void ScatterSeries::startThread()"));
  start(QThread::NormalPriority);
}

// Releases the loader mutex while it reads, so that callers can store the next request during a
// long read. A pass serves at most one request.
void ScatterSeries::run() {
  QMutexLocker lock(&mLoaderMutex);
  while (!mStop) {
    mLoaderBusy = true;
    // The open methods clear first and store their request afterwards, so this number is not older
    // than a request taken below. A clear that comes later makes it stale, and the read stops.
    const quint64 generation = mGeneration;
    enum { None, Samples, Image, File } request = None;
    std::vector<unsigned short> samples;
    int sampleWidth = mSampleWidth;
    int sampleHeight = mSampleHeight;
    cv::Mat image;
    QString path;
    if (mSamplesPending) {
      mSamplesPending = false;
      request = Samples;
      samples = mSamples;
    } else if (mImagePending) {
      mImagePending = false;
      request = Image;
      // A deep copy, because the stored image shares its pixels with the caller's: the read goes
      // on after the unlock, when those may change.
      image = mImage.clone();
    } else if (mFilePending) {
      mFilePending = false;
      request = File;
      path = mFilePath;
    }
    lock.unlock();
    bool complete = false;
    switch (request) {
      case Samples:
        complete = readSamples(sampleWidth, sampleHeight, samples, generation);
        break;
      case Image:
        complete = readImage(image, generation);
        break;
      case File:
        complete = readFile(path, generation);
        break;
      case None:
        break;
    }
    if (request != None) {
      emit loaderFinished(generation, complete);
    }
    lock.relock();
    mLoaderBusy = false;
    // A request stored while the loader was busy is served at once instead of waiting for a
    // wake-up that nobody sends.
    while (!mStop && !mSamplesPending && !mImagePending && !mFilePending) {
      mLoaderWakeUp.wait(&mLoaderMutex);
    }
  }
}

void ScatterSeries::onLoaderFinished(quint64 aGeneration, bool aComplete) {
  // The data was cleared or replaced after the request was read: its points are gone already.
  if (aGeneration != mGeneration) {
    return;
  }
  if (aComplete) {
    finishLoad();
  }
  emit dataReady();
}

// Has to run before dataReady is emitted, because the rebuild copies the colour table made here.
// The axis ranges need the smallest and largest point of the finished load.
void ScatterSeries::finishLoad() {
  createHeatmap();
  setAxisAutoRange(mAxisAutoRange);
}

// The readers call this while they hold the data mutex, and clearData() raises the generation
// under the same mutex. So no point of an old request can be added after a clear: the reader
// either finishes its step before the clear or sees the new number.
bool ScatterSeries::stillCurrent(quint64 aGeneration) const {
  return !mStop && !mSuspended && mGeneration == aGeneration;
}

void ScatterSeries::openFile(const QString& aPath, bool aStart) {
  mReset = true;
  clearData(false);
  {
    QMutexLocker lock(&mLoaderMutex);
    mFilePath = aPath;
    mFilePending = true;
  }
  if (aStart) {
    startThread();
  }
}

// aAppend alone keeps the old points and adds the new ones. In the other cases the points are
// cleared, and with aKeepGraph the drawn series stay until new points replace them. aSynchronous
// reads on the calling thread and returns after the read.
void ScatterSeries::openImage(const cv::Mat& aImage, bool aStart, bool aAppend, bool aKeepGraph,
                              bool aSynchronous) {
  // Also while the loader is busy: the clear below stops its pass, and it reads this image
  // next, so that a drag faster than the loader ends on the region it was let go at.
  if (aImage.rows == 0 || aImage.cols == 0) {
    return;
  }
  mReset = true;
  if (!aAppend || aKeepGraph) {
    clearData(aKeepGraph);
  }
  mSceneWidth = std::max(mSceneWidth.load(), aImage.cols);
  if (aSynchronous) {
    if (readImage(aImage, mGeneration)) {
      finishLoad();
    }
    emit dataReady();
    return;
  }
  {
    QMutexLocker lock(&mLoaderMutex);
    // The assignment shares the pixels with the caller's image, so they must not change before
    // run() has taken its copy.
    mImage = aImage;
    mImagePending = true;
  }
  if (aStart) {
    startThread();
  }
}

void ScatterSeries::openData(int aWidth, int aHeight, const std::vector<unsigned short>& aSamples,
                             bool aStart) {
  if (mLoaderBusy) {
    return;
  }
  mReset = true;
  clearData(false);
  {
    QMutexLocker lock(&mLoaderMutex);
    mSampleWidth = aWidth;
    mSampleHeight = aHeight;
    mSamples = aSamples;
    mSamplesPending = true;
  }
  if (aStart) {
    startThread();
  }
}

// A pixel becomes a point with its column as x, its value as y and its row as z: value 300 in row
// 2, column 7 gives (7, 300, 2). Columns 0 to 4 are left out, so the smallest x is 5.
bool ScatterSeries::readImage(const cv::Mat& aImage, quint64 aGeneration) {
  if (mStop || aImage.empty() || aImage.cols <= 4 || aImage.rows == 0 || aImage.channels() != 1) {
    return false;
  }
  cv::Mat image = aImage;
  if (image.depth() != CV_8U && image.depth() != CV_16U) {
    // Other depths are rounded and clamped to 16 bits: 300.6 becomes 301, and -5 becomes 0 and is
    // then dropped if zeros are ignored.
    aImage.convertTo(image, CV_16U);
  }
  const bool eightBit = image.depth() == CV_8U;
  const bool ignoreZeros = mIgnoreZeros;
  for (int row = 0; row < image.rows; ++row) {
    QMutexLocker lock(&mDataMutex);
    for (int column = kFirstImageColumn; column < image.cols; ++column) {
      if (!stillCurrent(aGeneration)) {
        return false;
      }
      const int value =
          eightBit ? int(image.at<uint8_t>(row, column)) : int(image.at<uint16_t>(row, column));
      if (!(ignoreZeros && value == 0)) {
        addPointLocked(float(column), float(value), float(row));
      }
    }
  }
  return true;
}

// Reads three numbers per point, wherever the line breaks fall, up to the end or the first text
// that is no number; an incomplete last point is dropped. With no zeros to skip, 9000 points go in
// as batches of 4096, 4096 and 808. Returns false if the path is empty, the file does not open or
// the read was stopped.
bool ScatterSeries::readFile(const QString& aPath, quint64 aGeneration) {
  if (aPath.isEmpty()) {
    return false;
  }
  QString path = aPath;
  if (path.startsWith(QLatin1String("file://"))) {
    path.remove(QStringLiteral("file://"));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qCritical("readFile Point Cloud file %s can not be read", qUtf8Printable(path));
    return false;
  }
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  const bool ignoreZeros = mIgnoreZeros;
  QVector<QVector3D> batch;
  batch.reserve(kFileBatch);
  bool more = true;
  while (more) {
    batch.resize(0);
    while (batch.size() < kFileBatch) {
      double x = 0.0;
      double y = 0.0;
      double z = 0.0;
      // A line holds a sensor point as the export writes it: x along the transport, y along
      // the line, z the height. Stored as (y, z, x) like live points, so that a cloud saved
      // and opened again is the same cloud.
      stream >> x >> y >> z;
      if (stream.status() != QTextStream::Ok) {
        more = false;
        break;
      }
      if (!(ignoreZeros && z == 0.0)) {
        batch.append(QVector3D(float(y), float(z), float(x)));
      }
    }
    QMutexLocker lock(&mDataMutex);
    if (!stillCurrent(aGeneration)) {
      return false;
    }
    for (const QVector3D& point : qAsConst(batch)) {
      addPointLocked(point.x(), point.y(), point.z());
    }
  }
  file.close();
  return true;
}

bool ScatterSeries::readSamples(int aWidth, int aHeight,
                                const std::vector<unsigned short>& aSamples, quint64 aGeneration) {
  // A grid of heights, row after row, read like a 16-bit height image from its first column.
  if (aWidth <= 0 || aHeight <= 0 || size_t(aWidth) * size_t(aHeight) > aSamples.size()) {
    return false;
  }
  const bool ignoreZeros = mIgnoreZeros;
  for (int row = 0; row < aHeight; ++row) {
    QMutexLocker lock(&mDataMutex);
    if (!stillCurrent(aGeneration)) {
      return false;
    }
    for (int column = 0; column < aWidth; ++column) {
      const unsigned short value = aSamples[size_t(row) * size_t(aWidth) + size_t(column)];
      if (!(ignoreZeros && value == 0)) {
        addPointLocked(float(column), float(value), float(row));
      }
    }
  }
  return true;
}

// The caller must hold the data mutex. Only a point the container accepts goes into a bucket,
// which keeps the two in step.
bool ScatterSeries::addPointLocked(float aX, float aY, float aZ) {
  if (!mPoints->addData(aX, aY, aZ, mBuckets.isEmpty())) {
    return false;
  }
  // The cast cuts off the fraction, so heights 12.1 and 12.9 share bucket 12, and both -0.5 and
  // 0.5 fall into bucket 0. All points of a bucket get the same colour.
  mBuckets[int(aY)].append(QScatterDataItem(QVector3D(aX, aY, aZ)));
  mSceneWidth = 0;
  return true;
}

bool ScatterSeries::addData(float aX, float aY, float aZ, bool aRefresh) {
  if (mStop) {
    return false;
  }
  {
    QMutexLocker lock(&mDataMutex);
    if (!addPointLocked(aX, aY, aZ)) {
      return false;
    }
  }
  if (aRefresh) {
    startRefreshTimer();
  }
  return true;
}

bool ScatterSeries::addSelectionData(float aX, float aY, float aZ, bool aRefresh) {
  if (!withinLimit(aX, aY, aZ)) {
    return false;
  }
  mSelectionPoints->append(QScatterDataItem(QVector3D(aX, aY, aZ)));
  if (aRefresh) {
    startRefreshTimer();
  }
  return true;
}

// A QTimer can only be started from the thread it lives in, so a call from elsewhere queues itself
// there. Points at 0, 50 and 140 ms are drawn together at about 150 ms.
void ScatterSeries::startRefreshTimer() {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { startRefreshTimer(); }, Qt::QueuedConnection);
    return;
  }
  // Further points within the period do not push the rebuild back.
  if (!mRefreshTimer->isActive()) {
    mRefreshTimer->start(kRefreshPeriodMs);
  }
}

// Maps a height onto the colour table, or onto grey from black to white. With heights 0 to 100 and
// 256 entries, level 50 gets entry 50 * 256 / 100 = 128, and level 100 would get 256 and is
// clamped to 255. In grey, level 50 gives 127. A single height has no span and takes the first
// entry or black.
QColor ScatterSeries::levelColor(int aLevel, float aMinY, float aMaxY, bool aHeatmap,
                                 const QVector<QRgb>& aTable) {
  const double distance = std::abs(double(aLevel) - double(aMinY));
  const double span = std::abs(double(aMaxY) - double(aMinY));
  if (aHeatmap && !aTable.isEmpty()) {
    const int count = aTable.size();
    const int index = span == 0.0 ? 0 : std::clamp(int(distance * count / span), 0, count - 1);
    QColor color(aTable.at(index));
    color.setAlpha(255);
    return color;
  }
  const int grey = span == 0.0 ? 0 : std::min(int(distance * 255.0 / span), 255);
  return grey <= 0 ? QColor(Qt::black) : QColor(grey, grey, grey);
}

// Copies what it needs under the data mutex and builds the series after releasing it, so the
// loader is not held up by the graph. Without points it returns early and leaves the drawn series
// alone, which is how a graph kept by clearData(true) stays visible until new points arrive.
void ScatterSeries::onRefreshSeries() {
  mRefreshTimer->stop();
  QHash<int, QScatterDataArray> buckets;
  QVector3D minPoint;
  QVector3D maxPoint;
  QVector<QRgb> table;
  {
    QMutexLocker lock(&mDataMutex);
    if (mBuckets.isEmpty() || mSuspended) {
      return;
    }
    // Shallow copies: the loader's next append detaches its own bucket.
    buckets = mBuckets;
    minPoint = mPoints->getMinPoint();
    maxPoint = mPoints->getMaxPoint();
    table = mPoints->getColorMap();
  }
  mReset = false;
  removeAllSeries();
  if (mReset || mSuspended || buckets.isEmpty()) {
    return;
  }
  for (auto bucket = buckets.cbegin(); bucket != buckets.cend(); ++bucket) {
    if (mReset || mSuspended) {
      break;
    }
    auto* proxy = new QScatterDataProxy(mGraph);
    auto* series = new QScatter3DSeries(proxy);
    series->setItemLabelFormat(QStringLiteral("@xLabel  @yLabel  @zLabel"));
    series->setItemLabelVisible(true);
    series->setMesh(mMesh);
    series->setMeshSmooth(mSmoothMesh);
    series->setItemSize(mItemSize);
    series->setObjectName(QString::number(bucket.key()));
    series->setBaseColor(levelColor(bucket.key(), minPoint.y(), maxPoint.y(), mHeatmap, table));
    series->setColorStyle(Q3DTheme::ColorStyleUniform);
    if (bucket.value().isEmpty() || mReset) {
      delete series;
      continue;
    }
    // The proxy takes ownership of the array, which shares the memory of the bucket until one of
    // them is changed.
    proxy->resetArray(new QScatterDataArray(bucket.value()));
    mGraph->addSeries(series);
  }
  mReset = false;
}

// removeSeries() gives the ownership back, so the series must be deleted here; deleteLater() puts
// that off until control returns to the event loop.
void ScatterSeries::removeAllSeries() {
  for (QScatter3DSeries* series : mGraph->seriesList()) {
    mGraph->removeSeries(series);
    series->deleteLater();
  }
}

// Reaches only the series that exist now. A setting that should outlast the next rebuild also has
// to be stored in a member that onRefreshSeries() reads.
void ScatterSeries::applyToSeries(const std::function<void(QScatter3DSeries*)>& aApply) {
  for (QScatter3DSeries* series : mGraph->seriesList()) {
    aApply(series);
  }
}

// Sets mSuspended first, so that a read in progress stops, and raises the generation for a read
// that does not look until the flag is down again. Each mutex is released before the next one is
// taken, so this method and the loader cannot end up waiting for each other's lock.
void ScatterSeries::clearData(bool aKeepGraph) {
  mSuspended = true;
  {
    QMutexLocker lock(&mDataMutex);
    ++mGeneration;
    mPoints->clearData(aKeepGraph);
    mBuckets.clear();
  }
  mSelectionPoints->clear();
  if (aKeepGraph) {
    // The graph keeps its series until the next refresh draws the new points.
    mSuspended = false;
    return;
  }
  mGraph->clearSelection();
  removeAllSeries();
  {
    QMutexLocker lock(&mLoaderMutex);
    mSamples.clear();
    mImage.release();
  }
  mSuspended = false;
  mReset = true;
  mSceneWidth = 0;
  setAxisAutoRange(mAxisAutoRange);
}

void ScatterSeries::createHeatmap() {
  if (!mHeatmap) {
    return;
  }
  QMutexLocker lock(&mDataMutex);
  mPoints->createHeatmap();
}

// The colours are fixed when a series is made, so a change shows only after a rebuild; an empty
// graph needs none.
void ScatterSeries::setHeatmap(int aState) {
  mHeatmap = aState != 0;
  createHeatmap();
  if (!mGraph->seriesList().isEmpty()) {
    startRefreshTimer();
  }
}

void ScatterSeries::setDarkTheme(int aState) {
  Q3DTheme* theme = mGraph->activeTheme();
  theme->setType(aState != 0 ? Q3DTheme::ThemeStoneMoss : Q3DTheme::ThemeArmyBlue);
  theme->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
  emit backgroundEnabledChanged(theme->isBackgroundEnabled());
  emit gridEnabledChanged(theme->isGridEnabled());
  emit fontChanged(theme->font());
}

void ScatterSeries::toggleGrid() {
  Q3DTheme* theme = mGraph->activeTheme();
  theme->setGridEnabled(!theme->isGridEnabled());
}

void ScatterSeries::changeShadowQuality(int aQuality) {
  mGraph->setShadowQuality(QAbstract3DGraph::ShadowQuality(aQuality));
}

void ScatterSeries::shadowQualityUpdatedByVisual(QAbstract3DGraph::ShadowQuality aQuality) {
  emit shadowQualityChanged(int(aQuality));
}

void ScatterSeries::setBackgroundEnabled(int aState) {
  mGraph->activeTheme()->setBackgroundEnabled(aState != 0);
}

void ScatterSeries::setGridEnabled(int aState) {
  mGraph->activeTheme()->setGridEnabled(aState != 0);
}

void ScatterSeries::setAxisYReversed() {
  mGraph->axisY()->setReversed(!mGraph->axisY()->reversed());
}

// Manual ranges leave a margin around the points. Without a scene width, x from 5 to 1000, y from
// 10 to 200 and z from 0 to 400 give axes from -95 to 1100, 10 to 205 and -40 to 440.
void ScatterSeries::setAxisAutoRange(bool aAuto) {
  mAxisAutoRange = aAuto;
  for (QValue3DAxis* axis : {mGraph->axisX(), mGraph->axisY(), mGraph->axisZ()}) {
    axis->setAutoAdjustRange(aAuto);
  }
  if (!aAuto) {
    const QVector3D minPoint = getMinPoint();
    const QVector3D maxPoint = getMaxPoint();
    const int sceneWidth = mSceneWidth;
    const float width = sceneWidth != 0 ? float(sceneWidth) : maxPoint.x();
    setValidRange(mGraph->axisX(), minPoint.x() - 0.1f * width, 1.1f * width);
    setValidRange(mGraph->axisY(), minPoint.y(), 1.025f * maxPoint.y());
    setValidRange(mGraph->axisZ(), minPoint.z() - 0.1f * maxPoint.z(), 1.1f * maxPoint.z());
  }
  mGraph->setAspectRatio(2.0);
  mGraph->setHorizontalAspectRatio(0.0);
}

// aValue is a percentage of the highest y, added to the lowest: with y from 10 to 200, 25 shows 60
// to 200. The next call of setAxisAutoRange(), after a load or a clear, replaces this range.
void ScatterSeries::setAxisYRange(double aValue) {
  const QVector3D minPoint = getMinPoint();
  const QVector3D maxPoint = getMaxPoint();
  mGraph->axisY()->setAutoAdjustRange(false);
  setValidRange(mGraph->axisY(),
                float(double(minPoint.y()) + aValue * double(maxPoint.y()) / 100.0), maxPoint.y());
}

void ScatterSeries::setItemSize(double aSize) {
  mItemSize = float(aSize);
  applyToSeries([this](QScatter3DSeries* aSeries) { aSeries->setItemSize(mItemSize); });
  emit itemSizeChanged(mItemSize);
}

void ScatterSeries::setItemSize(int aSize) { setItemSize(double(aSize) * 0.0001); }

// The camera takes both angles at once, so the other one comes from its member, and the zoom level
// goes to 100 each time. A preset does not change the members, so the next rotation does not start
// from it.
void ScatterSeries::rotateX(int aRotation) {
  mCameraXRotation = float(aRotation);
  mGraph->scene()->activeCamera()->setCameraPosition(mCameraXRotation, mCameraYRotation, 100.0f);
}

void ScatterSeries::rotateY(int aRotation) {
  mCameraYRotation = float(aRotation);
  mGraph->scene()->activeCamera()->setCameraPosition(mCameraXRotation, mCameraYRotation, 100.0f);
}

void ScatterSeries::changePresetCamera() {
  mGraph->scene()->activeCamera()->setCameraPreset(Q3DCamera::CameraPreset(sPresetCounter));
  sPresetCounter = (sPresetCounter + 1) % kPresetCount;
}

void ScatterSeries::changeSelectionColor(const QColor& aColor) {
  const QList<QScatter3DSeries*> series = mGraph->seriesList();
  if (!series.isEmpty()) {
    series.first()->setBaseColor(aColor);
  }
}

void ScatterSeries::setSmoothDots(bool aSmooth) {
  mSmoothMesh = aSmooth;
  applyToSeries([aSmooth](QScatter3DSeries* aSeries) { aSeries->setMeshSmooth(aSmooth); });
}

void ScatterSeries::setMeshStyle(QAbstract3DSeries::Mesh aMesh) {
  mMesh = aMesh;
  applyToSeries([aMesh](QScatter3DSeries* aSeries) { aSeries->setMesh(aMesh); });
}

bool ScatterSeries::exportPointCloud(const QString& aPath) {
  QMutexLocker lock(&mDataMutex);
  return mPoints->exportPointCloud(aPath);
}

// A name without .png or .jpg gets .png added: scan.jpeg is saved as scan.jpeg.png. A logo that
// does not load only gives a warning, and the picture is saved without it.
bool ScatterSeries::exportImage(const QString& aPath) {
  if (aPath.isEmpty()) {
    return false;
  }
  QString path = aPath;
  if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
      !path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)) {
    path += QLatin1String(".png");
  }
  QImage image = mGraph->renderToImage(0, QSize());
  if (image.isNull()) {
    qWarning("exportImage the graph did not render");
    return false;
  }
  QImage logo(Paths::sLogoKorvane);
  if (logo.isNull()) {
    qWarning("exportImage the logo %s does not load", qUtf8Printable(Paths::sLogoKorvane));
  } else {
    logo = logo.scaledToHeight(kLogoHeight, Qt::SmoothTransformation);
    QPainter painter(&image);
    painter.drawImage(image.width() - logo.width() - kLogoMargin,
                      image.height() - logo.height() - kLogoMargin, logo);
  }
  return image.save(path);
}

// Moves the axis ranges with the arrow and WASD keys, by 0.125 per press or 1.25 with Shift as the
// only modifier. Key presses end here, whichever key it was; releases are passed on.
bool ScatterSeries::eventFilter(QObject* aWatched, QEvent* aEvent) {
  const QEvent::Type type = aEvent->type();
  if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(aEvent);
    const int step = key->modifiers() == Qt::ShiftModifier ? 10 : 1;
    int horizontal = 0;
    int vertical = 0;
    switch (key->key()) {
      case Qt::Key_Left:
      case Qt::Key_A:
        horizontal = step;
        break;
      case Qt::Key_Right:
      case Qt::Key_D:
        horizontal = -step;
        break;
      case Qt::Key_Up:
      case Qt::Key_W:
        vertical = -step;
        break;
      case Qt::Key_Down:
      case Qt::Key_S:
        vertical = step;
        break;
      default:
        break;
    }
    if (type == QEvent::ShortcutOverride) {
      // A key press comes as the override and then as the press itself: it moves once, on the
      // press. Accepting the override keeps the moving keys from shortcuts; others stay theirs.
      if (horizontal != 0 || vertical != 0) {
        aEvent->accept();
      }
      return true;
    }
    applyToSeries(
        [](QScatter3DSeries* aSeries) { aSeries->setMesh(QAbstract3DSeries::MeshPoint); });
    const Q3DCamera* camera = mGraph->scene()->activeCamera();
    // The direction follows the sign of the camera angle: Left lowers the x range at zero or
    // positive rotation and raises it at negative rotation.
    if (camera->xRotation() < 0.0f) {
      horizontal = -horizontal;
    }
    if (camera->yRotation() < 0.0f) {
      vertical = -vertical;
    }
    if (horizontal != 0) {
      shiftAxisRange(mGraph->axisX(), -0.125f * float(horizontal));
    }
    if (vertical != 0) {
      shiftAxisRange(mGraph->axisY(), -0.125f * float(vertical));
    }
    return true;
  }
  if (type == QEvent::KeyRelease) {
    applyToSeries([this](QScatter3DSeries* aSeries) { aSeries->setMesh(mMesh); });
    return false;
  }
  return QThread::eventFilter(aWatched, aEvent);
}

void ScatterSeries::onSelectedElementChanged(QAbstract3DGraph::ElementType) {
  const QList<QScatter3DSeries*> series = mGraph->seriesList();
  if (series.isEmpty()) {
    return;
  }
  QScatter3DSeries* first = series.first();
  const int item = first->selectedItem();
  if (item < 0 || item >= first->dataProxy()->itemCount()) {
    return;
  }
  emit selectionChanged(first->dataProxy()->itemAt(item)->position());
}

QVector<QVector3D> ScatterSeries::getPoints() {
  QMutexLocker lock(&mDataMutex);
  return mPoints->getPoints();
}

// Separate calls for the smallest and the largest point can see different states while the loader
// adds points; onRefreshSeries() takes both under one lock.
QVector3D ScatterSeries::getMinPoint() {
  QMutexLocker lock(&mDataMutex);
  return mPoints->getMinPoint();
}

QVector3D ScatterSeries::getMaxPoint() {
  QMutexLocker lock(&mDataMutex);
  return mPoints->getMaxPoint();
}

QVector<QRgb> ScatterSeries::getColorMap() {
  QMutexLocker lock(&mDataMutex);
  return mPoints->getColorMap();
}

// Heights 12.1, 12.9 and 13 give the entries 12 with 2 points and 13 with 1.
QHash<int, int> ScatterSeries::getBucketSizes() {
  QMutexLocker lock(&mDataMutex);
  QHash<int, int> sizes;
  for (auto bucket = mBuckets.cbegin(); bucket != mBuckets.cend(); ++bucket) {
    sizes.insert(bucket.key(), bucket.value().size());
  }
  return sizes;
}
