#pragma once
// The sensor's prefilter: the ranges of intensity and laser-line thickness it lets through.
// Writes the device at once; only the thickness range is kept in the parameter set.
// Threading: as the component base.

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"

namespace zq {

class CApiSensorPrefilterComponent : public CApiSensorComponentBase {
 public:
  static constexpr unsigned short sDefaultPrefilterIntensityMin = 1;
  static constexpr unsigned short sDefaultPrefilterIntensityMax = 65535;
  static constexpr unsigned short sDefaultPrefilterLaserLineThicknessMin = 3;
  static constexpr unsigned short sDefaultPrefilterLaserLineThicknessMax = 63;

  explicit CApiSensorPrefilterComponent(CApiSensor& sensor);

  EApiErrorCode initializeSensorParameters() override;

  EApiErrorCode setPrefilterLaserLineThickness(unsigned short min, unsigned short max);
  EApiErrorCode getPrefilterLaserLineThickness(unsigned short& min, unsigned short& max) const;
  EApiErrorCode setPrefilterIntensity(unsigned short min, unsigned short max);
  EApiErrorCode setPrefilterDefault();

 private:
  // A feature the sensor lacks is skipped; a refused bound gives -1026 at once.
  static EApiErrorCode setPrefilterRange(CGenICamClientIntegerRef& minimum, unsigned short min,
                                         CGenICamClientIntegerRef& maximum, unsigned short max);

  CGenICamClientIntegerRef mPrefMinIntensity{"PrefMinIntensity"};
  CGenICamClientIntegerRef mPrefMaxIntensity{"PrefMaxIntensity"};
  CGenICamClientIntegerRef mPrefMinLLT{"PrefMinLLT"};
  CGenICamClientIntegerRef mPrefMaxLLT{"PrefMaxLLT"};
};

}  // namespace zq
