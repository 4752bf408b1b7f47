#include "zq/emulator/zq_emulator_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace zq {

namespace {

// How far the optics bend from a straight row-to-height line, and the lateral pitch (mm per
// column). The pitch is the same on every row: the line of a column then meets the scene at
// one lateral position, and no object's edge hides the plane beside it.
constexpr double sBend = 0.08;
constexpr double sPitch = 0.045;

// A deterministic texture: a few grey levels of speckle per column and profile.
uint32_t speckle(uint64_t a, uint64_t b) {
  uint64_t x = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return uint32_t(x);
}

}  // namespace

CEmulatorScene::CEmulatorScene(const SEmulatorModel& model)
    : mScene(model.mScene),
      mWidth(std::max<uint32_t>(model.mWidthMax, 21)),
      mHeight(std::max<uint32_t>(model.mHeightMax, 2)),
      mTableHeight(std::max<uint32_t>(model.mLutHeight ? model.mLutHeight : model.mHeightMax, 21)) {
}

double CEmulatorScene::heightAtRow(double row) const {
  const double u = row / double(mHeight - 1);
  return sNearZ + (sFarZ - sNearZ) * (u + sBend * u * (1.0 - u));
}

double CEmulatorScene::rowOfHeight(double z) const {
  const double t = (z - sNearZ) / (sFarZ - sNearZ);
  const double b = 1.0 + sBend;
  const double u = (b - std::sqrt(b * b - 4.0 * sBend * t)) / (2.0 * sBend);
  return u * double(mHeight - 1);
}

double CEmulatorScene::lateralAt(double column, double) const {
  return (column - double(mWidth) / 2.0) * sPitch;
}

double CEmulatorScene::objectHeight(double y, uint64_t profile) {
  const uint32_t s = uint32_t(profile % sPeriodProfiles);
  if (s >= sBoxFirst && s < sBoxEnd && y >= sBoxLeft && y < sBoxRight) return sBoxHeight;
  if (s >= sRampFirst && s < sRampEnd && y >= sRampLeft && y < sRampRight)
    return sRampHeight * double(s - sRampFirst) / double(sRampEnd - sRampFirst - 1);
  return 0.0;
}

double CEmulatorScene::lineRow(double column, uint64_t profile) const {
  return rowOfHeight(sPlaneZ + objectHeight(lateralAt(column, 0.0), profile));
}

uint64_t CEmulatorScene::getLookUpTableSize() const {
  const std::string header = "LUTWIDTH:" + std::to_string(mWidth) +
                             ";LUTHEIGHT:" + std::to_string(mTableHeight) +
                             ";MIDVIEW_X:" + std::to_string(mWidth / 2) +
                             ";MIDVIEW_Y:" + std::to_string(mTableHeight / 2) + ";";
  return header.size() + 4 + uint64_t(mWidth) * mTableHeight * 12;
}

std::vector<uint8_t> CEmulatorScene::buildLookUpTable() const {
  const std::string header = "LUTWIDTH:" + std::to_string(mWidth) +
                             ";LUTHEIGHT:" + std::to_string(mTableHeight) +
                             ";MIDVIEW_X:" + std::to_string(mWidth / 2) +
                             ";MIDVIEW_Y:" + std::to_string(mTableHeight / 2) + ";";
  // Megabytes for a whole imager, made while a host waits: written in place, row by row.
  std::vector<uint8_t> data(size_t(getLookUpTableSize()), 0);
  std::memcpy(data.data(), header.data(), header.size());
  uint8_t* const cells = data.data() + header.size() + 4;
  std::vector<float> row(size_t(mWidth) * 3, 0.0f);
  for (uint32_t r = 0; r < mTableHeight; ++r) {
    const bool ramp = mScene == EEmulatorScene::Ramp;
    // The ramp's table: y spreads with the column and widens with the row, z grows with it.
    const float z = ramp ? 40.0f * float(r) / float(mTableHeight - 1) : float(heightAtRow(r));
    const float spread = 0.04f * (1.0f + 0.5f * float(r) / float(mTableHeight - 1));
    for (uint32_t c = 0; c < mWidth; ++c) {
      row[3 * size_t(c) + 1] =
          ramp ? (float(c) - float(mWidth) / 2.0f) * spread : float(lateralAt(c, r));
      row[3 * size_t(c) + 2] = z;
    }
    // The file keeps little-endian floats, as every machine the emulator runs on.
    std::memcpy(cells + size_t(r) * row.size() * 4, row.data(), row.size() * 4);
  }
  return data;
}

void CEmulatorScene::profile(const SEmulatorSceneWindow& w, uint32_t columns, uint64_t k,
                             uint8_t* values, uint8_t* intensities, uint8_t* thicknesses) const {
  const double scale = double(1u << std::min<uint32_t>(w.mShift, 15)) / double(w.mVerticalFactor);
  for (uint32_t i = 0; i < columns; ++i) {
    const double column = double(w.mLeft) + double(w.mHorizontalFactor) * i;
    const double row = lineRow(column, k);
    uint32_t value = 0;
    if (row >= double(w.mTop) && row < double(w.mTop) + double(w.mHeight)) {
      // A step of noise either way, as a line's centre of gravity has it: no two profiles of a
      // period are alike, and the surface stays within its resolution.
      const long noise = long(speckle(k + 7, i) % 3) - 1;
      value = uint32_t(std::clamp(std::lround((row - w.mTop) * scale) + noise, 1l, 65535l));
    }
    values[2 * size_t(i)] = uint8_t(value);
    values[2 * size_t(i) + 1] = uint8_t(value >> 8);
    // Brighter and thinner on the box's matt top, darker on the ramp's slope.
    const double h = objectHeight(lateralAt(column, row), k);
    const uint32_t base = h == 0.0 ? 150 : h == double(sBoxHeight) ? 200 : 120;
    intensities[i] = value ? uint8_t(base + speckle(k, i) % 24) : 0;
    thicknesses[i] = value ? uint8_t((h == double(sBoxHeight) ? 4 : 6) + speckle(i, k) % 2) : 0;
  }
}

void CEmulatorScene::imageBackground(uint32_t columns, uint32_t rows, uint8_t* pixels) {
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* line = pixels + size_t(y) * columns;
    for (uint32_t x = 0; x < columns; ++x) line[x] = uint8_t(8 + speckle(y, x) % 8);
  }
}

void CEmulatorScene::drawLine(const SEmulatorSceneWindow& w, uint32_t columns, uint32_t rows,
                              uint64_t frame, uint8_t* pixels) const {
  // The line a few rows thick around its centre, as the imager sees the laser's spot.
  static constexpr double sSigma = 1.2;
  for (uint32_t x = 0; x < columns; ++x) {
    const double column = double(w.mLeft) + double(w.mHorizontalFactor) * x;
    const double centre = (lineRow(column, frame) - double(w.mTop)) / double(w.mVerticalFactor);
    const int64_t first = std::max<int64_t>(0, int64_t(std::floor(centre)) - 4);
    const int64_t last = std::min<int64_t>(int64_t(rows) - 1, int64_t(std::ceil(centre)) + 4);
    for (int64_t y = first; y <= last; ++y) {
      const double d = (double(y) - centre) / sSigma;
      const double value = 8.0 + 230.0 * std::exp(-0.5 * d * d);
      uint8_t& p = pixels[size_t(y) * columns + x];
      p = uint8_t(std::max<double>(p, std::min(255.0, value)));
    }
  }
}

}  // namespace zq
