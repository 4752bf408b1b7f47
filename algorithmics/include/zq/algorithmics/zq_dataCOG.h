#pragma once
// One centre-of-gravity candidate of a profile column: thickness, column, first row, sub-pixel
// centre (1/16 pixel) and intensity. A plain record; 0 thickness marks an empty candidate.

#include <cstdint>
#include <tuple>

namespace zq {
namespace algorithmics {

struct ZQDataCOG {
  uint32_t llt = 0;
  uint32_t posX = 0;
  int32_t posY = 0;
  int32_t cogSP = 0;
  uint32_t intensity = 0;

  // By column, row, thickness, intensity; the centre takes no part.
  bool operator<(const ZQDataCOG& other) const {
    return std::tie(posX, posY, llt, intensity) <
           std::tie(other.posX, other.posY, other.llt, other.intensity);
  }
  bool operator==(const ZQDataCOG& other) const {
    return llt == other.llt && posX == other.posX && posY == other.posY && cogSP == other.cogSP &&
           intensity == other.intensity;
  }
  bool operator!=(const ZQDataCOG& other) const { return !(*this == other); }
};

}  // namespace algorithmics
}  // namespace zq
