// The render of ImageContainer: the live frame, the automatic window and the fixed range, and
// the render thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "zq/models/zq_image_container.h"

namespace {

// Samples above this count as no measurement: the automatic window maps them as 0.
constexpr uint16_t kValidSampleMax = 65000;
constexpr double kAutomaticWindowK = 2.0;
constexpr uint8_t kLiveFill = 127;

// The marked rows of a live frame are lifted into the upper 70 % of the grey scale.
const std::array<uint8_t, 256>& markedRowTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      t[size_t(v)] = uint8_t(255.0 * (double(v) / 255.0 * 0.7058823529411765 + 0.2941176470588235));
    }
    return t;
  }();
  return table;
}

// The automatic window's ends: mean ± k·σ. An empty window (σ = 0: a flat object, or no
// sample at all) is widened to one sample around the mean, so that the mean shows mid-grey.
void automaticWindow(double aMean, double aStdDev, double aK, double& aLow, double& aHigh) {
  aLow = aMean - aK * aStdDev;
  aHigh = aMean + aK * aStdDev;
  if (!(aHigh > aLow)) {
    aLow = aMean - 0.5;
    aHigh = aMean + 0.5;
  }
}

// The fixed range's ends; equal ends are widened to one sample.
void fixedRange(double aA, double aB, double& aLow, double& aHigh) {
  aLow = std::max(0.9 * std::min(aA, aB), 1.0);
  aHigh = std::max(aA, aB);
  if (aHigh == aLow) {
    aHigh = aLow + 1.0;
  }
}

}  // namespace

void ImageContainer::scale8bit(const cv::Mat& aSource, cv::Mat& aResult, double aK) const {
  cv::Mat t = aSource.clone();
  t.setTo(0, aSource > kValidSampleMax);
  const cv::Mat mask = t > 0;
  cv::Scalar mean;
  cv::Scalar stdDev;
  cv::meanStdDev(t, mean, stdDev, mask);
  double low = 0.0;
  double high = 0.0;
  automaticWindow(mean[0], stdDev[0], aK, low, high);
  const double c = high - low;
  t.convertTo(aResult, CV_8U, 255.0 / c, -255.0 * low / c);
}

void ImageContainer::convertMatToGrayscale(const cv::Mat& aSource, cv::Mat& aResult, double aA,
                                           double aB) const {
  double low = 0.0;
  double high = 0.0;
  fixedRange(aA, aB, low, high);
  aSource.convertTo(aResult, CV_8U, 255.0 / (high - low), -255.0 * low / (high - low));
}

void ImageContainer::updateImage(bool aThreaded) {
  if (!aThreaded) {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    renderRendering();
    return;
  }
  {
    std::lock_guard<std::mutex> wake(mWakeMutex);
    mWakePending = true;
  }
  if (mRenderThreadStarted.exchange(true)) {
    mRenderCondition.notify_one();
    return;
  }
  setObjectName(QStringLiteral("void ImageContainer::updateImage(bool)"));
  start(QThread::TimeCriticalPriority);
}

void ImageContainer::updateImage() { updateImage(false); }

void ImageContainer::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> wake(mWakeMutex);
      // A wake during a render is kept: the next turn renders what came since.
      mRenderCondition.wait(wake, [this] { return mStopRequested || mWakePending; });
      if (mStopRequested) {
        return;
      }
      mWakePending = false;
    }
    {
      std::lock_guard<std::mutex> lock(mRenderMutex);
      renderRendering();
    }
    emit imageReady();
  }
}

QImage ImageContainer::getImage(bool aThreaded) {
  updateImage(aThreaded);
  return getDisplayImage();
}

QImage ImageContainer::getDisplayImage() {
  std::lock_guard<std::mutex> lock(mContentMutex);
  std::lock_guard<std::mutex> shown(mShownMutex);
  // Content of another size than the last render's (a live image queued, a new open) shows
  // nothing until its render.
  if (mShown.isNull() || mShown.size() != mDisplaySize) {
    return QImage();
  }
  return mShown;
}

QImage ImageContainer::getHeatmapImage() {
  QImage heatmap = getDisplayImage();
  if (heatmap.isNull()) {
    return heatmap;
  }
  // The display bytes become the colour indices.
  heatmap = heatmap.copy();
  heatmap.reinterpretAsFormat(QImage::Format_Indexed8);
  heatmap.setColorTable(mHeatmapColors);
  return heatmap;
}

void ImageContainer::publishImageRendering(const QImage& aImage) {
  std::lock_guard<std::mutex> shown(mShownMutex);
  mShown = aImage;
}

