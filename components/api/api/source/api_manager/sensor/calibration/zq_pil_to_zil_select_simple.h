#pragma once
// Draws one row of points into one row of a height image (Z, optional intensity and thickness)
// for the operator graph: every valid point a vertex through the map's transform, the vertices of
// a run joined by the line filler, a run broken by an invalid point or a height jump beyond the
// jump size. Vertices gather 64 at a time on the stack, so a row needs no allocation. Stateless
// between rows: any thread, on rows the caller owns.

#include <cstdint>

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

template <bool Intensity, bool Thickness>
class CPilToZilSelectSimple {
 public:
  static constexpr uint32_t sRingSize = 64;
  using TFiller = CSAMLineFiller<7>;

  CPilToZilSelectSimple(int32_t width, uint16_t* z, uint16_t* intensity, uint16_t* thickness)
      : mWidth(width), mZ(z), mIntensity(intensity), mThickness(thickness) {}

  // The pending run is drawn with its last vertex as a run end; vertex begins the next.
  void startRun(SShiftedVertexData vertex) {
    if (mCount > 0) {
      mRing[mLast].mRunEnd = true;
      drawLines();
      mStart = mWrite;
      mCount = 0;
    }
    vertex.mRunEnd = true;
    push(vertex);
  }

  // A full ring is drawn and begins again with its last vertex, so that the line has no gap.
  void continueRun(SShiftedVertexData vertex) {
    if (mCount == sRingSize) {
      drawLines();
      mStart = mLast;
      mCount = 1;
    }
    vertex.mRunEnd = false;
    push(vertex);
  }

  // The row's last vertex is a run end too: it covers its own pixel.
  void finish() {
    if (mCount == 0) return;
    mRing[mLast].mRunEnd = true;
    drawLines();
    mStart = mWrite;
    mCount = 0;
  }

 private:
  void push(const SShiftedVertexData& vertex) {
    mRing[mWrite] = vertex;
    mLast = mWrite;
    mWrite = (mWrite + 1) % sRingSize;
    ++mCount;
  }

  void drawLines() const {
    TFiller::drawVertices<Intensity, Thickness>(mRing, mStart, mCount, mWidth, mZ, mIntensity,
                                                mThickness);
  }

  const int32_t mWidth;
  uint16_t* const mZ;
  uint16_t* const mIntensity;
  uint16_t* const mThickness;
  SShiftedVertexData mRing[sRingSize];
  uint32_t mLast = 0;
  uint32_t mWrite = 0;
  uint32_t mCount = 0;
  uint32_t mStart = 0;
};

// Draws count points into the rows (cleared by the caller). The intensity and thickness inputs
// hold one value per point; points past a shorter input's end take 0.
template <bool Intensity, bool Thickness>
void renderZilRow(const SZilRowRaster& raster, uint32_t count, const ZQ_3DPOINT* points,
                  const uint16_t* intensity, uint32_t intensityCount, const uint16_t* thickness,
                  uint32_t thicknessCount, uint16_t* zRow, uint16_t* intensityRow,
                  uint16_t* thicknessRow) {
  CPilToZilSelectSimple<Intensity, Thickness> select(raster.mWidth, zRow, intensityRow,
                                                     thicknessRow);
  const float(&t)[4][4] = raster.mTransform;
  const int64_t jump = raster.mJumpSize;
  bool breakPending = false;
  int64_t previousHeight = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ZQ_3DPOINT& p = points[i];
    SShiftedVertexData v;
    // A NaN fails the comparison; an infinite or absurd point fails the conversion.
    if (!(p.x > CApiSensorLookUpTable::sValidAbove && p.y > CApiSensorLookUpTable::sValidAbove &&
          p.z > CApiSensorLookUpTable::sValidAbove) ||
        !toFixedPoint(
            double{t[0][0]} * p.x + double{t[0][1]} * p.y + double{t[0][2]} * p.z + double{t[0][3]},
            v.mX) ||
        !toFixedPoint(
            double{t[2][0]} * p.x + double{t[2][1]} * p.y + double{t[2][2]} * p.z + double{t[2][3]},
            v.mZ)) {
      breakPending = true;
      continue;
    }
    if (Intensity) v.mIntensity = (i < intensityCount ? int32_t{intensity[i]} : 0) * 128 + 64;
    if (Thickness) v.mThickness = (i < thicknessCount ? int32_t{thickness[i]} : 0) * 128 + 64;
    const int64_t step = int64_t{v.mZ} - previousHeight;
    previousHeight = v.mZ;
    if (breakPending || step > jump || step < -jump) {
      select.startRun(v);
    } else {
      select.continueRun(v);
    }
    breakPending = false;
  }
  select.finish();
}

}  // namespace zq
