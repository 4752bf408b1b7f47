/*
 * Holds three image planes, profile, intensity and LLT, each in its own ImageContainer, and offers
 * them as one object. Reads and exports go to the plane picked by the mode, while settings,
 * clearing and overlay drawing go to all three. Live images and opened files land in the profile
 * plane. Each container reports a finished image through a queued signal, which is passed on as a
 * single imageReady.
 */
#include "zq/viewmodels/zq_profile_series.h"

#include <algorithm>

#include "zq/models/zq_image_container.h"

ProfileSeries::ProfileSeries()
    : ProfileSeries(std::make_unique<ImageContainer>(), std::make_unique<ImageContainer>(),
                    std::make_unique<ImageContainer>()) {}

// Takes ownership of the containers. None of them may be null, because the methods below use them
// without a check.
ProfileSeries::ProfileSeries(std::unique_ptr<ImageContainer> aProfile,
                             std::unique_ptr<ImageContainer> aIntensity,
                             std::unique_ptr<ImageContainer> aLlt)
    : mProfileContainer(std::move(aProfile)),
      mIntensityContainer(std::move(aIntensity)),
      mLltContainer(std::move(aLlt)) {
  // Sent from the render threads with their render lock held: queued, never run under it.
  for (ImageContainer* container :
       {mProfileContainer.get(), mIntensityContainer.get(), mLltContainer.get()}) {
    connect(container, &ImageContainer::imageReady, this, &ProfileSeries::onImageReady,
            Qt::QueuedConnection);
  }
}

// The containers stop their render threads in their destructors.
ProfileSeries::~ProfileSeries() = default;

// Every mode other than EProfile and EIntensity selects the LLT plane. The reference is not const,
// so even const methods get a container they could modify.
ImageContainer& ProfileSeries::plane(EProfileMode aMode) const {
  switch (aMode) {
    case EProfile:
      return *mProfileContainer;
    case EIntensity:
      return *mIntensityContainer;
    default:
      return *mLltContainer;
  }
}

// The signal does not say which plane is ready, so a receiver has to fetch the image for the mode
// it shows.
void ProfileSeries::onImageReady() { emit imageReady(); }

bool ProfileSeries::setLiveImageData(std::vector<uint8_t>&& aImage, int aWidth, int aHeight,
                                     int aRoiX, int aRoiY, int aMaxWidth, int aMaxHeight,
                                     int aBinningX, int aBinningY, int aRangeMin, int aOriginY,
                                     int aRangeMax) {
  // Refused input returns before the buffer is handed on, so the caller's vector still holds its
  // data.
  if (aImage.empty() || aWidth <= 0 || aHeight <= 0) {
    return false;
  }
  return mProfileContainer->openImageData(std::move(aImage), aWidth, aHeight, aRoiX, aRoiY,
                                          aMaxWidth, aMaxHeight, aBinningX, aBinningY, aRangeMin,
                                          aOriginY, aRangeMax);
}

// This and the next two methods each fill one plane and return only that plane's result, so one
// plane can accept rows while another refuses them.
bool ProfileSeries::addProfileData(const uint16_t* aData, int aWidth, int aCount) {
  return mProfileContainer->addProfileData(aData, aWidth, aCount);
}

bool ProfileSeries::addIntensityData(const uint16_t* aData, int aWidth, int aCount) {
  return mIntensityContainer->addProfileData(aData, aWidth, aCount);
}

bool ProfileSeries::addLltData(const uint16_t* aData, int aWidth, int aCount) {
  return mLltContainer->addProfileData(aData, aWidth, aCount);
}

// Passes the same amounts to each plane and drops the results, so the caller does not learn
// whether a plane could map ahead.
void ProfileSeries::mapAhead(size_t aAheadSamples, size_t aChunkSamples) {
  for (ImageContainer* container :
       {mProfileContainer.get(), mIntensityContainer.get(), mLltContainer.get()}) {
    (void)container->mapAhead(aAheadSamples, aChunkSamples);
  }
}

void ProfileSeries::updateImage(bool aThreaded, EProfileMode aMode) {
  plane(aMode).updateImage(aThreaded);
}

QImage ProfileSeries::getImage(bool aThreaded, EProfileMode aMode) {
  return plane(aMode).getImage(aThreaded);
}

// Returns a reference and not a copy, so writing through it changes the data the container handed
// out.
std::vector<uint16_t>& ProfileSeries::getSourceData(EProfileMode aMode) {
  return plane(aMode).getSourceData();
}

cv::Mat& ProfileSeries::getSourceImage(EProfileMode aMode) { return plane(aMode).getSourceMat(); }

cv::Mat ProfileSeries::getSourceImageRoi(const QRect& aRect, EProfileMode aMode) {
  return plane(aMode).getSourceImageRoi(aRect);
}

QImage ProfileSeries::getDisplayImage(EProfileMode aMode) { return plane(aMode).getDisplayImage(); }

const QImage& ProfileSeries::getOverlayImage(EProfileMode aMode) const {
  return plane(aMode).getOverlayImage();
}

void ProfileSeries::setOverlayImage(const QImage& aImage, EProfileMode aMode) {
  // The deep copy separates the overlay from the caller's pixels, so painting on one later does
  // not show in the other.
  plane(aMode).setOverlayImage(aImage.copy());
}

QSize ProfileSeries::getImageSize(EProfileMode aMode) const { return plane(aMode).getImageSize(); }

