#include "zq/filters/zq_mean_filter.h"

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace zq {
namespace filters {

namespace {

// Integral image with one leading row and column of zeros: entry (x + 1, y + 1) is the sum of
// the input over columns 0 .. x and rows 0 .. y, so that no window needs an index test.
template <typename Value>
void buildIntegral(uint32_t width, uint32_t height, const uint16_t* input, Value valueOf,
                   uint64_t* sums) {
  const size_t stride = size_t{width} + 1;
  for (size_t x = 0; x < stride; ++x) sums[x] = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* row = input + size_t{y} * width;
    const uint64_t* above = sums + size_t{y} * stride;
    uint64_t* here = sums + (size_t{y} + 1) * stride;
    uint64_t rowSum = 0;
    here[0] = 0;
    for (uint32_t x = 0; x < width; ++x) {
      rowSum += valueOf(row[x]);
      here[x + 1] = above[x + 1] + rowSum;
    }
  }
}

inline uint64_t boxSum(const uint64_t* top, const uint64_t* bottom, size_t c0, size_t c1) {
  return bottom[c1] - bottom[c0] - top[c1] + top[c0];
}

// The quotient through double precision where that is exact (both operands below 2^52, which
// every window of a 16-bit image below 2^36 pixels keeps), else in 64-bit integers.
inline uint16_t quotient(uint64_t sum, uint64_t count, bool exactInDouble) {
  if (exactInDouble) {
    return static_cast<uint16_t>(static_cast<double>(sum) / static_cast<double>(count));
  }
  return static_cast<uint16_t>(sum / count);
}

}  // namespace

TStatus CMeanFilter::compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                             uint32_t kernelHeight, bool excludeZeros, const uint16_t* input,
                             uint16_t* output) {
  if (width == 0 || height == 0 || kernelWidth == 0 || kernelHeight == 0) {
    return StatusInvalidArgument;
  }
  if (input == nullptr || output == nullptr) return StatusInvalidArgument;
  if (kernelWidth % 2 == 0 || kernelHeight % 2 == 0) return StatusInvalidArgument;
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels >= (uint64_t{1} << 48)) return StatusNotSupported;
  const uint64_t entries = (uint64_t{width} + 1) * (uint64_t{height} + 1);
  if (entries > std::numeric_limits<size_t>::max() / (2 * sizeof(uint64_t))) {
    return StatusNotSupported;
  }

  std::vector<uint64_t> sums;
  std::vector<uint64_t> counts;
  try {
    sums.resize(static_cast<size_t>(entries));
    if (excludeZeros) counts.resize(static_cast<size_t>(entries));
  } catch (const std::bad_alloc&) {
    return StatusNoRoom;
  }
  buildIntegral(
      width, height, input, [](uint16_t v) { return uint64_t{v}; }, sums.data());
  if (excludeZeros) {
    buildIntegral(
        width, height, input, [](uint16_t v) { return uint64_t{v != 0}; }, counts.data());
  }

  const size_t stride = size_t{width} + 1;
  const uint32_t hw = kernelWidth / 2;
  const uint32_t hh = kernelHeight / 2;
  const uint64_t largestWindow = uint64_t{kernelWidth < width ? kernelWidth : width} *
                                 (kernelHeight < height ? kernelHeight : height);
  const bool exactInDouble = largestWindow < (uint64_t{1} << 36);
  // The three stretches of a row: windows clipped on the left, unclipped, clipped on the right
  // (for a kernel wider than the image the middle one is empty and the others may overlap).
  const uint32_t leftEnd = hw < width ? hw : width;
  const uint32_t rightStart = width > hw ? width - hw : 0;

  for (uint32_t y = 0; y < height; ++y) {
    const size_t r0 = y > hh ? y - hh : 0;
    const size_t r1 = (uint64_t{y} + hh < height ? y + hh : height - 1) + size_t{1};
    const uint64_t rows = r1 - r0;
    const uint64_t* top = sums.data() + r0 * stride;
    const uint64_t* bottom = sums.data() + r1 * stride;
    const uint64_t* countTop = excludeZeros ? counts.data() + r0 * stride : nullptr;
    const uint64_t* countBottom = excludeZeros ? counts.data() + r1 * stride : nullptr;
    const uint16_t* in = input + size_t{y} * width;
    uint16_t* out = output + size_t{y} * width;

    auto clipped = [&](uint32_t x) {
      const size_t c0 = x > hw ? x - hw : 0;
      const size_t c1 = (uint64_t{x} + hw < width ? x + hw : width - 1) + size_t{1};
      const uint64_t sum = boxSum(top, bottom, c0, c1);
      if (!excludeZeros) {
        out[x] = quotient(sum, (c1 - c0) * rows, exactInDouble);
      } else {
        out[x] =
            in[x] == 0 ? 0 : quotient(sum, boxSum(countTop, countBottom, c0, c1), exactInDouble);
      }
    };

    uint32_t x = 0;
    for (; x < leftEnd && x < width; ++x) clipped(x);
    if (!excludeZeros) {
      const uint64_t count = uint64_t{kernelWidth} * rows;
      for (; x < rightStart; ++x) {
        out[x] = quotient(boxSum(top, bottom, x - hw, size_t{x} + hw + 1), count, exactInDouble);
      }
    } else {
      for (; x < rightStart; ++x) {
        const size_t c0 = x - hw;
        const size_t c1 = size_t{x} + hw + 1;
        out[x] = in[x] == 0 ? 0
                            : quotient(boxSum(top, bottom, c0, c1),
                                       boxSum(countTop, countBottom, c0, c1), exactInDouble);
      }
    }
    for (; x < width; ++x) clipped(x);
  }
  return StatusOk;
}

}  // namespace filters
}  // namespace zq
