// The sensor object's calibration and host-side conversions: the table's loads and queries
// forward to the calibration component under the sensor mutex; the conversions read only the
// settings under it and run on the caller's thread with a shared hold on the table.

#include <cmath>
#include <memory>

#include "api_manager/sensor/calibration/zq_api_sensor_pil_to_zil_converter.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

namespace {

// The smallest resolution setZmapResolution accepts, the bound itself included. Being above zero,
// it keeps out zero and negative steps.
constexpr float sFloatEpsilon = 1.1920929e-7f;

}  // namespace

// The callers' texts end in "error code: " because the number is appended straight after them. The
// method only logs, so the caller still has to return the code itself.
void CApiSensor::logCalibrationFailure(const char* text, EApiErrorCode code) const {
  ZQ_LOG_ERROR(mLogger) << text << static_cast<int32_t>(code);
}

EApiErrorCode CApiSensor::loadCalibrationDataFromFile(const char* path) {
  if (path == nullptr) return ApiErrorCode_NullPointer;
  EApiErrorCode result;
  {
    // The inner scope ends the lock before the failure is logged, so other threads do not wait for
    // the mutex while the record is written.
    CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
    result = mCalibration.loadCalibrationDataFromFile(path);
  }
  if (result < 0)
    logCalibrationFailure("Failed to load calibration data from file, error code: ", result);
  return result;
}

// Shifts x in place and leaves y and z alone. The offset is added to whatever x holds, so a second
// call on the same points shifts them again.
void CApiSensor::applyTransportResolutionOnPoints(float offset, unsigned count,
                                                  ZQ_3DPOINT* points) {
  for (unsigned i = 0; i < count; ++i) {
    // An x at or below sValidAbove marks a point without a valid position. It stays as it is,
    // since adding an offset could lift it over the bound and make it pass for a measured point.
    // An x that is not a number fails the comparison too and is left alone.
    if (points[i].x > CApiSensorLookUpTable::sValidAbove) points[i].x += offset;
  }
}

EApiErrorCode CApiSensor::applyTransportResolutionOffset(float offset, int count,
                                                         ZQ_3DPOINT* points) {
  // The count is tested before the pointer, so a count of 0 with a null array gives
  // InvalidParameter, not NullPointer.
  if (count < 1) return ApiErrorCode_InvalidParameter;
  if (points == nullptr) return ApiErrorCode_NullPointer;
  applyTransportResolutionOnPoints(offset, static_cast<unsigned>(count), points);
  return ApiErrorCode_Success;
}

// Expects the points profile after profile, width points each, and moves each profile by its index
// times the stored resolution. With width 3, three profiles and a resolution of 0.5, points 0 to 2
// stay, 3 to 5 move by 0.5 and 6 to 8 by 1.0.
EApiErrorCode CApiSensor::applyTransportResolution(int width, int numberOfProfiles,
                                                   ZQ_3DPOINT* points) {
  EApiErrorCode result = ApiErrorCode_Success;
  if (numberOfProfiles < 1 || width < 1) {
    result = ApiErrorCode_InvalidParameter;
  } else if (points == nullptr) {
    result = ApiErrorCode_NullPointer;
  }
  float resolution = 0.0f;
  // The setting is read once, before the loop, so a setTransportResolution on another thread
  // cannot change the spacing halfway through the points.
  if (result >= 0) result = getTransportResolution(resolution);
  if (result < 0) {
    logCalibrationFailure("Failed to apply transport resolution, error code: ", result);
    return result;
  }
  float offset = 0.0f;
  for (int k = 0; k < numberOfProfiles; ++k) {
    // The index is widened before the multiplication: 70000 profiles of 40000 points make
    // 2800000000, more than a 32-bit int holds.
    applyTransportResolutionOnPoints(offset, static_cast<unsigned>(width),
                                     points + static_cast<size_t>(k) * width);
    // Added after the profile is done, so the first one keeps its place.
    // createPointCloudMultipleProfile sums its offset the same way, and both give equal offsets
    // for equal settings.
    offset += resolution;
  }
  return ApiErrorCode_Success;
}

