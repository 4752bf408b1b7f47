#pragma once
// Calibration files for tests: a header text, the zero word and width × height cells.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zq {
namespace test {

struct SLutCell {
  float x, y, z;
};

inline std::vector<uint8_t> buildLookUpTableFile(
    const std::string& header, unsigned width, unsigned height,
    const std::function<SLutCell(unsigned column, unsigned row)>& cellAt) {
  std::vector<uint8_t> file(header.begin(), header.end());
  file.insert(file.end(), 4, 0);
  for (unsigned r = 0; r < height; ++r) {
    for (unsigned c = 0; c < width; ++c) {
      const SLutCell cell = cellAt(c, r);
      const size_t at = file.size();
      file.resize(at + sizeof cell);
      std::memcpy(file.data() + at, &cell, sizeof cell);
    }
  }
  return file;
}

// A plain triangulation: y spreads with the column, z = row - height / 2 (centred, so the
// measurement rows are found), x = column / 100.
inline std::vector<uint8_t> buildLookUpTableFile(unsigned width, unsigned height) {
  const std::string header =
      "LUTWIDTH:" + std::to_string(width) + ";LUTHEIGHT:" + std::to_string(height) +
      ";MIDVIEW_X:" + std::to_string(width / 2) + ";MIDVIEW_Y:" + std::to_string(height / 2) + ";";
  return buildLookUpTableFile(header, width, height, [height](unsigned c, unsigned r) {
    const float spread = 0.05f * (1.0f + float(r) / float(height));
    return SLutCell{float(c) / 100.0f, float(c) * spread, float(r) - float(height) / 2.0f};
  });
}

}  // namespace test
}  // namespace zq
