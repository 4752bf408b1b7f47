#pragma once
// Holds a sensor's calibration table, loads it from a file (or the sensor), switches its X
// enhancement and derives the sensor origin, the measurement range and the Z-map geometry from
// it. Threading: loads and queries run under the owning sensor's mutex; the table is shared, so
// that a conversion holding it is never left with a table a concurrent load freed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/components/zq_api_sensor_component_base.h"
#include "zq/base/zq_status.h"

namespace zq {

class CApiSensorCalibrationComponent : public CApiSensorComponentBase {
 public:
  explicit CApiSensorCalibrationComponent(CApiSensor& sensor);

  // The present table (never null; an empty one before the first load). Any thread.
  std::shared_ptr<CApiSensorLookUpTable> getTable() const;

  // 0, ApiErrorCode_InvalidPath, ApiErrorCode_NotSuccessful.
  EApiErrorCode loadCalibrationDataFromFile(const char* path);
  // Installs a table built from the bytes: 0 (also for bytes that form no valid table),
  // StatusInvalidArgument for no bytes, StatusUnknownError without product model.
  TStatus readCalibrationData(std::vector<uint8_t> data);

  EApiErrorCode isCalibrationDataXEnhancementAvailable(bool& available) const;
  EApiErrorCode setCalibrationDataXEnhancement(bool on);
  EApiErrorCode getCalibrationDataXEnhancement(bool& on) const;
  EApiErrorCode getSensorOrigin(int& x, int& y) const;
  EApiErrorCode getMeasurementRange(int& first, int& last) const;
  EApiErrorCode getZmapDimensions(int x, int width, float lateralResolution,
                                  float verticalResolution, unsigned& zmapWidth, float& zRange,
                                  float& xMin, float& xMax) const;

 private:
  mutable std::mutex mTableMutex;
  std::shared_ptr<CApiSensorLookUpTable> mTable;  // guarded by mTableMutex
};

}  // namespace zq