void ImageContainer::publishRendering(const QSize& aSize) {
  if (mDisplayData.empty()) {
    return;
  }
  const int width = aSize.width();
  const int height = aSize.height();
  // A size that does not match the bytes (no result) shows nothing rather than reading past them.
  if (width <= 0 || height <= 0 || size_t(width) * size_t(height) != mDisplayData.size()) {
    publishImageRendering(QImage());
    return;
  }
  // A copy no image refers to any more is reused; one of the same rows' mapping needs only the
  // rows appended since it was filled.
  std::shared_ptr<SShownBuffer> buffer;
  for (const auto& candidate : mShownBuffers) {
    if (candidate->held.load(std::memory_order_acquire)) continue;
    const bool current =
        candidate->epoch == mMapEpoch && candidate->width == width && candidate->rows <= height;
    if (buffer == nullptr || (current && candidate->rows > buffer->rows)) buffer = candidate;
  }
  if (buffer == nullptr) {
    // All held (by the scene, a caller): a new one; the oldest leaves the pool to its holders.
    constexpr size_t kPoolSize = 3;
    if (mShownBuffers.size() >= kPoolSize) mShownBuffers.erase(mShownBuffers.begin());
    buffer = std::make_shared<SShownBuffer>();
    mShownBuffers.push_back(buffer);
  }
  const bool current =
      buffer->epoch == mMapEpoch && buffer->width == width && buffer->rows <= height;
  const size_t first = current ? size_t(buffer->rows) * size_t(width) : 0;
  buffer->bytes.resize(mDisplayData.size());
  std::memcpy(buffer->bytes.data() + first, mDisplayData.data() + first,
              mDisplayData.size() - first);
  buffer->width = width;
  buffer->rows = height;
  buffer->epoch = mMapEpoch;
  buffer->held.store(true, std::memory_order_relaxed);
  auto* keep = new std::shared_ptr<SShownBuffer>(buffer);
  const QImage image(
      buffer->bytes.data(), width, height, width, QImage::Format_Grayscale8,
      [](void* aKeep) {
        auto* kept = static_cast<std::shared_ptr<SShownBuffer>*>(aKeep);
        (*kept)->held.store(false, std::memory_order_release);
        delete kept;
      },
      keep);
  if (image.isNull()) {
    buffer->held.store(false, std::memory_order_relaxed);
    delete keep;
  }
  publishImageRendering(image);
}

void ImageContainer::renderRendering() {
  SLiveImage live;
  bool haveLive = false;
  {
    std::lock_guard<std::mutex> liveLock(mLiveMutex);
    if (!mLiveQueue.empty()) {
      live = std::move(mLiveQueue.back());
      mLiveQueue.clear();
      haveLive = true;
    }
  }
  if (haveLive) {
    renderLiveFrame(live);
    ++mMapEpoch;
    const QSize size(live.maxWidth, live.maxHeight);
    {
      std::lock_guard<std::mutex> content(mContentMutex);
      mUpdatePending = false;
      mDisplaySize = size;
    }
    publishRendering(size);
    return;
  }
  SRenderInput input;
  {
    std::unique_lock<std::mutex> content(mContentMutex);
    if (!mNewData && !mUpdatePending) {
      return;
    }
    input.newData = mNewData;
    if (mDataKind != kProfileSamples) {
      // Pictures render whole under the content lock.
      mNewData = false;
      if (mSourceMat.empty()) {
        return;
      }
      renderCameraImageRewriting(input.newData);
      mUpdatePending = false;
      const QSize size = mDisplaySize;
      content.unlock();
      publishRendering(size);
      return;
    }
    if (mSourceData.empty()) {
      return;
    }
    mNewData = false;
    mUpdatePending = false;
    input.kind = mDataKind;
    input.width = mWidth;
    input.height = mHeight;
    input.samples = mSourceData.data();
    input.rescale = mRescale;
    input.linear = mLinearScaling;
    input.rangeMin = mRangeMin;
    input.rangeMax = mRangeMax;
  }
  QSize size;
  if (!renderProfileSamples(input, size)) {
    return;
  }
  {
    std::lock_guard<std::mutex> content(mContentMutex);
    if (input.linear && (input.newData || input.rescale)) {
      mRangeMin = std::min(mRangeMin, double(mStatistics.minPositive));
      mRangeMax = std::max(mRangeMax, double(mStatistics.maxPositive));
    }
    mUpdatePending = false;
    mDisplaySize = size;
  }
  publishRendering(size);
}

