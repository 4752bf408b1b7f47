#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "zq/log/zq_log.h"

namespace zq {

namespace {

constexpr size_t sBytesPerCell = 12;
// A sensor has far fewer pixels per side; the file's length bounds the product as well.
constexpr uint64_t sMaxSide = 1u << 16;

// The unsigned decimal after `key` up to the next semicolon, leading blanks allowed (as "%zu;"
// reads it); false when the key is absent or the value is no number followed by a semicolon.
bool getPropertyValue(std::string_view header, std::string_view key, uint64_t& value) {
  value = 0;
  const size_t at = header.find(key);
  if (at == std::string_view::npos) return false;
  const std::string_view rest = header.substr(at + key.size());
  const size_t semicolon = rest.find(';');
  if (semicolon == std::string_view::npos) {
    ZQ_LOG_ERROR(getLogger("KorvaneApi.Calibration")) << "Semicolon is not found!";
    return false;
  }
  size_t i = 0;
  while (i < semicolon && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n' ||
                           rest[i] == '\r' || rest[i] == '\v' || rest[i] == '\f')) {
    ++i;
  }
  if (i == semicolon) return false;
  for (; i < semicolon; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(rest[i] - '0');
    if (value > sMaxSide) return false;
  }
  return true;
}

// The cells' planes from the first column a look-up reads.
struct STableView {
  const float* mYZ;
  const float* mX;
  size_t mWidth;
  unsigned mMaxValue;
  // Whether any cell holds a NaN. Without, every NaN a look-up makes is the processor's default
  // NaN, whichever operand order the compiler chose: the four-point look-up then skips the rule.
  bool mNaNCells;
};

// k / 16 for each fraction k, twice: one aligned load gives the factor for y and z.
struct SFractionPairs {
  alignas(16) double mValues[32];
};
constexpr SFractionPairs sFractionPairs = [] {
  SFractionPairs pairs{};
  for (int k = 0; k < 32; ++k) pairs.mValues[k] = (k / 2) / 16.0;
  return pairs;
}();
inline const double* fractionPair(unsigned value) {
  return &sFractionPairs.mValues[2 * (value & 15)];
}

// The NaN as a conversion to double and back gives it: the quiet bit set, the payload kept.
inline float quieted(float nan) {
  uint32_t bits = 0;
  std::memcpy(&bits, &nan, sizeof bits);
  bits |= uint32_t{1} << 22;
  std::memcpy(&nan, &bits, sizeof nan);
  return nan;
}

// a + f (b - a) in double, rounded to float once. A NaN first cell answers its own NaN, quieted:
// with two NaN operands the processor keeps one operand's payload (SSE the first, x87 the larger)
// and the compiler orders a commutative add as it likes, so without the rule two builds, or the
// profile and the single-point look-up of one build, answered different NaNs.
inline float between(float a, float b, double f) {
  return std::isnan(a) ? quieted(a) : static_cast<float>(a + f * (double{b} - a));
}

// between for y and z at once: the two coordinates lie next to each other in cells and points.
// Every lane does the scalar operations, so the results are the scalar ones to the bit.
#if defined(__SSE2__)
inline __m128d loadYZ(const float* yz) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yz))));
}
inline __m128d betweenYZ(__m128d a, __m128d b, __m128d f) {
  const __m128d nan = _mm_cmpunord_pd(a, a);
  return _mm_or_pd(_mm_and_pd(nan, a),
                   _mm_andnot_pd(nan, _mm_add_pd(a, _mm_mul_pd(f, _mm_sub_pd(b, a)))));
}
inline void storeYZ(float* yz, __m128d value) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(yz), _mm_castps_si128(_mm_cvtpd_ps(value)));
}
#endif

