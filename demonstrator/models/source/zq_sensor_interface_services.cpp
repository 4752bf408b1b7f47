// The sensor object's forwards to the mapping and the C interface: region, rates, filters,
// export flags, parameter sets and the firmware update.

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>

#include "zq/models/zq_sensor_interface.h"
#include "zq/models/zq_sensor_properties.h"

namespace {

struct SSpan {
  int mStart;
  int mLength;
};

// One axis of a region, clamped into [0, aMax) and aligned to aStep; the span never ends beyond
// aMax, also when aMax is no multiple of aStep.
SSpan clampSpan(int aStart, int aLength, int aStep, int aMax) {
  // A step of 0 or less would break the modulo and the divisions below, so it counts as 1.
  const int step = std::max(aStep, 1);
  const int max = std::max(aMax, 0);
  // The start stops one step short of the maximum, so that at least one step of length fits behind
  // it.
  int start = aStart < 0 ? 0 : std::min(aStart, std::max(max - step, 0));
  start -= start % step;
  int length = aLength < step ? step : std::min(aLength, max);
  length = (length + step - 1) / step * step;
  // The length was rounded up and may now pass the edge; room is the largest whole number of steps
  // that fits. For start 500, length 600, step 16 and maximum 1000, the start becomes 496, the
  // length 608 and room 496, so the span ends at 992. Room is 0 only when the maximum is smaller
  // than one step; then the span takes the whole axis, aligned or not.
  const int room = (max - start) / step * step;
  if (length > room) length = room > 0 ? room : max - start;
  return {start, length};
}

// A text that is safe as part of a file name: letters, digits, '-' and '.' kept, others '_'.
QString fileNamePart(const std::string& aText) {
  QString part = QString::fromStdString(aText);
  // Each refused character becomes one '_', so "ORVO 340+" turns into "ORVO_340_".
  part.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
  return part.startsWith('.') ? QStringLiteral("_") + part : part;
}

}  // namespace

// The region is clamped before the mapping receives it, so a caller may pass raw values. They go
// on in the order x, width, y, height, unlike the arguments of QRect.
int SensorInterface::setRoi(int aX, int aWidth, int aY, int aHeight) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  const QRect region = clampRoi(aX, aWidth, aY, aHeight);
  return mSensorProperties->setRoi(region.x(), region.width(), region.y(), region.height());
}

QRect SensorInterface::clampRoi(int aX, int aWidth, int aY, int aHeight) const {
  if (!mSensor || !mSensorProperties) return QRect();
  const SensorProperties::SRoiBounds& b = mSensorProperties->getROIBounds();
  const SSpan x = clampSpan(aX, aWidth, b.mWidthStep, b.mMaxWidth);
  const SSpan y = clampSpan(aY, aHeight, b.mHeightStep, b.mMaxHeight);
  return QRect(x.mStart, y.mStart, x.mLength, y.mLength);
}

// Expects a region that has passed through clampRoi, as nothing is adjusted here. An empty one,
// such as the null QRect clampRoi returns without a sensor, is refused with the same code as a
// missing sensor.
int SensorInterface::sendRoi(const QRect& aRegion) const {
  if (!mSensor || aRegion.isEmpty()) return ApiErrorCode_SensorNotConnected;
  return ZQ_API_SetROI(mSensor.get(), aRegion.x(), aRegion.width(), aRegion.y(), aRegion.height());
}

int SensorInterface::readBackRoi() {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  return mSensorProperties->readBackRoi();
}

int SensorInterface::getMaxDimensions(int& aWidth, int& aHeight) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  aWidth = mSensorProperties->getMaxDimensionX();
  aHeight = mSensorProperties->getMaxDimensionY();
  return 0;
}

int SensorInterface::getRoiOrigins(int& aX, int& aY) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  aX = mSensorProperties->getROIOriginX();
  aY = mSensorProperties->getROIOriginY();
  return 0;
}

int SensorInterface::getBinning(int& aHorizontal, int& aVertical) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  aHorizontal = mSensorProperties->getBinningX();
  aVertical = mSensorProperties->getBinningY();
  return 0;
}

// There is no result code: without properties the three outputs keep the caller's values, so the
// caller must initialise them.
void SensorInterface::getMeasurementRanges(int& aMinimum, int& aOriginY, int& aMaximum) {
  if (!mSensorProperties) return;
  aMinimum = mSensorProperties->getMeasurementRangeMin();
  aOriginY = mSensorProperties->getSensorOriginY();
  aMaximum = mSensorProperties->getMeasurementRangeMax();
}

int SensorInterface::setExposureTime(int aTime) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_SensorNotConnected;
  return mSensorProperties->setExposureTime(aTime);
}

std::pair<float, float> SensorInterface::getResolutionZmap() const {
  return mSensorProperties ? mSensorProperties->getResolutionZmap() : std::pair{1.0F, 1.0F};
}

