#include "zq/filters/zq_mean_filter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace zq {
namespace filters {

namespace {

// The quotient through double precision where that is exact (both operands below 2^52, which
// every window of a 16-bit image below 2^36 pixels keeps), else in 64-bit integers.
inline uint16_t quotient(uint64_t sum, uint64_t count, bool exactInDouble) {
  if (exactInDouble) {
    return static_cast<uint16_t>(static_cast<double>(sum) / static_cast<double>(count));
  }
  return static_cast<uint16_t>(sum / count);
}

// ---- Windows of any size: 64-bit integral images.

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

TStatus computeIntegral(uint32_t width, uint32_t height, uint32_t kernelWidth,
                        uint32_t kernelHeight, bool excludeZeros, const uint16_t* input,
                        uint16_t* output) {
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
  for (uint32_t y = 0; y < height; ++y) {
    const size_t r0 = y > hh ? y - hh : 0;
    const size_t r1 = (uint64_t{y} + hh < height ? y + hh : height - 1) + size_t{1};
    const uint64_t* top = sums.data() + r0 * stride;
    const uint64_t* bottom = sums.data() + r1 * stride;
    const uint64_t* countTop = excludeZeros ? counts.data() + r0 * stride : nullptr;
    const uint64_t* countBottom = excludeZeros ? counts.data() + r1 * stride : nullptr;
    const uint16_t* in = input + size_t{y} * width;
    uint16_t* out = output + size_t{y} * width;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t c0 = x > hw ? x - hw : 0;
      const size_t c1 = (uint64_t{x} + hw < width ? x + hw : width - 1) + size_t{1};
      const uint64_t sum = boxSum(top, bottom, c0, c1);
      if (!excludeZeros) {
        out[x] = quotient(sum, (c1 - c0) * (r1 - r0), exactInDouble);
      } else {
        out[x] =
            in[x] == 0 ? 0 : quotient(sum, boxSum(countTop, countBottom, c0, c1), exactInDouble);
      }
    }
  }
  return StatusOk;
}

// ---- Windows of up to sMaxRollingWindow pixels: rolling column sums.
//
// Each output row takes the column sums of its window's rows (the row entering added, the row
// leaving subtracted) and their prefix sums along the row; a window is the difference of two
// prefixes. The input rows of the window are kept in a ring, so that the row leaving is read
// there: the output may overwrite the input. Sums wrap modulo 2^32, differences stay exact
// while a window's sum is below 2^31 (and converts as a signed lane).

constexpr uint64_t sMaxRollingWindow = 32768;

// The GCC vectors pass by value only between these internal, always inlined functions: GCC's
// note that such a call's ABI differs without AVX concerns calls that never happen.
// (To the end of the file: GCC reports it where the templates are instantiated, at the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

template <int N>
struct SLanes {
  typedef uint32_t U __attribute__((vector_size(4 * N)));
  typedef int32_t I __attribute__((vector_size(4 * N)));
  typedef uint16_t H __attribute__((vector_size(2 * N)));
  typedef double D __attribute__((vector_size(8 * N)));
};

template <class V>
__attribute__((always_inline)) inline V loadVector(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof(V));
  return v;
}
template <class V>
__attribute__((always_inline)) inline void storeVector(void* p, V v) {
  std::memcpy(p, &v, sizeof(V));
}

// Prefix sums within the lanes: lane i gets lanes 0 .. i.
template <class U>
__attribute__((always_inline)) inline U lanePrefix(U v) {
  constexpr int n = sizeof(U) / sizeof(uint32_t);
  const U zero = {};
  if constexpr (n == 4) {
    v += __builtin_shufflevector(v, zero, 4, 0, 1, 2);
    v += __builtin_shufflevector(v, zero, 4, 4, 0, 1);
  } else {
    v += __builtin_shufflevector(v, zero, 8, 0, 1, 2, 3, 4, 5, 6);
    v += __builtin_shufflevector(v, zero, 8, 8, 0, 1, 2, 3, 4, 5);
    v += __builtin_shufflevector(v, zero, 8, 8, 8, 8, 0, 1, 2, 3);
  }
  return v;
}
template <class U>
__attribute__((always_inline)) inline U lastLane(U v) {
  constexpr int n = sizeof(U) / sizeof(uint32_t);
  if constexpr (n == 4) {
    return __builtin_shufflevector(v, v, 3, 3, 3, 3);
  } else {
    return __builtin_shufflevector(v, v, 7, 7, 7, 7, 7, 7, 7, 7);
  }
}

struct SRollingRow {
  uint32_t mWidth;
  const uint16_t* mEntering;  // the row entering the window, or zeros
  uint16_t* mSlot;            // holds the row leaving; takes the entering one
  uint32_t* mColumns;         // column sums
  uint32_t* mPrefix;          // mWidth + 1 prefix sums of the column sums
  uint32_t* mCountColumns;    // the same for non-zero pixels, or null
  uint32_t* mCountPrefix;
};

