/*
 * Holds a profile of 16-bit samples or a picture, and queues live frames, for a render that runs
 * on this object's own thread or on the caller's. mRenderMutex covers rendering and the replacing
 * of samples a render may be reading; mContentMutex covers the content fields and is taken after
 * it. Profile appends normally need the content lock alone, because they write behind the rows a
 * render was given and never move the buffer. Replacing or clearing the samples takes both locks
 * and resets the row counters, so that the next render starts from row 0.
 */
#include "zq/models/zq_image_container.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QDebug>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>
#include <limits>
#include <new>
#include <opencv2/imgproc.hpp>

namespace {

// The reset ends are deliberately inverted, so that the first min and max against real samples
// replace both: samples from 120 to 4000 turn 999999 and -1 into 120 and 4000.
constexpr double kRangeMinReset = 999999.0;
constexpr double kRangeMaxReset = -1.0;
// 1,073,741,823 samples, which keeps the 16-bit buffer just under 2 GiB.
constexpr size_t kMaxReservedSamples = (size_t(1) << 30) - 1;

// Converting a double outside the int range is undefined behaviour, so such values are caught
// before the cast.
int clampToInt(double aValue) {
  if (aValue >= double(INT_MAX)) return INT_MAX;
  if (aValue <= double(INT_MIN)) return INT_MIN;
  return int(aValue);
}

}  // namespace

ImageContainer::ImageContainer()
    : QThread(nullptr),
      mRangeMin(std::numeric_limits<double>::max()),
      mRangeMax(std::numeric_limits<double>::min()),
      mGradient(std::make_unique<ColorGradient>()) {
  mGradient->buildHeatMapTable(mTableSize);
  mHeatmapColors = mGradient->getColorTable();
  // One more entry for the very end of the gradient. getHeatmapImage uses the list as a colour
  // table, with the display bytes as indices.
  mHeatmapColors.append(mGradient->colorAt(1.0f).rgb());
  // Appends never grow the buffer, so a reservation must exist before the first addProfileData.
  setMemorySize(100);
}

ImageContainer::~ImageContainer() {
  {
    // Setting the flag under the wake mutex keeps it from falling between the thread's check of
    // its condition and its sleep. The notification would then be lost and wait() would not
    // return.
    std::lock_guard<std::mutex> wake(mWakeMutex);
    mStopRequested = true;
  }
  mRenderCondition.notify_all();
  // A render ends in bounded time, and the thread checks mStopRequested before each render.
  wait();
  // Orders the render thread's last accesses before the frees also for tools that do not see
  // QThread::wait.
  std::lock_guard<std::mutex> lock(mRenderMutex);
}

// Announces the rewrite before blocking, so that a long profile render can notice it between turns
// of rows and release mRenderMutex early. Relaxed order is enough: the counter is only a hint, and
// the mutex orders the data.
std::unique_lock<std::mutex> ImageContainer::lockForRewrite() {
  mRewriters.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(mRenderMutex);
  mRewriters.fetch_sub(1, std::memory_order_relaxed);
  return lock;
}

bool ImageContainer::reserveBuffers(size_t aSamples) {
  const size_t requested = aSamples;
  // Halves the request until both buffers fit, for example 100 million, then 50, then 25. If not
  // even one sample fits, the division reaches 0 and ends the loop.
  while (aSamples > 0) {
    try {
      mSourceData.reserve(aSamples);
      mDisplayData.reserve(aSamples);
      break;
    } catch (const std::bad_alloc&) {
      // Both buffers are released, as the first reserve may have succeeded before the second
      // threw. A swap gives the memory back, while clear() would keep it.
      std::vector<uint16_t>().swap(mSourceData);
      std::vector<uint8_t>().swap(mDisplayData);
      aSamples /= 2;
    }
  }
  if (aSamples != requested) {
    qWarning() << "setMemorySize"
               << "cannot reserve" << requested << "samples, reserved" << aSamples;
    return false;
  }
  return true;
}