// lookUp of the view's column i, with its arithmetic (in double, so that the one rounding is the
// float's), for a valid table and column.
template <bool WithX>
inline void lookUpColumn(const STableView& t, size_t i, unsigned value, ZQ_3DPOINT& point) {
  constexpr float none = CApiSensorLookUpTable::sNoPoint;
  // 0 wraps to the top as well.
  if (value - 1u >= t.mMaxValue) {
    point = {none, none, none};
    return;
  }
  const size_t at = (value >> 4) * t.mWidth + i;
  const float* const p0 = t.mYZ + 2 * at;
  const float* const p1 = p0 + 2 * t.mWidth;
  const double* const f2 = fractionPair(value);
  const double f = f2[0];
  point.x = WithX ? between(t.mX[at], t.mX[at + t.mWidth], f) : 0.0f;
#if defined(__SSE2__)
  storeYZ(&point.y, betweenYZ(loadYZ(p0), loadYZ(p1), _mm_load_pd(f2)));
#else
  point.y = between(p0[0], p1[0], f);
  point.z = between(p0[1], p1[1], f);
#endif
}

// Point i over columns 2i and 2i + 1 of the view: each column's point as lookUp gives it, then
// their mean in double.
template <bool WithX>
inline void lookUpBinnedColumn(const STableView& t, size_t i, unsigned value, ZQ_3DPOINT& point) {
  constexpr float outside = CApiSensorLookUpTable::sOutside;
  if (value - 1u >= t.mMaxValue) {
    point = {outside, outside, outside};
    return;
  }
  const size_t at = (value >> 4) * t.mWidth + 2 * i;
  const float* const p0 = t.mYZ + 2 * at;
  const float* const p1 = p0 + 2 * t.mWidth;
  const double* const f2 = fractionPair(value);
  const double f = f2[0];
  const float* const x0 = t.mX + at;
  const float* const x1 = x0 + t.mWidth;
  const float px = WithX ? between(x0[0], x1[0], f) : 0.0f;
  const float qx = WithX ? between(x0[1], x1[1], f) : 0.0f;
  point.x = between(px, qx, 0.5);
#if defined(__SSE2__)
  // Each column's point rounded to float, as lookUp gives it, before the mean.
  const __m128d fy = _mm_load_pd(f2);
  const __m128d p = _mm_cvtps_pd(_mm_cvtpd_ps(betweenYZ(loadYZ(p0), loadYZ(p1), fy)));
  const __m128d q = _mm_cvtps_pd(_mm_cvtpd_ps(betweenYZ(loadYZ(p0 + 2), loadYZ(p1 + 2), fy)));
  storeYZ(&point.y, betweenYZ(p, q, _mm_set1_pd(0.5)));
#else
  point.y = between(between(p0[0], p1[0], f), between(p0[2], p1[2], f), 0.5);
  point.z = between(between(p0[1], p1[1], f), between(p0[3], p1[3], f), 0.5);
#endif
}

// The cells a column reads lie a table row apart from its neighbours' wherever the line's row
// changes along the profile: their lines are asked for this many columns ahead (a line from
// memory takes longer than 16 columns' work; 48 did better than 16 inside the graph).
constexpr size_t sPrefetchAhead = 48;

// The points of n that prefetch the cells of a later one; a table of one row has no cell to read.
inline size_t prefetchedPoints(const STableView& t, size_t n) {
  return t.mMaxValue != 0 && n > sPrefetchAhead ? n - sPrefetchAhead : 0;
}

// The two cells (of each column) that the value sPrefetchAhead points ahead of point i reads,
// held to the last row pair so that the address stays inside the table.
template <size_t ColumnsPerValue>
inline void prefetchAhead(const STableView& t, const uint16_t* values, size_t i) {
  const unsigned row = std::min<unsigned>(values[i + sPrefetchAhead], t.mMaxValue) >> 4;
  const size_t ahead = row * t.mWidth + ColumnsPerValue * (i + sPrefetchAhead);
  __builtin_prefetch(t.mYZ + 2 * ahead);
  __builtin_prefetch(t.mYZ + 2 * (ahead + t.mWidth));
}

