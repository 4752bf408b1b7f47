#pragma once
// Holds one image plane of a sensor tab (profile samples, the newest live image or an opened
// picture) and renders it into the 8-bit display image, on its own render thread or inline.
// Thread-safe; no call waits for a whole render:
// - mContentMutex (the content lock) guards the content: the samples, the picture, the sizes,
//   the flags and the value range. Every call takes it briefly; appends and queries take only
//   this one. A render holds it only to take the content's state at its start and to hand its
//   result back (a picture's render holds it throughout: pictures come from files, not streams).
// - mRenderMutex (the render lock) serialises renders (the render thread, updateImage) with the
//   writers that rewrite or free the held samples (opens, clears, setMemorySize, an append of
//   another width). It guards the display bytes, the row statistics and the rendered window.
//   Such a writer raises mRewriters first: the render leaves its row loops within a few hundred
//   rows, so the writer's wait is bounded by that, never by a whole plane. Appends fill rows
//   past the height a render took, inside the reserved capacity, so they never move the rows
//   it reads. mapAhead (the tab's refresh thread) takes it only when it is free, never waits;
//   a writer then waits for one chunk of pages being mapped (a few milliseconds at most).
// - mShownMutex guards mShown, the display image handed out: a render publishes a finished
//   copy there, getDisplayImage only takes a reference.
// - mLiveMutex guards only the live queue; mWakeMutex the render thread's wake and stop flags
//   (the thread waits on mWakeCondition holding neither the content nor the render lock).
// Order: render lock, then content lock, then mShownMutex or mLiveMutex.
// The overlay belongs to the GUI thread, and the references of getSourceData, getMetaData and
// getSourceMat are read outside the lock. imageReady is emitted on the render thread after a
// render, no lock held: connect it queued (the GUI thread's receivers are).

#include <QHash>
#include <QImage>
#include <QLine>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "zq/models/zq_color_gradient.h"

class ImageContainer : public QThread {
  Q_OBJECT

 public:
  struct SLiveImage {
    std::vector<uint8_t> data;
    int maxWidth = 0;
    int maxHeight = 0;
    int roiOriginX = 0;
    int roiOriginY = 0;
    int binningX = 1;
    int binningY = 1;
    int width = 0;
    int height = 0;
    int rangeMinRow = 0;
    int originRow = 0;
    int rangeMaxRow = 0;
  };

  // Data kinds of mDataKind.
  static constexpr int kCameraImage = 0;
  static constexpr int kProfileSamples = 2;

  ImageContainer();
  ~ImageContainer() override;
  ImageContainer(const ImageContainer&) = delete;
  ImageContainer& operator=(const ImageContainer&) = delete;

  // Buffers and content. A reservation the machine cannot give is reported and halved until it
  // can; the container then works with what it got.
  bool setMemorySize(int aMillions);
  bool openProfileData(const uint16_t* aData, int aWidth, int aHeight);
  bool addProfileData(const uint16_t* aData, int aWidth, int aHeight);
  bool openImageData(std::vector<uint8_t>&& aData, int aWidth, int aHeight, int aRoiOriginX,
                     int aRoiOriginY, int aMaxWidth, int aMaxHeight, int aBinningX, int aBinningY,
                     int aRangeMinRow, int aOriginRow, int aRangeMaxRow);
  void clearData();
  // Maps the reserved pages up to aAheadSamples past the held samples (at most aChunkSamples of
  // them a call), so that the coming appends find them mapped instead of faulting on each page
  // and waiting for the kernel to clear it. For a thread beside the appending one: it takes the
  // render lock only when free (a render or a rewriter holding it skips this call), then the
  // content lock for three reads; the pages are mapped under the render lock alone, which keeps
  // the buffer from being freed meanwhile. The contents stay as they are. Answers the samples
  // mapped by this call (0 where the system cannot map ahead).
  size_t mapAhead(size_t aAheadSamples, size_t aChunkSamples);

