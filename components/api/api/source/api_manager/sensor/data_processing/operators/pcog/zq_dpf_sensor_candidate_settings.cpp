/*
 * Answers the candidate operators' questions by passing each one on to the sensor, to its ROI or
 * exposure component, or to the Clarivo source. Nothing is cached here, so an answer reflects the
 * moment of the call. Result codes are handed through unchanged, and callers must check them
 * before using the output value.
 */
#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_candidate_settings.h"

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_product_model_parameters.h"

namespace zq {

std::shared_ptr<algorithmics::ZQReflectionFilter> CDPFSensorCandidateSettings::getReflectionFilter()
    const {
  // The result may be null, so a caller tests it before use.
  return mClarivo != nullptr ? mClarivo->getReflectionFilter() : nullptr;
}

int32_t CDPFSensorCandidateSettings::getClarivoAlgorithm(int& algorithm) const {
  // Without a Clarivo source the output argument is left unwritten.
  if (mClarivo == nullptr) return ApiErrorCode_NotSuccessful;
  return mClarivo->getClarivoAlgorithm(algorithm);
}

std::string CDPFSensorCandidateSettings::getArchivePath() const {
  // An empty path is what keeps the COG archiver from recording.
  return mClarivo != nullptr ? mClarivo->getArchivePath() : std::string();
}

int32_t CDPFSensorCandidateSettings::getMaxWidth(int& width) const {
  return mSensor.getRoiComponent().getMaxWidth(width);
}

int32_t CDPFSensorCandidateSettings::getMaxHeight(int& height) const {
  return mSensor.getRoiComponent().getMaxHeight(height);
}

// Copies the bounds stored as applied instead of querying the sensor, so it cannot fail.
int32_t CDPFSensorCandidateSettings::getAppliedRegion(SRectI& region) const {
  const CApiSensorRoiComponent::SRect& applied = mSensor.getRoiComponent().mAppliedRoiBounds;
  region = SRectI{applied.mX, applied.mY, applied.mWidth, applied.mHeight};
  return 0;
}

int32_t CDPFSensorCandidateSettings::getZilgCogBitShift(unsigned& shift) const {
  return mSensor.getRoiComponent().getZilgCogBitShift(shift);
}

int32_t CDPFSensorCandidateSettings::getVerticalSubsampling(EVerticalSubsampling& value) const {
  return mSensor.getVerticalSubsampling(value);
}

int32_t CDPFSensorCandidateSettings::getHorizontalSubsampling(EHorizontalSubsampling& value) const {
  return mSensor.getHorizontalSubsampling(value);
}

int32_t CDPFSensorCandidateSettings::getHorizontalBinning(BinningMode& mode) const {
  return mSensor.getHorizontalBinning(mode);
}

int32_t CDPFSensorCandidateSettings::getMaxNumberOfExposureTimes(int& number) const {
  // The archiver uses this maximum only to reserve space; the number in use comes from
  // getNumberOfExposureTimes.
  return mSensor.getExposureComponent().getMaxNumberOfExposureTimes(number);
}

int32_t CDPFSensorCandidateSettings::getNumberOfExposureTimes(int& number) const {
  return mSensor.getNumberOfExposureTimes(number);
}

// The archiver asks for indices from 0 up to one below getNumberOfExposureTimes, and rounds
// fractions of a microsecond up.
int32_t CDPFSensorCandidateSettings::getExposureDuration(int index, double& microseconds) const {
  return mSensor.getExposureDuration(index, microseconds);
}

// The two outputs belong together: the archiver records a gain of 0 when enabled is false,
// whatever the value.
int32_t CDPFSensorCandidateSettings::getGain(bool& enabled, int& value) const {
  return mSensor.getGain(enabled, value);
}

IDPFCandidateSettings::SFlips CDPFSensorCandidateSettings::getFlips() const {
  SFlips flips;
  // The flips start as false, so a null model needs no branch of its own.
  if (const CProductModelParameters* model = mSensor.getProductModelParameters()) {
    const COpticParamters& optic = model->mOpticParameterV1;
    flips.mLiveHorizontal = optic.mLiveHorizontalFlip;
    flips.mLiveVertical = optic.mLiveVerticalFlip;
    flips.mProfileHorizontal = optic.mProfileHorizontalFlip;
    flips.mProfileVertical = optic.mProfileVerticalFlip;
  }
  return flips;
}

}  // namespace zq