// The window moves one row down: column sums and their prefixes.
template <int N, bool Counts>
__attribute__((always_inline)) inline void rollRow(const SRollingRow& r) {
  using U = typename SLanes<N>::U;
  using H = typename SLanes<N>::H;
  U carry = {}, countCarry = {};
  r.mPrefix[0] = 0;
  if (Counts) r.mCountPrefix[0] = 0;
  uint32_t x = 0;
  for (; x + N <= r.mWidth; x += N) {
    const H entering = loadVector<H>(r.mEntering + x);
    const H leaving = loadVector<H>(r.mSlot + x);
    storeVector(r.mSlot + x, entering);
    const U in = __builtin_convertvector(entering, U);
    const U out = __builtin_convertvector(leaving, U);
    const U columns = loadVector<U>(r.mColumns + x) + in - out;
    storeVector(r.mColumns + x, columns);
    const U prefix = lanePrefix(columns) + carry;
    storeVector(r.mPrefix + x + 1, prefix);
    carry = lastLane(prefix);
    if (Counts) {
      // A true comparison is all ones: -1 per non-zero pixel.
      const U counts = loadVector<U>(r.mCountColumns + x) - __builtin_convertvector(in != 0, U) +
                       __builtin_convertvector(out != 0, U);
      storeVector(r.mCountColumns + x, counts);
      const U countPrefix = lanePrefix(counts) + countCarry;
      storeVector(r.mCountPrefix + x + 1, countPrefix);
      countCarry = lastLane(countPrefix);
    }
  }
  uint32_t sum = carry[0], countSum = countCarry[0];
  for (; x < r.mWidth; ++x) {
    const uint16_t entering = r.mEntering[x], leaving = r.mSlot[x];
    r.mSlot[x] = entering;
    r.mColumns[x] += uint32_t{entering} - leaving;
    sum += r.mColumns[x];
    r.mPrefix[x + 1] = sum;
    if (Counts) {
      r.mCountColumns[x] += uint32_t{entering != 0} - (leaving != 0);
      countSum += r.mCountColumns[x];
      r.mCountPrefix[x + 1] = countSum;
    }
  }
}

struct SMeanRow {
  uint32_t mWidth;
  uint32_t mHalfWidth;  // at most mWidth - 1
  uint32_t mRows;       // rows of the clipped window
  const uint32_t* mPrefix;
  const uint32_t* mCountPrefix;  // null: every pixel counts
  const uint16_t* mCentre;       // the input row (for the count's zeros)
  uint16_t* mOut;
};

// One output row from the prefixes. Whole windows: over lanes; the sum plus one half times the
// divisor's reciprocal is within 2^-36 of the exact quotient plus (remainder + 0.5) / divisor,
// so that truncation gives the integer quotient. Zeros left out: one division per pixel, exact
// as in the scalar path.
template <int N, bool Counts>
__attribute__((always_inline)) inline void meanRow(const SMeanRow& r) {
  using U = typename SLanes<N>::U;
  using I = typename SLanes<N>::I;
  using H = typename SLanes<N>::H;
  using D = typename SLanes<N>::D;
  const uint32_t width = r.mWidth, hw = r.mHalfWidth;
  auto clipped = [&](uint32_t x) {
    const uint32_t c0 = x > hw ? x - hw : 0;
    const uint32_t c1 = (x + hw < width ? x + hw : width - 1) + 1;
    const uint32_t sum = r.mPrefix[c1] - r.mPrefix[c0];
    if (!Counts) {
      r.mOut[x] = quotient(sum, uint64_t{c1 - c0} * r.mRows, true);
    } else {
      const uint32_t count = r.mCountPrefix[c1] - r.mCountPrefix[c0];
      r.mOut[x] = r.mCentre[x] == 0 ? 0 : quotient(sum, count, true);
    }
  };
  const uint32_t leftEnd = std::min(hw, width);
  const uint32_t rightStart = std::max(width - hw, leftEnd);
  uint32_t x = 0;
  for (; x < leftEnd; ++x) clipped(x);
  const uint32_t* const ahead = r.mPrefix + hw + 1;
  const uint32_t* const behind = r.mPrefix - hw;
  if (!Counts) {
    const double reciprocal = 1.0 / (static_cast<double>(uint64_t{2} * hw + 1) * r.mRows);
    for (; x + N <= rightStart; x += N) {
      const I sum =
          __builtin_convertvector(loadVector<U>(ahead + x) - loadVector<U>(behind + x), I);
      const D q = (__builtin_convertvector(sum, D) + 0.5) * reciprocal;
      storeVector(r.mOut + x, __builtin_convertvector(__builtin_convertvector(q, I), H));
    }
  } else {
    const uint32_t* const countAhead = r.mCountPrefix + hw + 1;
    const uint32_t* const countBehind = r.mCountPrefix - hw;
    for (; x + N <= rightStart; x += N) {
      const I sum =
          __builtin_convertvector(loadVector<U>(ahead + x) - loadVector<U>(behind + x), I);
      const I count = __builtin_convertvector(
          loadVector<U>(countAhead + x) - loadVector<U>(countBehind + x), I);
      // A window of zeros (its centre among them) divides 0 by 1; the lane is not taken.
      const I divisor = count == 0 ? I{} + 1 : count;
      const D q = __builtin_convertvector(sum, D) / __builtin_convertvector(divisor, D);
      const I mean = __builtin_convertvector(q, I);
      const I centre = __builtin_convertvector(loadVector<H>(r.mCentre + x), I);
      storeVector(r.mOut + x, __builtin_convertvector(centre == 0 ? I{} : mean, H));
    }
  }
  for (; x < width; ++x) clipped(x);
}

