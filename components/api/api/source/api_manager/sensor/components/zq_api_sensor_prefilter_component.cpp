/*
 * Writes lower and upper bounds for intensity and laser-line thickness through one shared helper
 * that takes the two features and their values. Initialization runs the base's part first and then
 * sets the default intensity range, leaving the thickness alone. The thickness range reaches the
 * parameter set after the helper has succeeded, and its getter answers from there.
 */
#include "api_manager/sensor/components/zq_api_sensor_prefilter_component.h"

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

CApiSensorPrefilterComponent::CApiSensorPrefilterComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(
          sensor, {&mPrefMinIntensity, &mPrefMaxIntensity, &mPrefMinLLT, &mPrefMaxLLT}) {}

EApiErrorCode CApiSensorPrefilterComponent::initializeSensorParameters() {
  const EApiErrorCode result = CApiSensorComponentBase::initializeSensorParameters();
  if (result < 0) return result;
  return setPrefilterIntensity(sDefaultPrefilterIntensityMin, sDefaultPrefilterIntensityMax);
}

EApiErrorCode CApiSensorPrefilterComponent::setPrefilterRange(CGenICamClientIntegerRef& minimum,
                                                              unsigned short min,
                                                              CGenICamClientIntegerRef& maximum,
                                                              unsigned short max) {
  // The minimum is written before the maximum and the first refusal ends the loop. When the
  // minimum is refused, the maximum is therefore not written.
  for (auto [feature, value] :
       {std::pair<CGenICamClientIntegerRef*, unsigned short>{&minimum, min}, {&maximum, max}}) {
    // A missing feature counts as success. On a sensor with neither thickness feature,
    // setPrefilterLaserLineThickness still stores the range and returns success.
    if (!isPresent(*feature)) continue;
    if (failed(feature->setValue(value))) return ApiErrorCode_ValueOutOfRange;
  }
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorPrefilterComponent::setPrefilterLaserLineThickness(unsigned short min,
                                                                           unsigned short max) {
  const EApiErrorCode result = setPrefilterRange(mPrefMinLLT, min, mPrefMaxLLT, max);
  // Returning before the store keeps the last accepted range: if 3 to 63 is stored and a new bound
  // is refused, the getter still gives 3 and 63.
  if (result < 0) return result;
  SApiSensorPrefilterLaserLineThicknessParameters& stored =
      mSensor.getParameterSet().mPrefilter.mLaserLineThickness;
  stored.mMin = min;
  stored.mMax = max;
  return result;
}

EApiErrorCode CApiSensorPrefilterComponent::getPrefilterLaserLineThickness(
    unsigned short& min, unsigned short& max) const {
  const SApiSensorPrefilterLaserLineThicknessParameters& stored =
      mSensor.getParameterSet().mPrefilter.mLaserLineThickness;
  min = stored.mMin;
  max = stored.mMax;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorPrefilterComponent::setPrefilterIntensity(unsigned short min,
                                                                  unsigned short max) {
  return setPrefilterRange(mPrefMinIntensity, min, mPrefMaxIntensity, max);
}

EApiErrorCode CApiSensorPrefilterComponent::setPrefilterDefault() {
  const EApiErrorCode result =
      setPrefilterIntensity(sDefaultPrefilterIntensityMin, sDefaultPrefilterIntensityMax);
  // The thickness is written even when the intensity was refused, so one failure does not keep the
  // other range from its default. If both fail, the caller gets the intensity's code.
  const EApiErrorCode thickness = setPrefilterLaserLineThickness(
      sDefaultPrefilterLaserLineThicknessMin, sDefaultPrefilterLaserLineThicknessMax);
  return result < 0 ? result : thickness;
}

}  // namespace zq