// Drops the content and reserves anew. False has two meanings: with an update pending nothing was
// touched, but after a failed reservation the old content is gone and a smaller buffer, possibly
// none, is in place.
bool ImageContainer::setMemorySize(int aMillions) {
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::lock_guard<std::mutex> content(mContentMutex);
  if (mUpdatePending) {
    qWarning() << "setMemorySize"
               << "Can not change data size in image update process!";
    return false;
  }
  clearDataRewriting();
  // reserve() never shrinks a vector, so a smaller size needs an empty one. Freeing first also
  // avoids holding the old and new buffers at once.
  std::vector<uint16_t>().swap(mSourceData);
  std::vector<uint8_t>().swap(mDisplayData);
  // The new buffer can land at the old address with the old capacity, which the comparison in
  // mapAhead would not notice.
  mMappedSamples = 0;
  // 100 gives 100,000,000 samples, a negative count gives 0, and 1074 or more is cut to the
  // maximum.
  const size_t samples = std::min(size_t(std::max(aMillions, 0)) * 1000000, kMaxReservedSamples);
  return reserveBuffers(samples);
}

// Has the kernel provide the pages behind the held samples in advance, so that appends need not
// fault them in one by one. Each call advances by at most one chunk and returns the samples it
// covered; 0 means nothing left to do for now, a busy render or a refused advice.
size_t ImageContainer::mapAhead(size_t aAheadSamples, size_t aChunkSamples) {
  // Does not wait for a render in progress. Once held, this lock also keeps the buffer from being
  // freed or moved, so base stays valid after the content lock below is released. Appends may go
  // on meanwhile, since populating pages leaves their contents alone.
  std::unique_lock<std::mutex> render(mRenderMutex, std::try_to_lock);
  if (!render.owns_lock() || mMapAheadRefused) {
    return 0;
  }
  const uint16_t* base = nullptr;
  size_t held = 0;
  size_t capacity = 0;
  {
    std::lock_guard<std::mutex> content(mContentMutex);
    base = mSourceData.data();
    held = mSourceData.size();
    capacity = mSourceData.capacity();
  }
  // Another buffer (an open that outgrew the reservation): its pages are its own.
  if (base != mMappedBase || capacity != mMappedCapacity) {
    mMappedBase = base;
    mMappedCapacity = capacity;
    mMappedSamples = 0;
  }
  // With 1,000,000 samples held, 1,500,000 mapped, 2,000,000 ahead and a chunk of 250,000, this
  // step covers 1,500,000 to 1,750,000, provided the capacity reaches that far.
  const size_t from = std::max(mMappedSamples, held);
  const size_t to = std::min({capacity, held + aAheadSamples, from + aChunkSamples});
  if (base == nullptr || to <= from) {
    return 0;
  }
  // Whole pages inside the buffer: the first one that holds sample from, up to the last one
  // that ends at or before sample to.
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(base + from) & ~(page - 1);
  // The mask rounds down to a page start, which relies on the page size being a power of two: with
  // 4096-byte pages, address 10000 becomes 8192. A partly covered last page is left to the next
  // step, whose first address rounds down to it.
  const uintptr_t last = reinterpret_cast<uintptr_t>(base + to) & ~(page - 1);
  if (last > first &&
      madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) != 0) {
    // Older kernels know no such advice: the appends fault as before.
    mMapAheadRefused = true;
    return 0;
  }
  mMappedSamples = to;
  return to - from;
}

