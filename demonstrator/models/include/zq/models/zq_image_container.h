#pragma once
// Holds one image plane of a sensor tab (profile samples, the newest live image or an opened
// picture) and renders it into the 8-bit display image, on its own render thread or inline.
// Thread-safe: the opens, appends, clears, renders and queries take mRenderMutex (the render
// lock), which the render thread holds for each whole render; mLiveMutex guards only the live
// queue and is always taken after the render lock. The render thread touches the content, the
// display bytes, the flags and the value range, all under the render lock; it stops when the
// destructor sets mStopRequested under that lock and wakes it. The overlay belongs to the GUI
// thread, and the references of getSourceData, getMetaData and getSourceMat are read outside the
// lock. imageReady is emitted on the render thread with the render lock held: connect it queued
// (the GUI thread's receivers are).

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

  // Rendering. The display and heat-map images are snapshots (own copies): the render thread may
  // rewrite its bytes as soon as the call returns.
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

  // Callers of the *Locked helpers hold mRenderMutex.
  void renderLocked();
  void renderLiveFrame(const SLiveImage& aLive);
  void renderProfileSamples(bool aNewData);
  void renderCameraImage(bool aNewData);
  void refreshDisplayImageLocked();
  void clearDataLocked();
  void clearOverlayLocked();
  void resetRenderedRowsLocked();
  bool openProfileDataLocked(const cv::Mat& aMatrix);
  bool openMatLocked(const cv::Mat& aMatrix);
  int getPixelValueLocked(const QPoint& aPoint) const;
  cv::Mat& getSourceMatLocked();
  void setScalingRectForSize(int aWidth, int aHeight);
  // An open's new content of that kind and size, waiting to be rendered.
  void takeContentLocked(int aKind, int aWidth, int aHeight);
  bool reserveBuffers(size_t aSamples);

  std::mutex mRenderMutex;
  std::condition_variable mRenderCondition;
  bool mStopRequested = false;
  std::atomic<bool> mRenderThreadStarted{false};
  QString mFilePath;
  int mDataKind = kCameraImage;
  QHash<QString, QString> mMetaData;
  std::vector<uint16_t> mSourceData;
  std::vector<uint8_t> mDisplayData;
  std::mutex mLiveMutex;
  std::list<SLiveImage> mLiveQueue;  // guarded by mLiveMutex
  cv::Mat mSourceMat;
  QImage mDecodedImage;
  QImage mOverlayImage;
  QImage mDisplayImage;
  QImage mHeatmapImage;
  QImage mSnapshot;  // the display image as last handed out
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
  std::unique_ptr<ColorGradient> mGradient;
  int mTableSize = 255;
  QVector<QRgb> mHeatmapColors;
  SRowStatistics mStatistics;
  SRenderedRows mRendered;
};
