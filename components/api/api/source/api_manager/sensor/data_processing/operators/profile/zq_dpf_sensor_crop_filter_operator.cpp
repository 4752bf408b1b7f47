/*
 * Blanks each row to 0, the invalid value, then copies the kept columns back, so the output keeps
 * the full width.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_crop_filter_operator.h"

#include <algorithm>
#include <cstring>

namespace zq {

const char* const CDPFSensorCropFilterOperator::sOperatorName = "CropFilter";

IDPFOperator* CDPFSensorCropFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorCropFilterOperator(context);
}

CDPFSensorCropFilterOperator::CDPFSensorCropFilterOperator(IDPFContext* context)
    : ADPFSensorRowFilterOperator(context, sOperatorName) {}

void CDPFSensorCropFilterOperator::computeRows(const uint16_t* in, uint32_t width, uint32_t height,
                                               uint16_t* out) {
  const int64_t first = std::clamp<int64_t>(mCropOffset, 0, width);
  // Summed in 64 bits so that offset plus width cannot overflow. In 1280 columns, offset 1000 and
  // width 500 keep 1000 to 1279.
  const int64_t last =
      mCropWidth <= 0 ? width : std::min<int64_t>(first + int64_t{mCropWidth}, width);
  for (uint32_t r = 0; r < height; ++r) {
    const uint16_t* row = in + size_t{r} * width;
    uint16_t* target = out + size_t{r} * width;
    std::memset(target, 0, width * sizeof(uint16_t));
    // An offset at or past the row's end leaves the row all 0.
    if (last > first)
      std::memcpy(target + first, row + first, static_cast<size_t>(last - first) * 2);
  }
}

}  // namespace zq