// Places the scaling rectangle from 30 % of each side to the far edge: 1000 × 500 gives x 300, y
// 150, width 700, height 350. If either side comes out below 10 pixels, the previous rectangle
// stays.
void ImageContainer::setScalingRectForSize(int aWidth, int aHeight) {
  const QRectF rect(0.3 * aWidth, 0.3 * aHeight, 0.7 * aWidth, 0.7 * aHeight);
  if (rect.width() >= 10 && rect.height() >= 10) {
    mScalingRect = cv::Rect(int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
  }
}

// Records kind and size only. The caller holds the content lock and must store matching samples or
// a matrix before releasing it, because readers index by mWidth and mHeight.
void ImageContainer::takeContentLocked(int aKind, int aWidth, int aHeight) {
  mNewData = true;
  mDataKind = aKind;
  mWidth = aWidth;
  mHeight = aHeight;
  mDisplaySize = QSize(aWidth, aHeight);
  setScalingRectForSize(aWidth, aHeight);
}

// Both counters say how many rows are already dealt with. Without the reset, a render after a
// replacement would add statistics only for rows past the old count and keep display bytes of the
// old content. Needs mRenderMutex.
void ImageContainer::resetRenderedRowsRewriting() {
  mStatistics = SRowStatistics{};
  mRendered.rows = 0;
}

// Replaces the content with a copy of the caller's samples. A width or height of 0 is accepted and
// leaves no samples.
bool ImageContainer::openProfileData(const uint16_t* aData, int aWidth, int aHeight) {
  if (aData == nullptr || aWidth < 0 || aHeight < 0) {
    return false;
  }
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::lock_guard<std::mutex> content(mContentMutex);
  takeContentLocked(kProfileSamples, aWidth, aHeight);
  // Unlike an append, this may outgrow the reservation and move the buffer, which is why the
  // render lock is held.
  mSourceData.assign(aData, aData + size_t(aWidth) * size_t(aHeight));
  resetRenderedRowsRewriting();
  // Only a view into mSourceData, without memory of its own; it has to be rebuilt when the samples
  // move or their number of rows changes.
  mSourceMat = cv::Mat(aHeight, aWidth, CV_16UC1, mSourceData.data());
  return true;
}

// Appends rows below the held ones: three blocks of 2048 × 100 give a height of 300. Another width
// starts a new profile. False means invalid arguments or too little room, and then no samples were
// added.
bool ImageContainer::addProfileData(const uint16_t* aData, int aWidth, int aHeight) {
  if (aData == nullptr || aWidth <= 0 || aHeight <= 0) {
    return false;
  }
  const size_t block = size_t(aWidth) * size_t(aHeight);
  std::unique_lock<std::mutex> content(mContentMutex);
  // After a picture the held samples no longer match mWidth and mHeight: start afresh too. That
  // rewrites rows a render may read: it waits for the render to give way.
  std::unique_lock<std::mutex> render;
  if (aWidth != mWidth || mDataKind != kProfileSamples) {
    // The content lock is given up first to keep the order render, then content. Waiting for the
    // render while holding it would deadlock with a render that needs the content lock.
    content.unlock();
    render = lockForRewrite();
    content.lock();
  }
  // Refusing rather than growing keeps the samples where the render and the views read them.
  if (mSourceData.size() + block >= mSourceData.capacity()) {
    return false;
  }
  if (aWidth != mWidth || mDataKind != kProfileSamples) {
    if (!render.owns_lock()) {
      // Another call changed the content in between: start over with the render lock.
      content.unlock();
      return addProfileData(aData, aWidth, aHeight);
    }
    mSourceData.clear();
    mWidth = 0;
    mHeight = 0;
    resetRenderedRowsRewriting();
  }
  mDataKind = kProfileSamples;
  mSourceData.insert(mSourceData.end(), aData, aData + block);
  mHeight += aHeight;
  mWidth = std::max(mWidth, aWidth);
  setScalingRectForSize(mWidth, mHeight);
  mNewData = true;
  return true;
}

// Hands a live frame to the next render without waiting for one in progress. The bytes are moved
// in, and the held samples stay untouched.
bool ImageContainer::openImageData(std::vector<uint8_t>&& aData, int aWidth, int aHeight,
                                   int aRoiOriginX, int aRoiOriginY, int aMaxWidth, int aMaxHeight,
                                   int aBinningX, int aBinningY, int aRangeMinRow, int aOriginRow,
                                   int aRangeMaxRow) {
  // Fewer bytes than width × height would make the render read past them.
  if (aData.empty() || aWidth < 1 || aHeight < 1 ||
      aData.size() < size_t(aWidth) * size_t(aHeight)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mContentMutex);
  mOverlayImage = QImage();
  SLiveImage live;
  live.data = std::move(aData);
  live.maxWidth = aMaxWidth;
  live.maxHeight = aMaxHeight;
  live.roiOriginX = aRoiOriginX;
  live.roiOriginY = aRoiOriginY;
  live.binningX = aBinningX;
  live.binningY = aBinningY;
  live.width = aWidth;
  live.height = aHeight;
  live.rangeMinRow = aRangeMinRow;
  live.originRow = aOriginRow;
  live.rangeMaxRow = aRangeMaxRow;
  {
    std::lock_guard<std::mutex> liveLock(mLiveMutex);
    // At most one frame waits: one that was not rendered in time is replaced by the newer one.
    mLiveQueue.clear();
    mLiveQueue.push_back(std::move(live));
  }
  mDisplaySize = QSize(aMaxWidth, aMaxHeight);
  return true;
}

void ImageContainer::clearData() {
  const std::unique_lock<std::mutex> lock = lockForRewrite();
  std::lock_guard<std::mutex> content(mContentMutex);
  clearDataRewriting();
}

// Needs both locks. Clearing the vectors keeps their capacity, so the reservation survives for
// later appends; a pending update, the data kind and the overlay are left as they are.
void ImageContainer::clearDataRewriting() {
  mNewData = false;
  mDisplaySize = QSize(0, 0);
  mWidth = 0;
  mHeight = 0;
  mRangeMin = kRangeMinReset;
  mRangeMax = kRangeMaxReset;
  mDecodedImage = QImage();
  mSourceMat.release();
  mSourceData.clear();
  mDisplayData.clear();
  mMetaData.clear();
  resetRenderedRowsRewriting();
  publishImageRendering(QImage());
}

void ImageContainer::setLinearScaling(bool aOn) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  mLinearScaling = aOn;
}