void ImageContainer::renderLiveFrame(const SLiveImage& aLive) {
  // The display bytes now hold a live frame, not profile rows.
  mRendered.rows = 0;
  const int frameWidth = aLive.maxWidth;
  const int frameHeight = aLive.maxHeight;
  if (frameWidth <= 0 || frameHeight <= 0) {
    mDisplayData.clear();
    return;
  }
  mDisplayData.resize(size_t(frameWidth) * size_t(frameHeight));
  // Binning other than 1 halves the frame offset; the covered span never reads past the image.
  const int64_t stepX = aLive.binningX == 1 ? 1 : 2;
  const int64_t stepY = aLive.binningY == 1 ? 1 : 2;
  const int64_t spanX = std::min(int64_t(aLive.binningX) * aLive.width, stepX * aLive.width);
  const int64_t spanY = std::min(int64_t(aLive.binningY) * aLive.height, stepY * aLive.height);
  const int64_t firstX = std::clamp<int64_t>(aLive.roiOriginX, 0, frameWidth);
  const int64_t endX = std::clamp<int64_t>(int64_t(aLive.roiOriginX) + spanX, firstX, frameWidth);
  const auto& marked = markedRowTable();
  for (int y = 0; y < frameHeight; ++y) {
    uint8_t* out = mDisplayData.data() + size_t(y) * size_t(frameWidth);
    const int64_t dy = int64_t(y) - aLive.roiOriginY;
    if (dy >= 0 && dy < spanY && endX > firstX) {
      const uint8_t* in = aLive.data.data() + size_t(dy / stepY) * size_t(aLive.width);
      std::fill(out, out + firstX, kLiveFill);
      for (int64_t x = firstX; x < endX; ++x) {
        out[x] = in[(x - aLive.roiOriginX) / stepX];
      }
      std::fill(out + endX, out + frameWidth, kLiveFill);
    } else {
      std::fill(out, out + frameWidth, kLiveFill);
    }
    const bool isMarked = std::abs(y - aLive.rangeMinRow) <= 2 ||
                          std::abs(y - aLive.originRow) <= 2 ||
                          std::abs(y - aLive.rangeMaxRow) <= 2;
    if (isMarked) {
      for (int x = 0; x < frameWidth; ++x) {
        out[x] = marked[out[x]];
      }
    }
  }
}