void SensorInterface::getZmapDimensions(unsigned& aWidth, float& aFirst, float& aSecond,
                                        float& aThird) {
  aWidth = 0;
  aFirst = aSecond = aThird = 0.0F;
  if (mSensorProperties) mSensorProperties->getZmapDimensions(aWidth, aFirst, aSecond, aThird);
}

// The first member is the flag reported by the library, the second the rate. A missing sensor, an
// idle acquisition and a failed query all give {false, 0}, so the caller cannot tell them apart.
std::pair<bool, int> SensorInterface::getFrequency() const {
  if (!mSensor || !mAcquisitionActive.load()) return {false, 0};
  int rate = 0;
  int flag = 0;
  if (ZQ_API_GetScanRate(mSensor.get(), &rate, &flag) != 0) return {false, 0};
  return {flag != 0, rate};
}

int SensorInterface::getMaxFrequency() const {
  int rate = 0;
  return mSensor && ZQ_API_GetMaximumScanRate(mSensor.get(), &rate) == 0 ? rate : 0;
}

int SensorInterface::getTransmissionFrequency() const {
  int rate = 0;
  return mSensor && ZQ_API_GetTransmissionRate(mSensor.get(), &rate) == 0 ? rate : 0;
}

bool SensorInterface::getMeanFilter(unsigned& aWidth, unsigned& aHeight) {
  return mSensorProperties && mSensorProperties->getMeanFilter(aWidth, aHeight);
}

bool SensorInterface::getMedianFilter(unsigned& aWidth, unsigned& aHeight) {
  return mSensorProperties && mSensorProperties->getMedianFilter(aWidth, aHeight);
}

// Runs the filter over aSource into aDestination; it does not change the kernel settings. With
// properties present getMeanFilter overwrites both 5s, and without them it returns false, so the
// 5s never reach the library. A disabled filter leaves aDestination unwritten, so the caller must
// check the result before using it.
int SensorInterface::setMeanFilter(unsigned aWidth, unsigned aHeight, const uint16_t* aSource,
                                   uint16_t* aDestination) {
  unsigned kernelWidth = 5;
  unsigned kernelHeight = 5;
  if (!getMeanFilter(kernelWidth, kernelHeight)) return ApiErrorCode_NotAvailable;
  return ZQ_API_MeanFilter(kernelWidth, kernelHeight, true, aWidth, aHeight, aSource, aDestination);
}

int SensorInterface::setMedianFilter(unsigned aWidth, unsigned aHeight, const uint16_t* aSource,
                                     uint16_t* aDestination) {
  unsigned kernelWidth = 5;
  unsigned kernelHeight = 5;
  if (!getMedianFilter(kernelWidth, kernelHeight)) return ApiErrorCode_NotAvailable;
  return ZQ_API_MedianFilter(kernelWidth, kernelHeight, true, aWidth, aHeight, aSource,
                             aDestination);
}

void SensorInterface::getExportStates(bool& aProfile, bool& aIntensity, bool& aLlt,
                                      bool& aPointCloud) {
  aProfile = aIntensity = aLlt = aPointCloud = false;
  if (mSensorProperties)
    (void)mSensorProperties->getExportStates(aProfile, aIntensity, aLlt, aPointCloud);
  // The mode masks the stored flags: a point cloud is exported in point cloud mode only, and the
  // three planes in neither that mode nor live image mode. Live image mode thus ends with all four
  // false.
  if (mAcquisitionMode != AcquisitionModePointCloud) aPointCloud = false;
  if (mAcquisitionMode == AcquisitionModeLiveImage ||
      mAcquisitionMode == AcquisitionModePointCloud) {
    aProfile = aIntensity = aLlt = false;
  }
}

int SensorInterface::loadParameterSet(const std::string& aPath) {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_NotSuccessful;
  int status = ZQ_API_LoadParameterSetFromFile(mSensor.get(), aPath.c_str());
  if (status == 0) status = ZQ_API_SendParameterSetToSensor(mSensor.get());
  qDebug() << "loadParameterSet"
           << "send parameter set to sensor from file" << aPath.c_str() << "status" << status;
  // The read-back and both queries below run after a failed load or send too, so the mode and the
  // profile count that are announced come from the library's answers and not from the file.
  mSensorProperties->getActualState();
  ImageAquisitionType type{};
  const int typeResult = ZQ_API_GetImageAcquisitionType(mSensor.get(), &type);
  if (typeResult == 0) {
    switch (type) {
      case ImageAquisitionType_LiveImage:
        mAcquisitionMode = AcquisitionModeLiveImage;
        break;
      case ImageAquisitionType_ProfileIntensityLaserLineThickness:
        mAcquisitionMode = AcquisitionModePIL;
        break;
      case ImageAquisitionType_ZMapIntensityLaserLineThickness:
        mAcquisitionMode = AcquisitionModeZIL;
        break;
      case ImageAquisitionType_PointCloud:
        mAcquisitionMode = AcquisitionModePointCloud;
        break;
      default:
        mAcquisitionMode = AcquisitionModeOther;
        break;
    }
    emit acquisitionModeChanged(mAcquisitionMode);
  } else {
    qWarning() << "loadParameterSet"
               << "ZQ_API_GetImageAcquisitionType returned" << typeResult;
  }
  unsigned profiles = 0;
  const int profilesResult = ZQ_API_GetNumberOfProfilesToCapture(mSensor.get(), &profiles);
  if (profilesResult == 0) {
    // Clamped before the cast, as a larger unsigned count such as 4294967295 would turn into a
    // negative int; it is announced as 2147483647.
    emit numberOfProfilesToCaptureChanged(
        static_cast<int>(std::min<unsigned>(profiles, INT32_MAX)));
  } else {
    qWarning() << "ZQ_API_GetNumberOfProfilesToCapture returned " << profilesResult;
  }
  // A load or send error takes precedence over a failed profile query. A failed type query is only
  // logged and does not show in the result.
  return status != 0 ? status : profilesResult;
}

