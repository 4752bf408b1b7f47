#pragma once
// Draws one row of points into one row of a height image (Z, optional intensity and thickness)
// for the operator graph: every valid point a vertex through the map's transform, the vertices of
// a run joined pair by pair by the line filler, a run broken by an invalid point or a height jump
// beyond the jump size. A run's first and last vertices are run ends (they cover their own
// pixel), except the row's first vertex when no break comes before it. One pass, two vertices
// held: a row needs no allocation. Stateless between rows: any thread, on rows the caller owns;
// the parts of one row may be drawn on several threads and joined to the whole row's drawing.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/calibration/zq_sam_line_filler.h"
#include "api_manager/sensor/calibration/zq_zil_plain_run_filler.h"
#include "zq_api.h"

namespace zq {

// What a row is drawn with: the transform from a point (x, y, z, 1) to the fixed-point column
// (row 0) and height (row 2), the largest height step still joined (1/128 steps) and the row's
// width in pixels.
struct SZilRowRaster {
  float mTransform[4][4] = {};
  int32_t mJumpSize = 0;
  int32_t mWidth = 0;
};

// The fixed-point columns and heights of up to sSize points, and whether each is a vertex:
// all coordinates above sValidAbove and both products within what 32 bits hold. The points
// start at entry sCarried; the entries before hold the vertices before them while they are
// drawn, and one entry after them is read, never used, by the slopes taken two at a time.
struct SZilVertexBlock {
  static constexpr uint32_t sSize = 64;
  static constexpr uint32_t sCarried = 2;
  static constexpr uint32_t sEntries = sCarried + sSize + 1;
  int32_t mX[sEntries] = {};
  int32_t mZ[sEntries] = {};
  bool mValid[sEntries] = {};

  int32_t* x() { return mX + sCarried; }
  int32_t* z() { return mZ + sCarried; }
  bool* valid() { return mValid + sCarried; }
};

// The intensity and thickness inputs of a row as vertex values (× 128 + 64); points past a
// shorter input's end take 0.
struct SZilPointValues {
  const uint16_t* mIntensity;
  uint32_t mIntensityCount;
  const uint16_t* mThickness;
  uint32_t mThicknessCount;
};

// The vertices of a row in order, block by block, each pair of a run drawn once the vertex
// after it tells whether its right end is the run's last. Vertex j's arrival draws the segment
// from j - 2 to j - 1 when j - 1 does not start a run (its left end a run end when j - 2 opened
// one, its right end when j opens one), or j - 1 alone when it starts a run and j opens the
// next. A run's first vertex opens it (a gap or a height jump lies before it), except the row's
// first vertex, which starts a run without opening one. The flags of a block's vertices are
// bit masks (bit t: entry sCarried + t), the two vertices before it kept in entries 0 and 1.
template <bool Intensity, bool Thickness>
class CPilToZilSelectSimple {
 public:
  using TFiller = CSAMLineFiller<7>;
  static constexpr uint32_t sCarried = SZilVertexBlock::sCarried;

  CPilToZilSelectSimple(int32_t width, int64_t jump, uint16_t* z, uint16_t* intensity,
                        uint16_t* thickness)
      : mWidth(width), mJump(jump), mZRow(z), mIntensityRow(intensity), mThicknessRow(thickness) {
    // Before the row's first vertex stands one that starts a run and draws nothing alone (its
    // pixel lies left of every row), at height 0 for the first vertex's jump.
    mBlock.mX[1] = std::numeric_limits<int32_t>::min();
    mStarts1 = true;
    mFirstVertexAhead = true;
  }

  // The block the transform writes a block's points into (from entry sCarried).
  SZilVertexBlock& block() { return mBlock; }

  // The state once last (after before) has arrived, for a part of a row whose earlier vertices
  // another drawing takes; nothing is drawn. lastStarts: last is the first of its run.
  void resume(const SShiftedVertexData& before, bool beforeOpens, const SShiftedVertexData& last,
              bool lastOpens, bool lastStarts) {
    set(0, before);
    set(1, last);
    mOpens0 = beforeOpens;
    mOpens1 = lastOpens;
    mStarts1 = lastStarts;
    mFirstVertexAhead = false;
  }

