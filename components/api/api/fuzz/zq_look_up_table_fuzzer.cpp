// libFuzzer target: any bytes as a calibration file, then look-ups probed from the input's first
// bytes (column, value, profile start and length, a target for the nearest-cell search). A table
// that parses must fit in the bytes it came from; a profile look-up writes exactly the points
// asked for, each the single look-up of its column or the outside marker (binned: the mean of two
// columns' look-ups, a NaN first one kept), with and without X enhancement, to the bit, and with
// an x shift (the target's bytes as a float) the same points with each coordinate's x shifted;
// an invalid table answers only markers; sanitizers watch the cells.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"

namespace {

using zq::CApiSensorLookUpTable;

constexpr size_t sProbeBytes = 12;

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool sameBits(const ZQ_3DPOINT& a, const ZQ_3DPOINT& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool isOutside(const ZQ_3DPOINT& p) {
  const float o = CApiSensorLookUpTable::sOutside;
  return p.x == o && p.y == o && p.z == o;
}

// The look-up of points shifted by shift is points with the shift added to every x that is no
// marker, to the bit.
template <typename TLookUp>
void expectShifted(const std::vector<ZQ_3DPOINT>& points, float shift, TLookUp&& lookUp) {
  std::vector<ZQ_3DPOINT> shifted(points.size());
  lookUp(shift, shifted.data());
  for (size_t i = 0; i < points.size(); ++i) {
    ZQ_3DPOINT expected = points[i];
    if (expected.x > CApiSensorLookUpTable::sValidAbove) expected.x = expected.x + shift;
    if (!sameBits(shifted[i], expected)) std::abort();
  }
}

float meanOf(float p, float q) {
  return std::isnan(p) ? p : static_cast<float>(p + (double{q} - p) * 0.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sProbeBytes) return 0;
  const uint8_t* probe = data;
  CApiSensorLookUpTable table(data + sProbeBytes, size - sProbeBytes, 40.0f);
  if (table.isValid() && uint64_t{table.getWidth()} * table.getHeight() * 12 > size - sProbeBytes) {
    std::abort();
  }
  const unsigned column = word(probe);
  const uint16_t value = word(probe + 2);
  const unsigned first = word(probe + 4) % 4096;
  const size_t count = word(probe + 6) % 512;
  ZQ_3DPOINT point{};
  table.lookUp(column, value, point);
  if (!table.isValid() && !isOutside(point)) std::abort();
  // Exactly sized: a write past count is an overflow ASan reports.
  std::vector<uint16_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(value + 5 * i);
  std::vector<ZQ_3DPOINT> points(count);
  float shift = 0;
  std::memcpy(&shift, probe + 8, sizeof shift);
  const size_t binned = table.isValid() && first < table.getWidth()
                            ? std::min<size_t>(count, (table.getWidth() - first) / 2)
                            : 0;
  for (const bool x : {false, true}) {
    table.setXEnhancementEnabled(x);
    table.lookUpProfile(first, values.data(), count, points.data());
    for (size_t i = 0; i < count; ++i) {
      ZQ_3DPOINT single{};
      table.lookUp(static_cast<unsigned>(first + i), values[i], single);
      if (!sameBits(points[i], single)) std::abort();
    }
    expectShifted(points, shift, [&](float s, ZQ_3DPOINT* out) {
      table.lookUpProfile(first, values.data(), count, s, out);
    });
    table.lookUpBinnedProfile(first, values.data(), count, points.data());
    for (size_t i = 0; i < count; ++i) {
      const unsigned left = static_cast<unsigned>(first + 2 * i);
      ZQ_3DPOINT p{}, q{};
      table.lookUp(left, values[i], p);
      table.lookUp(left + 1, values[i], q);
      const bool valid = i < binned && values[i] != 0 && values[i] <= table.getMaxProfileValue();
      if (valid ? !sameBits(points[i], {meanOf(p.x, q.x), meanOf(p.y, q.y), meanOf(p.z, q.z)})
                : !isOutside(points[i])) {
        std::abort();
      }
    }
    expectShifted(points, shift, [&](float s, ZQ_3DPOINT* out) {
      table.lookUpBinnedProfile(first, values.data(), count, s, out);
    });
  }
  (void)table.at(static_cast<int>(column) - 8, static_cast<int>(value >> 4) - 8, point);
  ZQ_3DPOINT target{0.0f, static_cast<float>(static_cast<int16_t>(word(probe + 8))) / 16.0f,
                    static_cast<float>(word(probe + 10)) / 64.0f};
  unsigned c = 0, r = 0;
  if (table.findNearestCoord(target, c, r) && (c >= table.getWidth() || r >= table.getHeight())) {
    std::abort();
  }
  return 0;
}