// Points 0 to n of the view one after another: lookUpColumn for one column a value,
// lookUpBinnedColumn for two.
template <size_t ColumnsPerValue, bool WithX>
void lookUpEach(const STableView& t, const uint16_t* values, size_t n, ZQ_3DPOINT* points) {
  auto one = [&](size_t i) {
    if (ColumnsPerValue == 1) {
      lookUpColumn<WithX>(t, i, values[i], points[i]);
    } else {
      lookUpBinnedColumn<WithX>(t, i, values[i], points[i]);
    }
  };
  const size_t prefetched = prefetchedPoints(t, n);
  size_t i = 0;
  for (; i < prefetched; ++i) {
    prefetchAhead<ColumnsPerValue>(t, values, i);
    one(i);
  }
  for (; i < n; ++i) one(i);
}

#if defined(__x86_64__)
struct SProcessor {
  bool mAvx, mAvx2;
};
const SProcessor& processor() {
  static const SProcessor has =
      (__builtin_cpu_init(),
       SProcessor{__builtin_cpu_supports("avx") != 0, __builtin_cpu_supports("avx2") != 0});
  return has;
}
#endif

#if defined(__x86_64__)
// betweenYZ in four lanes, before the rounding to float; KeepNaN false only where no cell is NaN.
template <bool KeepNaN = true>
__attribute__((target("avx"))) inline __m256d betweenFour(__m256d a, __m256d b, __m256d f) {
  const __m256d between = _mm256_add_pd(a, _mm256_mul_pd(f, _mm256_sub_pd(b, a)));
  return KeepNaN ? _mm256_blendv_pd(between, a, _mm256_cmp_pd(a, a, _CMP_UNORD_Q)) : between;
}
#endif