  // The n points of the block (the first is the row's point first) as vertices, drawn as they
  // arrive; gap: an invalid point came last before the block, and after it on return.
  void addBlock(uint32_t n, uint32_t first, const SZilPointValues& values, bool& gap) {
    if (Intensity) vertexValues(values.mIntensity, values.mIntensityCount, first, n, mI);
    if (Thickness) vertexValues(values.mThickness, values.mThicknessCount, first, n, mL);
    uint32_t m = n;
    uint64_t gaps = gap ? 1 : 0;
    const uint64_t invalid = ~validMask(n) & lowBits(n);
    if (invalid != 0) {
      // In place from the first invalid point: the valid ones move down over the invalid ones.
      int32_t* const x = mBlock.x();
      int32_t* const z = mBlock.z();
      const bool* const valid = mBlock.valid();
      m = static_cast<uint32_t>(countTrailingZeros(invalid));
      bool gapBefore = m == 0 && gap;
      gaps &= lowBits(m + 1);
      for (uint32_t k = m; k < n; ++k) {
        if (!valid[k]) {
          gapBefore = true;
          continue;
        }
        x[m] = x[k];
        z[m] = z[k];
        if (Intensity) mI[sCarried + m] = mI[sCarried + k];
        if (Thickness) mL[sCarried + m] = mL[sCarried + k];
        gaps |= uint64_t{gapBefore} << m;
        gapBefore = false;
        ++m;
      }
      gap = gapBefore;
    } else {
      gap = false;
    }
    draw(m, gaps);
  }

  // One vertex, drawn as it arrives; gap: an invalid point came before it.
  void add(const SShiftedVertexData& vertex, bool gap) {
    set(sCarried, vertex);
    draw(1, gap ? 1 : 0);
  }

  // The row's end: its last vertex ends its run.
  void finish() { arrive(sCarried - 1, mOpens0, mStarts1, true); }

 private:
  static uint64_t lowBits(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

  // mask != 0.
  static int countTrailingZeros(uint64_t mask) {
#if defined(__GNUC__)
    return __builtin_ctzll(mask);
#else
    int n = 0;
    for (; (mask & 1) == 0; mask >>= 1) ++n;
    return n;
#endif
  }

  void set(uint32_t k, const SShiftedVertexData& v) {
    mBlock.mX[k] = v.mX;
    mBlock.mZ[k] = v.mZ;
    mI[k] = v.mIntensity;
    mL[k] = v.mThickness;
  }

  SShiftedVertexData vertex(uint32_t k) const {
    SShiftedVertexData v;
    v.mX = mBlock.mX[k];
    v.mZ = mBlock.mZ[k];
    v.mIntensity = Intensity ? mI[k] : 0;
    v.mThickness = Thickness ? mL[k] : 0;
    return v;
  }

  // The vertex values (× 128 + 64) of points first .. first + n - 1 from entry sCarried.
  static void vertexValues(const uint16_t* input, uint32_t count, uint32_t first, uint32_t n,
                           int32_t* out) {
    uint32_t k = 0;
#if defined(__x86_64__)
    if (first + n <= count) {
      const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(64);
      for (; k + 8 <= n; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + first + k));
        __m128i* const to = reinterpret_cast<__m128i*>(out + sCarried + k);
        _mm_storeu_si128(to, _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(v, zero), 7), half));
        _mm_storeu_si128(to + 1,
                         _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(v, zero), 7), half));
      }
    }
#endif
    for (; k < n; ++k) {
      const uint32_t i = first + k;
      out[sCarried + k] = (i < count ? int32_t{input[i]} : 0) * 128 + 64;
    }
  }

  // Bit k: point k of the block is a vertex.
  uint64_t validMask(uint32_t n) const {
    const bool* const valid = mBlock.mValid + sCarried;
    uint64_t mask = 0;
    uint32_t k = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(valid + k));
      mask |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << k;
    }
