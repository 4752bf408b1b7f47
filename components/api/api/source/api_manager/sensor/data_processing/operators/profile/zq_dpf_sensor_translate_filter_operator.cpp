/*
 * Shifts a block of rows value by value as one flat run, reading the offset once per call so that
 * one block gets a single offset.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_translate_filter_operator.h"

#include <algorithm>

namespace zq {

const char* const CDPFSensorTranslateFilterOperator::sOperatorName = "TranslateFilter";

IDPFOperator* CDPFSensorTranslateFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorTranslateFilterOperator(context);
}

CDPFSensorTranslateFilterOperator::CDPFSensorTranslateFilterOperator(IDPFContext* context)
    : ADPFSensorRowFilterOperator(context, sOperatorName) {}

void CDPFSensorTranslateFilterOperator::computeRows(const uint16_t* in, uint32_t width,
                                                    uint32_t height, uint16_t* out) {
  // Unsigned, so values can only rise; in 32 bits the sum cannot wrap before the limit: 65500 +
  // 100 gives 65535, not 64.
  const uint32_t offset = mOffset;
  const size_t count = size_t{width} * height;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = in[i];
    // An invalid point must not become a valid one.
    out[i] = v == 0 ? 0 : static_cast<uint16_t>(std::min<uint32_t>(v + offset, 65535));
  }
}

}  // namespace zq
