/*
 * Renders a block of sensor profiles into a top-view height map, one map row per profile, with
 * optional intensity and thickness maps. convert checks its arguments, gets the map's width and a
 * jump threshold, zeroes the maps and picks the renderImpl variant for the channels present.
 * renderImpl looks up each value's world point, scales it to fixed point with 128 units per map
 * pixel or height step, and hands it to a collector. The collector thins the points to one per
 * pixel column, splits the line at gaps and jumps, and passes runs of vertices to TFiller.
 */
#include "api_manager/sensor/calibration/zq_api_sensor_pil_to_zil_converter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/calibration/zq_sam_line_filler.h"
#include "api_manager/sensor/zq_api_sensor.h"

namespace zq {

namespace {

// Resolutions must exceed this, which keeps the divisions 128 / resolution finite.
constexpr float sFloatEpsilon = 1.1920929e-7f;
// Puts world z = 0 at height step 32766. With a vertical resolution of 0.5, z = 10 gives 10 * 256
// + 4194048 = 4196608, which is step 32786.
constexpr double sHeightOffset = 4194048.0;  // 32766 × 128
constexpr unsigned sRingSize = 64;
using TFiller = CSAMLineFiller<7>;

// Collects one profile line's vertices: a ring of 64, the highest point per pixel column.
template <bool Intensity, bool Thickness>
class CPilToZilSelectHighestPoint {
 public:
  CPilToZilSelectHighestPoint(int32_t width, int32_t jump) : mWidth(width), mJump(jump) {}

  // Leaves mStart and mNext alone: endRow has already made them equal, so the ring is empty
  // wherever it stands.
  void startRow(uint16_t* z, uint16_t* intensity, uint16_t* thickness) {
    mZ = z;
    mIntensity = intensity;
    mThickness = thickness;
    mCount = 0;
    mLastPixelColumn = std::numeric_limits<int64_t>::min();
    mGap = false;
  }

  void gap() { mGap = true; }

  // A vertex either merges into the previous one of its pixel column, opens a new segment or
  // extends the current one. Drawing waits until a vertex in another column or the row's end
  // arrives, because until then the last vertex may still be replaced.
  void add(SShiftedVertexData vertex) {
    // A step of exactly mJump stays connected. The difference is taken in 64 bits so that it
    // cannot overflow, and it is measured from the last vertex received, even if that one was
    // dropped.
    const bool newSegment = mGap || std::llabs(int64_t{vertex.mZ} - mLastHeight) > mJump;
    mLastHeight = vertex.mZ;
    const int64_t pixelColumn = int64_t{vertex.mX} >> 7;
    if (mCount > 0 && pixelColumn == mLastPixelColumn) {
      // The newest vertex sits one slot before mNext; with mNext at 0 that is slot 63.
      SShiftedVertexData& last = mRing[(mNext + sRingSize - 1) % sRingSize];
      if (vertex.mZ > last.mZ) {
        // The flag belongs to the place in the segment, not to the point, so the higher vertex
        // inherits it. On equal heights the earlier vertex stays.
        vertex.mRunEnd = last.mRunEnd;
        last = vertex;
      }
      // Invalid points between two vertices of the same pixel column do not split the line.
      mGap = false;
      return;
    }
    if (newSegment) {
      if (mCount > 0) {
        // The old segment must be closed and drawn before mStart moves, or its vertices would be
        // lost.
        mRing[(mNext + sRingSize - 1) % sRingSize].mRunEnd = true;
        drawLines();
        mStart = mNext;
        mCount = 0;
      }
      vertex.mRunEnd = true;
    } else if (mCount == sRingSize) {
      drawLines();
      // The last vertex drawn stays as the first of the next batch, otherwise the piece between
      // the 64th and 65th vertex would be missing. With mNext at 0, the batch restarts at slot 63
      // and the new vertex goes to slot 0.
      mStart = (mNext + sRingSize - 1) % sRingSize;
      mCount = 1;
    }
    mRing[mNext] = vertex;
    mNext = (mNext + 1) % sRingSize;
    ++mCount;
    mGap = false;
    mLastPixelColumn = pixelColumn;
  }

