#include "zq/filters/zq_median_filter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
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

// Capacity: the largest window the caller passes.
template <bool ExcludeZeros, size_t Capacity = sMaxGatheredWindow>
uint16_t gatheredMedian(uint32_t width, uint32_t height, uint32_t hw, uint32_t hh,
                        const uint16_t* input, uint32_t x, uint32_t y) {
  const uint32_t x0 = x > hw ? x - hw : 0;
  const uint32_t x1 = uint64_t{x} + hw < width ? x + hw : width - 1;
  const uint32_t y0 = y > hh ? y - hh : 0;
  const uint32_t y1 = uint64_t{y} + hh < height ? y + hh : height - 1;
  uint16_t values[Capacity];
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

// 3 × 3 and 5 × 5 over whole windows in passes over each row, every pass over lanes of values in
// signed order (value ^ 0x8000: signed 16-bit minima and maxima are single instructions from
// SSE2 on, unsigned ones only from SSE4.1). 5 × 5:
//   columns: the five values of each column sorted;
//   pairs: columns x and x + 1 merged (ten sorted values), shared by the windows at x + 2 and x;
//   windows: pairs x and x + 2 merged as far as ranks 7 to 12 of their twenty values a; the 13th
//   smallest of a and column x + 4 (b) is min over i = 8 .. 13 of max(a[i - 1], b[12 - i]), i
//   values taken from a and 13 - i from b (b[-1]: none).
// The merges are Batcher's odd-even merges with every comparator removed whose inputs are known
// to be in order or whose outputs no later step reads. About 90 minima and maxima per pixel
// against 200 for a selection network over the 25 values. The border pixels see clipped windows
// and are gathered.

// The 32-byte vectors pass by value only between these internal, always inlined functions:
// GCC's note that such a call's ABI differs without AVX concerns calls that never happen. (To
// the end of the file: GCC reports it where the templates are instantiated, at the end.)
#pragma GCC diagnostic ignored "-Wpsabi"

// The lanes' arrays live in registers only when their loops are unrolled, which GCC does on its
// own at -O3 but not at -O2 (RelWithDebInfo, distributions' packages): there 5 × 5 ran twice as
// long.
#define ZQ_MEDIAN_UNROLLED _Pragma("GCC unroll 16")

template <class V>
__attribute__((always_inline)) inline V lanesMin(V a, V b) {
  return a < b ? a : b;
}
template <class V>
__attribute__((always_inline)) inline V lanesMax(V a, V b) {
  return a < b ? b : a;
}

// Lanes of unsigned values: where the processor compares them in one instruction (AVX2), the
// values keep their own order and nothing is flipped.
template <class V>
constexpr bool isUnsignedLanes() {
  if constexpr (std::is_arithmetic_v<V>) {
    return std::is_unsigned_v<V>;
  } else {
    return std::is_unsigned_v<std::remove_reference_t<decltype(std::declval<V&>()[0])>>;
  }
}

// Between the two orders; the same both ways.
template <class V>
__attribute__((always_inline)) inline V flipOrder(V v) {
  if constexpr (isUnsignedLanes<V>()) {
    return v;
  } else {
    return static_cast<V>(v ^ static_cast<int16_t>(-32768));
  }
}

template <class V>
__attribute__((always_inline)) inline V loadLanes(const int16_t* p) {
  V v;
  std::memcpy(&v, p, sizeof(V));
  return v;
}
template <class V>
__attribute__((always_inline)) inline void storeLanes(int16_t* p, V v) {
  std::memcpy(p, &v, sizeof(V));
}

// Plane r of a row's buffer: element x of value rank r.
struct SMedianPlanes {
  int16_t* mData;
  size_t mStride;
  int16_t* operator[](size_t r) const { return mData + r * mStride; }
};

template <class V>
__attribute__((always_inline)) inline void sortColumnLanes(const uint16_t* const* rows, size_t x,
                                                           const SMedianPlanes& out) {
  V v[5];
  ZQ_MEDIAN_UNROLLED
  for (int r = 0; r < 5; ++r) {
    v[r] = flipOrder(loadLanes<V>(reinterpret_cast<const int16_t*>(rows[r] + x)));
  }
  auto exchange = [&](int a, int b) {
    const V low = lanesMin(v[a], v[b]);
    v[b] = lanesMax(v[a], v[b]);
    v[a] = low;
  };
  exchange(0, 1);
  exchange(3, 4);
  exchange(2, 4);
  exchange(2, 3);
  exchange(0, 3);
  exchange(0, 2);
  exchange(1, 4);
  exchange(1, 3);
  exchange(1, 2);
  ZQ_MEDIAN_UNROLLED
  for (int r = 0; r < 5; ++r) storeLanes(out[r] + x, v[r]);
}

template <class V>
__attribute__((always_inline)) inline void mergePairLanes(const SMedianPlanes& columns, size_t x,
                                                          const SMedianPlanes& out) {
  V a[5], b[5];
  ZQ_MEDIAN_UNROLLED
  for (int r = 0; r < 5; ++r) {
    a[r] = loadLanes<V>(columns[r] + x);
    b[r] = loadLanes<V>(columns[r] + x + 1);
  }
  const V m0 = lanesMin(a[0], b[0]);
  const V m1 = lanesMax(a[0], b[0]);
  const V m2 = lanesMin(a[4], b[4]);
  const V m3 = lanesMax(a[4], b[4]);
  const V m4 = lanesMin(m2, m1);
  const V m5 = lanesMax(m2, m1);
  const V m6 = lanesMin(a[2], b[2]);
  const V m7 = lanesMax(a[2], b[2]);
  const V m8 = lanesMin(m6, m4);
  const V m9 = lanesMax(m6, m4);
  const V m10 = lanesMin(m7, m5);
  const V m11 = lanesMax(m7, m5);
  const V m12 = lanesMin(a[1], b[1]);
  const V m13 = lanesMax(a[1], b[1]);
  const V m14 = lanesMin(a[3], b[3]);
  const V m15 = lanesMax(a[3], b[3]);
  const V m16 = lanesMin(m14, m13);
  const V m17 = lanesMax(m14, m13);
  const V m18 = lanesMin(m12, m8);
  const V m19 = lanesMax(m12, m8);
  const V m20 = lanesMin(m16, m9);
  const V m21 = lanesMax(m16, m9);
  const V m22 = lanesMin(m17, m10);
  const V m23 = lanesMax(m17, m10);
  const V m24 = lanesMin(m15, m11);
  const V m25 = lanesMax(m15, m11);
  const V merged[10] = {m0, m18, m19, m20, m21, m22, m23, m24, m25, m3};
  ZQ_MEDIAN_UNROLLED
  for (int r = 0; r < 10; ++r) storeLanes(out[r] + x, merged[r]);
}

// Output x + 2 of the row from pairs x and x + 2 and column x + 4.
template <class V>
__attribute__((always_inline)) inline void windowMedianLanes(const SMedianPlanes& columns,
                                                             const SMedianPlanes& pairs, size_t x,
                                                             uint16_t* out) {
  V p[10], q[10];
  ZQ_MEDIAN_UNROLLED
  for (int r = 0; r < 10; ++r) {
    p[r] = loadLanes<V>(pairs[r] + x);
    q[r] = loadLanes<V>(pairs[r] + x + 2);
  }
  const V s0 = lanesMax(p[0], q[0]);
  const V s1 = lanesMin(p[8], q[8]);
  const V s2 = lanesMin(s1, s0);
  const V s3 = lanesMax(s1, s0);
  const V s4 = lanesMin(p[4], q[4]);
  const V s5 = lanesMax(p[4], q[4]);
  const V s6 = lanesMax(s4, s2);
  const V s7 = lanesMin(s5, s3);
  const V s8 = lanesMax(p[2], q[2]);
  const V s9 = lanesMin(p[6], q[6]);
  const V s10 = lanesMin(s9, s8);
  const V s11 = lanesMax(s9, s8);
  const V s12 = lanesMax(s10, s6);
  const V s13 = lanesMin(s11, s7);
  const V s14 = lanesMax(s11, s7);
  const V s15 = lanesMax(p[1], q[1]);
  const V s16 = lanesMin(p[9], q[9]);
  const V s17 = lanesMin(s16, s15);
  const V s18 = lanesMax(s16, s15);
  const V s19 = lanesMin(p[5], q[5]);
  const V s20 = lanesMax(p[5], q[5]);
  const V s21 = lanesMax(s19, s17);
  const V s22 = lanesMin(s20, s18);
  const V s23 = lanesMax(p[3], q[3]);
  const V s24 = lanesMin(p[7], q[7]);
  const V s25 = lanesMin(s24, s23);
  const V s26 = lanesMax(s24, s23);
  const V s27 = lanesMin(s25, s21);
  const V s28 = lanesMax(s25, s21);
  const V s29 = lanesMin(s26, s22);
  // Ranks 7 .. 12 of the twenty.
  const V a7 = lanesMin(s27, s12);
  const V a8 = lanesMax(s27, s12);
  const V a9 = lanesMin(s28, s13);
  const V a10 = lanesMax(s28, s13);
  const V a11 = lanesMin(s29, s14);
  const V a12 = lanesMax(s29, s14);
  V b[5];
  ZQ_MEDIAN_UNROLLED
  for (int r = 0; r < 5; ++r) b[r] = loadLanes<V>(columns[r] + x + 4);
  const V median = lanesMin(lanesMin(lanesMin(a12, lanesMax(a11, b[0])),
                                     lanesMin(lanesMax(a10, b[1]), lanesMax(a9, b[2]))),
                            lanesMin(lanesMax(a8, b[3]), lanesMax(a7, b[4])));
  storeLanes(reinterpret_cast<int16_t*>(out + x + 2), flipOrder(median));
}

// 3 × 3: each column sorted once into lows, middles and highs; the median of nine around x + 1
// is the median of the largest low, the middle middle and the smallest high of columns x .. x + 2.
template <class V>
__attribute__((always_inline)) inline V median3Lanes(V a, V b, V c) {
  return lanesMax(lanesMin(a, b), lanesMin(lanesMax(a, b), c));
}

template <class V>
__attribute__((always_inline)) inline void sort3ColumnLanes(const uint16_t* const* rows, size_t x,
                                                            const SMedianPlanes& out) {
  const V a = flipOrder(loadLanes<V>(reinterpret_cast<const int16_t*>(rows[0] + x)));
  const V b = flipOrder(loadLanes<V>(reinterpret_cast<const int16_t*>(rows[1] + x)));
  const V c = flipOrder(loadLanes<V>(reinterpret_cast<const int16_t*>(rows[2] + x)));
  const V low = lanesMin(a, b), high = lanesMax(a, b);
  const V rest = lanesMin(high, c);
  storeLanes(out[0] + x, lanesMin(low, rest));
  storeLanes(out[1] + x, lanesMax(low, rest));
  storeLanes(out[2] + x, lanesMax(high, c));
}

// Output x + 1 of the row.
template <class V>
__attribute__((always_inline)) inline void window3MedianLanes(const SMedianPlanes& columns,
                                                              size_t x, uint16_t* out) {
  const int16_t* lows = columns[0] + x;
  const int16_t* middles = columns[1] + x;
  const int16_t* highs = columns[2] + x;
  const V low =
      lanesMax(lanesMax(loadLanes<V>(lows), loadLanes<V>(lows + 1)), loadLanes<V>(lows + 2));
  const V high =
      lanesMin(lanesMin(loadLanes<V>(highs), loadLanes<V>(highs + 1)), loadLanes<V>(highs + 2));
  const V middle =
      median3Lanes(loadLanes<V>(middles), loadLanes<V>(middles + 1), loadLanes<V>(middles + 2));
  storeLanes(reinterpret_cast<int16_t*>(out + x + 1), flipOrder(median3Lanes(low, middle, high)));
}

// The border windows of 3 × 3 hold six values; their upper middle, the 4th smallest, of two
// sorted triples a and b is min(max(a0, b2), max(a1, b1), max(a2, b0)).
template <class V>
__attribute__((always_inline)) inline V fourthOfTriples(V a0, V a1, V a2, V b0, V b1, V b2) {
  return lanesMin(lanesMin(lanesMax(a0, b2), lanesMax(a1, b1)), lanesMax(a2, b0));
}

// Output x + 1 of the first or last row, whose windows have two rows (r0, r1): columns x and
// x + 1 sorted pairwise and merged into four, the 4th smallest of those and the pair of column
// x + 2 (b) is min(max(a1, b1), max(a2, b0), a3).
template <class V>
__attribute__((always_inline)) inline void edge3MedianLanes(const uint16_t* r0, const uint16_t* r1,
                                                            size_t x, uint16_t* out) {
  V low[3], high[3];
  ZQ_MEDIAN_UNROLLED
  for (int k = 0; k < 3; ++k) {
    const V a = flipOrder(loadLanes<V>(reinterpret_cast<const int16_t*>(r0 + x + k)));
    const V b = flipOrder(loadLanes<V>(reinterpret_cast<const int16_t*>(r1 + x + k)));
    low[k] = lanesMin(a, b);
    high[k] = lanesMax(a, b);
  }
  // a0 = min(low0, low1) takes no part.
  const V upperLow = lanesMax(low[0], low[1]);
  const V lowerHigh = lanesMin(high[0], high[1]), highest = lanesMax(high[0], high[1]);
  const V a1 = lanesMin(upperLow, lowerHigh), a2 = lanesMax(upperLow, lowerHigh);
  const V median = lanesMin(lanesMin(lanesMax(a1, high[2]), lanesMax(a2, low[2])), highest);
  storeLanes(reinterpret_cast<int16_t*>(out + x + 1), flipOrder(median));
}

template <class V>
struct SNetworkLanes {
  using Type = V;
};

// A pass over positions 0 .. end - 1 in blocks of V's lanes; the rest of a row is one more block
// ending at the row's end, over part of the last whole one (a pass writes only what it reads
// from elsewhere, so a position done twice comes out the same). S, the single lane of V's order,
// only for rows shorter than a block. pass(SNetworkLanes<V or S>, x) does positions x onwards.
template <class V, class S, class Pass>
__attribute__((always_inline)) inline void inBlocks(size_t end, const Pass& pass) {
  constexpr size_t lanes = sizeof(V) / sizeof(int16_t);
  size_t x = 0;
  for (; x + lanes <= end; x += lanes) pass(SNetworkLanes<V>{}, x);
  if (x < end && end >= lanes) {
    pass(SNetworkLanes<V>{}, end - lanes);
    return;
  }
  for (; x < end; ++x) pass(SNetworkLanes<S>{}, x);
}

// The passes' lambdas are inlined as the functions they call are, into code built for the lanes.
#define ZQ_MEDIAN_PASS(call)                                 \
  [&](auto lanes, size_t x) __attribute__((always_inline)) { \
    using L = typename decltype(lanes)::Type;                \
    call;                                                    \
  }

template <class V, class S>
__attribute__((always_inline)) inline void median3x3Edge(uint32_t width, const uint16_t* r0,
                                                         const uint16_t* r1, uint16_t* out) {
  inBlocks<V, S>(width - 2, ZQ_MEDIAN_PASS(edge3MedianLanes<L>(r0, r1, x, out)));
}

template <class V, class S>
__attribute__((always_inline)) inline void median3x3Row(uint32_t width,
                                                        const uint16_t* const* rowsGiven,
                                                        const SMedianPlanes& columnsGiven,
                                                        const SMedianPlanes&, uint16_t* out) {
  // Local copies: the stores into the planes could alias the caller's, which would then be read
  // again after every store.
  const uint16_t* const rows[3] = {rowsGiven[0], rowsGiven[1], rowsGiven[2]};
  const SMedianPlanes columns = columnsGiven;
  inBlocks<V, S>(width, ZQ_MEDIAN_PASS(sort3ColumnLanes<L>(rows, x, columns)));
  inBlocks<V, S>(width - 2, ZQ_MEDIAN_PASS(window3MedianLanes<L>(columns, x, out)));
  // The first and last pixels from the sorted columns 0, 1 and width - 2, width - 1.
  for (const size_t c : {size_t{0}, size_t{width} - 2}) {
    auto at = [&](size_t rank, size_t column) { return static_cast<S>(columns[rank][column]); };
    const S m =
        fourthOfTriples(at(0, c), at(1, c), at(2, c), at(0, c + 1), at(1, c + 1), at(2, c + 1));
    out[c == 0 ? 0 : width - 1] = static_cast<uint16_t>(flipOrder(m));
  }
}

template <class V, class S>
__attribute__((always_inline)) inline void median5x5Row(uint32_t width,
                                                        const uint16_t* const* rowsGiven,
                                                        const SMedianPlanes& columnsGiven,
                                                        const SMedianPlanes& pairsGiven,
                                                        uint16_t* out) {
  // Local copies, as in median3x3Row.
  const uint16_t* const rows[5] = {rowsGiven[0], rowsGiven[1], rowsGiven[2], rowsGiven[3],
                                   rowsGiven[4]};
  const SMedianPlanes columns = columnsGiven, pairs = pairsGiven;
  inBlocks<V, S>(width, ZQ_MEDIAN_PASS(sortColumnLanes<L>(rows, x, columns)));
  inBlocks<V, S>(width - 1, ZQ_MEDIAN_PASS(mergePairLanes<L>(columns, x, pairs)));
  inBlocks<V, S>(width - 4, ZQ_MEDIAN_PASS(windowMedianLanes<L>(columns, pairs, x, out)));
}

typedef int16_t TLanes8 __attribute__((vector_size(16)));

// Not on 64-bit Windows: GCC keeps that stack 16-byte aligned and may spill 32- and 64-byte
// vectors with aligned moves.
#if defined(__x86_64__) && !defined(_WIN32)
#define ZQ_MEDIAN_WIDE 1
#else
#define ZQ_MEDIAN_WIDE 0
#endif

using TMedianRow = void (*)(uint32_t width, const uint16_t* const* rows,
                            const SMedianPlanes& columns, const SMedianPlanes& pairs,
                            uint16_t* out);
using TMedianEdge = void (*)(uint32_t width, const uint16_t* r0, const uint16_t* r1, uint16_t* out);

struct SMedianKernels {
  TMedianRow mRow3;
  TMedianRow mRow5;
  TMedianEdge mEdge3;
};

// A kernel for lanes V, S the single lane of V's order (one value at a time: S for V as well),
// compiled with the given attributes (the instruction set of V).
#define ZQ_MEDIAN_ROW(row, V, S, ...)                                           \
  [](uint32_t width, const uint16_t* const* rows, const SMedianPlanes& columns, \
     const SMedianPlanes& pairs, uint16_t* out)                                 \
      __VA_ARGS__ { row<V, S>(width, rows, columns, pairs, out); }
#define ZQ_MEDIAN_EDGE(V, S, ...)                                           \
  [](uint32_t width, const uint16_t* r0, const uint16_t* r1, uint16_t* out) \
      __VA_ARGS__ { median3x3Edge<V, S>(width, r0, r1, out); }
#define ZQ_MEDIAN_KERNELS(V, S, ...)                                                      \
  SMedianKernels {                                                                        \
    ZQ_MEDIAN_ROW(median3x3Row, V, S, __VA_ARGS__),                                       \
        ZQ_MEDIAN_ROW(median5x5Row, V, S, __VA_ARGS__), ZQ_MEDIAN_EDGE(V, S, __VA_ARGS__) \
  }

constexpr SMedianKernels sSingleKernels = ZQ_MEDIAN_KERNELS(int16_t, int16_t);
constexpr SMedianKernels sLanes8Kernels = ZQ_MEDIAN_KERNELS(TLanes8, int16_t);

#if ZQ_MEDIAN_WIDE
typedef uint16_t TLanes16 __attribute__((vector_size(32)));
typedef uint16_t TLanes32 __attribute__((vector_size(64)));

// Sixteen lanes where the processor has AVX2, 32 for 3 × 3 where it has AVX-512BW (chosen at
// run time): their unsigned minima and maxima need no flip into signed order. 5 × 5 stays at
// 16 lanes: at 32 it ran 15 % longer on a Xeon (most loads of its planes at x + 1, x + 2 and
// x + 4 straddle two cache lines, and 512-bit work lowers the core's clock).
constexpr SMedianKernels sAvx2Kernels =
    ZQ_MEDIAN_KERNELS(TLanes16, uint16_t, __attribute__((target("avx2"))));
constexpr SMedianKernels sAvx512Kernels = {
    ZQ_MEDIAN_ROW(median3x3Row, TLanes32, uint16_t, __attribute__((target("avx512f,avx512bw")))),
    sAvx2Kernels.mRow5,
    ZQ_MEDIAN_EDGE(TLanes32, uint16_t, __attribute__((target("avx512f,avx512bw"))))};
#endif

using ELanes = CMedianFilter::ELanes;

ELanes widestMedianLanes() {
#if ZQ_MEDIAN_WIDE
  static const ELanes widest = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f")) {
      return ELanes::Avx512;
    }
    return __builtin_cpu_supports("avx2") ? ELanes::Avx2 : ELanes::Lanes8;
  }();
  return widest;
