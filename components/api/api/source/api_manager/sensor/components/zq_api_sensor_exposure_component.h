#pragma once
// The sensor's exposure: how many exposure times a profile uses, the time of each, how multiple
// exposures are merged in processing, and the gain. Keeps them in the parameter set; the number,
// the times and the gain also reach the device. Threading: as the component base.

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"

namespace zq {

class CApiSensorExposureComponent : public CApiSensorComponentBase {
 public:
  // The largest optimal value of a merge: intensities and thicknesses are 16-bit.
  static constexpr unsigned sMaxMultiExposureOptimalValue = 65535;

  explicit CApiSensorExposureComponent(CApiSensor& sensor);

  EApiErrorCode prepareAcquisition() override { return applyExposureTimes(); }
  // The base binding, then the "Gain" enumeration, which is not in the reference list.
  void cacheFeatures() override;
  void resetFeatures() override;

  EApiErrorCode getMaxNumberOfExposureTimes(int& number) const;
  EApiErrorCode getNumberOfExposureTimes(int& number) const;
  EApiErrorCode applyNumberOfExposureTimes(int number);
  EApiErrorCode setNumberOfExposureTimes(int number);
  EApiErrorCode getExposureDurationRange(double& min, double& max) const;
  EApiErrorCode applyExposureDuration(int index, double microseconds);
  EApiErrorCode setExposureDuration(int index, double microseconds);
  EApiErrorCode getExposureDuration(int index, double& microseconds) const;
  EApiErrorCode setMultiExposureMode(MultipleExposureMergeModeType mode);
  EApiErrorCode getMultiExposureMode(MultipleExposureMergeModeType& mode) const;
  EApiErrorCode setMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType type,
                                                      unsigned value);
  EApiErrorCode getMultiExposureMergeModeOptimalValue(MultiExposureMergeModeOptimalValueType& type,
                                                      unsigned& value) const;
  EApiErrorCode setGain(bool enabled, int value);
  EApiErrorCode getGain(bool& enabled, int& value) const;
  // The stored number and times written again; a live image uses one exposure, the longest.
  EApiErrorCode applyExposureTimes();

 private:
  CGenICamClientRawEnumerationRef mExposureTimeSelector{"ExposureTimeSelector"};
  CGenICamClientIntegerRef mExposureNb{"ExposureNb"};
  CGenICamClientEnumerationRef<EDarklevelMode> mDarklevelMode{"DarklevelMode"};
  CGenICamClientFloatRef mExposureTime{"ExposureTime"};
  CGenICamClientIntegerRef mExposureTime1{"ExposureTime1"};
  CGenICamClientIntegerRef mExposureTime2{"ExposureTime2"};
  CGenICamClientIntegerRef mExposureTime3{"ExposureTime3"};
  CGenICamClientIntegerRef mExposureTime4{"ExposureTime4"};
  // Bound only when the device's "Gain" is an enumeration.
  CGenICamClientRawEnumerationRef mGain{"Gain"};
};

}  // namespace zq