// firstColumn goes only to the table lookup; it does not shift the input, which holds just width
// values per profile. With firstColumn 100 and width 4, the second profile reads profiles[4] to
// [7], is looked up from column 100 and fills points[4] to [7].
EApiErrorCode CApiSensor::createPointCloudMultipleProfile(const unsigned short* profiles,
                                                          int firstColumn, int width,
                                                          int numberOfProfiles,
                                                          ZQ_3DPOINT* points) {
  EApiErrorCode result = ApiErrorCode_Success;
  // The first failing test decides the code, so a null array is reported ahead of any bad number.
  // Nothing has been written to the points when one of these tests fails.
  if (profiles == nullptr || points == nullptr) {
    result = ApiErrorCode_NullPointer;
  } else if (firstColumn < 0) {
    result = ApiErrorCode_ValueOutOfRange;
  } else if (width <= 0) {
    // A negative width is refused as well: as written it reached the point arrays.
    result = ApiErrorCode_WidthZero;
  } else if (numberOfProfiles <= 0) {
    result = ApiErrorCode_ValueOutOfRange;
  }
  float resolution = 0.0f;
  if (result >= 0) result = getTransportResolution(resolution);
  if (result < 0) {
    logCalibrationFailure("Failed to create point cloud from multiple profiles, error code: ",
                          result);
    return result;
  }
  // Holding the pointer to the end of the loop keeps this table alive and has each profile
  // converted with the same one, even if the calibration component takes up another meanwhile.
  const std::shared_ptr<const CApiSensorLookUpTable> table = mCalibration.getTable();
  float offset = 0.0f;
  for (int k = 0; k < numberOfProfiles; ++k) {
    const size_t start = static_cast<size_t>(k) * width;
    table->lookUpProfile(static_cast<unsigned>(firstColumn), profiles + start,
                         static_cast<size_t>(width), points + start);
    // Has to follow the lookup, which supplies the x values that are tested and shifted here.
    applyTransportResolutionOnPoints(offset, static_cast<unsigned>(width), points + start);
    offset += resolution;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::setTransportResolution(float millimetresPerProfile) {
  // Every point's x is the profile's index times this: not a number would void them all (a
  // negative one is a transport the other way).
  if (!std::isfinite(millimetresPerProfile)) return ApiErrorCode_ValueOutOfRange;
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  // Zero is accepted and leaves the profiles on top of each other. Conversions pick up a new value
  // at their next call.
  mParameterSet.mAcquisition.mTransportResolution = millimetresPerProfile;
  return ApiErrorCode_Success;
}

// The mutex is recursive, so a thread that already holds it can call this without blocking itself.
EApiErrorCode CApiSensor::getTransportResolution(float& millimetresPerProfile) const {
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  millimetresPerProfile = mParameterSet.mAcquisition.mTransportResolution;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::setZmapResolution(float lateral, float vertical) {
  EApiErrorCode result = ApiErrorCode_Success;
  // The comparison is negated so that a value that is not a number, for which it is false, is
  // refused. Infinity passes the comparison and needs its own test. If both resolutions are bad,
  // the lateral code is returned.
  if (!(lateral >= sFloatEpsilon) || std::isinf(lateral)) {
    result = ApiErrorCode_ZMapLateralResolutionOutOfRange;
  } else if (!(vertical >= sFloatEpsilon) || std::isinf(vertical)) {
    result = ApiErrorCode_ZMapVerticalResolutionOutOfRange;
  }
  if (result < 0) {
    logCalibrationFailure("Failed to set ZMap resolution, error code: ", result);
    return result;
  }
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  // Both values change under one lock, so getZmapResolution cannot return the lateral value of one
  // call with the vertical value of another.
  mParameterSet.mZMap.mLateralResolution = lateral;
  mParameterSet.mZMap.mVerticalResolution = vertical;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::getZmapResolution(float& lateral, float& vertical) const {
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  lateral = mParameterSet.mZMap.mLateralResolution;
  vertical = mParameterSet.mZMap.mVerticalResolution;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::getDefaultZmapResolution(float& lateral, float& vertical) const {
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  // The helper runs with the mutex held; the pair stored by setZmapResolution is not what this
  // method returns from its own reading.
  getDefaultZmapResolutionOfConnection(lateral, vertical);
  return ApiErrorCode_Success;
}

// Serves pitch and yaw alike: the member pointer selects the angle to write and failure is the
// text to log. A pitch of 90 is stored, while 90.5 is logged and refused, leaving the previous
// angle in place.
EApiErrorCode CApiSensor::setTiltCorrection(float degrees,
                                            float SApiSensorTiltCorrectionParameters::*stored,
                                            const char* failure) {
  // Both limits are accepted; a value that is not a number is not.
  if (!(degrees >= -90.0f && degrees <= 90.0f)) {
    logCalibrationFailure(failure, ApiErrorCode_InvalidParameter);
    return ApiErrorCode_InvalidParameter;
  }
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  mParameterSet.mTiltCorrection.*stored = degrees;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::setTiltCorrectionPitch(float degrees) {
  return setTiltCorrection(degrees, &SApiSensorTiltCorrectionParameters::mPitch,
                           "Failed to set tilt correction pitch, error code: ");
}

EApiErrorCode CApiSensor::setTiltCorrectionYaw(float degrees) {
  return setTiltCorrection(degrees, &SApiSensorTiltCorrectionParameters::mYaw,
                           "Failed to set tilt correction yaw, error code: ");
}

EApiErrorCode CApiSensor::getTiltCorrectionPitch(float& degrees) const {
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  degrees = mParameterSet.mTiltCorrection.mPitch;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::getTiltCorrectionYaw(float& degrees) const {
  CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
  degrees = mParameterSet.mTiltCorrection.mYaw;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensor::getMeasurementRange(int& firstRow, int& lastRow) const {
  // Cleared first, so a caller finds 0 and 0 instead of old values when there are no model
  // parameters.
  firstRow = lastRow = 0;
  EApiErrorCode result;
  {
    CMutexGuard<CRecursiveMutex> guard(mSensorMutex);
    // The pointer test and the query share one hold of the mutex. Without model parameters the
    // calibration component is not asked at all.
    result = mProductModelParameters == nullptr
                 ? ApiErrorCode_NotSuccessful
                 : mCalibration.getMeasurementRange(firstRow, lastRow);
  }
  if (result < 0) logCalibrationFailure("Failed to get measurement range, error code: ", result);
  return result;
}

// Works with the resolutions passed in; the pair stored by setZmapResolution is not read here, so
// a caller who wants it has to fetch it first.
EApiErrorCode CApiSensor::getZmapDimensions(int firstColumn, int width, float lateralResolution,
                                            float verticalResolution, unsigned int& zmapWidth,
                                            float& heightRange, float& lateralMinimum,
                                            float& lateralMaximum) const {
  const EApiErrorCode result =
      mCalibration.getZmapDimensions(firstColumn, width, lateralResolution, verticalResolution,
                                     zmapWidth, heightRange, lateralMinimum, lateralMaximum);
  if (result < 0) logCalibrationFailure("Failed to get ZMap dimensions, error code: ", result);
  return result;
}

EApiErrorCode CApiSensor::createZMap(unsigned int firstColumn, unsigned int width,
                                     unsigned int numberOfProfiles, float lateralResolution,
                                     float verticalResolution, const unsigned short* heights,
                                     const unsigned short* intensities,
                                     const unsigned short* thicknesses, unsigned int& zmapWidth,
                                     unsigned short* zmap, unsigned short* intensityMap,
                                     unsigned short* thicknessMap) {
  // The converter is local to the call, so concurrent calls each work with their own.
  CApiSensorPilToZilConverter converter(*this);
  const EApiErrorCode result = converter.convert(
      firstColumn, width, numberOfProfiles, lateralResolution, verticalResolution, heights,
      intensities, thicknesses, zmapWidth, zmap, intensityMap, thicknessMap);
  if (result < 0) logCalibrationFailure("Failed to create ZMap, error code: ", result);
  return result;
}

}  // namespace zq