#else
  return ELanes::Lanes8;
#endif
}

std::atomic<ELanes> sLanesLimit{ELanes::Avx512};

ELanes medianLanes() {
  const ELanes limit = sLanesLimit.load(std::memory_order_relaxed);
  const ELanes widest = widestMedianLanes();
  return limit < widest ? limit : widest;
}

const SMedianKernels& kernelsFor(ELanes lanes) {
  switch (lanes) {
    case ELanes::Single:
      return sSingleKernels;
#if ZQ_MEDIAN_WIDE
    case ELanes::Avx2:
      return sAvx2Kernels;
    case ELanes::Avx512:
      return sAvx512Kernels;
#endif
    default:
      return sLanes8Kernels;
  }
}

// 5 × 5 border windows through the network: a window short of m of its 25 pixels takes m
// stand-ins, L of them 0 and m - L of them 65535 with L = 12 - n / 2 for its n = 25 - m pixels,
// so that the 13th smallest of the 25 is the n / 2-th (from 0) of its own: one missing line of
// five holds 0, 0, 65535, 65535, 65535 (the period-5 line: any five in a row), two missing ones
// are a line of zeros and one of 65535. The first and last two rows so; the first and last two
// columns likewise over lines of the image's columns (transposed). Corners are gathered.
class CMedianBorderLines {
 public:
  explicit CMedianBorderLines(size_t length) : mLines(length * 11), mLength(length) {
    for (size_t i = 0; i < length; ++i) {
      mLines[i] = 0;
      mLines[length + i] = 65535;
      mLines[2 * length + i] = i % 5 < 2 ? 0 : 65535;
    }
  }
  const uint16_t* zeros() const { return mLines.data(); }
  const uint16_t* maxima() const { return mLines.data() + mLength; }
  const uint16_t* periodic() const { return mLines.data() + 2 * mLength; }
  // Column c of the image from the left (or right) edge, down the rows.
  uint16_t* column(size_t c) { return mLines.data() + (3 + c) * mLength; }
  // The line the network writes.
  uint16_t* result() { return mLines.data() + 10 * mLength; }