#endif
    for (; k < n; ++k) mask |= uint64_t{valid[k]} << k;
    return mask;
  }

  // Bit t: the height step from entry sCarried + t - 1 to sCarried + t lies beyond the jump.
  uint64_t jumpMask(uint32_t m) const {
    const int32_t* const z = mBlock.mZ + sCarried;
    uint64_t mask = 0;
    uint32_t t = 0;
#if defined(__x86_64__)
    // In double, where every step is exact; |step| > jump is also true for every step when the
    // jump is negative, as step > jump || step < -jump is.
    const __m128d jump = _mm_set1_pd(static_cast<double>(mJump));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    for (; t + 2 <= m; t += 2) {
      const __m128d now = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(z + t)));
      const __m128d before =
          _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(z + t - 1)));
      const __m128d step = _mm_and_pd(_mm_sub_pd(now, before), magnitude);
      mask |= uint64_t(_mm_movemask_pd(_mm_cmpgt_pd(step, jump))) << t;
    }
#endif
    for (; t < m; ++t) {
      const int64_t step = int64_t{z[t]} - z[int64_t{t} - 1];
      mask |= uint64_t{step > mJump || step < -mJump} << t;
    }
    return mask;
  }

  // Bit k: entry k's height needs no clamp (its pixel value lies in 1 .. 65535), entries 0 ..
  // m + sCarried - 1.
  uint64_t unclampedMask(uint32_t entries) const {
    const int32_t* const z = mBlock.mZ;
    uint64_t mask = 0;
    uint32_t k = 0;
#if defined(__x86_64__)
    const __m128i sign = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    const __m128i one = _mm_set1_epi32(128);
    const __m128i limit = _mm_xor_si128(_mm_set1_epi32(65535 * 128), sign);
    for (; k + 4 <= entries && k + 4 <= 64; k += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + k));
      const __m128i inside = _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(v, one), sign), limit);
      mask |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(inside))) << k;
    }
#endif
    for (; k < entries && k < 64; ++k) {
      mask |= uint64_t{static_cast<uint32_t>(z[k]) - 128u < 65535u * 128u} << k;
    }
    return mask;
  }

  // Entries sCarried .. sCarried + m - 1 have arrived (gaps: bit t, an invalid point before
  // entry sCarried + t); the last two are kept.
  void draw(uint32_t m, uint64_t gaps) {
    const uint64_t opens = gaps | jumpMask(m);
    uint64_t starts = opens;
    if (mFirstVertexAhead && m > 0) {
      starts |= 1;
      mFirstVertexAhead = false;
    }
#if defined(__x86_64__)
    slopes(m);
#endif
    // For arrival t (entry j = sCarried + t): j - 2 opened, j - 1 started, both need no clamp.
    const uint64_t opens2 = opens << 2 | uint64_t{mOpens1} << 1 | uint64_t{mOpens0};
    const uint64_t starts1 = starts << 1 | uint64_t{mStarts1};
    // Bit k of unclamped is entry k: entries j - 2 and j - 1 are bits t and t + 1.
    const uint64_t unclamped = unclampedMask(m + sCarried);
    const uint64_t fast = ~opens2 & ~starts1 & ~opens & unclamped & unclamped >> 1 & lowBits(m);
    const SArrivals arrivals{fast, opens2, starts1, opens};
#if defined(__x86_64__)
    if (zilPlainRunsAvailable()) {
      drawRuns(m, arrivals);
    } else {
      for (uint32_t t = 0; t < m; ++t) drawArrival(t, arrivals);
    }
#else
    for (uint32_t t = 0; t < m; ++t) drawArrival(t, arrivals);
#endif
    // Entries m and m + 1 (the block's last two, or those kept before it) go to 0 and 1.
    const uint32_t from = m;
    for (uint32_t k = 0; k < sCarried; ++k) {
      mBlock.mX[k] = mBlock.mX[from + k];
      mBlock.mZ[k] = mBlock.mZ[from + k];
      if (Intensity) mI[k] = mI[from + k];
      if (Thickness) mL[k] = mL[from + k];
    }
    if (m >= 2) {
      mOpens0 = opens >> (m - 2) & 1;
    } else if (m == 1) {
      mOpens0 = mOpens1;
    }
    if (m >= 1) {
      mOpens1 = opens >> (m - 1) & 1;
      mStarts1 = starts >> (m - 1) & 1;
    }
  }

  // Bit t of each: arrival t's segment is a fast one (inner, no clamp), entry sCarried + t - 2
  // opened a run, sCarried + t - 1 started one, sCarried + t opens one.
  struct SArrivals {
    uint64_t mFast;
    uint64_t mOpens2;
    uint64_t mStarts1;
    uint64_t mOpens;
  };

  void drawArrival(uint32_t t, const SArrivals& a) {
    const uint32_t j = sCarried + t;
    if (a.mFast >> t & 1) {
      drawInner(j - 2, j - 1);
    } else {
      arrive(j - 1, a.mOpens2 >> t & 1, a.mStarts1 >> t & 1, a.mOpens >> t & 1);
    }
  }

