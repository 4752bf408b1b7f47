/*
 * Checks the number of exposures and their times against the device's limits, writes them to it
 * and keeps the host's copy in the parameter set. The apply methods write the device alone; the
 * matching set methods call them and store the value only once the device has taken it. Merge
 * settings are stored without a device write, and the current number, times, merge settings and
 * gain are read back from the stored copy. At acquisition start the stored number and times go
 * through the apply methods again. Negative codes are failures.
 */
#include "api_manager/sensor/components/zq_api_sensor_exposure_component.h"

#include <algorithm>
#include <climits>

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

CApiSensorExposureComponent::CApiSensorExposureComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor, {&mExposureTimeSelector, &mExposureNb, &mDarklevelMode, &mExposureTime,
                   &mExposureTime1, &mExposureTime2, &mExposureTime3, &mExposureTime4}) {}

void CApiSensorExposureComponent::cacheFeatures() {
  CApiSensorComponentBase::cacheFeatures();
  mSensor.cache(mGain);
}

void CApiSensorExposureComponent::resetFeatures() {
  CApiSensorComponentBase::resetFeatures();
  // The base's list does not hold this reference, so it has to be released separately.
  mGain.reset();
}

EApiErrorCode CApiSensorExposureComponent::getMaxNumberOfExposureTimes(int& number) const {
  number = 0;
  if (!isPresent(mExposureNb)) return ApiErrorCode_NotAvailable;
  long long maximum = 0;
  // The feature is read as 64 bits; a maximum that does not fit an int is refused instead of being
  // cut by the cast, and the caller's number stays 0.
  if (failed(mExposureNb.getMax(maximum)) || maximum < INT_MIN || maximum > INT_MAX) {
    return ApiErrorCode_NotSuccessful;
  }
  number = static_cast<int>(maximum);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::getNumberOfExposureTimes(int& number) const {
  number = mSensor.getParameterSet().mExposure.mNumberOfExposureTimes;
  return ApiErrorCode_Success;
}

// Valid numbers run from 1 to the device's maximum: with a maximum of 4, both 0 and 5 are refused
// before anything is written. The parameter set is left alone, which lets a live image run with
// one exposure without losing the host's number.
EApiErrorCode CApiSensorExposureComponent::applyNumberOfExposureTimes(int number) {
  if (number < 1) return ApiErrorCode_ValueOutOfRange;
  int maximum = 0;
  const EApiErrorCode result = getMaxNumberOfExposureTimes(maximum);
  if (result < 0) return result;
  if (number > maximum) return ApiErrorCode_ValueOutOfRange;
  // The number and the manual dark level mode are written as one group; a device without
  // DarklevelMode gets the number only.
  return withWritesTogether([&]() -> EApiErrorCode {
    if (failed(mExposureNb.setValue(number))) return ApiErrorCode_NotSuccessful;
    if (isPresent(mDarklevelMode) && failed(mDarklevelMode.setValue(EDarklevelMode::Manual))) {
      return ApiErrorCode_NotSuccessful;
    }
    return ApiErrorCode_Success;
  });
}

EApiErrorCode CApiSensorExposureComponent::setNumberOfExposureTimes(int number) {
  const EApiErrorCode result = applyNumberOfExposureTimes(number);
  // A refused number leaves the stored one as it was, so the next acquisition start does not
  // repeat the refused value.
  if (result >= 0) mSensor.getParameterSet().mExposure.mNumberOfExposureTimes = number;
  return result;
}

// Reads the limits of ExposureTime as they stand, so applyExposureDuration calls it after moving
// the selector to the exposure in question.
EApiErrorCode CApiSensorExposureComponent::getExposureDurationRange(double& min,
                                                                    double& max) const {
  min = max = 0.0;
  if (failed(mExposureTime.getMin(min)) || failed(mExposureTime.getMax(max))) {
    return ApiErrorCode_NotSuccessful;
  }
  return ApiErrorCode_Success;
}

// The index counts from 0: with a maximum of 2, only 0 and 1 are accepted. The selector has to be
// written before the range is read and the time is set, because both refer to the selected
// exposure. A time refused by the range check leaves the selector on the new index.
EApiErrorCode CApiSensorExposureComponent::applyExposureDuration(int index, double microseconds) {
  if (index < 0) return ApiErrorCode_ExposureIndexNotSupported;
  int maximum = 0;
  EApiErrorCode result = getMaxNumberOfExposureTimes(maximum);
  if (result < 0) return result;
  if (index >= maximum) return ApiErrorCode_ExposureIndexNotSupported;
  if (microseconds < 0.0) return ApiErrorCode_ExposureTimeOutOfRange;
  if (!isPresent(mExposureTimeSelector)) return ApiErrorCode_NotAvailable;
  if (failed(mExposureTimeSelector.setIntValue(index))) {
    return ApiErrorCode_ExposureIndexNotSupported;
  }
  double min = 0.0;
  double max = 0.0;
  result = getExposureDurationRange(min, max);
  if (result < 0) return result;
  if (microseconds < min || microseconds > max) return ApiErrorCode_ExposureTimeOutOfRange;
  if (failed(mExposureTime.setValue(microseconds))) return ApiErrorCode_NotSuccessful;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::setExposureDuration(int index, double microseconds) {
  const EApiErrorCode result = applyExposureDuration(index, microseconds);
  if (result < 0) return result;
  std::vector<double>& times = mSensor.getParameterSet().mExposure.mExposureTimesUS;
  const size_t position = static_cast<size_t>(index);
  // Times may be set in any order, so the list grows to reach the index: setting index 2 with one
  // time stored gives three entries, with 0.0 at index 1 until that one is set.
  if (times.size() < position + 1) times.resize(position + 1, 0.0);
  times[position] = microseconds;
  return result;
}

// The device supplies only the index limit; the time comes from the parameter set. A supported
// index without a stored time gives 0.0 and success.
EApiErrorCode CApiSensorExposureComponent::getExposureDuration(int index,
                                                               double& microseconds) const {
  microseconds = 0.0;
  if (index < 0) return ApiErrorCode_ExposureIndexNotSupported;
  int maximum = 0;
  const EApiErrorCode result = getMaxNumberOfExposureTimes(maximum);
  if (result < 0) return result;
  if (index >= maximum) return ApiErrorCode_ExposureIndexNotSupported;
  const std::vector<double>& times = mSensor.getParameterSet().mExposure.mExposureTimesUS;
  if (static_cast<size_t>(index) < times.size()) microseconds = times[static_cast<size_t>(index)];
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::setMultiExposureMode(
    MultipleExposureMergeModeType mode) {
  if (mode < MultipleExposureMergeModeType_Merge ||
      mode > MultipleExposureMergeModeType_HighAccuracy_Profile_Selector) {
    return ApiErrorCode_ValueOutOfRange;
  }
  // These two modes pass the range check above but are not accepted; they get a different code
  // from a value outside the range, and the stored mode stays.
  if (mode == MultipleExposureMergeModeType_No_Merge_With_Prune ||
      mode == MultipleExposureMergeModeType_HighAccuracy_Profile_Selector) {
    return ApiErrorCode_NotSuccessful;
  }
  mSensor.getParameterSet().mExposure.mMultiExposureMerge.mMode.setValue(mode);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::getMultiExposureMode(
    MultipleExposureMergeModeType& mode) const {
  mode = static_cast<MultipleExposureMergeModeType>(
      mSensor.getParameterSet().mExposure.mMultiExposureMerge.mMode.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::setMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType type, unsigned value) {
  // The merge compares the value with 16-bit intensities and thicknesses.
  if ((type != MultiExposureMergeModeOptimalValueType_LaserLineThickness &&
       type != MultiExposureMergeModeOptimalValueType_Intensity) ||
      value > sMaxMultiExposureOptimalValue) {
    return ApiErrorCode_ValueOutOfRange;
  }
  SApiSensorExposureMergeModeOptimalParameters& optimal =
      mSensor.getParameterSet().mExposure.mMultiExposureMerge.mOptimalValue;
  optimal.mValueType.setValue(type);
  optimal.mValue = value;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::getMultiExposureMergeModeOptimalValue(
    MultiExposureMergeModeOptimalValueType& type, unsigned& value) const {
  const SApiSensorExposureMergeModeOptimalParameters& optimal =
      mSensor.getParameterSet().mExposure.mMultiExposureMerge.mOptimalValue;
  type = static_cast<MultiExposureMergeModeOptimalValueType>(optimal.mValueType.getValue());
  value = optimal.mValue;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::setGain(bool enabled, int value) {
  if (!mGain.isBound()) return ApiErrorCode_NotSuccessful;
  // Switching the gain off writes 0 but still stores the value: setGain(false, 3) sends 0, and
  // getGain then returns false and 3.
  if (failed(mGain.setIntValue(enabled ? value : 0))) return ApiErrorCode_NotSuccessful;
  SApiSensorExposureGainParameters& gain = mSensor.getParameterSet().mExposure.mGain;
  gain.mEnabled = enabled;
  gain.mValue = value;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::getGain(bool& enabled, int& value) const {
  const SApiSensorExposureGainParameters& gain = mSensor.getParameterSet().mExposure.mGain;
  enabled = gain.mEnabled;
  value = gain.mValue;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorExposureComponent::applyExposureTimes() {
  const SApiSensorParameterSet& set = mSensor.getParameterSet();
  const int number = set.mExposure.mNumberOfExposureTimes;
  const std::vector<double>& times = set.mExposure.mExposureTimesUS;
  // The stored number may exceed the stored times; an exposure without one is written as 1.0.
  auto stored = [&times](size_t i) { return i < times.size() ? times[i] : 1.0; };
  if (set.mAcquisition.mImageAcquisitionType.getValue() == ImageAquisitionType_LiveImage) {
    // Only times that are both in use and stored compete, and at least one round is kept. With
    // number 2 and times 100, 400 and 900 the count is 2 and the longest is 400; with no times it
    // is 1 and the fallback 1.0 is used.
    const size_t count =
        std::max<size_t>(1, std::min(static_cast<size_t>(std::max(number, 0)), times.size()));
    double longest = stored(0);
    for (size_t i = 1; i < count; ++i) longest = std::max(longest, stored(i));
    // The apply methods are used so that the host's number and times survive the live image.
    const EApiErrorCode result = applyNumberOfExposureTimes(1);
    return result < 0 ? result : applyExposureDuration(0, longest);
  }
  // The number goes first, then the times from index 0 upwards. The first failure ends the loop
  // and is returned; what was written before it stays on the device.
  EApiErrorCode result = applyNumberOfExposureTimes(number);
  for (int i = 0; result >= 0 && i < number; ++i) {
    result = applyExposureDuration(i, stored(static_cast<size_t>(i)));
  }
  return result;
}

}  // namespace zq