// Switching on requests a render that also determines the window anew; switching off withdraws
// both requests. Either way the range ends start over.
void ImageContainer::setImageUpdate(bool aOn) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  mUpdatePending = aOn;
  mRescale = aOn;
  mRangeMin = kRangeMinReset;
  mRangeMax = kRangeMaxReset;
}

// Requests a render with these ends but leaves mRescale alone. In linear scaling without rescale
// or new data they are not widened by the samples: 1000 and 5000 map 900 to 5000, as the render
// lowers the smaller end by a tenth.
void ImageContainer::setPixelValueRange(int aMin, int aMax) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  mUpdatePending = true;
  mRangeMin = aMin;
  mRangeMax = aMax;
}

void ImageContainer::getPixelValueRange(int& aMin, int& aMax) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  // The initial ends (the largest double) have no int value: they answer the int limits.
  aMin = clampToInt(mRangeMin);
  aMax = clampToInt(mRangeMax);
}

void ImageContainer::setScalingRect(const QRectF& aRect) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  if (aRect.width() >= 10 && aRect.height() >= 10) {
    mScalingRect =
        cv::Rect(int(aRect.x()), int(aRect.y()), int(aRect.width()), int(aRect.height()));
  }
}

void ImageContainer::scaleRoi8bit(const cv::Mat& aImage, cv::Scalar& aMean, cv::Scalar& aStdDev) {
  cv::Rect rect;
  {
    std::lock_guard<std::mutex> lock(mContentMutex);
    rect = mScalingRect;
  }
  // The outputs stay untouched if the rectangle is empty or not wholly inside the image, so
  // callers should preset them. In a 640-pixel-wide image, x 600 with width 100 is cut to 40 and
  // therefore refused.
  if (rect.width <= 0 || rect.height <= 0 ||
      (rect & cv::Rect(0, 0, aImage.cols, aImage.rows)) != rect) {
    return;
  }
  const cv::Mat roi = aImage(rect);
  // Zeros are left out: 0, 100 and 200 give a mean of 150.
  cv::Mat mask = roi > 0;
  cv::meanStdDev(roi, aMean, aStdDev, mask);
}