#if defined(__x86_64__)
  // The fast segments that go one way one after another are drawn together, the others as
  // drawArrival draws them, all in arrival order.
  void drawRuns(uint32_t m, const SArrivals& a) {
    uint64_t rightward = 0, leftward = 0;
    mRuns.prepare(mBlock.mX, mBlock.mZ, mI, mL, mDz + 1, mDi + 1, mDl + 1, m, mWidth, rightward,
                  leftward);
    rightward &= a.mFast;
    leftward &= a.mFast;
    for (uint32_t t = 0; t < m;) {
      const uint64_t right = rightward >> t, left = leftward >> t;
      if (((right | left) & 1) == 0) {
        drawArrival(t, a);
        ++t;
        continue;
      }
      const uint32_t r = trailingOnes(right), l = trailingOnes(left);
      const uint32_t n = std::max(r, l);
      mRuns.fill(t, t + n, r >= l, mZRow, mIntensityRow, mThicknessRow);
      t += n;
    }
  }

  static uint32_t trailingOnes(uint64_t mask) {
    return ~mask == 0 ? 64 : static_cast<uint32_t>(countTrailingZeros(~mask));
  }
#endif

  // What the arrival after entry last draws: the segment from last - 1 (which opened a run or
  // not) when last does not start one, or last alone when the arriving vertex opens one.
  void arrive(uint32_t last, bool beforeOpens, bool lastStarts, bool opens) {
    if (!lastStarts) {
      TFiller::fillPair<Intensity, Thickness>(vertex(last - 1), beforeOpens, vertex(last), opens,
                                              mWidth, mZRow, mIntensityRow, mThicknessRow);
    } else if (opens) {
      TFiller::fillPoint<Intensity, Thickness>(vertex(last), mWidth, mZRow, mIntensityRow,
                                               mThicknessRow);
    }
  }

  // The segment between entries a and b = a + 1, neither a run end, whose heights need no clamp.
  void drawInner(uint32_t a, uint32_t b) {
    const int32_t* const x = mBlock.mX;
    const int32_t* const z = mBlock.mZ;
    uint32_t left = a, right = b;
    if (x[b] < x[a]) {
      left = b;
      right = a;
    } else if (x[b] == x[a]) {
      return;
    }
#if defined(__x86_64__)
    const int64_t dz = mDz[b], di = Intensity ? mDi[b] : 0, dl = Thickness ? mDl[b] : 0;
#else
    const int64_t span = int64_t{x[right]} - x[left];
    const int64_t dz = exactQuotient((int64_t{z[right]} - z[left]) * 128, span);
    const int64_t di = Intensity ? exactQuotient((int64_t{mI[right]} - mI[left]) * 128, span) : 0;
    const int64_t dl = Thickness ? exactQuotient((int64_t{mL[right]} - mL[left]) * 128, span) : 0;
#endif
    TFiller::template fillInnerSpan<Intensity, Thickness>(x[left], z[left], mI[left], mL[left],
                                                          x[right], dz, di, dl, mWidth, mZRow,
                                                          mIntensityRow, mThicknessRow);
  }

