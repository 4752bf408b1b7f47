#pragma once
// The profile rows the emulated sensor sends; references of the end-to-end tests.

#include <cstdint>
#include <vector>

namespace zq {
namespace test {

// The profile row the emulated sensor sends in block `id` as exposure `exposure` of `count`:
// its moving surface, with the line lost in runs of 16 columns r with r mod (count + 1) =
// exposure + 1.
inline std::vector<uint16_t> emulatedExposureProfile(uint64_t id, uint32_t exposure, uint32_t count,
                                                     uint32_t width, uint32_t cogShift) {
  std::vector<uint16_t> row(width);
  for (uint32_t c = 0; c < width; ++c) {
    const bool lost = count > 1 && (c / 16) % (count + 1) == exposure + 1;
    row[c] = lost ? 0 : uint16_t((200 + ((c + id % 256) & 255) + ((c >> 7) & 1) * 100) << cogShift);
  }
  return row;
}

}  // namespace test
}  // namespace zq
