#pragma once
// The mean of a 16-bit height image over a clipped rectangular window, optionally of the
// non-zero pixels only: rolling column sums over a ring of the window's rows for windows of up
// to 32768 pixels, 64-bit integral images for larger ones. Stateless: any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {
namespace filters {

class CMeanFilter {
 public:
  CMeanFilter() = delete;

  // StatusOk; StatusInvalidArgument for a zero size, a null buffer or an even kernel;
  // StatusNotSupported for 2^48 pixels or more, or more than this machine can index;
  // StatusNoRoom when the sums cannot be allocated. Output may be the input. Nothing is
  // written on failure.
  ZQ_NODISCARD static TStatus compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                                      uint32_t kernelHeight, bool excludeZeros,
                                      const uint16_t* input, uint16_t* output);

  // Whether the rolling sums may take AVX2 where the processor has it (the default); tests run
  // both kinds. Any thread.
  static void setAvx2Allowed(bool allowed);
};

}  // namespace filters
}  // namespace zq