#if defined(__x86_64__)
  // The slope of each segment from entry j - 1 to j, j = 1 .. sCarried + m - 1 (the same value
  // either way round: the quotient of negated integers is the negated quotient), as 32 bits
  // hold it where both heights need no clamp (|numerator| < 2^30 there). Other lanes, and equal
  // columns, give what the conversion gives and are not read.
  void slopes(uint32_t m) {
    const __m128d one = _mm_set1_pd(128.0);
    auto quotients = [&](const int32_t* values, uint32_t j, __m128d span, int32_t* out) {
      const __m128i right = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + j));
      const __m128i left = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + j - 1));
      const __m128d step = _mm_mul_pd(_mm_cvtepi32_pd(_mm_sub_epi32(right, left)), one);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j),
                       _mm_cvttpd_epi32(_mm_div_pd(step, span)));
    };
    const int32_t* const x = mBlock.mX;
    for (uint32_t j = 1; j < sCarried + m; j += 2) {
      const __m128d span =
          _mm_sub_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + j))),
                     _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + j - 1))));
      quotients(mBlock.mZ, j, span, mDz);
      if (Intensity) quotients(mI, j, span, mDi);
      if (Thickness) quotients(mL, j, span, mDl);
    }
  }
#endif

  const int32_t mWidth;
  const int64_t mJump;
  uint16_t* const mZRow;
  uint16_t* const mIntensityRow;
  uint16_t* const mThicknessRow;
  // Columns and heights in 1/128; intensities and thicknesses (× 128 + 64) beside them.
  SZilVertexBlock mBlock;
  int32_t mI[SZilVertexBlock::sEntries] = {};
  int32_t mL[SZilVertexBlock::sEntries] = {};
#if defined(__x86_64__)
  // mDz[j]: the slope from entry j - 1 to j (one more entry: they are taken two at a time).
  // (The plain-run filler reads up to eight past the block's last.)
  int32_t mDz[SZilVertexBlock::sEntries + 1] = {};
  int32_t mDi[SZilVertexBlock::sEntries + 1] = {};
  int32_t mDl[SZilVertexBlock::sEntries + 1] = {};
  CZilPlainRunFiller<Intensity, Thickness> mRuns;
#endif
  // Entry 0 opened a run; entry 1 opened one, and is the first of its run.
  bool mOpens0 = false;
  bool mOpens1 = false;
  bool mStarts1 = false;
  // The next vertex is the row's first.
  bool mFirstVertexAhead = false;
};

// The transform of the graph's maps: the column from y alone, the height from z alone.
inline bool isAxisAlignedZilTransform(const float (&t)[4][4]) {
  return t[0][0] == 0.0f && t[0][2] == 0.0f && t[2][0] == 0.0f && t[2][1] == 0.0f;
}

// Points from..n of the block, each vertex as the general product gives it: in double, term by
// term.
inline void transformZilPoints(const float (&t)[4][4], const ZQ_3DPOINT* points, uint32_t from,
                               uint32_t n, SZilVertexBlock& block) {
  int32_t* const x = block.x();
  int32_t* const z = block.z();
  bool* const valid = block.valid();
  for (uint32_t k = from; k < n; ++k) {
    const ZQ_3DPOINT& p = points[k];
    // A NaN fails the comparison; an infinite or absurd point fails the conversion.
    valid[k] =
        p.x > CApiSensorLookUpTable::sValidAbove && p.y > CApiSensorLookUpTable::sValidAbove &&
        p.z > CApiSensorLookUpTable::sValidAbove &&
        toFixedPoint(
            double{t[0][0]} * p.x + double{t[0][1]} * p.y + double{t[0][2]} * p.z + double{t[0][3]},
            x[k]) &&
        toFixedPoint(
            double{t[2][0]} * p.x + double{t[2][1]} * p.y + double{t[2][2]} * p.z + double{t[2][3]},
            z[k]);
  }
}