  // Rendering. The display and heat-map images are snapshots: later renders never write into
  // bytes an image handed out still refers to.
  void updateImage(bool aThreaded);
  void updateImage();
  QImage getImage(bool aThreaded);
  QImage getDisplayImage();
  QImage getHeatmapImage();
  void setLinearScaling(bool aOn);
  void setImageUpdate(bool aOn);
  void setPixelValueRange(int aMin, int aMax);
  void getPixelValueRange(int& aMin, int& aMax);
  void setScalingRect(const QRectF& aRect);
  void scale8bit(const cv::Mat& aSource, cv::Mat& aResult, double aK) const;
  void convertMatToGrayscale(const cv::Mat& aSource, cv::Mat& aResult, double aA, double aB) const;
  void scaleRoi8bit(const cv::Mat& aImage, cv::Scalar& aMean, cv::Scalar& aStdDev);

  // Queries.
  QSize getImageSize();
  int getPixelValue(const QPoint& aPoint);
  int getPixelValue(int aIndex);
  std::vector<uint16_t> getRangePixels(const QPoint& aFrom, const QPoint& aTo);
  QVector<QPointF> getLinePixels(const QLine& aLine, const QPointF& aScale, const QPointF& aOffset);
  // The references below stay valid while no writer runs; the caller serialises with writers.
  cv::Mat& getSourceMat();
  cv::Mat getSourceImageRoi(const QRect& aRect);
  std::vector<uint16_t>& getSourceData() { return mSourceData; }
  QHash<QString, QString>& getMetaData() { return mMetaData; }

  // Overlay (GUI thread).
  const QImage& getOverlayImage() const { return mOverlayImage; }
  void setOverlayImage(const QImage& aImage);
  void clearOverlay();
  void drawOverlayPoint(const QPoint& aPoint, const QColor& aColor, bool aLarge);
  void drawOverlayLine(const QPoint& aFrom, const QPoint& aTo, const QColor& aColor, int aWidth);
  void drawOverlayCircle(const QPoint& aCentre, const QSize& aRadius, const QColor& aColor,
                         int aWidth);

  // Import and export.
  bool openFile(const QString& aPath, QHash<QString, QString>& aMetaData);
  bool openFile(const QString& aPath);
  bool openProfileData(const cv::Mat& aMatrix);
  bool openProfileData(const QVariant& aEncodedImage);
  bool openMat(const cv::Mat& aMatrix);
  void matToQImage(const cv::Mat& aMatrix, QImage& aImage, QImage::Format aFormat) const;
  bool exportToFile(const QString& aPath, const QVector<QPair<QString, QString>>& aTexts,
                    int aQuality, bool aDisplayImage);

  // The heat map's colours: the gradient's 255 entries and one for the display value 255.
  const QVector<QRgb>& getHeatmapColors() const { return mHeatmapColors; }

 signals:
  void imageReady();

 protected:
  void run() override;
  // Called on the rendering thread, render lock held, before each turn of display rows a render
  // maps (tests hold a render there).
  virtual void renderTurn() {}

 private:
  // Statistics of the profile rows already looked at, kept so that a render reads only the
  // rows appended since (samples 1 … 65000 for the automatic window, positives for the range).
  struct SRowStatistics {
    int rows = 0;
    uint64_t count = 0;
    uint64_t sum = 0;
    uint64_t sumOfSquares = 0;
    uint16_t minPositive = 0;
    uint16_t maxPositive = 0;
  };
  // The window that the display rows rendered so far were mapped with; rows stay as rendered
  // until the window moves.
  struct SRenderedRows {
    int rows = 0;
    bool linear = false;
    double low = 0.0;
    double high = 0.0;
    bool valid = false;
  };