#if defined(__x86_64__) && !defined(_WIN32)
// lookUpEach without X, four points at a time: the interpolation of lookUpColumn (binned: of
// lookUpBinnedColumn, the two columns' points rounded to float, then their mean) in each lane
// (AVX2 without fused multiply-add, so that every rounding is the scalar one), the points
// written as three 16-byte stores. The cells' offsets are computed once, sPrefetchAhead points
// ahead, where their lines are prefetched, and kept until read (gathers are slow on the
// processors that have them). Needs 2 (ColumnsPerValue n + mWidth (mMaxValue / 16 + 1)) < 2^31.
template <size_t ColumnsPerValue, bool KeepNaN>
__attribute__((target("avx2"))) size_t lookUpFourPointsAvx2(const STableView& t,
                                                            const uint16_t* values, size_t n,
                                                            float pointX, ZQ_3DPOINT* points) {
  constexpr float none =
      ColumnsPerValue == 1 ? CApiSensorLookUpTable::sNoPoint : CApiSensorLookUpTable::sOutside;
  constexpr size_t groupsAhead = sPrefetchAhead / 4;
  const __m128i max = _mm_set1_epi32(static_cast<int>(t.mMaxValue));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i fifteen = _mm_set1_epi32(15);
  const __m256d sixteenth = _mm256_set1_pd(1.0 / 16.0);
  const __m128 marker = _mm_set1_ps(none);
  const __m128 x = _mm_set1_ps(pointX);
  const int row = static_cast<int>(2 * t.mWidth);
  const __m128i rowFloats = _mm_set1_epi32(row);
  constexpr int pointFloats = 2 * ColumnsPerValue;
  const __m128i groupStep = _mm_set1_epi32(4 * pointFloats);
  const float* const cells = t.mYZ;
  const size_t groups = n / 4;
  // Offsets (floats from the view's first cell) of the groups up to groupsAhead past the one
  // being read: more slots than that, a power of two.
  alignas(16) int32_t ring[16][4];
  static_assert(groupsAhead < 16, "a slot is overwritten before it is read");
  __m128i columns = _mm_setr_epi32(0, pointFloats, 2 * pointFloats, 3 * pointFloats);
  size_t planned = 0;
  // Held to the last row pair, so that a marker's read and a prefetch stay inside the table.
  auto plan = [&]() __attribute__((target("avx2"))) {
    const __m128i v =
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + 4 * planned)));
    const __m128i rows = _mm_srli_epi32(_mm_min_epi32(v, max), 4);
    int32_t* const slot = ring[planned % 16];
    _mm_store_si128(reinterpret_cast<__m128i*>(slot),
                    _mm_add_epi32(columns, _mm_mullo_epi32(rows, rowFloats)));
    for (int k = 0; k < 4; ++k) {
      __builtin_prefetch(cells + slot[k]);
      __builtin_prefetch(cells + slot[k] + row);
    }
    columns = _mm_add_epi32(columns, groupStep);
    ++planned;
  };
  while (planned < groups && planned < groupsAhead) plan();
  for (size_t g = 0; g < groups; ++g) {
    if (planned < groups) plan();
    const int32_t* const at = ring[g % 16];
    const __m128i v =
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + 4 * g)));
    // 1 <= v <= max; the others become markers.
    const __m128 bad =
        _mm_castsi128_ps(_mm_or_si128(_mm_cmplt_epi32(v, one), _mm_cmpgt_epi32(v, max)));
    auto between4 = [](__m256d a, __m256d b, __m256d f) __attribute__((target("avx2"))) {
      return _mm256_cvtpd_ps(betweenFour<KeepNaN>(a, b, f));
    };
    __m128 c01, c23;
    if constexpr (ColumnsPerValue == 1) {
      // k / 16 exactly, as the scalar look-up takes it.
      const __m256d f = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(v, fifteen)), sixteenth);
      // (y, z) of points k and k + 1 in their first rows, then in the rows after.
      auto pairs = [&](int k, int down) __attribute__((target("avx2"))) {
        const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cells + at[k] + down));
        return _mm256_cvtps_pd(_mm_castpd_ps(_mm_loadh_pd(
            _mm_castsi128_pd(p), reinterpret_cast<const double*>(cells + at[k + 1] + down))));
      };
      c01 = between4(pairs(0, 0), pairs(0, row), _mm256_permute4x64_pd(f, 0x50));
      c23 = between4(pairs(2, 0), pairs(2, row), _mm256_permute4x64_pd(f, 0xFA));
    } else {
      // Point k's two columns, each interpolated and rounded to float: (y, z, y', z').
      auto columnsOf = [&](int k) __attribute__((target("avx2"))) {
        const float* const p = cells + at[k];
        const __m256d fk = _mm256_broadcast_sd(fractionPair(values[4 * g + k]));
        return between4(_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_cvtps_pd(_mm_loadu_ps(p + row)),
                        fk);
      };
      const __m128 q0 = columnsOf(0), q1 = columnsOf(1), q2 = columnsOf(2), q3 = columnsOf(3);
      const __m256d half = _mm256_set1_pd(0.5);
      c01 = between4(_mm256_cvtps_pd(_mm_movelh_ps(q0, q1)), _mm256_cvtps_pd(_mm_movehl_ps(q1, q0)),
                     half);
      c23 = between4(_mm256_cvtps_pd(_mm_movelh_ps(q2, q3)), _mm256_cvtps_pd(_mm_movehl_ps(q3, q2)),
                     half);
    }
    c01 = _mm_blendv_ps(c01, marker, _mm_unpacklo_ps(bad, bad));
    c23 = _mm_blendv_ps(c23, marker, _mm_unpackhi_ps(bad, bad));
    const __m128 xs = _mm_blendv_ps(x, marker, bad);
    // [x0 y0 z0 x1] [y1 z1 x2 y2] [z2 x3 y3 z3]
    const __m128 x01y0z0 = _mm_shuffle_ps(xs, c01, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 first = _mm_shuffle_ps(x01y0z0, x01y0z0, _MM_SHUFFLE(1, 3, 2, 0));
    const __m128 y1z1x2 = _mm_shuffle_ps(c01, xs, _MM_SHUFFLE(2, 2, 3, 2));
    const __m128 second = _mm_blend_ps(y1z1x2, _mm_shuffle_ps(c23, c23, 0), 0x8);
    const __m128 z2y3z3 = _mm_shuffle_ps(c23, c23, _MM_SHUFFLE(3, 2, 1, 1));
    const __m128 third = _mm_blend_ps(z2y3z3, _mm_shuffle_ps(xs, xs, _MM_SHUFFLE(3, 3, 3, 3)), 0x2);
    float* const out = &points[4 * g].x;
    _mm_storeu_ps(out, first);
    _mm_storeu_ps(out + 4, second);
    _mm_storeu_ps(out + 8, third);
  }
  return 4 * groups;
}
#endif