int ProfileSeries::getPixelValue(const QPoint& aPoint, EProfileMode aMode) {
  return plane(aMode).getPixelValue(aPoint);
}

int ProfileSeries::getPixelValue(int aIndex, EProfileMode aMode) {
  return plane(aMode).getPixelValue(aIndex);
}

QVector<QPointF> ProfileSeries::getLinePixels(const QLine& aLine, EProfileMode aMode,
                                              const QPointF& aScale, const QPointF& aOffset) {
  return plane(aMode).getLinePixels(aLine, aScale, aOffset);
}

std::vector<uint16_t> ProfileSeries::getRangePixels(const QPoint& aFrom, const QPoint& aTo,
                                                    EProfileMode aMode) {
  return plane(aMode).getRangePixels(aFrom, aTo);
}

bool ProfileSeries::exportToFile(const QString& aPath, EProfileMode aMode,
                                 const QVector<QPair<QString, QString>>& aTexts,
                                 bool aDisplayImage) {
  return plane(aMode).exportToFile(aPath, aTexts, 100, aDisplayImage);
}

// The size applies to each plane and is not shared out: 100 asks for 300 in total.
void ProfileSeries::setMemorySize(int aMegaSamples) {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    // A reservation the machine cannot give is halved by the container and reported there.
    static_cast<void>(plane(mode).setMemorySize(aMegaSamples));
  }
}

void ProfileSeries::setPixelValueRange(int aMin, int aMax) {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).setPixelValueRange(aMin, aMax);
  }
}

// Returns the range that spans all three planes. With 10 to 200 for profile, 5 to 90 for intensity
// and 20 to 250 for LLT, the result is 5 to 250.
void ProfileSeries::getPixelValueRange(int& aMin, int& aMax) const {
  mProfileContainer->getPixelValueRange(aMin, aMax);
  for (EProfileMode mode : {EIntensity, ELlt}) {
    int low = 0;
    int high = 0;
    plane(mode).getPixelValueRange(low, high);
    aMin = std::min(aMin, low);
    aMax = std::max(aMax, high);
  }
}

void ProfileSeries::setImageUpdate(bool aOn) {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).setImageUpdate(aOn);
  }
}

void ProfileSeries::clearOverlay() {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).clearOverlay();
  }
}

// Empties the data of each plane first, then the overlays of all of them.
void ProfileSeries::clearData() {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).clearData();
  }
  clearOverlay();
}

// This and the other two drawing methods mark all three planes, so the marks are there whichever
// plane is shown.
void ProfileSeries::drawOverlayPoint(const QPoint& aPoint, const QColor& aColor, bool aLarge) {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).drawOverlayPoint(aPoint, aColor, aLarge);
  }
}

void ProfileSeries::drawOverlayLine(const QPoint& aFrom, const QPoint& aTo, const QColor& aColor,
                                    int aWidth) {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).drawOverlayLine(aFrom, aTo, aColor, aWidth);
  }
}

void ProfileSeries::drawOverlayCircle(const QPoint& aCentre, const QSize& aRadius,
                                      const QColor& aColor, int aWidth) {
  for (EProfileMode mode : {EProfile, EIntensity, ELlt}) {
    plane(mode).drawOverlayCircle(aCentre, aRadius, aColor, aWidth);
  }
}

// Clears all three planes before the file is tried, so after a failed open the earlier data is
// gone too. On success only the profile plane is filled.
bool ProfileSeries::openFile(const QString& aPath) {
  clearData();
  return mProfileContainer->openFile(aPath);
}

// Empties the data of one plane but the overlays of all three, matching the drawing methods, which
// mark every plane. The other two planes keep their data.
void ProfileSeries::clearPlaneAndOverlays(ImageContainer& aPlane) {
  aPlane.clearData();
  clearOverlay();
}

bool ProfileSeries::openProfileMat(const cv::Mat& aMatrix) {
  clearPlaneAndOverlays(*mProfileContainer);
  return mProfileContainer->openProfileData(aMatrix);
}

// The plane is cleared before aData is read, so the pointer must not lead into that plane's own
// buffer. If the open fails, the plane stays cleared.
bool ProfileSeries::openProfileData(const uint16_t* aData, int aWidth, int aRows) {
  clearPlaneAndOverlays(*mProfileContainer);
  return mProfileContainer->openProfileData(aData, aWidth, aRows);
}

bool ProfileSeries::openProfileData(const QVariant& aEncodedImage) {
  clearPlaneAndOverlays(*mProfileContainer);
  return mProfileContainer->openProfileData(aEncodedImage);
}

// Replaces the intensity data only, so a profile opened earlier stays and the two can be loaded
// one after the other.
bool ProfileSeries::openIntensityMat(const cv::Mat& aMatrix) {
  clearPlaneAndOverlays(*mIntensityContainer);
  return mIntensityContainer->openProfileData(aMatrix);
}

bool ProfileSeries::openIntensityData(const QVariant& aEncodedImage) {
  clearPlaneAndOverlays(*mIntensityContainer);
  return mIntensityContainer->openProfileData(aEncodedImage);
}

bool ProfileSeries::openLltData(const QVariant& aEncodedImage) {
  clearPlaneAndOverlays(*mLltContainer);
  return mLltContainer->openProfileData(aEncodedImage);
}

// The texts come from the profile plane whatever mode is shown, and the reference lets the caller
// edit them in place.
QHash<QString, QString>& ProfileSeries::getMetaData() { return mProfileContainer->getMetaData(); }
