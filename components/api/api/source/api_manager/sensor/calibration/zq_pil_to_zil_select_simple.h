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

// The vertices of a row in order, each pair of a run drawn once the next vertex tells whether
// its right end is the run's last.
template <bool Intensity, bool Thickness>
class CPilToZilSelectSimple {
 public:
  using TFiller = CSAMLineFiller<7>;

  CPilToZilSelectSimple(int32_t width, uint16_t* z, uint16_t* intensity, uint16_t* thickness)
      : mWidth(width), mZ(z), mIntensity(intensity), mThickness(thickness) {}

  // startsRun: a gap or a height jump lies before the vertex.
  void add(const SShiftedVertexData& vertex, bool startsRun) {
    if (mLength != 0 && startsRun) closeRun();
    if (mLength == 0) {
      mLast = vertex;
      mLastRunEnd = startsRun;
      mLength = 1;
      return;
    }
    if (mLength > 1) {
      if (mBeforeRunEnd) {
        drawPair(mBefore, true, mLast, false);
      } else {
        TFiller::fillInnerPair<Intensity, Thickness>(mBefore, mLast, mWidth, mZ, mIntensity,
                                                     mThickness);
      }
    }
    mBefore = mLast;
    mBeforeRunEnd = mLastRunEnd;
    mLast = vertex;
    mLastRunEnd = false;
    mLength = 2;
  }

  void finish() {
    if (mLength != 0) closeRun();
  }

  // The state after last (and before, for runs of two or more) as add() leaves it, for a part of
  // a row whose earlier vertices another drawing takes; nothing is drawn.
  void resume(const SShiftedVertexData& before, bool beforeRunEnd, const SShiftedVertexData& last,
              bool lastRunEnd, bool alone) {
    mBefore = before;
    mBeforeRunEnd = beforeRunEnd;
    mLast = last;
    mLastRunEnd = lastRunEnd;
    mLength = alone ? 1 : 2;
  }

 private:
  // A lone vertex as its pixel, else the last pair with its right end a run end.
  void closeRun() {
    if (mLength == 1) {
      TFiller::fillPoint<Intensity, Thickness>(mLast, mWidth, mZ, mIntensity, mThickness);
    } else {
      drawPair(mBefore, mBeforeRunEnd, mLast, true);
    }
    mLength = 0;
  }

  void drawPair(const SShiftedVertexData& a, bool aRunEnd, const SShiftedVertexData& b,
                bool bRunEnd) const {
    TFiller::fillPair<Intensity, Thickness>(a, aRunEnd, b, bRunEnd, mWidth, mZ, mIntensity,
                                            mThickness);
  }

  const int32_t mWidth;
  uint16_t* const mZ;
  uint16_t* const mIntensity;
  uint16_t* const mThickness;
  SShiftedVertexData mBefore;
  SShiftedVertexData mLast;
  bool mBeforeRunEnd = false;
  bool mLastRunEnd = false;
  // Vertices of the pending run, counted up to 2.
  uint32_t mLength = 0;
};

// The fixed-point columns and heights of up to sSize points, and whether each is a vertex:
// all coordinates above sValidAbove and both products within what 32 bits hold.
struct SZilVertexBlock {
  static constexpr uint32_t sSize = 64;
  int32_t mX[sSize];
  int32_t mZ[sSize];
  bool mValid[sSize];
};

// The transform of the graph's maps: the column from y alone, the height from z alone.
inline bool isAxisAlignedZilTransform(const float (&t)[4][4]) {
  return t[0][0] == 0.0f && t[0][2] == 0.0f && t[2][0] == 0.0f && t[2][1] == 0.0f;
}

// Points from..n of the block, each vertex as the general product gives it: in double, term by
// term.
inline void transformZilPoints(const float (&t)[4][4], const ZQ_3DPOINT* points, uint32_t from,
                               uint32_t n, SZilVertexBlock& block) {
  for (uint32_t k = from; k < n; ++k) {
    const ZQ_3DPOINT& p = points[k];
    // A NaN fails the comparison; an infinite or absurd point fails the conversion.
    block.mValid[k] =
        p.x > CApiSensorLookUpTable::sValidAbove && p.y > CApiSensorLookUpTable::sValidAbove &&
        p.z > CApiSensorLookUpTable::sValidAbove &&
        toFixedPoint(
            double{t[0][0]} * p.x + double{t[0][1]} * p.y + double{t[0][2]} * p.z + double{t[0][3]},
            block.mX[k]) &&
        toFixedPoint(
            double{t[2][0]} * p.x + double{t[2][1]} * p.y + double{t[2][2]} * p.z + double{t[2][3]},
            block.mZ[k]);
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&block.mX[k]), _mm_unpacklo_epi64(cx0, cx1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&block.mZ[k]), _mm_unpacklo_epi64(cz0, cz1));
    const int inside =
        (_mm_movemask_pd(_mm_and_pd(inX0, inZ0)) | (_mm_movemask_pd(_mm_and_pd(inX1, inZ1)) << 2)) &
        _mm_movemask_ps(coordinates);
    // Bit j to byte j (the products of the four bits cannot overlap or carry).
    const uint32_t flags = (static_cast<uint32_t>(inside) * 0x00204081u) & 0x01010101u;
    std::memcpy(&block.mValid[k], &flags, sizeof(flags));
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
  // The transform writes entry 0; set first only so that GCC's -O3 for Windows can see it.
  block.mX[0] = block.mZ[0] = 0;
  transformZilPoints(t, points + i, 0, 1, block);
  if (!block.mValid[0]) return false;
  v.mX = block.mX[0];
  v.mZ = block.mZ[0];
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
  CPilToZilSelectSimple<Intensity, Thickness> select(raster.mWidth, zRow, intensityRow,
                                                     thicknessRow);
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
  bool breakPending = false;
  int64_t previousHeight = 0;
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
    previousHeight = vertex.mZ;
    first = j + 1;
  }
  SZilVertexBlock block;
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
    for (uint32_t k = 0; k < n; ++k) {
      if (!block.mValid[k]) {
        breakPending = true;
        continue;
      }
      const uint32_t i = first + k;
      SShiftedVertexData v;
      v.mX = block.mX[k];
      v.mZ = block.mZ[k];
      if (Intensity) v.mIntensity = (i < intensityCount ? int32_t{intensity[i]} : 0) * 128 + 64;
      if (Thickness) v.mThickness = (i < thicknessCount ? int32_t{thickness[i]} : 0) * 128 + 64;
      const bool opens = startsRun(breakPending, v.mZ, previousHeight);
      previousHeight = v.mZ;
      breakPending = false;
      select.add(v, opens);
    }
  }
  // The first vertex past the part says whether the part's last one ends its run; what it
  // draws itself belongs to the part after.
  for (uint32_t j = to; j < count; ++j) {
    SShiftedVertexData v;
    if (!makeZilVertex<Intensity, Thickness>(t, points, j, intensity, intensityCount, thickness,
                                             thicknessCount, v)) {
      breakPending = true;
      continue;
    }
    select.add(v, startsRun(breakPending, v.mZ, previousHeight));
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