#if defined(__x86_64__)
// lookUpBinnedColumn with both columns' (y, z) in one 256-bit pass: one load per row, one
// interpolation, one rounding to float, then the mean of the two halves. Only AVX: no fused
// multiply-add may change the roundings.
template <bool WithX>
__attribute__((target("avx"))) void lookUpBinnedColumnsAvx(const STableView& t,
                                                           const uint16_t* values, size_t n,
                                                           ZQ_3DPOINT* points) {
  constexpr float outside = CApiSensorLookUpTable::sOutside;
  const __m128d half = _mm_set1_pd(0.5);
  const size_t row = 2 * t.mWidth;
  const size_t prefetched = prefetchedPoints(t, n);
  for (size_t i = 0; i < n; ++i) {
    if (i < prefetched) prefetchAhead<2>(t, values, i);
    const unsigned value = values[i];
    ZQ_3DPOINT& point = points[i];
    if (value - 1u >= t.mMaxValue) {
      point = {outside, outside, outside};
      continue;
    }
    const size_t at = (value >> 4) * t.mWidth + 2 * i;
    const float* const p0 = t.mYZ + 2 * at;
    const double* const f2 = fractionPair(value);
    const __m256d f = _mm256_broadcast_sd(f2);
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(p0));
    const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(p0 + row));
    const __m256d pq = _mm256_cvtps_pd(_mm256_cvtpd_ps(betweenFour(a, b, f)));
    const __m128d mean = betweenYZ(_mm256_castpd256_pd128(pq), _mm256_extractf128_pd(pq, 1), half);
    if (WithX) {
      const float* const x0 = t.mX + at;
      const float* const x1 = x0 + t.mWidth;
      point.x = between(between(x0[0], x1[0], f2[0]), between(x0[1], x1[1], f2[0]), 0.5);
    } else {
      point.x = 0.0f;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&point.y), _mm_castps_si128(_mm_cvtpd_ps(mean)));
  }
}
#endif

#if defined(__x86_64__) && !defined(_WIN32)
// Whether lookUpFourPointsAvx2 may read up to `columns` columns (its offsets are 32-bit).
bool fourAtATime(const STableView& t, size_t columns) {
  const size_t reach = 2 * (columns + size_t{t.mWidth} * (t.mMaxValue / 16 + 1));
  return t.mMaxValue != 0 && reach < size_t{1} << 31 && processor().mAvx2;
}
#endif

// x += shift for each point whose x is a coordinate; markers keep every bit.
void shiftCoordinates(ZQ_3DPOINT* points, size_t n, float shift) {
  for (size_t i = 0; i < n; ++i) {
    if (points[i].x > CApiSensorLookUpTable::sValidAbove) points[i].x += shift;
  }
}

