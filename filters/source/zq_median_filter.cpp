#include "zq/filters/zq_median_filter.h"

#include <cstddef>
#include <new>
#include <vector>

namespace zq {
namespace filters {

namespace {

// Four levels of 16, 256, 4096 and 65536 counters; a value v counts at level L in bin
// v >> (4 * (3 - L)), so every bin holds the sum of its 16 children.
class CHistogramPyramid {
 public:
  static constexpr size_t sLevelOffset[4] = {0, 16, 16 + 256, 16 + 256 + 4096};
  static constexpr size_t sCounters = 16 + 256 + 4096 + 65536;

  CHistogramPyramid() : mCounters(sCounters, 0) {}

  void add(uint16_t value, uint32_t count) {
    uint32_t* c = mCounters.data();
    c[sLevelOffset[0] + (value >> 12)] += count;
    c[sLevelOffset[1] + (value >> 8)] += count;
    c[sLevelOffset[2] + (value >> 4)] += count;
    c[sLevelOffset[3] + value] += count;
  }

  void remove(uint16_t value, uint32_t count) {
    uint32_t* c = mCounters.data();
    c[sLevelOffset[0] + (value >> 12)] -= count;
    c[sLevelOffset[1] + (value >> 8)] -= count;
    c[sLevelOffset[2] + (value >> 4)] -= count;
    c[sLevelOffset[3] + value] -= count;
  }

  // The value at `position` (from 0) in ascending order; 0 when fewer values are counted.
  uint16_t valueAt(uint32_t position) const {
    uint32_t target = position + 1;
    size_t bin = 0;
    for (int level = 0; level < 4; ++level) {
      const uint32_t* children = mCounters.data() + sLevelOffset[level] + bin * 16;
      size_t i = 0;
      for (; i < 16; ++i) {
        if (children[i] >= target) break;
        target -= children[i];
      }
      if (i == 16) return 0;
      bin = bin * 16 + i;
    }
    return static_cast<uint16_t>(bin);
  }

  // Visits only occupied bins, so a row costs what its distinct values cost.
  void clear() {
    uint32_t total = 0;
    for (size_t i = 0; i < 16; ++i) total += mCounters[i];
    clear(0, 0, total);
  }

 private:
  void clear(int level, size_t firstBin, uint32_t total) {
    uint32_t* bins = mCounters.data() + sLevelOffset[level] + firstBin;
    uint32_t cleared = 0;
    for (size_t i = 0; i < 16 && cleared < total; ++i) {
      const uint32_t count = bins[i];
      if (count == 0) continue;
      if (level < 3) clear(level + 1, (firstBin + i) * 16, count);
      bins[i] = 0;
      cleared += count;
    }
  }

  std::vector<uint32_t> mCounters;
};

constexpr size_t CHistogramPyramid::sLevelOffset[4];

template <bool ExcludeZeros>
void process(uint32_t width, uint32_t height, uint32_t kernelWidth, uint32_t kernelHeight,
             CHistogramPyramid& pyramid, const uint16_t* input, uint16_t* output) {
  const uint32_t hw = kernelWidth / 2;
  const uint32_t hh = kernelHeight / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t y0 = y > hh ? y - hh : 0;
    const uint32_t y1 = uint64_t{y} + hh < height ? y + hh : height - 1;
    uint32_t count = 0;
    auto addColumn = [&](uint32_t x) {
      const uint16_t* p = input + size_t{y0} * width + x;
      for (uint32_t r = y0; r <= y1; ++r, p += width) {
        if (ExcludeZeros && *p == 0) continue;
        pyramid.add(*p, 1);
        ++count;
      }
    };
    auto removeColumn = [&](uint32_t x) {
      const uint16_t* p = input + size_t{y0} * width + x;
      for (uint32_t r = y0; r <= y1; ++r, p += width) {
        if (ExcludeZeros && *p == 0) continue;
        pyramid.remove(*p, 1);
        --count;
      }
    };
    const uint16_t* in = input + size_t{y} * width;
    uint16_t* out = output + size_t{y} * width;
    auto emit = [&](uint32_t x) {
      out[x] = ExcludeZeros && in[x] == 0 ? 0 : pyramid.valueAt(count / 2);
    };

    const uint32_t firstEnd = hw < width - 1 ? hw : width - 1;
    for (uint32_t x = 0; x <= firstEnd; ++x) addColumn(x);
    emit(0);
    for (uint32_t x = 1; x < width; ++x) {
      if (x > hw) removeColumn(x - hw - 1);
      if (uint64_t{x} + hw < width) addColumn(x + hw);
      emit(x);
    }
    pyramid.clear();
  }
}

}  // namespace

TStatus CMedianFilter::compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                               uint32_t kernelHeight, bool excludeZeros, const uint16_t* input,
                               uint16_t* output) {
  if (width == 0 || height == 0 || kernelWidth == 0 || kernelHeight == 0) {
    return StatusInvalidArgument;
  }
  if (input == nullptr || output == nullptr || input == output) return StatusInvalidArgument;
  if (kernelWidth % 2 == 0 || kernelHeight % 2 == 0) return StatusInvalidArgument;
  try {
    CHistogramPyramid pyramid;
    if (excludeZeros) {
      process<true>(width, height, kernelWidth, kernelHeight, pyramid, input, output);
    } else {
      process<false>(width, height, kernelWidth, kernelHeight, pyramid, input, output);
    }
  } catch (const std::bad_alloc&) {
    return StatusNoRoom;
  }
  return StatusOk;
}

}  // namespace filters
}  // namespace zq
