/*
 * Merges the laser's power and its pulsed or continuous choice into the single mode the device
 * takes, and scales brightness onto the device's intensity range. The setters for power and mode
 * each take the other half from the parameter set, write the device and store their own half once
 * the write has succeeded. Power, mode and brightness are read back from the parameter set without
 * a device access, while the safety mode is read from the device on each call.
 */
#include "api_manager/sensor/components/zq_api_sensor_laser_component.h"

#include "api_manager/sensor/parameter_set/zq_api_sensor_parameter_set.h"
#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

CApiSensorLaserComponent::CApiSensorLaserComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(sensor, {&mLaserSafetyMode, &mLaserMode, &mLaserIntensity}) {}

ELaserInternalMode CApiSensorLaserComponent::getLaserInternalMode(bool power, LaserMode mode) {
  if (!power) return ELaserInternalMode::Off;
  return mode == LaserMode_PulsedMode ? ELaserInternalMode::OnDuringExposure2
                                      : ELaserInternalMode::On;
}

EApiErrorCode CApiSensorLaserComponent::setLaserInternalMode(ELaserInternalMode mode) {
  return failed(mLaserMode.setValue(mode)) ? ApiErrorCode_NotSuccessful : ApiErrorCode_Success;
}

EApiErrorCode CApiSensorLaserComponent::setLaserPower(bool on) {
  SApiSensorLaserParameters& laser = mSensor.getParameterSet().mLaser;
  // The stored mode supplies the half the caller does not give. With pulsed stored, on gives
  // OnDuringExposure2 and off gives Off, and the pulsed choice survives for the next power-on.
  const EApiErrorCode result = setLaserInternalMode(
      getLaserInternalMode(on, static_cast<LaserMode>(laser.mMode.getValue())));
  if (result >= 0) laser.mPowerEnabled = on;
  return result;
}

EApiErrorCode CApiSensorLaserComponent::getLaserPower(bool& on) const {
  on = mSensor.getParameterSet().mLaser.mPowerEnabled;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorLaserComponent::setLaserMode(LaserMode mode) {
  // An unknown value has to stop here, because getLaserInternalMode would treat anything that is
  // not pulsed as continuous.
  if (mode != LaserMode_PulsedMode && mode != LaserMode_ContinousMode)
    return ApiErrorCode_LaserModeOutOfRange;
  SApiSensorLaserParameters& laser = mSensor.getParameterSet().mLaser;
  // With the power off this writes Off for either mode. The new mode is still stored and reaches
  // the device with the next setLaserPower(true).
  const EApiErrorCode result =
      setLaserInternalMode(getLaserInternalMode(laser.mPowerEnabled, mode));
  if (result >= 0) laser.mMode.setValue(mode);
  return result;
}

EApiErrorCode CApiSensorLaserComponent::getLaserMode(LaserMode& mode) const {
  mode = static_cast<LaserMode>(mSensor.getParameterSet().mLaser.mMode.getValue());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorLaserComponent::setLaserBrightness(int brightness) {
  if (brightness < 0 || brightness > sMaxBrightness) return ApiErrorCode_LaserBrightnessOutOfRange;
  SApiSensorLaserParameters& laser = mSensor.getParameterSet().mLaser;
  if (!isPresent(mLaserIntensity)) {
    // A laser without an intensity setting shines at full brightness only.
    if (brightness != sMaxBrightness) return ApiErrorCode_NotAvailable;
    laser.mBrightness = brightness;
    return ApiErrorCode_Success;
  }
  // The limits are read on each call. With a range of 10 to 20, brightness 100 gives 10, 0 gives
  // 20, and 55 gives 10 + 10 * 45 / 100 = 14, as the integer division drops the fraction.
  long long min = 0;
  long long max = 0;
  if (failed(mLaserIntensity.getMin(min)) || failed(mLaserIntensity.getMax(max)) || max < min) {
    return ApiErrorCode_NotSuccessful;
  }
  // The intensity runs against the brightness: its minimum is the brightest laser.
  const long long value = min + (max - min) * (sMaxBrightness - brightness) / sMaxBrightness;
  if (failed(mLaserIntensity.setValue(value))) return ApiErrorCode_NotSuccessful;
  laser.mBrightness = brightness;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorLaserComponent::getLaserBrightness(int& brightness) const {
  brightness = mSensor.getParameterSet().mLaser.mBrightness;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorLaserComponent::getLaserSafetyMode(LaserSafetyMode& mode) const {
  // Set before the first return, so that a missing feature and a failed read both leave -1 in the
  // output.
  mode = static_cast<LaserSafetyMode>(-1);
  if (!isPresent(mLaserSafetyMode)) return ApiErrorCode_Success;
  ELaserSafetyMode read;
  if (failed(mLaserSafetyMode.getValue(read))) return ApiErrorCode_NotSuccessful;
  mode = static_cast<LaserSafetyMode>(read.getValue());
  return ApiErrorCode_Success;
}

}  // namespace zq
