#pragma once
// The median of a 16-bit height image over a clipped rectangular window (the upper middle for
// an even count), optionally of the non-zero pixels only: sorting networks over lanes of pixels
// for 3 × 3 and 5 × 5, sorted gathers for other windows of up to nine pixels, a sliding 16-ary
// histogram pyramid for the larger ones. Stateless: any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {
namespace filters {

class CMedianFilter {
 public:
  CMedianFilter() = delete;

  // StatusOk; StatusInvalidArgument for a zero size, a null buffer, output = input or an even
  // kernel; StatusNoRoom when the pyramid cannot be allocated. Nothing is written on failure.
  ZQ_NODISCARD static TStatus compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                                      uint32_t kernelHeight, bool excludeZeros,
                                      const uint16_t* input, uint16_t* output);

  // Whether the networks may take AVX2 where the processor has it (the default); tests run
  // both kinds. Any thread.
  static void setAvx2Allowed(bool allowed);
};

}  // namespace filters
}  // namespace zq
