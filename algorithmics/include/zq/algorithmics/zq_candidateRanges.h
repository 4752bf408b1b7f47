#pragma once
// The smallest and largest thickness and intensity among a profile's candidates, noted by
// whoever writes the records: a prefilter whose windows hold them has none to look at. The
// defaults say nothing (any value may occur); no candidates at all leave every minimum above
// its maximum. A plain record.

#include <cstdint>

namespace zq {
namespace algorithmics {

struct ZQCandidateRanges {
  uint32_t minLLT = 0;
  uint32_t maxLLT = 0xFFFFFFFFu;
  uint32_t minIntensity = 0;
  uint32_t maxIntensity = 0xFFFFFFFFu;

  // Before the first candidate is noted.
  static constexpr ZQCandidateRanges none() {
    return ZQCandidateRanges{0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
  }
};

}  // namespace algorithmics
}  // namespace zq
