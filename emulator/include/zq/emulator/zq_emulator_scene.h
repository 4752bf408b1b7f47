#pragma once
// What the emulated sensor looks at and how its optics map the imager onto millimetres: the
// calibration table it serves and the line each profile and live image shows.
// Immutable after construction; any thread.

#include <cstdint>
#include <vector>

#include "zq/emulator/zq_emulator_model.h"

namespace zq {

// The part of the imager a block covers: the applied regions' bounding box in sensor pixels,
// the columns and rows a block has after binning or subsampling, and the profile values' bits.
struct SEmulatorSceneWindow {
  uint32_t mLeft = 0;
  uint32_t mTop = 0;
  uint32_t mWidth = 0;   // sensor pixels
  uint32_t mHeight = 0;  // sensor rows
  uint32_t mHorizontalFactor = 1;
  uint32_t mVerticalFactor = 1;
  uint32_t mShift = 4;  // fractional bits of a profile value
};

class CEmulatorScene {
 public:
  // The objects pass the line once every this many profiles.
  static constexpr uint32_t sPeriodProfiles = 1000;
  // The conveyor's plane and what rides on it, in mm (z grows with the imager's row).
  static constexpr float sPlaneZ = -15.0f;
  static constexpr float sBoxHeight = 18.0f;
  static constexpr float sBoxLeft = -35.0f, sBoxRight = -10.0f;  // y
  static constexpr uint32_t sBoxFirst = 150, sBoxEnd = 450;      // profiles of the period
  static constexpr float sRampHeight = 30.0f;                    // at its end
  static constexpr float sRampLeft = 5.0f, sRampRight = 35.0f;
  static constexpr uint32_t sRampFirst = 550, sRampEnd = 950;
  // The optics: z from sNearZ at row 0 to sFarZ at the imager's last row.
  static constexpr float sNearZ = -22.0f, sFarZ = 22.0f;

  explicit CEmulatorScene(const SEmulatorModel& model);

  // The table's rows: the model's, else the imager's.
  uint32_t getTableHeight() const { return mTableHeight; }
  // The served calibration file: header, zero word, x y z floats per pixel, row after row.
  std::vector<uint8_t> buildLookUpTable() const;
  uint64_t getLookUpTableSize() const;

  // The optics at a (fractional) imager position.
  double heightAtRow(double row) const;
  double rowOfHeight(double z) const;
  double lateralAt(double column, double row) const;
  // The height above the plane at lateral position y for profile k of an acquisition.
  static double objectHeight(double y, uint64_t profile);
  // The imager row the line lies on in a column for profile k.
  double lineRow(double column, uint64_t profile) const;

  // One profile as the sensor sends it: `columns` values (rows from the window's top in the
  // block's rows, with mShift fractional bits; 0 where the line is outside the window), then
  // `columns` intensities and `columns` thicknesses.
  void profile(const SEmulatorSceneWindow& window, uint32_t columns, uint64_t profile,
               uint8_t* values, uint8_t* intensities, uint8_t* thicknesses) const;
  // A live image of `columns` x `rows` 8-bit pixels: a dark background, then the line of
  // frame k drawn over it.
  static void imageBackground(uint32_t columns, uint32_t rows, uint8_t* pixels);
  void drawLine(const SEmulatorSceneWindow& window, uint32_t columns, uint32_t rows, uint64_t frame,
                uint8_t* pixels) const;

 private:
  const EEmulatorScene mScene;
  const uint32_t mWidth;
  const uint32_t mHeight;
  const uint32_t mTableHeight;
};

}  // namespace zq