QSize ImageContainer::getImageSize() {
  std::lock_guard<std::mutex> lock(mContentMutex);
  // For profiles this follows each append at once, ahead of the render; a camera picture reports
  // its display size.
  return mDataKind != kCameraImage ? QSize(mWidth, mHeight) : mDisplaySize;
}

// Needs the content lock. Samples are unsigned, so -1 can only mean a point outside the content.
int ImageContainer::getPixelValueLocked(const QPoint& aPoint) const {
  const int x = aPoint.x();
  const int y = aPoint.y();
  if (mDataKind == kProfileSamples) {
    if (x >= 0 && x < mWidth && y >= 0 && y < mHeight) {
      return mSourceData[size_t(y) * size_t(mWidth) + size_t(x)];
    }
    return -1;
  }
  if (mSourceMat.empty() || x < 0 || y < 0 || x >= mSourceMat.cols || y >= mSourceMat.rows) {
    return -1;
  }
  if (mSourceMat.depth() != CV_8U) {
    return mSourceMat.ptr<uint16_t>(y)[x];
  }
  return mSourceMat.ptr<uint8_t>(y)[x];
}

int ImageContainer::getPixelValue(const QPoint& aPoint) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  return getPixelValueLocked(aPoint);
}

int ImageContainer::getPixelValue(int aIndex) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  if (aIndex < 0) {
    return -1;
  }
  if (mDataKind == kProfileSamples) {
    // Computed in 64 bits, as the product of two ints could overflow.
    if (int64_t(aIndex) < int64_t(mWidth) * int64_t(mHeight)) {
      return mSourceData[size_t(aIndex)];
    }
    return -1;
  }
  if (mSourceMat.empty() || int64_t(aIndex) >= int64_t(mSourceMat.rows) * mSourceMat.cols) {
    return -1;
  }
  // In a picture 640 wide, index 1290 is x 10, y 2.
  return getPixelValueLocked(QPoint(aIndex % mSourceMat.cols, aIndex / mSourceMat.cols));
}

std::vector<uint16_t> ImageContainer::getRangePixels(const QPoint& aFrom, const QPoint& aTo) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  // Indices outside the held samples are clipped to them; an end before the start gives none.
  const int64_t held = int64_t(mSourceData.size());
  // The product of a point's coordinates is the sample index, with the end excluded: at width
  // 2048, (2048, 10) to (2048, 12) gives the 4096 samples of rows 10 and 11.
  const int64_t begin = std::clamp(int64_t(aFrom.x()) * aFrom.y(), int64_t(0), held);
  const int64_t end = std::clamp(int64_t(aTo.x()) * aTo.y(), int64_t(0), held);
  if (end <= begin) {
    return {};
  }
  return std::vector<uint16_t>(mSourceData.begin() + begin, mSourceData.begin() + end);
}

QVector<QPointF> ImageContainer::getLinePixels(const QLine& aLine, const QPointF& aScale,
                                               const QPointF& aOffset) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  QVector<QPointF> points;
  const cv::Mat& source = getSourceMatLocked();
  if (source.empty()) {
    return points;
  }
  // The iterator clips the line to the matrix. With 8-connected steps, (0, 0) to (10, 4) yields 11
  // points.
  cv::LineIterator it(source, cv::Point(aLine.x1(), aLine.y1()), cv::Point(aLine.x2(), aLine.y2()),
                      8);
  points.reserve(it.count);
  for (int i = 0; i < it.count; ++i, ++it) {
    const cv::Point p = it.pos();
    double x = p.x * aScale.x();
    double y = getPixelValueLocked(QPoint(p.x, p.y)) * aScale.y();
    // The offset is skipped for a coordinate of 0: with scale 0.5 and offset 10, a value of 200
    // becomes 110 while 0 stays 0.
    if (x != 0.0) x += aOffset.x();
    if (y != 0.0) y += aOffset.y();
    points.append(QPointF(x, y));
  }
  return points;
}