typedef void (*TRollRow)(const SRollingRow&);
typedef void (*TMeanRow)(const SMeanRow&);

template <bool Counts>
void rollRowPlain(const SRollingRow& r) {
  rollRow<4, Counts>(r);
}
template <bool Counts>
void meanRowPlain(const SMeanRow& r) {
  meanRow<4, Counts>(r);
}

// Not on 64-bit Windows: GCC keeps that stack 16-byte aligned and may spill 32-byte vectors with
// aligned moves.
#if defined(__x86_64__) && !defined(_WIN32)
#define ZQ_MEAN_AVX2 1
#else
#define ZQ_MEAN_AVX2 0
#endif

#if ZQ_MEAN_AVX2
// Eight lanes where the processor has AVX2 (chosen at run time).
template <bool Counts>
__attribute__((target("avx2"))) void rollRowAvx2(const SRollingRow& r) {
  rollRow<8, Counts>(r);
}
template <bool Counts>
__attribute__((target("avx2"))) void meanRowAvx2(const SMeanRow& r) {
  meanRow<8, Counts>(r);
}

std::atomic<bool> sMeanAvx2Allowed{true};

bool hasAvx2ForMean() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has && sMeanAvx2Allowed.load(std::memory_order_relaxed);
}
#endif

template <bool Counts>
void computeRolling(uint32_t width, uint32_t height, uint32_t hw, uint32_t hh,
                    const uint16_t* input, uint16_t* output) {
  TRollRow roll = rollRowPlain<Counts>;
  TMeanRow mean = meanRowPlain<Counts>;
#if ZQ_MEAN_AVX2
  if (hasAvx2ForMean()) {
    roll = rollRowAvx2<Counts>;
    mean = meanRowAvx2<Counts>;
  }
#endif
  const uint32_t ringRows = 2 * hh + 1;
  std::vector<uint16_t> ring(size_t{ringRows} * width + width, 0);
  const uint16_t* const zeros = ring.data() + size_t{ringRows} * width;
  const size_t prefixSize = size_t{width} + 1;
  std::vector<uint32_t> sums((Counts ? 2 : 1) * (size_t{width} + prefixSize), 0);
  SRollingRow rolling{width, nullptr, nullptr, sums.data(), sums.data() + width, nullptr, nullptr};
  if (Counts) {
    rolling.mCountColumns = rolling.mPrefix + prefixSize;
    rolling.mCountPrefix = rolling.mCountColumns + width;
  }
  SMeanRow row{width, hw, 0, rolling.mPrefix, rolling.mCountPrefix, nullptr, nullptr};
  // Row e enters the window of output row e - hh into slot e % ringRows, where row e - ringRows
  // leaves it (the ring starts with zeros).
  auto enter = [&](uint32_t e) {
    rolling.mEntering = e < height ? input + size_t{e} * width : zeros;
    rolling.mSlot = ring.data() + size_t{e % ringRows} * width;
    roll(rolling);
  };
  for (uint32_t e = 0; e < hh; ++e) enter(e);
  for (uint32_t y = 0; y < height; ++y) {
    enter(y + hh);
    row.mRows = std::min(y + hh, height - 1) - (y > hh ? y - hh : 0) + 1;
    row.mCentre = ring.data() + size_t{y % ringRows} * width;
    row.mOut = output + size_t{y} * width;
    mean(row);
  }
}

}  // namespace

void CMeanFilter::setAvx2Allowed(bool allowed) {
#if ZQ_MEAN_AVX2
  sMeanAvx2Allowed.store(allowed, std::memory_order_relaxed);
#else
  (void)allowed;
#endif
}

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
  // A window reaching past both sides covers as much as one reaching the far side.
  const uint32_t hw = std::min(kernelWidth / 2, width - 1);
  const uint32_t hh = std::min(kernelHeight / 2, height - 1);
  const uint64_t window = (uint64_t{2} * hw + 1) * (uint64_t{2} * hh + 1);
  if (window > sMaxRollingWindow ||
      uint64_t{width} * (2 * hh + 2) * 20 > std::numeric_limits<size_t>::max()) {
    return computeIntegral(width, height, kernelWidth, kernelHeight, excludeZeros, input, output);
  }
  try {
    if (excludeZeros) {
      computeRolling<true>(width, height, hw, hh, input, output);
    } else {
      computeRolling<false>(width, height, hw, hh, input, output);
    }
  } catch (const std::bad_alloc&) {
    return StatusNoRoom;
  }
  return StatusOk;
}

}  // namespace filters
}  // namespace zq
