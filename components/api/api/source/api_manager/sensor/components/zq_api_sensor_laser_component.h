#pragma once
// The sensor's laser: power, pulsed or continuous operation (one device setting for both),
// brightness on a 0 to 100 scale and the safety mode. Writes the device at once and keeps what
// it accepted in the parameter set. Threading: as the component base.

#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "api_manager/sensor/zq_api_sensor_enums.h"

namespace zq {

class CApiSensorLaserComponent : public CApiSensorComponentBase {
 public:
  static constexpr int sMaxBrightness = 100;

  explicit CApiSensorLaserComponent(CApiSensor& sensor);

  // Off without power; on during the second exposure phase when pulsed; on otherwise.
  static ELaserInternalMode getLaserInternalMode(bool power, LaserMode mode);

  EApiErrorCode setLaserPower(bool on);
  EApiErrorCode getLaserPower(bool& on) const;
  EApiErrorCode setLaserMode(LaserMode mode);
  EApiErrorCode getLaserMode(LaserMode& mode) const;
  EApiErrorCode setLaserInternalMode(ELaserInternalMode mode);
  // 100 writes the intensity's minimum, 0 its maximum.
  EApiErrorCode setLaserBrightness(int brightness);
  EApiErrorCode getLaserBrightness(int& brightness) const;
  // -1 with result 0 on a sensor without a safety mode.
  EApiErrorCode getLaserSafetyMode(LaserSafetyMode& mode) const;

 private:
  CGenICamClientEnumerationRef<ELaserSafetyMode> mLaserSafetyMode{"LaserSafetyMode"};
  CGenICamClientEnumerationRef<ELaserInternalMode> mLaserMode{"LaserMode"};
  CGenICamClientIntegerRef mLaserIntensity{"LaserIntensity"};
};

}  // namespace zq
