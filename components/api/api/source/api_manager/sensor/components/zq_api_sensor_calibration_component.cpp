#include "api_manager/sensor/components/zq_api_sensor_calibration_component.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "zq/base/io/zq_file_manager.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

constexpr float sFloatEpsilon = 1.1920929e-7f;

float limitToFloat(double value) {
  const double top = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(value, -top, top));
}

}  // namespace

CApiSensorCalibrationComponent::CApiSensorCalibrationComponent(CApiSensor& sensor)
    : CApiSensorComponentBase(sensor, {}), mTable(std::make_shared<CApiSensorLookUpTable>()) {}

std::shared_ptr<CApiSensorLookUpTable> CApiSensorCalibrationComponent::getTable() const {
  std::lock_guard<std::mutex> lock(mTableMutex);
  return mTable;
}

EApiErrorCode CApiSensorCalibrationComponent::loadCalibrationDataFromFile(const char* path) {
  AFileManager* files =
      CPlatform::sInstance != nullptr ? CPlatform::sInstance->getFileManager() : nullptr;
  AFileStream* opened = nullptr;
  // The host names the file: only a regular file, bounded before anything is read.
  const TStatus status =
      files != nullptr && path != nullptr
          ? files->openRegularFile(path, CApiSensorLookUpTable::sMaxFileSize, opened)
          : StatusUnknownError;
  const std::unique_ptr<AFileStream> stream(opened);
  if (status == StatusTooLong) return ApiErrorCode_NotSuccessful;
  if (ZQ_FAILED(status) || opened == nullptr) return ApiErrorCode_InvalidPath;
  unsigned long long length = 0;
  if (ZQ_FAILED(stream->getLength(length)) || length > CApiSensorLookUpTable::sMaxFileSize) {
    return ApiErrorCode_NotSuccessful;
  }
  std::vector<uint8_t> data(static_cast<size_t>(length), 0);
  if (length != 0 && ZQ_FAILED(stream->tryReadBytes(data.data(), static_cast<unsigned>(length)))) {
    return ApiErrorCode_NotSuccessful;
  }
  return ZQ_FAILED(readCalibrationData(std::move(data))) ? ApiErrorCode_NotSuccessful
                                                         : ApiErrorCode_Success;
}

TStatus CApiSensorCalibrationComponent::readCalibrationData(std::vector<uint8_t> data) {
  if (data.empty()) return StatusInvalidArgument;
  const CProductModelParameters* model = mSensor.getProductModelParameters();
  if (model == nullptr) return StatusUnknownError;
  double range = 0.0;
  if (ZQ_FAILED(model->getMeasurementRange(range))) return StatusUnknownError;
  auto table =
      std::make_shared<CApiSensorLookUpTable>(data.data(), data.size(), static_cast<float>(range));
  std::lock_guard<std::mutex> lock(mTableMutex);
  mTable = std::move(table);
  return StatusOk;
}