bool ImageContainer::renderProfileSamples(const SRenderInput& aInput, QSize& aDisplaySize) {
  const int width = aInput.width;
  const int height = aInput.height;
  const uint16_t* const samples = aInput.samples;
  // Rows between two looks at mRewriters.
  constexpr int kRowsPerTurn = 256;
  // Statistics of the rows not looked at yet: only appended rows since the last render.
  if (mStatistics.rows > height) {
    mStatistics = SRowStatistics{};
  }
  if (mStatistics.rows < height) {
    const uint16_t* begin = samples + size_t(mStatistics.rows) * size_t(width);
    const uint16_t* end = samples + size_t(height) * size_t(width);
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t sumOfSquares = 0;
    uint16_t minPositive = mStatistics.minPositive == 0 ? UINT16_MAX : mStatistics.minPositive;
    uint16_t maxPositive = mStatistics.maxPositive;
    // Per row in 32 bits (a row's sum of 16-bit samples fits), in loops simple enough for the
    // compiler to vectorise: all samples, then those above 65000 to take off, then the ends.
    int turn = 0;
    for (const uint16_t* row = begin; row != end; row += width) {
      if (++turn == kRowsPerTurn) {
        turn = 0;
        if (giveWay()) return false;
      }
      uint32_t rowPositive = 0;
      uint32_t rowSum = 0;
      uint64_t rowSquares = 0;
      for (int x = 0; x < width; ++x) {
        const uint32_t v = row[x];
        rowPositive += v != 0 ? 1u : 0u;
        rowSum += v;
        rowSquares += v * v;
      }
      uint32_t invalidCount = 0;
      uint32_t invalidSum = 0;
      uint64_t invalidSquares = 0;
      for (int x = 0; x < width; ++x) {
        const uint32_t v = row[x];
        const uint32_t invalid = v > kValidSampleMax ? v : 0u;
        invalidCount += invalid != 0 ? 1u : 0u;
        invalidSum += invalid;
        invalidSquares += invalid * invalid;
      }
      // 0 wraps to the largest value, so the smallest of v - 1 is the smallest positive - 1.
      uint16_t rowMinMinusOne = UINT16_MAX;
      uint16_t rowMax = 0;
      for (int x = 0; x < width; ++x) {
        const uint16_t v = row[x];
        rowMinMinusOne = std::min(rowMinMinusOne, uint16_t(v - 1));
        rowMax = std::max(rowMax, v);
      }
      count += rowPositive - invalidCount;
      sum += rowSum - invalidSum;
      sumOfSquares += rowSquares - invalidSquares;
      if (rowMax != 0) {
        minPositive = std::min(minPositive, uint16_t(rowMinMinusOne + 1));
      }
      maxPositive = std::max(maxPositive, rowMax);
    }
    mStatistics.count += count;
    mStatistics.sum += sum;
    mStatistics.sumOfSquares += sumOfSquares;
    mStatistics.minPositive = maxPositive == 0 ? 0 : minPositive;
    mStatistics.maxPositive = maxPositive;
    mStatistics.rows = height;
  }

  double low = 0.0;
  double high = 0.0;
  if (!aInput.linear) {
    if (!aInput.newData && !aInput.rescale) {
      aDisplaySize = QSize(0, 0);
      return true;
    }
    const uint64_t n = mStatistics.count;
    double mean = 0.0;
    double stdDev = 0.0;
    if (n != 0) {
      mean = double(mStatistics.sum) / double(n);
      // Exact in integers, so that a flat object has σ = 0 exactly.
      const unsigned __int128 spread = (unsigned __int128)n * mStatistics.sumOfSquares -
                                       (unsigned __int128)mStatistics.sum * mStatistics.sum;
      stdDev = std::sqrt(double(spread)) / double(n);
    }
    automaticWindow(mean, stdDev, kAutomaticWindowK, low, high);
  } else {
    double rangeMin = aInput.rangeMin;
    double rangeMax = aInput.rangeMax;
    if (aInput.newData || aInput.rescale) {
      rangeMin = std::min(rangeMin, double(mStatistics.minPositive));
      rangeMax = std::max(rangeMax, double(mStatistics.maxPositive));
    }
    fixedRange(rangeMin, rangeMax, low, high);
  }

  // Rows already rendered keep their bytes while the window stays within half a display level
  // of the one they were mapped with; a moved window re-maps every row.
  bool moved = !mRendered.valid || mRendered.linear != aInput.linear;
  if (!moved) {
    if (aInput.linear) {
      moved = low != mRendered.low || high != mRendered.high;
    } else {
      const double tolerance = std::min(high - low, mRendered.high - mRendered.low) / 510.0;
      moved =
          std::abs(low - mRendered.low) > tolerance || std::abs(high - mRendered.high) > tolerance;
    }
  }
  if (moved) {
    mRendered.valid = true;
    mRendered.linear = aInput.linear;
    mRendered.low = low;
    mRendered.high = high;
    mRendered.rows = 0;
  }
  if (mRendered.rows > height || mDisplayData.size() != size_t(mRendered.rows) * size_t(width)) {
    mRendered.rows = 0;
  }
  const size_t total = size_t(width) * size_t(height);
  if (mDisplayData.size() != total) {
    mDisplayData.resize(total);
  }
  if (mRendered.rows == 0) {
    ++mMapEpoch;
  }
  // Mapped with the rows' window, as the whole plane would be (same conversion, same rounding),
  // a turn of rows at a time; rows done stay done if the render gives way.
  const double scale = 255.0 / (mRendered.high - mRendered.low);
  const double offset = -255.0 * mRendered.low / (mRendered.high - mRendered.low);
  const uint8_t zeroed = cv::saturate_cast<uint8_t>(float(offset));
  while (mRendered.rows < height) {
    renderTurn();
    if (giveWay()) return false;
    const int first = mRendered.rows;
    const int rows = std::min(kRowsPerTurn, height - first);
    const size_t begin = size_t(first) * size_t(width);
    const size_t end = begin + size_t(rows) * size_t(width);
    const cv::Mat in(rows, width, CV_16UC1, const_cast<uint16_t*>(samples) + begin);
    cv::Mat out(rows, width, CV_8UC1, mDisplayData.data() + begin);
    in.convertTo(out, CV_8U, scale, offset);
    if (!mRendered.linear) {
      uint8_t* bytes = mDisplayData.data();
      for (size_t i = begin; i < end; ++i) {
        bytes[i] = samples[i] > kValidSampleMax ? zeroed : bytes[i];
      }
    }
    mRendered.rows = first + rows;
  }
  aDisplaySize = QSize(width, height);
  return true;
}

void ImageContainer::renderCameraImageRewriting(bool aNewData) {
  mRendered.rows = 0;
  ++mMapEpoch;
  if (aNewData) {
    mDisplayData.clear();
  }
  // An 8-bit picture is its own display (installed when it was opened).
  if (mSourceMat.depth() == CV_8U) {
    return;
  }
  cv::Mat result;
  if (!mLinearScaling) {
    if (aNewData || mRescale) {
      scale8bit(mSourceMat, result, kAutomaticWindowK);
    }
  } else {
    if (aNewData || mRescale) {
      double smallest = 0.0;
      double largest = 0.0;
      const cv::Mat positive = mSourceMat > 0;
      if (cv::countNonZero(positive) > 0) {
        cv::minMaxLoc(mSourceMat, &smallest, &largest, nullptr, nullptr, positive);
      }
      mRangeMin = std::min(mRangeMin, smallest);
      mRangeMax = std::max(mRangeMax, largest);
    }
    convertMatToGrayscale(mSourceMat, result, mRangeMin, mRangeMax);
  }
  if (result.empty()) {
    return;
  }
  const cv::Mat continuous = result.isContinuous() ? result : result.clone();
  mDisplayData.assign(continuous.data, continuous.data + continuous.total());
}
