#pragma once
// Fills one row of a height image between two vertices in 7-bit fixed point (128 = one pixel),
// keeping the highest value per pixel together with its intensity and thickness. Clips to the
// row and clamps heights to 1 .. 65535, so that no point outside the map is written or wraps.
// Stateless: any thread, on rows the caller owns.

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    const int64_t lx = left.mX, rx = right.mX;
    const int64_t mask = ~(sOne - 1);
    int64_t c = leftRunEnd ? (lx & mask) + sHalf : ((lx + sHalf - 1) & mask) + sHalf;
    int64_t end = rightRunEnd ? (rx & mask) + sHalf + 1 : rx;
    // Clip to the row's pixel centres.
    if (c < sHalf) c += ((sHalf - c + sOne - 1) / sOne) * sOne;
    end = std::min<int64_t>(end, int64_t{width} * sOne);
    // Points closer than a pixel cover no centre: no slope needed.
    if (c >= end) return;
    // |numerators| < 2^40, spans < 2^33: within exactQuotient's range.
    const int64_t span = rx - lx;
    const int64_t dz = exactQuotient((int64_t{right.mZ} - left.mZ) * sOne, span);
    const int64_t di =
        Intensity ? exactQuotient((int64_t{right.mIntensity} - left.mIntensity) * sOne, span) : 0;
    const int64_t dl =
        Thickness ? exactQuotient((int64_t{right.mThickness} - left.mThickness) * sOne, span) : 0;
    if (!Intensity && !Thickness) {
      for (; c < end; c += sOne) {
        const uint16_t value = pixelValue(left.mZ + (((c - lx) * dz) >> Shift));
        const int64_t column = c >> Shift;
        if (value > z[column]) z[column] = value;
      }
      return;
    }
    // Between two inner vertices every centre lies in [lx, rx): no end's value to take.
    if (!leftRunEnd && !rightRunEnd) {
      for (; c < end; c += sOne) {
        const int64_t offset = c - lx;
        const uint16_t value = pixelValue(left.mZ + ((offset * dz) >> Shift));
        const int64_t column = c >> Shift;
        if (value <= z[column]) continue;
        z[column] = value;
        if (Intensity) intensity[column] = inside(left.mIntensity, offset, di);
        if (Thickness) thickness[column] = inside(left.mThickness, offset, dl);
      }
      return;
    }
    for (; c < end; c += sOne) {
      const int64_t offset = c - lx;
      const uint16_t value = pixelValue(left.mZ + ((offset * dz) >> Shift));
      const int64_t column = c >> Shift;
      if (value <= z[column]) continue;
      z[column] = value;
      if (Intensity)
        intensity[column] = interpolate(c, left, right, left.mIntensity, right.mIntensity, di);
      if (Thickness)
        thickness[column] = interpolate(c, left, right, left.mThickness, right.mThickness, dl);
    }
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
