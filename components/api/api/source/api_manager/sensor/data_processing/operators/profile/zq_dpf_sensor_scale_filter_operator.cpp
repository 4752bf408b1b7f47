/*
 * Scales a block of rows as one flat run of width x height values, since no value depends on its
 * neighbours.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_scale_filter_operator.h"

#include <algorithm>

namespace zq {

const char* const CDPFSensorScaleFilterOperator::sOperatorName = "ScaleFilter";

IDPFOperator* CDPFSensorScaleFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorScaleFilterOperator(context);
}

CDPFSensorScaleFilterOperator::CDPFSensorScaleFilterOperator(IDPFContext* context)
    : ADPFSensorRowFilterOperator(context, sOperatorName) {}

void CDPFSensorScaleFilterOperator::computeRows(const uint16_t* in, uint32_t width, uint32_t height,
                                                uint16_t* out) {
  // In 32 bits the largest product, 65535 * 65535 = 4294836225, fits before the limit applies;
  // 40000 * 2 becomes 65535.
  const uint32_t factor = mFactor;
  const size_t count = size_t{width} * height;
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<uint16_t>(std::min<uint32_t>(in[i] * factor, 65535));
}

}  // namespace zq