  // The row's last vertex also covers its own pixel (as written that pixel was missing).
  void endRow() {
    if (mCount > 0) {
      mRing[(mNext + sRingSize - 1) % sRingSize].mRunEnd = true;
      drawLines();
    }
    mStart = mNext;
    mCount = 0;
    mLastPixelColumn = std::numeric_limits<int64_t>::min();
    mGap = false;
  }

 private:
  // Leaves the ring as it is; the callers move mStart and mCount afterwards.
  void drawLines() const {
    TFiller::drawVertices<Intensity, Thickness>(mRing, mStart, mCount, mWidth, mZ, mIntensity,
                                                mThickness);
  }

  const int32_t mWidth;
  // In 1/128 height steps, like the vertices' mZ.
  const int32_t mJump;
  uint16_t* mZ = nullptr;
  uint16_t* mIntensity = nullptr;
  uint16_t* mThickness = nullptr;
  SShiftedVertexData mRing[sRingSize];
  unsigned mStart = 0;
  unsigned mNext = 0;
  unsigned mCount = 0;
  int64_t mLastHeight = 0;  // carries over from one profile to the next
  int64_t mLastPixelColumn = 0;
  bool mGap = false;
};

// The map's horizontal axis is the world y; the world x is only tested for the look-up's markers.
// The flags drop unused channels at compile time, and their pointers may then be null.
template <bool Intensity, bool Thickness>
void renderImpl(const CApiSensorLookUpTable& table, unsigned firstColumn, unsigned columns,
                unsigned profiles, double sy, double sz, int32_t jump, double xMin, int32_t width,
                const uint16_t* heights, const uint16_t* intensities, const uint16_t* thicknesses,
                uint16_t* zmap, uint16_t* intensityMap, uint16_t* thicknessMap) {
  CPilToZilSelectHighestPoint<Intensity, Thickness> select(width, jump);
  for (unsigned j = 0; j < profiles; ++j) {
    const size_t rowOffset = size_t{j} * static_cast<size_t>(width);
    select.startRow(zmap + rowOffset, Intensity ? intensityMap + rowOffset : nullptr,
                    Thickness ? thicknessMap + rowOffset : nullptr);
    const size_t inputOffset = size_t{j} * columns;
    for (unsigned i = 0; i < columns; ++i) {
      ZQ_3DPOINT p;
      table.lookUp(firstColumn + i, heights[inputOffset + i], p);
      SShiftedVertexData v;
      // Written as a negation so that NaN coordinates fail too. Points that do not fit the
      // fixed-point range are likewise treated as gaps.
      if (!(p.x > CApiSensorLookUpTable::sValidAbove && p.y > CApiSensorLookUpTable::sValidAbove &&
            p.z > CApiSensorLookUpTable::sValidAbove) ||
          !toFixedPoint((double{p.y} - xMin) * sy, v.mX) ||
          !toFixedPoint(double{p.z} * sz + sHeightOffset, v.mZ)) {
        select.gap();
        continue;
      }
      v.mY = static_cast<int32_t>(128 * j);
      // The added 64 puts the value in the middle of its step: 10 becomes 1344, between 1280 and
      // 1408. Even 65535 stays well within 32 bits.
      if (Intensity) v.mIntensity = int32_t{intensities[inputOffset + i]} * 128 + 64;
      if (Thickness) v.mThickness = int32_t{thicknesses[inputOffset + i]} * 128 + 64;
      select.add(v);
    }
    select.endRow();
  }
}

}  // namespace

// Measures the world height difference between the sensor origin's cell and the one four rows
// further on. On failure jump is 0.
EApiErrorCode CApiSensorPilToZilConverter::getJumpSize(const CApiSensor& sensor, float& jump) {
  jump = 0.0f;
  int ox = 0, oy = 0;
  const EApiErrorCode result = sensor.getSensorOrigin(ox, oy);
  if (result < 0) return result;
  const std::shared_ptr<CApiSensorLookUpTable> table = sensor.getCalibrationComponent().getTable();
  ZQ_3DPOINT p1, p2;
  if (!table->at(ox, oy, p1) || !table->at(ox, oy + 4, p2)) return ApiErrorCode_NotSuccessful;
  jump = std::fabs(p2.z - p1.z);
  return ApiErrorCode_Success;
}

// The maps must already hold width * profiles cells, with the width that getZmapDimensions gives
// for the same arguments; no buffer size is passed to check this.
EApiErrorCode CApiSensorPilToZilConverter::convert(
    unsigned firstColumn, unsigned columns, unsigned profiles, float lateralResolution,
    float verticalResolution, const uint16_t* heights, const uint16_t* intensities,
    const uint16_t* thicknesses, unsigned& zmapWidth, uint16_t* zmap, uint16_t* intensityMap,
    uint16_t* thicknessMap) {
  if (columns == 0) return ApiErrorCode_WidthZero;
  if (profiles == 0) return ApiErrorCode_HeightZero;
  // The negated comparison also refuses NaN.
  if (!(lateralResolution > sFloatEpsilon)) return ApiErrorCode_ZMapLateralResolutionOutOfRange;
  if (!(verticalResolution > sFloatEpsilon)) return ApiErrorCode_ZMapVerticalResolutionOutOfRange;
  if (heights == nullptr || zmap == nullptr) return ApiErrorCode_NullPointer;
  // Columns beyond an int's range reach the dimension checks as negative and are refused there.
  float zRange = 0.0f, xMin = 0.0f, xMax = 0.0f;
  unsigned width = 0;
  EApiErrorCode result =
      mSensor.getZmapDimensions(static_cast<int>(firstColumn), static_cast<int>(columns),
                                lateralResolution, verticalResolution, width, zRange, xMin, xMax);
  if (result < 0) return result;
  // Set before the remaining checks, so the caller gets the width even if one of them fails.
  zmapWidth = width;
  float jump = 0.0f;
  result = getJumpSize(mSensor, jump);
  if (result < 0) return result;
  // The width must fit the int32_t used for rendering, and the byte count of a map must fit
  // size_t.
  if (width > static_cast<unsigned>(std::numeric_limits<int32_t>::max()) ||
      size_t{width} > std::numeric_limits<size_t>::max() / profiles / sizeof(uint16_t)) {
    return ApiErrorCode_NotSuccessful;
  }
  const size_t cells = size_t{width} * profiles;
  // Cells that no line covers keep this 0.
  std::memset(zmap, 0, cells * sizeof(uint16_t));
  if (intensityMap != nullptr) std::memset(intensityMap, 0, cells * sizeof(uint16_t));
  if (thicknessMap != nullptr) std::memset(thicknessMap, 0, cells * sizeof(uint16_t));

  const double sz = 128.0 / verticalResolution;
  const double sy = 128.0 / lateralResolution;
  // With a vertical resolution of 0.5, a jump of 1.25 gives 320, which is 2.5 height steps.
  const int32_t jumpThreshold = static_cast<int32_t>(std::round(sz * jump));
  const std::shared_ptr<CApiSensorLookUpTable> table = mSensor.getCalibrationComponent().getTable();
  // A channel needs both its input and its map; a map without input is only zeroed.
  const bool withIntensity = intensities != nullptr && intensityMap != nullptr;
  const bool withThickness = thicknesses != nullptr && thicknessMap != nullptr;
  const int32_t w = static_cast<int32_t>(width);
  if (withIntensity && withThickness) {
    renderImpl<true, true>(*table, firstColumn, columns, profiles, sy, sz, jumpThreshold, xMin, w,
                           heights, intensities, thicknesses, zmap, intensityMap, thicknessMap);
  } else if (withIntensity) {
    renderImpl<true, false>(*table, firstColumn, columns, profiles, sy, sz, jumpThreshold, xMin, w,
                            heights, intensities, thicknesses, zmap, intensityMap, thicknessMap);
  } else if (withThickness) {
    renderImpl<false, true>(*table, firstColumn, columns, profiles, sy, sz, jumpThreshold, xMin, w,
                            heights, intensities, thicknesses, zmap, intensityMap, thicknessMap);
  } else {
    renderImpl<false, false>(*table, firstColumn, columns, profiles, sy, sz, jumpThreshold, xMin, w,
                             heights, intensities, thicknesses, zmap, intensityMap, thicknessMap);
  }
  return ApiErrorCode_Success;
}

}  // namespace zq
