#pragma once
// Fills one row of a height image between two vertices in 7-bit fixed point (128 = one pixel),
// keeping the highest value per pixel together with its intensity and thickness. Clips to the
// row and clamps heights to 1 .. 65535, so that no point outside the map is written or wraps.
// Stateless: any thread, on rows the caller owns.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace zq {

// One vertex: column and height in 1/128, intensity and thickness × 128 + 64; a run end also
// covers the pixel it lies in (where the vertices sit in a ring; the graph's row drawing passes
// the flags beside them).
struct SShiftedVertexData {
  int32_t mX = 0;
  int32_t mY = 0;
  int32_t mZ = 0;
  int32_t mIntensity = 0;
  int32_t mThickness = 0;
  bool mRunEnd = false;
};

// A fixed-point coordinate, or false where it leaves what 32 bits hold (an infinite or absurd
// point, which then counts as a gap instead of reaching an integer conversion).
inline bool toFixedPoint(double value, int32_t& fixed) {
  if (!(std::fabs(value) < 2147483647.0)) return false;
  fixed = static_cast<int32_t>(std::trunc(value));
  return true;
}

// numerator / denominator truncated, as the integer division gives it, for |numerator| +
// |denominator| below 2^53: the double quotient could only round up to the next integer if the
// exact one lay within its rounding error of it, and it lies at least 1 / denominator away. A
// 64-bit integer division costs several times a double one (a library call on 32-bit targets).
inline int64_t exactQuotient(int64_t numerator, int64_t denominator) {
  return static_cast<int64_t>(static_cast<double>(numerator) / static_cast<double>(denominator));
}

template <int Shift>
class CSAMLineFiller {
 public:
  static constexpr int64_t sOne = int64_t{1} << Shift;
  static constexpr int64_t sHalf = sOne / 2;

  // A height in 1/128 as the pixel value: 1 .. 65535 (0 stays "no data").
  static uint16_t pixelValue(int64_t fixedHeight) {
    return static_cast<uint16_t>(std::clamp<int64_t>(fixedHeight >> Shift, 1, 65535));
  }

  // A lone vertex: its own pixel with the height rounded half up, when higher.
  template <bool Intensity, bool Thickness>
  static void fillPoint(const SShiftedVertexData& v, int32_t width, uint16_t* z,
                        uint16_t* intensity, uint16_t* thickness) {
    const int64_t column = int64_t{v.mX} >> Shift;
    if (column < 0 || column >= width) return;
    const uint16_t value = pixelValue(int64_t{v.mZ} + sHalf);
    if (value <= z[column]) return;
    z[column] = value;
    if (Intensity) intensity[column] = static_cast<uint16_t>(v.mIntensity >> Shift);
    if (Thickness) thickness[column] = static_cast<uint16_t>(v.mThickness >> Shift);
  }

  // left.mX < right.mX. The pixel centres from the first at or right of left (or the one of
  // left's pixel, for a run end) to the last left of right (or the one of right's pixel). The
  // slopes are truncated to 1/128 per pixel as they always were: the drawn values depend on it.
  template <bool Intensity, bool Thickness>
  static void fillHorizontalLine(const SShiftedVertexData& left, bool leftRunEnd,
                                 const SShiftedVertexData& right, bool rightRunEnd, int32_t width,
                                 uint16_t* z, uint16_t* intensity, uint16_t* thickness) {
    if (!leftRunEnd && !rightRunEnd) {
      fillInnerLine<Intensity, Thickness>(left, right, width, z, intensity, thickness);
      return;
    }
    const int64_t lx = left.mX, rx = right.mX;
    const int64_t mask = ~(sOne - 1);
    int64_t c = leftRunEnd ? (lx & mask) + sHalf : ((lx + sHalf - 1) & mask) + sHalf;
    int64_t end = rightRunEnd ? (rx & mask) + sHalf + 1 : rx;
    // Clip to the row's pixel centres (c lies on one, and the row's first is sHalf).
    c = std::max(c, sHalf);
    end = std::min<int64_t>(end, int64_t{width} * sOne);
    // Points closer than a pixel cover no centre: no slope needed.
    if (c >= end) return;
    int64_t dz, di, dl;
    slopes<Intensity, Thickness>(left, right, dz, di, dl);
    const int64_t offset = c - lx;
    if (!Intensity && !Thickness) {
      fillRun<false, false, true>((end - c + sOne - 1) >> Shift, left.mZ + ((offset * dz) >> Shift),
                                  dz, 0, 0, 0, 0, z + (c >> Shift), nullptr, nullptr);
      return;
    }
    for (; c < end; c += sOne) {
      const uint16_t value = pixelValue(left.mZ + (((c - lx) * dz) >> Shift));
      const int64_t column = c >> Shift;
      if (value <= z[column]) continue;
      z[column] = value;
      if (Intensity)
        intensity[column] = interpolate(c, left, right, left.mIntensity, right.mIntensity, di);
      if (Thickness)
        thickness[column] = interpolate(c, left, right, left.mThickness, right.mThickness, dl);
    }
  }