  // What a render takes from the content at its start (under the content lock).
  struct SRenderInput {
    int kind = kCameraImage;
    int width = 0;
    int height = 0;
    const uint16_t* samples = nullptr;
    bool newData = false;
    bool rescale = false;
    bool linear = false;
    double rangeMin = 0.0;
    double rangeMax = 0.0;
  };
  // A copy of the display bytes handed out as mShown; reused once no image refers to it.
  struct SShownBuffer {
    std::vector<uint8_t> bytes;
    std::atomic<bool> held{false};  // an image refers to the bytes (cleared by the last one)
    int width = 0;
    int rows = 0;
    uint64_t epoch = 0;  // mMapEpoch of the rows copied
  };

  // Callers of the *Locked helpers hold the content lock, of the *Rendering ones the render
  // lock, of the *Rewriting ones both.
  void renderRendering();
  void renderLiveFrame(const SLiveImage& aLive);
  // False when a rewriting writer asked the render to give way.
  bool renderProfileSamples(const SRenderInput& aInput, QSize& aDisplaySize);
  void renderCameraImageRewriting(bool aNewData);
  void publishRendering(const QSize& aSize);
  void publishImageRendering(const QImage& aImage);
  void clearDataRewriting();
  void clearOverlayLocked();
  void resetRenderedRowsRewriting();
  bool openProfileDataRewriting(const cv::Mat& aMatrix);
  bool openMatRewriting(const cv::Mat& aMatrix);
  int getPixelValueLocked(const QPoint& aPoint) const;
  cv::Mat& getSourceMatLocked();
  void setScalingRectForSize(int aWidth, int aHeight);
  // An open's new content of that kind and size, waiting to be rendered.
  void takeContentLocked(int aKind, int aWidth, int aHeight);
  bool reserveBuffers(size_t aSamples);
  // The render lock for a writer that rewrites the held samples: asks a render to give way.
  std::unique_lock<std::mutex> lockForRewrite();
  bool giveWay() const { return mRewriters.load(std::memory_order_relaxed) != 0; }

  std::mutex mRenderMutex;
  std::mutex mContentMutex;
  std::mutex mShownMutex;
  std::atomic<int> mRewriters{0};  // writers waiting for the render lock to rewrite samples

  std::mutex mWakeMutex;
  std::condition_variable mRenderCondition;  // the render thread waits here, under mWakeMutex
  bool mWakePending = false;                 // guarded by mWakeMutex
  bool mStopRequested = false;               // guarded by mWakeMutex
  std::atomic<bool> mRenderThreadStarted{false};

  // Guarded by the content lock (written by holders of both locks where a render reads them
  // without the content lock: the samples' rows up to the height a render took).
  QString mFilePath;
  int mDataKind = kCameraImage;
  QHash<QString, QString> mMetaData;
  std::vector<uint16_t> mSourceData;
  cv::Mat mSourceMat;
  QImage mDecodedImage;
  cv::Rect mScalingRect{0, 0, 0, 0};
  double mRangeMin;
  double mRangeMax;
  QSize mDisplaySize{0, 0};
  int mWidth = 0;
  int mHeight = 0;
  bool mNewData = false;
  bool mUpdatePending = false;
  bool mRescale = false;
  bool mLinearScaling = false;

  std::mutex mLiveMutex;
  std::list<SLiveImage> mLiveQueue;  // guarded by mLiveMutex

  // Guarded by the render lock.
  std::vector<uint8_t> mDisplayData;
  SRowStatistics mStatistics;
  SRenderedRows mRendered;
  uint64_t mMapEpoch = 0;  // counts rewrites of display rows already rendered
  // Samples of the buffer at mMappedBase (of that capacity) that mapAhead mapped; a new buffer
  // starts again.
  const uint16_t* mMappedBase = nullptr;
  size_t mMappedCapacity = 0;
  size_t mMappedSamples = 0;
  bool mMapAheadRefused = false;  // the system has no way to map ahead
  std::vector<std::shared_ptr<SShownBuffer>> mShownBuffers;

  QImage mShown;  // guarded by mShownMutex: the display image as last rendered (null: none)

  QImage mOverlayImage;  // GUI thread
  std::unique_ptr<ColorGradient> mGradient;
  int mTableSize = 255;
  QVector<QRgb> mHeatmapColors;
};