// Appends raise mHeight without touching mSourceMat, so the view is rebuilt on each request. No
// samples are copied.
cv::Mat& ImageContainer::getSourceMatLocked() {
  if (mDataKind == kProfileSamples && !mSourceData.empty() && mWidth != 0 && mHeight != 0) {
    mSourceMat = cv::Mat(mHeight, mWidth, CV_16UC1, mSourceData.data());
  }
  return mSourceMat;
}

cv::Mat& ImageContainer::getSourceMat() {
  std::lock_guard<std::mutex> lock(mContentMutex);
  return getSourceMatLocked();
}

cv::Mat ImageContainer::getSourceImageRoi(const QRect& aRect) {
  std::lock_guard<std::mutex> lock(mContentMutex);
  const cv::Mat& source = getSourceMatLocked();
  if (source.empty()) {
    return cv::Mat();
  }
  const int left = std::clamp(aRect.left(), 0, source.cols - 1);
  const int top = std::clamp(aRect.top(), 0, source.rows - 1);
  const int right = std::min(aRect.right(), source.cols - 1);
  const int bottom = std::min(aRect.bottom(), source.rows - 1);
  // Without this case a rectangle beside the image would give a width or height below 1. The
  // result is a view sharing the source's memory, not a copy.
  if (!aRect.intersects(QRect(0, 0, source.cols, source.rows))) {
    return source(cv::Rect(left, top, 0, 0));
  }
  // QRect's right and bottom are inclusive, hence the + 1: left -5 with width 20 has right 14 and
  // is cut to columns 0 to 14, 15 wide.
  return source(cv::Rect(left, top, right - left + 1, bottom - top + 1));
}

void ImageContainer::setOverlayImage(const QImage& aImage) { mOverlayImage = aImage; }

void ImageContainer::clearOverlay() {
  std::lock_guard<std::mutex> lock(mContentMutex);
  clearOverlayLocked();
}

void ImageContainer::clearOverlayLocked() {
  // Takes its size from mDisplaySize, so that must be set before. A new QImage has undefined
  // pixels, which makes the fill necessary.
  mOverlayImage = QImage(mDisplaySize, QImage::Format_RGBA8888_Premultiplied);
  mOverlayImage.fill(Qt::transparent);
}

void ImageContainer::drawOverlayPoint(const QPoint& aPoint, const QColor& aColor, bool aLarge) {
  if (!mOverlayImage.rect().contains(aPoint)) {
    return;
  }
  // A large point is 3 × 3 pixels, cut at the border: at (0, 0) only 4 are set.
  const int reach = aLarge ? 1 : 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const QPoint p = aPoint + QPoint(dx, dy);
      if (mOverlayImage.rect().contains(p)) {
        mOverlayImage.setPixelColor(p, aColor);
      }
    }
  }
}

void ImageContainer::drawOverlayLine(const QPoint& aFrom, const QPoint& aTo, const QColor& aColor,
                                     int aWidth) {
  // A line with an end outside is dropped whole, not clipped.
  if (!mOverlayImage.rect().contains(aFrom) || !mOverlayImage.rect().contains(aTo)) {
    return;
  }
  QPainter painter(&mOverlayImage);
  painter.setPen(QPen(aColor, aWidth));
  painter.drawLine(aFrom, aTo);
}

void ImageContainer::drawOverlayCircle(const QPoint& aCentre, const QSize& aRadius,
                                       const QColor& aColor, int aWidth) {
  if (!mOverlayImage.rect().contains(aCentre)) {
    return;
  }
  QPainter painter(&mOverlayImage);
  painter.setPen(QPen(aColor, aWidth));
  // QRect includes both corners, hence the - 1: centre 50 and radius 10 span 40 to 59, 20 pixels.
  painter.drawEllipse(
      QRect(QPoint(aCentre.x() - aRadius.width(), aCentre.y() - aRadius.height()),
            QPoint(aCentre.x() + aRadius.width() - 1, aCentre.y() + aRadius.height() - 1)));
}