  // fillHorizontalLine between two inner vertices of a run: every centre lies in [lx, rx).
  template <bool Intensity, bool Thickness>
  static void fillInnerLine(const SShiftedVertexData& left, const SShiftedVertexData& right,
                            int32_t width, uint16_t* z, uint16_t* intensity, uint16_t* thickness) {
    const int64_t lx = left.mX;
    const int64_t c = std::max(((lx + sHalf - 1) & ~(sOne - 1)) + sHalf, sHalf);
    const int64_t end = std::min<int64_t>(right.mX, int64_t{width} * sOne);
    if (c >= end) return;
    int64_t dz, di, dl;
    slopes<Intensity, Thickness>(left, right, dz, di, dl);
    // The values lie between the ends' (the slope is truncated toward zero): no clamp where the
    // ends need none (intensity and thickness never do).
    if (unclamped(left.mZ, right.mZ)) {
      fillInnerRun<Intensity, Thickness, false>(left.mX, left.mZ, left.mIntensity, left.mThickness,
                                                c, end, dz, di, dl, z, intensity, thickness);
    } else {
      fillInnerRun<Intensity, Thickness, true>(left.mX, left.mZ, left.mIntensity, left.mThickness,
                                               c, end, dz, di, dl, z, intensity, thickness);
    }
  }

  // fillInnerLine from (lx, lz, li, ll) to rx, its slopes given, for ends that need no clamp.
  template <bool Intensity, bool Thickness>
  static void fillInnerSpan(int32_t lx, int32_t lz, int32_t li, int32_t ll, int32_t rx, int64_t dz,
                            int64_t di, int64_t dl, int32_t width, uint16_t* z, uint16_t* intensity,
                            uint16_t* thickness) {
    const int64_t c = std::max(((int64_t{lx} + sHalf - 1) & ~(sOne - 1)) + sHalf, sHalf);
    const int64_t end = std::min<int64_t>(rx, int64_t{width} * sOne);
    if (c >= end) return;
    fillInnerRun<Intensity, Thickness, false>(lx, lz, li, ll, c, end, dz, di, dl, z, intensity,
                                              thickness);
  }

  // Two heights whose pixel values need no clamp (in 1 .. 65535 as they are).
  static bool unclamped(int32_t a, int32_t b) {
    return std::max(static_cast<uint32_t>(a) - uint32_t{sOne},
                    static_cast<uint32_t>(b) - uint32_t{sOne}) < uint32_t{65535} * uint32_t{sOne};
  }

  // A pair of neighbours of a run as a line, ordered by x; equal x draws nothing.
  template <bool Intensity, bool Thickness>
  static void fillPair(const SShiftedVertexData& a, bool aRunEnd, const SShiftedVertexData& b,
                       bool bRunEnd, int32_t width, uint16_t* z, uint16_t* intensity,
                       uint16_t* thickness) {
    if (a.mX < b.mX) {
      fillHorizontalLine<Intensity, Thickness>(a, aRunEnd, b, bRunEnd, width, z, intensity,
                                               thickness);
    } else if (b.mX < a.mX) {
      fillHorizontalLine<Intensity, Thickness>(b, bRunEnd, a, aRunEnd, width, z, intensity,
                                               thickness);
    }
  }

  // fillPair for two inner vertices of a run.
  template <bool Intensity, bool Thickness>
  static void fillInnerPair(const SShiftedVertexData& a, const SShiftedVertexData& b, int32_t width,
                            uint16_t* z, uint16_t* intensity, uint16_t* thickness) {
    if (a.mX < b.mX) {
      fillInnerLine<Intensity, Thickness>(a, b, width, z, intensity, thickness);
    } else if (b.mX < a.mX) {
      fillInnerLine<Intensity, Thickness>(b, a, width, z, intensity, thickness);
    }
  }

  // count vertices of a ring of RingSize from start: a lone vertex as its pixel, else each pair
  // of neighbours as a line, with the vertices' own run-end flags.
  template <bool Intensity, bool Thickness, unsigned RingSize>
  static void drawVertices(const SShiftedVertexData (&ring)[RingSize], unsigned start,
                           unsigned count, int32_t width, uint16_t* z, uint16_t* intensity,
                           uint16_t* thickness) {
    if (count == 1) {
      fillPoint<Intensity, Thickness>(ring[start], width, z, intensity, thickness);
      return;
    }
    for (unsigned k = 0; k + 1 < count; ++k) {
      const SShiftedVertexData& a = ring[(start + k) % RingSize];
      const SShiftedVertexData& b = ring[(start + k + 1) % RingSize];
      fillPair<Intensity, Thickness>(a, a.mRunEnd, b, b.mRunEnd, width, z, intensity, thickness);
    }
  }

