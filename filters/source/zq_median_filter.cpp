#include "zq/filters/zq_median_filter.h"

#include <algorithm>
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

// Windows of at most this many pixels are gathered and sorted per pixel: cheaper than sliding
// the pyramid, whose every look-up walks four levels of 16 counters.
constexpr uint64_t sMaxGatheredWindow = 9;

template <bool ExcludeZeros>
uint16_t gatheredMedian(uint32_t width, uint32_t height, uint32_t hw, uint32_t hh,
                        const uint16_t* input, uint32_t x, uint32_t y) {
  const uint32_t x0 = x > hw ? x - hw : 0;
  const uint32_t x1 = uint64_t{x} + hw < width ? x + hw : width - 1;
  const uint32_t y0 = y > hh ? y - hh : 0;
  const uint32_t y1 = uint64_t{y} + hh < height ? y + hh : height - 1;
  uint16_t values[sMaxGatheredWindow];
  uint32_t n = 0;
  for (uint32_t r = y0; r <= y1; ++r) {
    const uint16_t* row = input + size_t{r} * width;
    for (uint32_t c = x0; c <= x1; ++c) {
      const uint16_t v = row[c];
      if (ExcludeZeros && v == 0) continue;
      // Insertion keeps values sorted as they come.
      uint32_t i = n++;
      for (; i > 0 && values[i - 1] > v; --i) values[i] = values[i - 1];
      values[i] = v;
    }
  }
  return n == 0 ? 0 : values[n / 2];
}

template <bool ExcludeZeros>
void processGathered(uint32_t width, uint32_t height, uint32_t kernelWidth, uint32_t kernelHeight,
                     const uint16_t* input, uint16_t* output) {
  const uint32_t hw = kernelWidth / 2, hh = kernelHeight / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const uint16_t* in = input + size_t{y} * width;
    uint16_t* out = output + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      out[x] = ExcludeZeros && in[x] == 0
                   ? 0
                   : gatheredMedian<ExcludeZeros>(width, height, hw, hh, input, x, y);
    }
  }
}

// By value, not by reference as std::min and std::max: so the loops below vectorise.
inline uint16_t lower(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline uint16_t higher(uint16_t a, uint16_t b) { return a < b ? b : a; }
inline uint16_t median3(uint16_t a, uint16_t b, uint16_t c) {
  return higher(lower(a, b), lower(higher(a, b), c));
}

// Sorts the three rows' values of each of Count columns into lows, middles and highs.
template <uint32_t Count>
void sortColumns(const uint16_t* __restrict above, const uint16_t* __restrict here,
                 const uint16_t* __restrict below, uint16_t* __restrict lows,
                 uint16_t* __restrict middles, uint16_t* __restrict highs) {
  for (uint32_t i = 0; i < Count; ++i) {
    const uint16_t a = above[i], b = here[i], c = below[i];
    const uint16_t low = lower(a, b), high = higher(a, b);
    highs[i] = higher(high, c);
    const uint16_t rest = lower(high, c);
    lows[i] = lower(low, rest);
    middles[i] = higher(low, rest);
  }
}

// The median of nine around each of Count columns: the median of the largest low, the middle
// middle and the smallest high of the three sorted columns from i to i + 2.
template <uint32_t Count>
void mergeColumns(const uint16_t* __restrict lows, const uint16_t* __restrict middles,
                  const uint16_t* __restrict highs, uint16_t* __restrict out) {
  for (uint32_t i = 0; i < Count; ++i) {
    const uint16_t low = higher(higher(lows[i], lows[i + 1]), lows[i + 2]);
    const uint16_t high = lower(lower(highs[i], highs[i + 1]), highs[i + 2]);
    out[i] = median3(low, median3(middles[i], middles[i + 1], middles[i + 2]), high);
  }
}

// 3 × 3 over whole windows, each column sorted once. The loops run over blocks of a fixed
// length, which the compiler vectorises at -O2; the rest of a row goes one column at a time.
// The border pixels see clipped windows and are gathered.
void process3x3(uint32_t width, uint32_t height, const uint16_t* input, uint16_t* output) {
  constexpr uint32_t lanes = 16;
  std::vector<uint16_t> sorted(size_t{width} * 3);
  uint16_t* lows = sorted.data();
  uint16_t* middles = lows + width;
  uint16_t* highs = middles + width;
  for (uint32_t y = 1; y + 1 < height; ++y) {
    const uint16_t* above = input + size_t{y - 1} * width;
    const uint16_t* here = above + width;
    const uint16_t* below = here + width;
    uint32_t x = 0;
    for (; x + lanes <= width; x += lanes) {
      sortColumns<lanes>(above + x, here + x, below + x, lows + x, middles + x, highs + x);
    }
    for (; x < width; ++x) {
      sortColumns<1>(above + x, here + x, below + x, lows + x, middles + x, highs + x);
    }
    // Output column x + 1 from the sorted columns x .. x + 2.
    uint16_t* out = output + size_t{y} * width;
    x = 0;
    for (; x + lanes + 2 <= width; x += lanes) {
      mergeColumns<lanes>(lows + x, middles + x, highs + x, out + x + 1);
    }
    for (; x + 3 <= width; ++x) mergeColumns<1>(lows + x, middles + x, highs + x, out + x + 1);
    out[0] = gatheredMedian<false>(width, height, 1, 1, input, 0, y);
    out[width - 1] = gatheredMedian<false>(width, height, 1, 1, input, width - 1, y);
  }
  for (uint32_t y : {0u, height - 1}) {
    for (uint32_t x = 0; x < width; ++x) {
      output[size_t{y} * width + x] = gatheredMedian<false>(width, height, 1, 1, input, x, y);
    }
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
  if (!excludeZeros && kernelWidth == 3 && kernelHeight == 3 && width >= 3 && height >= 3) {
    process3x3(width, height, input, output);
    return StatusOk;
  }
  if (uint64_t{kernelWidth} * kernelHeight <= sMaxGatheredWindow) {
    if (excludeZeros) {
      processGathered<true>(width, height, kernelWidth, kernelHeight, input, output);
    } else {
      processGathered<false>(width, height, kernelWidth, kernelHeight, input, output);
    }
    return StatusOk;
  }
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