 private:
  std::vector<uint16_t> mLines;
  size_t mLength;
};

// Width and height at least the kernel (3 or 5): the networks for whole windows, the border
// pixels as above (3 × 3: see median3x3Row and edge3MedianLanes), the corners gathered.
void processNetwork(uint32_t kernel, uint32_t width, uint32_t height, const uint16_t* input,
                    uint16_t* output) {
  // Five planes of sorted columns (3 × 3 takes three), ten of merged pairs (5 × 5 only); no pass
  // reads past the row (or the transposed border column). The planes lie 48 values further apart
  // than the row is long: at a multiple of 4 KiB the processor takes a load of one plane for a
  // dependant of the store just made into another (5 × 5 ran 1.5 times as long).
  const size_t stride = std::max(width, height) + 48;
  std::vector<int16_t> buffer(stride * 15);
  const SMedianPlanes columns{buffer.data(), stride};
  const SMedianPlanes pairs{buffer.data() + stride * 5, stride};
  const SMedianKernels& kernels = kernelsFor(medianLanes());
  const TMedianRow row = kernel == 3 ? kernels.mRow3 : kernels.mRow5;
  const TMedianEdge edge = kernels.mEdge3;
  const uint32_t half = kernel / 2;
  for (uint32_t y = half; y + half < height; ++y) {
    const uint16_t* rows[5];
    for (uint32_t r = 0; r < kernel; ++r) rows[r] = input + size_t{y - half + r} * width;
    uint16_t* out = output + size_t{y} * width;
    row(width, rows, columns, pairs, out);
  }
  if (kernel == 3) {
    const size_t last = size_t{height - 1} * width;
    edge(width, input, input + width, output);
    edge(width, input + last - width, input + last, output + last);
    for (const size_t y : {size_t{0}, size_t{height} - 1}) {
      for (const uint32_t x : {0u, width - 1}) {
        output[y * width + x] =
            gatheredMedian<false, 25>(width, height, 1, 1, input, x, static_cast<uint32_t>(y));
      }
    }
    return;
  }
  CMedianBorderLines lines(stride);
  // Rows 0 and 1, then height - 1 and height - 2 (the rows' order does not matter).
  for (const bool bottom : {false, true}) {
    auto at = [&](uint32_t r) { return input + size_t{bottom ? height - 1 - r : r} * width; };
    uint16_t* const out0 = output + size_t{bottom ? height - 1 : 0} * width;
    uint16_t* const out1 = output + size_t{bottom ? height - 2 : 1} * width;
    const uint16_t* first[5] = {lines.zeros(), lines.maxima(), at(0), at(1), at(2)};
    row(width, first, columns, pairs, out0);
    const uint16_t* second[5] = {lines.periodic(), at(0), at(1), at(2), at(3)};
    row(width, second, columns, pairs, out1);
  }
  // Columns 0 and 1, then width - 1 and width - 2, each down the rows.
  for (const bool right : {false, true}) {
    for (size_t c = 0; c < 4; ++c) {
      const uint16_t* in = input + (right ? width - 1 - c : c);
      uint16_t* const line = lines.column(c);
      for (size_t y = 0; y < height; ++y) line[y] = in[y * width];
    }
    for (const size_t c : {size_t{0}, size_t{1}}) {
      const uint16_t* rows[5] = {lines.zeros(), lines.maxima(), lines.column(0), lines.column(1),
                                 lines.column(2)};
      if (c == 1) {
        rows[0] = lines.periodic();
        rows[1] = lines.column(0);
        rows[2] = lines.column(1);
        rows[3] = lines.column(2);
        rows[4] = lines.column(3);
      }
      uint16_t* const result = lines.result();
      row(height, rows, columns, pairs, result);
      uint16_t* const out = output + (right ? width - 1 - c : c);
      for (size_t y = 2; y + 2 < height; ++y) out[y * width] = result[y];
    }
  }
  for (const uint32_t y : {0u, 1u, height - 2, height - 1}) {
    for (const uint32_t x : {0u, 1u, width - 2, width - 1}) {
      output[size_t{y} * width + x] = gatheredMedian<false, 25>(width, height, 2, 2, input, x, y);
    }
  }
}

}  // namespace

CMedianFilter::ELanes CMedianFilter::limitLanes(ELanes widest) {
  sLanesLimit.store(widest, std::memory_order_relaxed);
  return medianLanes();
}

TStatus CMedianFilter::compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                               uint32_t kernelHeight, bool excludeZeros, const uint16_t* input,
                               uint16_t* output) {
  if (width == 0 || height == 0 || kernelWidth == 0 || kernelHeight == 0) {
    return StatusInvalidArgument;
  }
  if (input == nullptr || output == nullptr || input == output) return StatusInvalidArgument;
  if (kernelWidth % 2 == 0 || kernelHeight % 2 == 0) return StatusInvalidArgument;
  if (!excludeZeros && kernelWidth == kernelHeight && (kernelWidth == 3 || kernelWidth == 5) &&
      width >= kernelWidth && height >= kernelHeight) {
    try {
      processNetwork(kernelWidth, width, height, input, output);
    } catch (const std::bad_alloc&) {
      return StatusNoRoom;
    }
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
