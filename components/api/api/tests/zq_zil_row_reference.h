/*
 * Converts one row of 3D points into heights, with optional intensity and thickness, by joining
 * neighbouring points into runs and drawing each run as line segments. An unusable point, or a
 * height step beyond the jump size, separates two runs. Vertices collect in the ring until a run
 * ends or the ring fills, then go in pairs, left end first, to the filler. It writes straight into
 * the caller's rows, where only a greater height replaces a pixel, so what the rows already hold
 * takes part.
 */
#pragma once
// The height-map row drawing as it was first written, kept as the reference that the library's
// drawing must match to the bit: vertices gathered in a ring of 64, drawn pair by pair through a
// line filler with one integer division per plane and segment. Used by the tests and the
// height-map benchmark.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/calibration/zq_pil_to_zil_select_simple.h"

namespace zq {
namespace test {

// The library's vertex type; only the drawing is the reference's own.
using SReferenceVertex = SShiftedVertexData;

class CReferenceLineFiller {
 public:
  // Positions and heights carry 7 fractional bits: column k covers k * 128 to k * 128 + 127, with
  // its centre at k * 128 + 64.
  static constexpr int64_t sOne = 128;
  static constexpr int64_t sHalf = 64;

  // The lower bound 1 lets any drawn height win over a row entry of 0.
  static uint16_t pixelValue(int64_t fixedHeight) {
    return static_cast<uint16_t>(std::clamp<int64_t>(fixedHeight >> 7, 1, 65535));
  }

  template <bool Intensity, bool Thickness>
  static void fillPoint(const SReferenceVertex& v, int32_t width, uint16_t* z, uint16_t* intensity,
                        uint16_t* thickness) {
    const int64_t column = int64_t{v.mX} >> 7;
    if (column < 0 || column >= width) return;
    // A lone point rounds its height (192 gives 2, 191 gives 1), whereas the line filler rounds
    // down.
    const uint16_t value = pixelValue(int64_t{v.mZ} + sHalf);
    if (value <= z[column]) return;
    z[column] = value;
    if (Intensity) intensity[column] = static_cast<uint16_t>(v.mIntensity >> 7);
    if (Thickness) thickness[column] = static_cast<uint16_t>(v.mThickness >> 7);
  }

  // Needs left.mX < right.mX, since span is a divisor. Slopes are changes per column: heights 1280
  // at x 64 and 1536 at x 320 give dz = 128, so centre 192 gets 1408 >> 7 = 11.
  template <bool Intensity, bool Thickness>
  static void fillHorizontalLine(const SReferenceVertex& left, const SReferenceVertex& right,
                                 int32_t width, uint16_t* z, uint16_t* intensity,
                                 uint16_t* thickness) {
    const int64_t lx = left.mX, rx = right.mX;
    const int64_t span = rx - lx;
    const int64_t dz = (int64_t{right.mZ} - left.mZ) * sOne / span;
    const int64_t di = Intensity ? (int64_t{right.mIntensity} - left.mIntensity) * sOne / span : 0;
    const int64_t dl = Thickness ? (int64_t{right.mThickness} - left.mThickness) * sOne / span : 0;
    const int64_t mask = ~(sOne - 1);
    // A run end covers its whole column, even if the centre lies outside the segment. An inner
    // vertex starts at the first centre at or after it (64 gives 64, 65 gives 192) and stops
    // before a centre equal to rx, which the adjoining segment draws.
    int64_t c = left.mRunEnd ? (lx & mask) + sHalf : ((lx + sHalf - 1) & mask) + sHalf;
    int64_t end = right.mRunEnd ? (rx & mask) + sHalf + 1 : rx;
    // Moves a start left of the row to column 0's centre in whole columns: -192 advances by 2 *
    // 128 to 64.
    if (c < sHalf) c += ((sHalf - c + sOne - 1) / sOne) * sOne;
    end = std::min<int64_t>(end, int64_t{width} * sOne);
    for (; c < end; c += sOne) {
      const int64_t offset = c - lx;
      const uint16_t value = pixelValue(left.mZ + ((offset * dz) >> 7));
      const int64_t column = c >> 7;
      if (value <= z[column]) continue;
      z[column] = value;
      if (Intensity)
        intensity[column] = interpolate(c, left, right, left.mIntensity, right.mIntensity, di);
      if (Thickness)
        thickness[column] = interpolate(c, left, right, left.mThickness, right.mThickness, dl);
    }
  }

 private:
  // Outside the segment, at a run end's column, the nearer end's value is held, while the height
  // continues along its slope.
  static uint16_t interpolate(int64_t c, const SReferenceVertex& left,
                              const SReferenceVertex& right, int32_t leftValue, int32_t rightValue,
                              int64_t slope) {
    int64_t value = leftValue;
    if (c > right.mX) {
      value = rightValue;
    } else if (c >= left.mX) {
      value = leftValue + (((c - left.mX) * slope) >> 7);
    }
    return static_cast<uint16_t>(std::clamp<int64_t>(value >> 7, 0, 65535));
  }
};

template <bool Intensity, bool Thickness>
class CReferenceRowSelect {
 public:
  static constexpr uint32_t sRingSize = 64;

