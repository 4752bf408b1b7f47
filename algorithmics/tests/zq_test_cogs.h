#pragma once
// Candidate records for the candidate-processing tests: row derived from the centre.

#include <cstdint>

#include "zq/algorithmics/zq_dataCOG.h"

namespace zq {
namespace algorithmics {

inline ZQDataCOG cog(uint32_t posX, int32_t cogSP, uint32_t llt = 4, uint32_t intensity = 100) {
  ZQDataCOG c;
  c.llt = llt;
  c.posX = posX;
  c.posY = cogSP / 16;
  c.cogSP = cogSP;
  c.intensity = intensity;
  return c;
}

// The empty candidate of a column.
inline ZQDataCOG none(uint32_t posX) {
  ZQDataCOG c;
  c.posX = posX;
  return c;
}

}  // namespace algorithmics
}  // namespace zq
