#pragma once
// Renders a block of profiles that the host holds into a height map (Z, optional intensity and
// thickness): each point through the calibration table, neighbours joined by lines unless the
// height jumps, the highest surface winning a pixel. One object per call, on the caller's thread.

#include <cstdint>

#include "zq_api.h"

namespace zq {

class CApiSensor;
class CApiSensorLookUpTable;

class CApiSensorPilToZilConverter {
 public:
  explicit CApiSensorPilToZilConverter(const CApiSensor& sensor) : mSensor(sensor) {}

  EApiErrorCode convert(unsigned firstColumn, unsigned columns, unsigned profiles,
                        float lateralResolution, float verticalResolution, const uint16_t* heights,
                        const uint16_t* intensities, const uint16_t* thicknesses,
                        unsigned& zmapWidth, uint16_t* zmap, uint16_t* intensityMap,
                        uint16_t* thicknessMap);

  // The height change over four sensor rows at the sensor origin.
  static EApiErrorCode getJumpSize(const CApiSensor& sensor, float& jump);

 private:
  const CApiSensor& mSensor;
};

}  // namespace zq
