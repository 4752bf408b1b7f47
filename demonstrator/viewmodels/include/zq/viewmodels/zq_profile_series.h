// The three image planes of one sensor tab (profile and live image, intensity, laser-line
// thickness) behind one object; forwards to the plane a selector names or repeats a call on all.
// Threading: lives on the GUI thread; the tab's refresh thread calls updateImage. The series adds
// no lock: each container guards its content with its own render lock (mRenderMutex), which its
// render thread holds for a whole render. The references of getSourceData, getSourceImage and
// getMetaData are read outside that lock (the caller keeps writers away), the overlays are the GUI
// thread's. imageReady() is emitted on the GUI thread: the containers' imageReady, sent from
// their render threads with the render lock held, is queued here, so no receiver runs under it.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLine>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class ImageContainer;

class ProfileSeries : public QObject {
  Q_OBJECT

 public:
  // Any value other than 0 and 1 selects the thickness plane.
  enum EProfileMode { EProfile = 0, EIntensity = 1, ELlt = 2 };
  Q_ENUM(EProfileMode)

  ProfileSeries();
  // The planes' containers, handed in (a test keeps pointers to give each plane its own state).
  ProfileSeries(std::unique_ptr<ImageContainer> aProfile,
                std::unique_ptr<ImageContainer> aIntensity, std::unique_ptr<ImageContainer> aLlt);
  ~ProfileSeries() override;
  ProfileSeries(const ProfileSeries&) = delete;
  ProfileSeries& operator=(const ProfileSeries&) = delete;

  // Data in.
  bool setLiveImageData(std::vector<uint8_t>&& aImage, int aWidth, int aHeight, int aRoiX,
                        int aRoiY, int aMaxWidth, int aMaxHeight, int aBinningX, int aBinningY,
                        int aRangeMin, int aOriginY, int aRangeMax);
  bool addProfileData(const uint16_t* aData, int aWidth, int aCount);
  bool addIntensityData(const uint16_t* aData, int aWidth, int aCount);
  bool addLltData(const uint16_t* aData, int aWidth, int aCount);

  // All three planes map their reserved pages ahead of the appends (ImageContainer::mapAhead);
  // the refresh thread calls it every turn.
  void mapAhead(size_t aAheadSamples, size_t aChunkSamples);

  // One plane. The display image is the container's snapshot (a copy of its own).
  void updateImage(bool aThreaded, EProfileMode aMode);
  QImage getImage(bool aThreaded, EProfileMode aMode);
  std::vector<uint16_t>& getSourceData(EProfileMode aMode);
  cv::Mat& getSourceImage(EProfileMode aMode);
  cv::Mat getSourceImageRoi(const QRect& aRect, EProfileMode aMode);
  QImage getDisplayImage(EProfileMode aMode);
  const QImage& getOverlayImage(EProfileMode aMode) const;
  void setOverlayImage(const QImage& aImage, EProfileMode aMode);
  QSize getImageSize(EProfileMode aMode) const;
  int getPixelValue(const QPoint& aPoint, EProfileMode aMode);
  int getPixelValue(int aIndex, EProfileMode aMode);
  QVector<QPointF> getLinePixels(const QLine& aLine, EProfileMode aMode, const QPointF& aScale,
                                 const QPointF& aOffset);
  std::vector<uint16_t> getRangePixels(const QPoint& aFrom, const QPoint& aTo, EProfileMode aMode);
  bool exportToFile(const QString& aPath, EProfileMode aMode,
                    const QVector<QPair<QString, QString>>& aTexts, bool aDisplayImage);

  // All three planes, in the order profile, intensity, thickness.
  void setMemorySize(int aMegaSamples);
  void setPixelValueRange(int aMin, int aMax);
  // The lowest minimum and the highest maximum of the three planes.
  void getPixelValueRange(int& aMin, int& aMax) const;
  void setImageUpdate(bool aOn);
  void clearOverlay();
  void clearData();
  void drawOverlayPoint(const QPoint& aPoint, const QColor& aColor, bool aLarge);
  void drawOverlayLine(const QPoint& aFrom, const QPoint& aTo, const QColor& aColor, int aWidth);
  void drawOverlayCircle(const QPoint& aCentre, const QSize& aRadius, const QColor& aColor,
                         int aWidth);

  // Loading one plane: the other planes' samples stay, every overlay is cleared (openFile
  // clears all planes).
  bool openFile(const QString& aPath);
  bool openProfileMat(const cv::Mat& aMatrix);
  bool openProfileData(const uint16_t* aData, int aWidth, int aRows);
  bool openProfileData(const QVariant& aEncodedImage);
  bool openIntensityMat(const cv::Mat& aMatrix);
  bool openIntensityData(const QVariant& aEncodedImage);
  bool openLltData(const QVariant& aEncodedImage);

  QHash<QString, QString>& getMetaData();

 signals:
  void imageReady();

 private slots:
  void onImageReady();

 private:
  ImageContainer& plane(EProfileMode aMode) const;
  void clearPlaneAndOverlays(ImageContainer& aPlane);

  std::unique_ptr<ImageContainer> mProfileContainer;
  std::unique_ptr<ImageContainer> mIntensityContainer;
  std::unique_ptr<ImageContainer> mLltContainer;
};