// lookUpEach, four points at a time where the processor can, then each coordinate's x shifted
// (xShift not null). The four-point step writes a shifted x at once: without X its points' x is
// 0 (binned: the mean of two zeros) before the shift, and a pass of its own over the written
// points cost about a tenth of the look-up.
template <size_t ColumnsPerValue, bool WithX>
void lookUpPoints(const STableView& t, const uint16_t* values, size_t n, const float* xShift,
                  ZQ_3DPOINT* points) {
  size_t done = 0;
#if defined(__x86_64__) && !defined(_WIN32)
  if (!WithX && fourAtATime(t, ColumnsPerValue * n)) {
    // +0 + shift, as the pass would give (not the shift itself: -0 becomes +0).
    const float pointX = xShift != nullptr ? 0.0f + *xShift : 0.0f;
    done = t.mNaNCells ? lookUpFourPointsAvx2<ColumnsPerValue, true>(t, values, n, pointX, points)
                       : lookUpFourPointsAvx2<ColumnsPerValue, false>(t, values, n, pointX, points);
  }
#endif
  const size_t column = ColumnsPerValue * done;
  const STableView rest{t.mYZ + 2 * column, t.mX + column, t.mWidth, t.mMaxValue, t.mNaNCells};
  bool each = true;
#if defined(__x86_64__)
  if (ColumnsPerValue == 2 && processor().mAvx) {
    lookUpBinnedColumnsAvx<WithX>(rest, values + done, n - done, points + done);
    each = false;
  }
#endif
  if (each) lookUpEach<ColumnsPerValue, WithX>(rest, values + done, n - done, points + done);
  if (xShift != nullptr) shiftCoordinates(points + done, n - done, *xShift);
}

}  // namespace

CApiSensorLookUpTable::CPlanes::~CPlanes() {
#if defined(__linux__)
  if (mBlock != nullptr) (void)munmap(mBlock, mBlockBytes);
#else
  ::operator delete(mBlock, std::nothrow);
#endif
}

