#pragma once
// The multi-exposure merge written out plainly, for checks of the operator and of whole
// acquisitions: profiles with their planes and exposure, merged windows per plane.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zq {
namespace test {

// As the row helpers name it; this header stays free of them (test files batch together).
using TRow = std::vector<uint16_t>;

// One profile as the decoder delivers it: the three planes and the extended-data record, whose
// bytes 12..15 hold the exposure in ticks.
struct SProfile {
  TRow mProfile;
  TRow mIntensity;
  TRow mLlt;
  uint32_t mTicks = 0;
  uint8_t mTag = 0;
};

// What came out of one port, in order.
struct SOut {
  uint32_t mFlags, mSequence, mIndex;
  TRow mValues;
  std::vector<uint8_t> mBytes;
};

// Each measure's arithmetic and the windows, written out plainly.
inline std::vector<SOut> referenceMerge(const std::vector<SProfile>& profiles,
                                        const std::vector<uint32_t>& ticks, int measure,
                                        uint16_t target, uint32_t sequence, uint32_t plane) {
  const auto n = static_cast<uint32_t>(ticks.size());
  const uint32_t b = (n - 1) / 2;
  const auto count = static_cast<uint32_t>(profiles.size());
  std::vector<uint32_t> order(n);
  for (uint32_t k = 0; k < n; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t x, uint32_t y) { return ticks[x] < ticks[y]; });
  const auto distance = [&](const SProfile& p, size_t c) -> int {
    if (measure == 1) return std::abs(p.mIntensity[c] - target);
    if (measure == 2) return std::abs(((p.mLlt[c] - 1) & 0x3F) - target);
    uint32_t nearest = 0;
    for (uint32_t e = 1; e < n; ++e)
      if (std::llabs(int64_t{ticks[e]} - p.mTicks) < std::llabs(int64_t{ticks[nearest]} - p.mTicks))
        nearest = e;
    const auto rank =
        static_cast<int>(std::find(order.begin(), order.end(), nearest) - order.begin());
    return p.mProfile[c] == 0 ? 0xFFFF : rank;
  };
  std::vector<SOut> outs;
  for (uint32_t P = 1; P <= count; ++P) {
    const uint32_t first = P > b ? P - b : 1, last = std::min(P + n - 1 - b, count);
    const SProfile& oldest = profiles[first - 1];
    SOut out{0, sequence, P, {}, {}};
    for (size_t c = 0; c < oldest.mProfile.size(); ++c) {
      uint32_t winner = first;
      for (uint32_t q = first + 1; q <= last; ++q)
        if (distance(profiles[q - 1], c) < distance(profiles[winner - 1], c)) winner = q;
      const SProfile& w = profiles[winner - 1];
      out.mValues.push_back(plane == 0 ? w.mProfile[c] : plane == 1 ? w.mIntensity[c] : w.mLlt[c]);
    }
    outs.push_back(out);
  }
  return outs;
}

}  // namespace test
}  // namespace zq
