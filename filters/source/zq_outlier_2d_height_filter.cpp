/*
 * Sets to 0 the pixels that have too few similar neighbours and copies the others. Arguments are
 * checked before the first write; then the clipped window of each nonzero pixel is scanned
 * directly, counting its nonzero pixels and those within threshold of the centre. Input and output
 * must differ, because later windows still read the original heights.
 */
#include "zq/filters/zq_outlier_2d_height_filter.h"

#include <cmath>
#include <cstddef>

namespace zq {
namespace filters {

TStatus COutlier2DHeightFilter::compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                                        uint32_t kernelHeight, uint16_t threshold, float fraction,
                                        const uint16_t* input, uint16_t* output) const {
  if (width == 0 || height == 0 || kernelWidth == 0 || kernelHeight == 0) {
    return StatusInvalidArgument;
  }
  if (input == nullptr || output == nullptr || input == output) return StatusInvalidArgument;
  // A fraction that is not a number would reach the integer conversion below.
  if (!(fraction >= 0.0f && fraction <= 1.0f)) return StatusInvalidArgument;

  // Fixed point with 16 fractional bits; 64-bit sums so that no window size wraps them.
  const uint64_t scaledFraction = static_cast<uint64_t>(fraction * 65536.0f);
  const uint32_t hw = kernelWidth / 2;
  const uint32_t hh = kernelHeight / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t y0 = y > hh ? y - hh : 0;
    const uint32_t y1 = uint64_t{y} + hh < height ? y + hh : height - 1;
    for (uint32_t x = 0; x < width; ++x) {
      const uint16_t h = input[size_t{y} * width + x];
      uint16_t& out = output[size_t{y} * width + x];
      if (h == 0) {
        out = 0;
        continue;
      }
      const uint32_t low = h > threshold ? h - threshold : 0;
      const uint32_t high = uint32_t{h} + threshold < 65535 ? uint32_t{h} + threshold : 65535;
      const uint32_t x0 = x > hw ? x - hw : 0;
      const uint32_t x1 = uint64_t{x} + hw < width ? x + hw : width - 1;
      uint64_t nonZero = 0;
      uint64_t similar = 0;
      for (uint32_t r = y0; r <= y1; ++r) {
        const uint16_t* row = input + size_t{r} * width;
        for (uint32_t c = x0; c <= x1; ++c) {
          const uint32_t o = row[c];
          nonZero += o != 0;
          similar += o != 0 && o >= low && o <= high;
        }
      }
      // Compares similar / nonZero with the fraction without dividing. The centre counts itself,
      // so both counts are at least 1. With 2 similar of 4, a fraction of 0.5 gives 32768 * 4 <=
      // 65536 * 2 and keeps the pixel; 0.6 gives 39321 * 4 = 157284 > 131072 and clears it.
      out = scaledFraction * nonZero <= 65536 * similar ? h : 0;
    }
  }
  return StatusOk;
}

}  // namespace filters
}  // namespace zq