bool CApiSensorLookUpTable::CPlanes::allocate(size_t floats) {
  if (floats > std::numeric_limits<size_t>::max() / sizeof(float) / 2) return false;
  const size_t bytes = floats * sizeof(float);
#if defined(__linux__)
  // Mapped with room to start on a huge-page boundary; the kernel backs it with huge pages only
  // when asked (and when it has them: else small pages, as any allocation).
  constexpr size_t hugePage = size_t{2} << 20;
  mBlockBytes = bytes + hugePage;
  void* const block =
      mmap(nullptr, mBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  mBlock = block;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
  mData = reinterpret_cast<float*>(at);
#if defined(MADV_HUGEPAGE)
  (void)madvise(mData, bytes, MADV_HUGEPAGE);
#endif
#else
  mBlock = ::operator new(bytes, std::nothrow);
  if (mBlock == nullptr) return false;
  mBlockBytes = bytes;
  mData = static_cast<float*>(mBlock);
#endif
  return true;
}

CApiSensorLookUpTable::CApiSensorLookUpTable(const uint8_t* data, size_t size,
                                             float measurementRange)
    : mMeasurementRange(measurementRange) {
  if (data != nullptr && size != 0) parse(data, size);
}

void CApiSensorLookUpTable::parse(const uint8_t* data, size_t size) {
  if (size > sMaxFileSize) return;
  const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (end == nullptr) return;
  const size_t headerSize = static_cast<size_t>(end - data);
  const std::string_view header(reinterpret_cast<const char*>(data), headerSize);
  uint64_t width = 0, height = 0, midX = 0, midY = 0;
  if (!getPropertyValue(header, "LUTWIDTH:", width) ||
      !getPropertyValue(header, "LUTHEIGHT:", height) ||
      !getPropertyValue(header, "MIDVIEW_X:", midX) ||
      !getPropertyValue(header, "MIDVIEW_Y:", midY)) {
    return;
  }
  if (width == 0 || height == 0 || midX == 0 || midY == 0) return;
  if (size - headerSize < 4) return;
  uint32_t word = 0;
  std::memcpy(&word, data + headerSize, 4);
  if (word != 0) return;
  const size_t start = headerSize + 4;
  // 64-bit product: both sides are bounded, the file's length bounds the product.
  const uint64_t cells = width * height;
  if ((size - start) / sBytesPerCell < cells) return;

  if (!mPlanes.allocate(3 * static_cast<size_t>(cells))) return;
  mWidth = static_cast<unsigned>(width);
  mHeight = static_cast<unsigned>(height);
  mMidViewColumn = static_cast<unsigned>(midX);
  mMidViewRow = static_cast<unsigned>(midY);
  mYZ = mPlanes.data();
  mX = mYZ + 2 * static_cast<size_t>(cells);
  // The file keeps little-endian floats, as every machine the library is built for.
  for (size_t i = 0; i < static_cast<size_t>(cells); ++i) {
    const uint8_t* const at = data + start + i * sBytesPerCell;
    std::memcpy(&mX[i], at, sizeof(float));
    std::memcpy(&mYZ[2 * i], at + sizeof(float), 2 * sizeof(float));
    mNaNCells =
        mNaNCells || std::isnan(mX[i]) || std::isnan(mYZ[2 * i]) || std::isnan(mYZ[2 * i + 1]);
  }
  mMaxProfileValue = mHeight >= 2 ? (mHeight - 2) * 16 : 0;
  for (int k = 0; k < 16; ++k) mFractions[k] = static_cast<float>(k) / 16.0f;
  mValid = true;
  initializeMeasurementRange();
  checkXEnhancementAvailability();
}

void CApiSensorLookUpTable::fill(ZQ_3DPOINT* points, size_t count, float value) {
  for (size_t i = 0; i < count; ++i) points[i] = {value, value, value};
}

void CApiSensorLookUpTable::lookUp(unsigned column, uint16_t value, ZQ_3DPOINT& point) const {
  if (!mValid || column >= mWidth) {
    point = {sOutside, sOutside, sOutside};
    return;
  }
  if (value == 0 || value > mMaxProfileValue || mHeight < 2) {
    point = {sNoPoint, sNoPoint, sNoPoint};
    return;
  }
  const size_t row = value >> 4;
  const double f = mFractions[value & 15];
  const SCell p0 = cell(column, row);
  const SCell p1 = cell(column, row + 1);
  point.x = isXEnhancementEnabled() ? between(p0.mX, p1.mX, f) : 0.0f;
  point.y = between(p0.mY, p1.mY, f);
  point.z = between(p0.mZ, p1.mZ, f);
}

template <size_t ColumnsPerValue>
void CApiSensorLookUpTable::lookUpRow(unsigned first, const uint16_t* values, size_t count,
                                      const float* xShift, ZQ_3DPOINT* points) const {
  size_t n = 0;
  if (mValid && first < mWidth) n = std::min<size_t>(count, (mWidth - first) / ColumnsPerValue);
  if (n > 0) {
    const STableView view{mYZ + 2 * size_t{first}, mX + first, mWidth, mMaxProfileValue, mNaNCells};
    if (isXEnhancementEnabled()) {
      lookUpPoints<ColumnsPerValue, true>(view, values, n, xShift, points);
    } else {
      lookUpPoints<ColumnsPerValue, false>(view, values, n, xShift, points);
    }
  }
  fill(points + n, count - n, sOutside);
}

void CApiSensorLookUpTable::lookUpProfile(unsigned first, const uint16_t* values, size_t count,
                                          ZQ_3DPOINT* points) const {
  lookUpRow<1>(first, values, count, nullptr, points);
}

void CApiSensorLookUpTable::lookUpProfile(unsigned first, const uint16_t* values, size_t count,
                                          float xShift, ZQ_3DPOINT* points) const {
  lookUpRow<1>(first, values, count, &xShift, points);
}

void CApiSensorLookUpTable::lookUpBinnedProfile(unsigned first, const uint16_t* values,
                                                size_t count, ZQ_3DPOINT* points) const {
  lookUpRow<2>(first, values, count, nullptr, points);
}

void CApiSensorLookUpTable::lookUpBinnedProfile(unsigned first, const uint16_t* values,
                                                size_t count, float xShift,
                                                ZQ_3DPOINT* points) const {
  lookUpRow<2>(first, values, count, &xShift, points);
}

bool CApiSensorLookUpTable::at(int column, int row, ZQ_3DPOINT& point) const {
  if (!mValid || column < 0 || row < 0 || static_cast<unsigned>(column) >= mWidth ||
      static_cast<unsigned>(row) >= mHeight) {
    point = {sOutside, sOutside, sOutside};
    return false;
  }
  const SCell c = cell(static_cast<size_t>(column), static_cast<size_t>(row));
  point = {isXEnhancementEnabled() ? c.mX : 0.0f, c.mY, c.mZ};
  return true;
}

bool CApiSensorLookUpTable::findNearestCoord(const ZQ_3DPOINT& target, unsigned& column,
                                             unsigned& row) const {
  column = row = 0;
  if (mWidth == 0 || mHeight == 0 || mYZ == nullptr) return false;
  const long width = mWidth, height = mHeight;
  long c = width / 2, r = height / 2;
  // The gain of one direction: the step `span` (clamped into the table) over the coordinate's
  // change along it; 0 where the table has no extent that way, false for a flat table.
  auto gain = [](long span, double delta, double damping, double& g) {
    if (span == 0) {
      g = 0.0;
      return true;
    }
    if (!(delta != 0.0) || !std::isfinite(delta)) return false;
    g = damping * static_cast<double>(span) / delta;
    return std::isfinite(g);
  };
  auto gains = [&](double damping, double& gy, double& gz) {
    const long c2 = damping < 1.0    ? std::min(c + 10, width - 1)
                    : c + 10 < width ? c + 10
                                     : std::max(c - 10, 0L);
    const long r2 = damping < 1.0     ? std::min(r + 10, height - 1)
                    : r + 10 < height ? r + 10
                                      : std::max(r - 10, 0L);
    return gain(c2 - c, double{cell(c2, r).mY} - cell(c, r).mY, damping, gy) &&
           gain(r2 - r, double{cell(c, r2).mZ} - cell(c, r).mZ, damping, gz);
  };
  // A step as an integer, bounded by the table so that no huge value reaches the conversion.
  auto step = [](double value, long limit) {
    if (!std::isfinite(value)) return limit;
    const double bounded =
        std::clamp(value, -static_cast<double>(limit), static_cast<double>(limit));
    return static_cast<long>(std::trunc(bounded));
  };
  double gy = 0.0, gz = 0.0;
  if (!gains(0.5, gy, gz)) return false;
  for (int iteration = 0; iteration < 10; ++iteration) {
    const SCell here = cell(c, r);
    const long dc = step(gy * (double{target.y} - here.mY), width);
    const long dr = step(gz * (double{target.z} - here.mZ), height);
    if (dc == 0 && dr == 0) {
      column = static_cast<unsigned>(c);
      row = static_cast<unsigned>(r);
      return true;
    }
    c = std::clamp(c + dc, 0L, width - 1);
    r = std::clamp(r + dr, 0L, height - 1);
    if (!gains(1.0, gy, gz)) return false;
  }
  return false;
}

void CApiSensorLookUpTable::initializeMeasurementRange() {
  unsigned c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  const ZQ_3DPOINT upper = {0.0f, 0.0f, mMeasurementRange / 2};
  const ZQ_3DPOINT lower = {0.0f, 0.0f, -mMeasurementRange / 2};
  if (findNearestCoord(upper, c1, r1) && findNearestCoord(lower, c2, r2)) {
    mFirstMeasurementRow = std::min(r1, r2);
    mLastMeasurementRow = std::max(r1, r2);
  } else {
    mFirstMeasurementRow = mLastMeasurementRow = 0;
  }
}

void CApiSensorLookUpTable::checkXEnhancementAvailability() {
  mXDataAvailable = false;
  if (mMidViewRow >= mHeight) return;
  const size_t last = std::min<size_t>(size_t{mMidViewRow} + 20, mHeight - 1);
  for (size_t r = mMidViewRow; r <= last && !mXDataAvailable; ++r) {
    for (size_t c = 0; c < mWidth; ++c) {
      const float x = cell(c, r).mX;
      if (x != 0.0f) {  // true for NaN as well
        mXDataAvailable = true;
        break;
      }
    }
  }
}

}  // namespace zq