  CReferenceRowSelect(int32_t width, uint16_t* z, uint16_t* intensity, uint16_t* thickness)
      : mWidth(width), mZ(z), mIntensity(intensity), mThickness(thickness) {}

  void startRun(SReferenceVertex vertex) {
    if (mCount > 0) {
      mRing[mLast].mRunEnd = true;
      drawLines();
      mStart = mWrite;
      mCount = 0;
    }
    vertex.mRunEnd = true;
    push(vertex);
  }

  // A full ring is drawn, then its newest vertex is kept as the first of the next batch so the
  // joining segment isn't lost. That vertex stays unmarked as a run end, so both batches meet
  // without overlapping.
  void continueRun(SReferenceVertex vertex) {
    if (mCount == sRingSize) {
      drawLines();
      mStart = mLast;
      mCount = 1;
    }
    vertex.mRunEnd = false;
    push(vertex);
  }

  void finish() {
    if (mCount == 0) return;
    mRing[mLast].mRunEnd = true;
    drawLines();
    mStart = mWrite;
    mCount = 0;
  }

 private:
  void push(const SReferenceVertex& vertex) {
    mRing[mWrite] = vertex;
    mLast = mWrite;
    mWrite = (mWrite + 1) % sRingSize;
    ++mCount;
  }

  void drawLines() const {
    using TFiller = CReferenceLineFiller;
    if (mCount == 1) {
      TFiller::fillPoint<Intensity, Thickness>(mRing[mStart], mWidth, mZ, mIntensity, mThickness);
      return;
    }
    for (unsigned k = 0; k + 1 < mCount; ++k) {
      const SReferenceVertex& a = mRing[(mStart + k) % sRingSize];
      const SReferenceVertex& b = mRing[(mStart + k + 1) % sRingSize];
      // A vertical segment draws nothing and would divide by zero.
      if (a.mX == b.mX) continue;
      const bool aLeft = a.mX < b.mX;
      TFiller::fillHorizontalLine<Intensity, Thickness>(aLeft ? a : b, aLeft ? b : a, mWidth, mZ,
                                                        mIntensity, mThickness);
    }
  }

  const int32_t mWidth;
  uint16_t* const mZ;
  uint16_t* const mIntensity;
  uint16_t* const mThickness;
  // The mCount pending vertices begin at mStart and wrap around; mWrite is always (mStart +
  // mCount) % sRingSize.
  SReferenceVertex mRing[sRingSize];
  uint32_t mLast = 0;
  uint32_t mWrite = 0;
  uint32_t mCount = 0;
  uint32_t mStart = 0;
};

inline bool referenceFixedPoint(double value, int32_t& fixed) {
  // Written as a negated comparison so that NaN fails too; the bound keeps the cast within
  // int32_t.
  if (!(std::fabs(value) < 2147483647.0)) return false;
  fixed = static_cast<int32_t>(std::trunc(value));
  return true;
}

// renderZilRow's arguments and contract.
template <bool Intensity, bool Thickness>
void referenceZilRow(const SZilRowRaster& raster, uint32_t count, const ZQ_3DPOINT* points,
                     const uint16_t* intensity, uint32_t intensityCount, const uint16_t* thickness,
                     uint32_t thicknessCount, uint16_t* zRow, uint16_t* intensityRow,
                     uint16_t* thicknessRow) {
  CReferenceRowSelect<Intensity, Thickness> select(raster.mWidth, zRow, intensityRow, thicknessRow);
  const float(&t)[4][4] = raster.mTransform;
  const int64_t jump = raster.mJumpSize;
  bool breakPending = false;
  int64_t previousHeight = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ZQ_3DPOINT& p = points[i];
    SReferenceVertex v;
    if (!(p.x > CApiSensorLookUpTable::sValidAbove && p.y > CApiSensorLookUpTable::sValidAbove &&
          p.z > CApiSensorLookUpTable::sValidAbove) ||
        !referenceFixedPoint(
            double{t[0][0]} * p.x + double{t[0][1]} * p.y + double{t[0][2]} * p.z + double{t[0][3]},
            v.mX) ||
        !referenceFixedPoint(
            double{t[2][0]} * p.x + double{t[2][1]} * p.y + double{t[2][2]} * p.z + double{t[2][3]},
            v.mZ)) {
      breakPending = true;
      continue;
    }
    // The added half survives the later shift: 200 becomes 25664, and 25664 >> 7 is 200. Points
    // beyond the supplied values count as 0.
    if (Intensity) v.mIntensity = (i < intensityCount ? int32_t{intensity[i]} : 0) * 128 + 64;
    if (Thickness) v.mThickness = (i < thicknessCount ? int32_t{thickness[i]} : 0) * 128 + 64;
    // Widened to 64 bits because the difference of two int32_t heights can overflow. Rejected
    // points leave previousHeight alone, and a step of exactly the jump size still continues the
    // run.
    const int64_t step = int64_t{v.mZ} - previousHeight;
    previousHeight = v.mZ;
    if (breakPending || step > jump || step < -jump) {
      select.startRun(v);
    } else {
      select.continueRun(v);
    }
    breakPending = false;
  }
  // Without this the last run would stay in the ring undrawn.
  select.finish();
}

}  // namespace test
}  // namespace zq