int SensorInterface::saveParameterSet(const std::string& aPath) const {
  if (!mSensor || !mSensorProperties) return ApiErrorCode_NotSuccessful;
  const int result = ZQ_API_SaveParameterSet(mSensor.get(), aPath.c_str());
  qDebug() << "saveParameterSet"
           << "save parameter set from sensor to file:" << aPath.c_str() << "status" << result;
  return result;
}

QString SensorInterface::ownParameterSetFile(const QString& aFolder) const {
  if (mSensorInfo.mSerialNumber.empty()) return QString();
  return QDir(aFolder).filePath(
      QStringLiteral("sensorParameters_%1_%2.json")
          .arg(fileNamePart(mSensorInfo.mSeries), fileNamePart(mSensorInfo.mSerialNumber)));
}

int SensorInterface::saveOwnParameterSet(const QString& aFolder) const {
  const QString file = ownParameterSetFile(aFolder);
  if (file.isEmpty()) return ApiErrorCode_InvalidPath;
  return saveParameterSet(file.toStdString());
}

int SensorInterface::loadOwnParameterSet(const QString& aFolder) {
  const QString file = ownParameterSetFile(aFolder);
  if (file.isEmpty() || !QFileInfo(file).isFile()) return ApiErrorCode_InvalidPath;
  return loadParameterSet(file.toStdString());
}

int SensorInterface::updateFirmware(const std::string& aPath, const TConfirm& aConfirmMismatch) {
  if (!mSensor || !mSensorProperties) {
    qDebug() << "updateFirmware"
             << "ERR_ZQ_API_SENSOR_NOT_CONNECTED";
    return ApiErrorCode_SensorNotConnected;
  }
  // Only the file's own name is compared; a series named in a folder above it does not count.
  const QString file = QFileInfo(QString::fromStdString(aPath)).fileName();
  const QString series = QString::fromStdString(mSensorInfo.mSeries);
  // A mismatch goes on only when a confirm callback is set and returns true; an empty callback
  // means refusal.
  if (!firmwareSeriesCheck(file, series) && !(aConfirmMismatch && aConfirmMismatch(file, series))) {
    qDebug() << "updateFirmware"
             << "refused image of another series" << file << series;
    return ApiErrorCode_IncompatibleFirmware;
  }
  const int result = ZQ_API_UpdateSensorFirmware(mSensor.get(), aPath.c_str());
  qDebug() << "updateFirmware"
           << "ZQ_API_UpdateSensorFirmware state" << result;
  return result;
}

bool SensorInterface::firmwareSeriesCheck(const QString& aFileName,
                                          const QString& aSensorSeries) const {
  // Blanks are removed on both sides of the later comparison, so "ORVO 340+" and "ORVO340+" are
  // the same series.
  const QString series = aSensorSeries.simplified().remove(' ');
  const auto contains = [&aFileName](const QString& aText) {
    return aFileName.contains(aText, Qt::CaseInsensitive);
  };
  const auto named = [&contains](const QString& aSeries) {
    return contains(QString(aSeries).remove(' ')) || contains(QString(aSeries).replace(' ', '_'));
  };
  const QString orvo340 = QStringLiteral("ORVO 340");
  // Both 340 models match the same text, so the word "plus" tells them apart; a '+' in the file
  // name does not count.
  const bool plus = contains(QStringLiteral("plus"));
  const std::array<std::pair<QString, bool>, 5> known = {{
      {QStringLiteral("ORVO 310"), named(QStringLiteral("ORVO 310"))},
      {QStringLiteral("ORVO 320"), named(QStringLiteral("ORVO 320"))},
      {QStringLiteral("ORVO 330"), named(QStringLiteral("ORVO 330"))},
      {orvo340, named(orvo340) && !plus},
      {QStringLiteral("ORVO 340+"), named(orvo340) && plus},
  }};
  for (const auto& [name, match] : known) {
    // Fails only for a known series that the file does not name; an unknown series passes. For
    // sensor "ORVO 340" and file ORVO_340_plus.bin, plus is true, so the 340 entry has match false
    // and the file is refused.
    if (series.compare(QString(name).remove(' '), Qt::CaseInsensitive) == 0 && !match) {
      return false;
    }
  }
  return true;
}
