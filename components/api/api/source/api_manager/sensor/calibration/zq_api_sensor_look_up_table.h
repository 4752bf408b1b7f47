#pragma once
// A sensor's calibration: one 3D point per sensor pixel, parsed from the calibration file, that
// turns a profile value (line row in 1/16 pixel) of a column into world coordinates. Immutable
// once built except for the X-enhancement switch (atomic): any thread may look up at once.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zq_api.h"

namespace zq {

class CApiSensorLookUpTable {
 public:
  // No table found for the value (no line, or beyond the last usable row).
  static constexpr float sNoPoint = -999999.0f;
  // No valid table, or the column or cell lies outside it.
  static constexpr float sOutside = -999998.0f;
  // Anything above counts as a coordinate.
  static constexpr float sValidAbove = -999990.0f;
  // Larger files are refused whatever their header says.
  static constexpr size_t sMaxFileSize = size_t{1} << 30;

  CApiSensorLookUpTable() = default;
  // Parses the file's bytes at once; an unparsable file gives an invalid table.
  CApiSensorLookUpTable(const uint8_t* data, size_t size, float measurementRange);
  CApiSensorLookUpTable(const CApiSensorLookUpTable&) = delete;
  CApiSensorLookUpTable& operator=(const CApiSensorLookUpTable&) = delete;

  void lookUp(unsigned column, uint16_t value, ZQ_3DPOINT& point) const;
  void lookUpProfile(unsigned first, const uint16_t* values, size_t count,
                     ZQ_3DPOINT* points) const;
  // Point i covers columns first + 2i and first + 2i + 1 with values[i].
  void lookUpBinnedProfile(unsigned first, const uint16_t* values, size_t count,
                           ZQ_3DPOINT* points) const;
  // The same with xShift added to the x of every point that is no marker (a profile's transport
  // position), bit for bit as a pass over the points after the look-up would.
  void lookUpProfile(unsigned first, const uint16_t* values, size_t count, float xShift,
                     ZQ_3DPOINT* points) const;
  void lookUpBinnedProfile(unsigned first, const uint16_t* values, size_t count, float xShift,
                           ZQ_3DPOINT* points) const;
  bool at(int column, int row, ZQ_3DPOINT& point) const;
  // The cell whose (y, z) is nearest to the target's, by a damped Newton search.
  bool findNearestCoord(const ZQ_3DPOINT& target, unsigned& column, unsigned& row) const;

  bool isValid() const { return mValid; }
  bool isXDataAvailable() const { return mXDataAvailable; }
  bool isXEnhancementEnabled() const { return mXEnhancement.load(std::memory_order_relaxed); }
  void setXEnhancementEnabled(bool on) { mXEnhancement.store(on, std::memory_order_relaxed); }
  unsigned getWidth() const { return mWidth; }
  unsigned getHeight() const { return mHeight; }
  unsigned getMidViewColumn() const { return mMidViewColumn; }
  unsigned getMidViewRow() const { return mMidViewRow; }
  unsigned getFirstMeasurementRow() const { return mFirstMeasurementRow; }
  unsigned getLastMeasurementRow() const { return mLastMeasurementRow; }
  // The largest profile value with a table row after it: (height - 2) * 16.
  unsigned getMaxProfileValue() const { return mMaxProfileValue; }

 private:
  struct SCell {
    float mX, mY, mZ;
  };

  // The cells' planes in one block, on huge pages where the system gives them: the columns of a
  // profile read cells of many rows (a 4 KiB page or two a point where the line runs steeply),
  // and with small pages nearly every point waited for a page walk. Owned; freed with the table.
  class CPlanes {
   public:
    CPlanes() = default;
    CPlanes(const CPlanes&) = delete;
    CPlanes& operator=(const CPlanes&) = delete;
    ~CPlanes();
    // False when the memory cannot be had.
    bool allocate(size_t floats);
    float* data() const { return mData; }

   private:
    void* mBlock = nullptr;
    size_t mBlockBytes = 0;
    float* mData = nullptr;
  };

  // ColumnsPerValue 1: lookUpProfile, 2: lookUpBinnedProfile; xShift null for none.
  template <size_t ColumnsPerValue>
  void lookUpRow(unsigned first, const uint16_t* values, size_t count, const float* xShift,
                 ZQ_3DPOINT* points) const;
  void parse(const uint8_t* data, size_t size);
  void initializeMeasurementRange();
  void checkXEnhancementAvailability();
  SCell cell(size_t column, size_t row) const {
    const size_t at = row * mWidth + column;
    return {mX[at], mYZ[2 * at], mYZ[2 * at + 1]};
  }
  static void fill(ZQ_3DPOINT* points, size_t count, float value);

  float mMeasurementRange = 0.0f;
  bool mValid = false;
  bool mXDataAvailable = false;
  std::atomic<bool> mXEnhancement{false};
  unsigned mWidth = 0;
  unsigned mHeight = 0;
  unsigned mMidViewColumn = 0;
  unsigned mMidViewRow = 0;
  unsigned mFirstMeasurementRow = 0;
  unsigned mLastMeasurementRow = 0;
  unsigned mMaxProfileValue = 0;
  bool mNaNCells = false;
  float mFractions[16] = {};
  // Row after row as in the file, x apart from the (y, z) pairs: only the X enhancement reads x,
  // and a look-up's neighbouring columns in one row share more cache lines. Both in mPlanes,
  // null without a valid table.
  CPlanes mPlanes;
  float* mYZ = nullptr;
  float* mX = nullptr;
};

}  // namespace zq
