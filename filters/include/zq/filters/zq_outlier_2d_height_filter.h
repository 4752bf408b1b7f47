#pragma once
// Removes a height pixel when fewer than a fraction of the non-zero pixels of its clipped window
// lie within a height threshold of it. No state: one object per call, any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {
namespace filters {

class COutlier2DHeightFilter {
 public:
  // StatusOk; StatusInvalidArgument for a zero size, a null buffer, output = input, or a
  // fraction outside 0 to 1 or not a number. An even kernel acts as the next odd one. Nothing
  // is written on failure.
  ZQ_NODISCARD TStatus compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                               uint32_t kernelHeight, uint16_t threshold, float fraction,
                               const uint16_t* input, uint16_t* output) const;
};

}  // namespace filters
}  // namespace zq