#if defined(__x86_64__)
// transformZilPoints for an axis-aligned transform, four points at a time. The zero terms add
// nothing to a finite coordinate's product (0 × x is ±0, and ±0 + t y is t y to the bit), but
// turn an infinite one into NaN: an infinite x or z (or y, whose product overflows) is no vertex.
// The remaining product and sum are the scalar double operations, so the integers are the same.
inline void transformAxisAlignedZilPoints(const float (&t)[4][4], const ZQ_3DPOINT* points,
                                          uint32_t n, SZilVertexBlock& block) {
  const __m128 validAbove = _mm_set1_ps(CApiSensorLookUpTable::sValidAbove);
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128d sx = _mm_set1_pd(t[0][1]), ox = _mm_set1_pd(t[0][3]);
  const __m128d sz = _mm_set1_pd(t[2][2]), oz = _mm_set1_pd(t[2][3]);
  const __m128d limit = _mm_set1_pd(2147483647.0);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  // |product| < limit and inside: the product itself where the conversion may take it, else 0.
  auto fixed = [&](__m128d product, __m128d& inside) {
    inside = _mm_cmplt_pd(_mm_and_pd(product, magnitude), limit);
    return _mm_cvttpd_epi32(_mm_and_pd(product, inside));
  };
  int32_t* const columns = block.x();
  int32_t* const heights = block.z();
  bool* const valid = block.valid();
  uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const float* f = &points[k].x;
    const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
    // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3.
    const __m128 x01 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 0));
    const __m128 x23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 x = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 y01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 y23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));
    const __m128 y = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 z01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128 z23 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));
    const __m128 z = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 coordinates =
        _mm_and_ps(_mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(x, validAbove), _mm_cmplt_ps(x, infinity)),
                              _mm_and_ps(_mm_cmpgt_ps(z, validAbove), _mm_cmplt_ps(z, infinity))),
                   _mm_cmpgt_ps(y, validAbove));
    __m128d inX0, inX1, inZ0, inZ1;
    const __m128i cx0 = fixed(_mm_add_pd(_mm_mul_pd(sx, _mm_cvtps_pd(y)), ox), inX0);
    const __m128i cx1 =
        fixed(_mm_add_pd(_mm_mul_pd(sx, _mm_cvtps_pd(_mm_movehl_ps(y, y))), ox), inX1);
    const __m128i cz0 = fixed(_mm_add_pd(_mm_mul_pd(sz, _mm_cvtps_pd(z)), oz), inZ0);
    const __m128i cz1 =
        fixed(_mm_add_pd(_mm_mul_pd(sz, _mm_cvtps_pd(_mm_movehl_ps(z, z))), oz), inZ1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + k), _mm_unpacklo_epi64(cx0, cx1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(heights + k), _mm_unpacklo_epi64(cz0, cz1));
    const int inside =
        (_mm_movemask_pd(_mm_and_pd(inX0, inZ0)) | (_mm_movemask_pd(_mm_and_pd(inX1, inZ1)) << 2)) &
        _mm_movemask_ps(coordinates);
    // Bit j to byte j (the products of the four bits cannot overlap or carry).
    const uint32_t flags = (static_cast<uint32_t>(inside) * 0x00204081u) & 0x01010101u;
    std::memcpy(valid + k, &flags, sizeof(flags));
  }
  transformZilPoints(t, points, k, n, block);
}
#endif