 private:
  // The centres from c (the first) to end of an inner segment from (lx, lz, li, ll).
  template <bool Intensity, bool Thickness, bool Clamp>
  static void fillInnerRun(int64_t lx, int64_t lz, int64_t li, int64_t ll, int64_t c, int64_t end,
                           int64_t dz, int64_t di, int64_t dl, uint16_t* z, uint16_t* intensity,
                           uint16_t* thickness) {
    const int64_t offset = c - lx;
    const int64_t count = (end - c + sOne - 1) >> Shift;
    const int64_t height = lz + ((offset * dz) >> Shift);
    const int64_t i = Intensity ? li + ((offset * di) >> Shift) : 0;
    const int64_t l = Thickness ? ll + ((offset * dl) >> Shift) : 0;
    const int64_t first = c >> Shift;
    fillRun<Intensity, Thickness, Clamp>(count, height, dz, i, di, l, dl, z + first,
                                         Intensity ? intensity + first : nullptr,
                                         Thickness ? thickness + first : nullptr);
  }

  // count centres from the first, the values at the first given: stepping a centre adds the
  // slope to the offset's product shifted, exactly ((a + 128 d) >> 7 is (a >> 7) + d).
  // Intensity and thickness are clamped only with Z (a run end's values may lie outside).
  template <bool Intensity, bool Thickness, bool Clamp>
  static void fillRun(int64_t count, int64_t height, int64_t dz, int64_t i, int64_t di, int64_t l,
                      int64_t dl, uint16_t* z, uint16_t* intensity, uint16_t* thickness) {
    for (int64_t column = 0; column < count; ++column) {
      const uint16_t value = Clamp ? pixelValue(height) : static_cast<uint16_t>(height >> Shift);
      height += dz;
      if (value > z[column]) {
        z[column] = value;
        if (Intensity)
          intensity[column] = Clamp ? clampedValue(i) : static_cast<uint16_t>(i >> Shift);
        if (Thickness)
          thickness[column] = Clamp ? clampedValue(l) : static_cast<uint16_t>(l >> Shift);
      }
      if (Intensity) i += di;
      if (Thickness) l += dl;
    }
  }

  static uint16_t clampedValue(int64_t fixed) {
    return static_cast<uint16_t>(std::clamp<int64_t>(fixed >> Shift, 0, 65535));
  }

  // |numerators| < 2^40, spans < 2^33: within exactQuotient's range.
  template <bool Intensity, bool Thickness>
  static void slopes(const SShiftedVertexData& left, const SShiftedVertexData& right, int64_t& dz,
                     int64_t& di, int64_t& dl) {
    const int64_t span = int64_t{right.mX} - left.mX;
    dz = exactQuotient((int64_t{right.mZ} - left.mZ) * sOne, span);
    di = dl = 0;
    if (Intensity && Thickness) {
      exactQuotients((int64_t{right.mIntensity} - left.mIntensity) * sOne,
                     (int64_t{right.mThickness} - left.mThickness) * sOne, span, di, dl);
    } else if (Intensity) {
      di = exactQuotient((int64_t{right.mIntensity} - left.mIntensity) * sOne, span);
    } else if (Thickness) {
      dl = exactQuotient((int64_t{right.mThickness} - left.mThickness) * sOne, span);
    }
  }

  // Two quotients over one span, as exactQuotient gives each: the packed division rounds each
  // lane as the scalar one does.
  static void exactQuotients(int64_t a, int64_t b, int64_t denominator, int64_t& qa, int64_t& qb) {
#if defined(__x86_64__)
    const __m128d q = _mm_div_pd(_mm_set_pd(static_cast<double>(b), static_cast<double>(a)),
                                 _mm_set1_pd(static_cast<double>(denominator)));
    qa = _mm_cvttsd_si64(q);
    qb = _mm_cvttsd_si64(_mm_unpackhi_pd(q, q));
#else
    qa = exactQuotient(a, denominator);
    qb = exactQuotient(b, denominator);
#endif
  }

  static uint16_t inside(int32_t leftValue, int64_t offset, int64_t slope) {
    return static_cast<uint16_t>(
        std::clamp<int64_t>((leftValue + ((offset * slope) >> Shift)) >> Shift, 0, 65535));
  }

  // Outside the segment only for a run end's own pixel: the end's value.
  static uint16_t interpolate(int64_t c, const SShiftedVertexData& left,
                              const SShiftedVertexData& right, int32_t leftValue,
                              int32_t rightValue, int64_t slope) {
    int64_t value = leftValue;
    if (c > right.mX) {
      value = rightValue;
    } else if (c >= left.mX) {
      return inside(leftValue, c - left.mX, slope);
    }
    return static_cast<uint16_t>(std::clamp<int64_t>(value >> Shift, 0, 65535));
  }
};

}  // namespace zq