EApiErrorCode CApiSensorCalibrationComponent::isCalibrationDataXEnhancementAvailable(
    bool& available) const {
  available = false;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (!table->isValid()) return ApiErrorCode_CalibrationNotLoaded;
  available = table->isXDataAvailable();
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::setCalibrationDataXEnhancement(bool on) {
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (on) {
    if (!table->isValid()) return ApiErrorCode_CalibrationNotLoaded;
    if (!table->isXDataAvailable()) return ApiErrorCode_CalibrationNoXEnhancement;
  }
  table->setXEnhancementEnabled(on);
  mSensor.getParameterSet().mAcquisition.mXEnhancement = on ? EApiOnOff::On : EApiOnOff::Off;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getCalibrationDataXEnhancement(bool& on) const {
  on = mSensor.getParameterSet().mAcquisition.mXEnhancement == EApiOnOff::On;
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getSensorOrigin(int& x, int& y) const {
  x = y = 0;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (!table->isValid()) return ApiErrorCode_NotSuccessful;
  int width = 0, height = 0;
  const EApiErrorCode result = mSensor.getSensorMaxDimensions(width, height);
  if (result < 0) return result;
  const unsigned column = table->getMidViewColumn();
  const unsigned row = table->getMidViewRow();
  if (column == 0 || row == 0 || column >= static_cast<unsigned>(width) ||
      row >= static_cast<unsigned>(height)) {
    return ApiErrorCode_ValueOutOfRange;
  }
  x = static_cast<int>(column);
  y = static_cast<int>(row);
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getMeasurementRange(int& first, int& last) const {
  first = last = 0;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (!table->isValid()) return ApiErrorCode_NotSuccessful;
  first = static_cast<int>(table->getFirstMeasurementRow());
  last = static_cast<int>(table->getLastMeasurementRow());
  return ApiErrorCode_Success;
}

EApiErrorCode CApiSensorCalibrationComponent::getZmapDimensions(int x, int width,
                                                                float lateralResolution,
                                                                float verticalResolution,
                                                                unsigned& zmapWidth, float& zRange,
                                                                float& xMin, float& xMax) const {
  zmapWidth = 0;
  zRange = xMin = xMax = 0.0f;
  if (width == 0) return ApiErrorCode_WidthZero;
  if (!(lateralResolution > sFloatEpsilon)) return ApiErrorCode_ZMapLateralResolutionOutOfRange;
  if (!(verticalResolution > sFloatEpsilon)) return ApiErrorCode_ZMapVerticalResolutionOutOfRange;
  int maxWidth = 0, maxHeight = 0;
  EApiErrorCode result = mSensor.getSensorMaxDimensions(maxWidth, maxHeight);
  if (result < 0) return result;
  // Negative columns and widths are refused here too (as written they reached the table).
  if (x < 0 || x >= maxWidth) return ApiErrorCode_CenterXOutOfRange;
  if (width < 0 || int64_t{x} + width - 1 >= maxWidth) return ApiErrorCode_RoiWidthInvalid;
  if (maxHeight <= 0) return ApiErrorCode_NotSuccessful;
  int r1 = 0, r2 = 0;
  result = mSensor.getMeasurementRange(r1, r2);
  if (result < 0) return result;
  const std::shared_ptr<CApiSensorLookUpTable> table = getTable();
  if (r1 < 0 || r2 < 0 || std::max(r1, r2) >= maxHeight || !table->isValid()) {
    return ApiErrorCode_NotSuccessful;
  }
  const int rmin = std::min(r1, r2), rmax = std::max(r1, r2);
  const int c0 = x, c1 = x + width - 1;
  ZQ_3DPOINT p00, p01, p10, p11;
  if (!table->at(c0, rmin, p00) || !table->at(c0, rmax, p01) || !table->at(c1, rmin, p10) ||
      !table->at(c1, rmax, p11)) {
    return ApiErrorCode_NotSuccessful;
  }
  // Straight lines through the two rows of each edge column, taken to rows 0 and H - rmax
  // from the point at rmin (so kept: stored maps depend on this extent).
  const double d0 = double{p01.y} - p00.y;
  const double d1 = double{p11.y} - p10.y;
  const double k = rmax > rmin ? 1.0 / (rmax - rmin) : 0.0;
  const double e[4] = {p00.y - k * rmin * d0, p00.y + k * (maxHeight - rmax) * d0,
                       p10.y - k * rmin * d1, p10.y + k * (maxHeight - rmax) * d1};
  const float lo = limitToFloat(*std::min_element(e, e + 4));
  const float hi = limitToFloat(*std::max_element(e, e + 4));
  const double margin = static_cast<double>(maxWidth) * 0.05 * (double{hi} - lo) / width;
  xMin = limitToFloat(lo - margin);
  xMax = limitToFloat(hi + margin);
  const double columns = std::ceil((double{xMax} - xMin) / lateralResolution);
  if (!(columns >= 0.0) || columns > std::numeric_limits<uint32_t>::max()) {
    xMin = xMax = 0.0f;
    return ApiErrorCode_NotSuccessful;
  }
  zmapWidth = static_cast<unsigned>(columns);
  zRange = verticalResolution * 32766.0f;
  return ApiErrorCode_Success;
}

}  // namespace zq
