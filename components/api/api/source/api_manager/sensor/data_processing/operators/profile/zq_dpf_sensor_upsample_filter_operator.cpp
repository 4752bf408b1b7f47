#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_upsample_filter_operator.h"

#include <algorithm>
#include <cstdlib>

#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation.h"

namespace zq {

const char* const CDPFSensorUpsampleFilterOperator::sOperatorName = "UpsampleFilter";
const uint8_t CDPFSensorUpsampleFilterOperator::sFilterZeroValuesExcludedValue = 1;
const uint16_t CDPFSensorUpsampleFilterOperator::sFilterThresholdStepValue = 160;
const uint8_t CDPFSensorUpsampleFilterOperator::sFilterStepHandlingValue = 1;

IDPFOperator* CDPFSensorUpsampleFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorUpsampleFilterOperator(context);
}

CDPFSensorUpsampleFilterOperator::CDPFSensorUpsampleFilterOperator(IDPFContext* context)
    : ADPFSensorRowFilterOperator(context, sOperatorName) {}

int32_t CDPFSensorUpsampleFilterOperator::onStart() {
  (void)ADPFSensorRowFilterOperator::onStart();
  mZeroValuesExcluded = sFilterZeroValuesExcludedValue != 0;
  mStepHandling = sFilterStepHandlingValue != 0;
  mThresholdStep = sFilterThresholdStepValue;
  return 0;
}

void CDPFSensorUpsampleFilterOperator::computeRows(const uint16_t* in, uint32_t width,
                                                   uint32_t height, uint16_t* out) {
  for (uint32_t r = 0; r < height; ++r)
    upsampleRow(in + size_t{width} * r, width, out + 2 * size_t{width} * r);
}

void CDPFSensorUpsampleFilterOperator::upsampleRow(const uint16_t* in, uint32_t w, uint16_t* out) {
  mMinValue = std::max(mMinValue, 0);
  mMaxValue = std::min(mMaxValue, 65535);
  const auto minimum = static_cast<uint16_t>(mMinValue);
  const auto maximum = static_cast<uint16_t>(std::max(mMinValue, mMaxValue));
  const ZQCubicSincInterpolation<uint16_t> interpolation(minimum, maximum);
  const auto clamp = [&](int32_t v) {
    return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, minimum), maximum));
  };
  const int32_t threshold = mThresholdStep;
  // Values i .. e into out[2i .. 2e]; the position after e gets tail.
  const auto segment = [&](uint32_t i, uint32_t e, uint16_t tail) {
    const uint32_t n = e - i + 1;
    interpolation.interpolateLine(in + i, 1, n, out + 2 * size_t{i}, 1, 2 * n - 1);
    out[2 * size_t{e} + 1] = tail;
  };
  uint32_t i = 0;
  while (i < w) {
    uint32_t j = w;
    bool closed = false;
    if (mZeroValuesExcluded) {
      while (i < w && in[i] == 0) {
        out[2 * size_t{i}] = 0;
        out[2 * size_t{i} + 1] = 0;
        ++i;
      }
      if (i == w) break;
      j = i;
      while (j < w && in[j] != 0) ++j;
      closed = j < w;
    }
    if (!mStepHandling) {
      if (closed) {
        segment(i, j - 1, 0);
        i = j;
      } else {
        segment(i, w - 1, clamp(in[w - 1]));
        i = w;
      }
      continue;
    }
    const uint32_t limit = std::min(j, w - 1);
    uint32_t e = i;
    while (e + 1 < limit && std::abs(int32_t{in[e + 1]} - in[e]) <= threshold) ++e;
    if (e == j - 1 && closed) {
      segment(i, e, 0);
      i = j;
      continue;
    }
    if (e >= w - 1) {
      segment(i, w - 1, clamp(in[w - 1]));
      i = w;
      continue;
    }
    const int32_t jump = int32_t{in[e + 1]} - in[e];
    bool ramp = false;
    if (e + 2 < w - 1) {
      const int32_t before = e > 0 ? int32_t{in[e]} - in[e - 1] : 0;
      const int32_t after = int32_t{in[e + 2]} - in[e + 1];
      // The sign test asks only whether a difference is above 0.
      ramp = (e > 0 && (before > 0) == (jump > 0) && std::abs(before) > threshold) ||
             ((after > 0) == (jump > 0) && std::abs(after) > threshold);
    }
    // A ramp continues through the rounded midpoint of its jump, an edge holds its value.
    const int32_t half = (jump + 1) >= 0 ? (jump + 1) / 2 : -((-(jump + 1) + 1) / 2);
    segment(i, e, clamp(ramp ? in[e] + half : in[e]));
    i = e + 1;
  }
}

}  // namespace zq