// The vertex of point i, false for none (the transform's rules, one point at a time).
template <bool Intensity, bool Thickness>
bool makeZilVertex(const float (&t)[4][4], const ZQ_3DPOINT* points, uint32_t i,
                   const uint16_t* intensity, uint32_t intensityCount, const uint16_t* thickness,
                   uint32_t thicknessCount, SShiftedVertexData& v) {
  SZilVertexBlock block;
  transformZilPoints(t, points + i, 0, 1, block);
  if (!block.valid()[0]) return false;
  v.mX = block.x()[0];
  v.mZ = block.z()[0];
  if (Intensity) v.mIntensity = (i < intensityCount ? int32_t{intensity[i]} : 0) * 128 + 64;
  if (Thickness) v.mThickness = (i < thicknessCount ? int32_t{thickness[i]} : 0) * 128 + 64;
  return true;
}

// Draws what the points from..to of a row draw when the whole row is drawn: each vertex's own
// pixel or the segment that ends at it (a vertex's segment or pixel is drawn once the next vertex
// says whether its run ends there). The parts of a row drawn one after another into the same
// rows give the whole row's drawing; drawn apart, mergeZilRowPart joins them. The rows are
// cleared by the caller; the intensity and thickness inputs hold one value per point, points
// past a shorter input's end take 0.
template <bool Intensity, bool Thickness>
void renderZilRowPart(const SZilRowRaster& raster, uint32_t count, const ZQ_3DPOINT* points,
                      const uint16_t* intensity, uint32_t intensityCount, const uint16_t* thickness,
                      uint32_t thicknessCount, uint16_t* zRow, uint16_t* intensityRow,
                      uint16_t* thicknessRow, uint32_t from, uint32_t to) {
  CPilToZilSelectSimple<Intensity, Thickness> select(raster.mWidth, raster.mJumpSize, zRow,
                                                     intensityRow, thicknessRow);
  const float(&t)[4][4] = raster.mTransform;
#if defined(__x86_64__)
  const bool axisAligned = isAxisAlignedZilTransform(t);
#endif
  const int64_t jump = raster.mJumpSize;
  auto startsRun = [jump](bool gap, int64_t height, int64_t previousHeight) {
    const int64_t step = height - previousHeight;
    return gap || step > jump || step < -jump;
  };
  to = std::min(to, count);
  uint32_t first = from;
  if (from > 0) {
    // The part's first vertex, and the select's state once it is added, from the vertex before
    // it (and whether that one opened a run, from the one before that): what these draw belongs
    // to the part before.
    SShiftedVertexData vertex, last, before;
    uint32_t j = from;
    while (j < to && !makeZilVertex<Intensity, Thickness>(t, points, j, intensity, intensityCount,
                                                          thickness, thicknessCount, vertex)) {
      ++j;
    }
    if (j >= to) return;
    uint32_t k = from;
    bool found = false;
    bool gap = j > from;
    while (k > 0 && !found) {
      --k;
      found = makeZilVertex<Intensity, Thickness>(t, points, k, intensity, intensityCount,
                                                  thickness, thicknessCount, last);
      if (!found) gap = true;
    }
    if (!found) {
      const bool opens = startsRun(gap, vertex.mZ, 0);
      select.resume(vertex, false, vertex, opens, true);
    } else {
      bool gapBefore = false, beforeFound = false;
      while (k > 0 && !beforeFound) {
        --k;
        beforeFound = makeZilVertex<Intensity, Thickness>(t, points, k, intensity, intensityCount,
                                                          thickness, thicknessCount, before);
        if (!beforeFound) gapBefore = true;
      }
      const bool lastRunEnd = startsRun(gapBefore, last.mZ, beforeFound ? before.mZ : 0);
      const bool opens = startsRun(gap, vertex.mZ, last.mZ);
      select.resume(last, lastRunEnd, vertex, opens, opens);
    }
    first = j + 1;
  }
  const SZilPointValues values{intensity, intensityCount, thickness, thicknessCount};
  SZilVertexBlock& block = select.block();
  bool gap = false;
  for (; first < to; first += SZilVertexBlock::sSize) {
    const uint32_t n = std::min(to - first, SZilVertexBlock::sSize);
#if defined(__x86_64__)
    if (axisAligned) {
      transformAxisAlignedZilPoints(t, points + first, n, block);
    } else {
      transformZilPoints(t, points + first, 0, n, block);
    }
#else
    transformZilPoints(t, points + first, 0, n, block);
#endif
    select.addBlock(n, first, values, gap);
  }
  // The first vertex past the part says whether the part's last one ends its run; what it
  // draws itself belongs to the part after.
  for (uint32_t j = to; j < count; ++j) {
    SShiftedVertexData v;
    if (!makeZilVertex<Intensity, Thickness>(t, points, j, intensity, intensityCount, thickness,
                                             thicknessCount, v)) {
      gap = true;
      continue;
    }
    select.add(v, gap);
    return;
  }
  select.finish();
}

template <bool Intensity, bool Thickness>
void renderZilRow(const SZilRowRaster& raster, uint32_t count, const ZQ_3DPOINT* points,
                  const uint16_t* intensity, uint32_t intensityCount, const uint16_t* thickness,
                  uint32_t thicknessCount, uint16_t* zRow, uint16_t* intensityRow,
                  uint16_t* thicknessRow) {
  renderZilRowPart<Intensity, Thickness>(raster, count, points, intensity, intensityCount,
                                         thickness, thicknessCount, zRow, intensityRow,
                                         thicknessRow, 0, count);
}

// Joins a later part of a row, drawn into rows of its own, into the rows of the parts before it
// as drawing it there would have: a pixel takes the part's value where it is higher (an equal
// one stays with the earlier part, which drew first). Clears the part's rows for its next use.
template <bool Intensity, bool Thickness>
void mergeZilRowPart(int32_t width, uint16_t* partZ, uint16_t* partIntensity,
                     uint16_t* partThickness, uint16_t* zRow, uint16_t* intensityRow,
                     uint16_t* thicknessRow) {
  int32_t c = 0;
#if defined(__x86_64__)
  // Eight pixels at a time; SSE2 compares signed words, so both sides are offset by 0x8000.
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i zero = _mm_setzero_si128();
  auto take = [](__m128i higher, uint16_t* part, uint16_t* row) {
    __m128i* const from = reinterpret_cast<__m128i*>(part);
    __m128i* const to = reinterpret_cast<__m128i*>(row);
    const __m128i mine = _mm_loadu_si128(to);
    _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(higher, _mm_loadu_si128(from)),
                                      _mm_andnot_si128(higher, mine)));
  };
  for (; c + 8 <= width; c += 8) {
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(partZ + c));
    const __m128i mine = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zRow + c));
    const __m128i higher = _mm_cmpgt_epi16(_mm_xor_si128(value, bias), _mm_xor_si128(mine, bias));
    if (_mm_movemask_epi8(higher) != 0) {
      take(higher, partZ + c, zRow + c);
      if (Intensity) take(higher, partIntensity + c, intensityRow + c);
      if (Thickness) take(higher, partThickness + c, thicknessRow + c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(partZ + c), zero);
    if (Intensity) _mm_storeu_si128(reinterpret_cast<__m128i*>(partIntensity + c), zero);
    if (Thickness) _mm_storeu_si128(reinterpret_cast<__m128i*>(partThickness + c), zero);
  }
#endif
  for (; c < width; ++c) {
    const uint16_t value = partZ[c];
    const bool higher = value > zRow[c];
    zRow[c] = higher ? value : zRow[c];
    partZ[c] = 0;
    if (Intensity) {
      intensityRow[c] = higher ? partIntensity[c] : intensityRow[c];
      partIntensity[c] = 0;
    }
    if (Thickness) {
      thicknessRow[c] = higher ? partThickness[c] : thicknessRow[c];
      partThickness[c] = 0;
    }
  }
}

}  // namespace zq
