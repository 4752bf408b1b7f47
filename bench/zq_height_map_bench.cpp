// The calibration look-up and the height-map rasteriser beside what a user would write instead:
// a plain scalar interpolation between two table rows, and a splat that writes each point's
// pixel (no lines, no runs); beside the rasteriser, the same drawing as first written (a ring of
// vertices, an integer division per segment and plane), which it must match to the bit. Profiles
// of 2048 columns, a table of 2048 × 1024 cells; items are profiles (rows): compare items/s.
// The drawings take Z alone (planes 1) or Z, intensity and thickness (planes 3, the graph's),
// at about one pixel centre per segment (centres_x10 10) or at the graph's 2.2 (22: its map is
// 4471 pixels wide for 2048 columns).
// BM_RenderZMapBlockInHalves: what splitting a row between two workers adds (three planes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"
#include "api_manager/sensor/calibration/zq_pil_to_zil_select_simple.h"
#include "zq_api_look_up_table_builder.h"
#include "zq_zil_row_reference.h"

namespace {

constexpr unsigned sColumns = 2048;
constexpr unsigned sTableRows = 1024;
constexpr unsigned sBlockRows = 1000;

struct SCells {
  float x, y, z;
};

const std::vector<uint8_t>& tableFile() {
  static const std::vector<uint8_t> file = zq::test::buildLookUpTableFile(sColumns, sTableRows);
  return file;
}

const zq::CApiSensorLookUpTable& table() {
  static const zq::CApiSensorLookUpTable lut(tableFile().data(), tableFile().size(), 600.0f);
  return lut;
}

// The cells as a user holds them after reading the file: row after row.
const std::vector<SCells>& cells() {
  static const std::vector<SCells> c = [] {
    std::vector<SCells> v(size_t(sColumns) * sTableRows);
    const size_t header = tableFile().size() - v.size() * sizeof(SCells);
    std::memcpy(v.data(), tableFile().data() + header, v.size() * sizeof(SCells));
    return v;
  }();
  return c;
}

// A smooth surface with steps and a few holes, as profiles are.
const std::vector<uint16_t>& profiles() {
  static const std::vector<uint16_t> p = [] {
    std::vector<uint16_t> v(size_t(sColumns) * sBlockRows);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(0, 15);
    for (unsigned r = 0; r < sBlockRows; ++r) {
      for (unsigned c = 0; c < sColumns; ++c) {
        const int row = 300 + int((c + r) % 256) + ((c >> 7) & 1) * 100;
        v[size_t(r) * sColumns + c] = c % 97 == 0 ? 0 : uint16_t(row * 16 + noise(random));
      }
    }
    return v;
  }();
  return p;
}

void BM_LookUpProfile(benchmark::State& state) {
  std::vector<ZQ_3DPOINT> points(sColumns);
  unsigned r = 0;
  for (auto _ : state) {
    table().lookUpProfile(0, profiles().data() + size_t(r) * sColumns, sColumns, points.data());
    benchmark::DoNotOptimize(points.data());
    r = (r + 1) % sBlockRows;
  }
  state.SetItemsProcessed(state.iterations());
}

// x2 binning: 1024 values, each over two columns.
void BM_LookUpBinnedProfile(benchmark::State& state) {
  std::vector<ZQ_3DPOINT> points(sColumns / 2);
  unsigned r = 0;
  for (auto _ : state) {
    table().lookUpBinnedProfile(0, profiles().data() + size_t(r) * sColumns, sColumns / 2,
                                points.data());
    benchmark::DoNotOptimize(points.data());
    r = (r + 1) % sBlockRows;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainLookUp(benchmark::State& state) {
  std::vector<ZQ_3DPOINT> points(sColumns);
  const SCells* c = cells().data();
  unsigned r = 0;
  for (auto _ : state) {
    const uint16_t* values = profiles().data() + size_t(r) * sColumns;
    for (unsigned i = 0; i < sColumns; ++i) {
      const unsigned v = values[i], row = v >> 4;
      if (v == 0 || row + 1 >= sTableRows) {
        points[i] = {-999999.0f, -999999.0f, -999999.0f};
        continue;
      }
      const float f = float(v & 15) / 16.0f;
      const SCells& a = c[size_t(row) * sColumns + i];
      const SCells& b = c[size_t(row + 1) * sColumns + i];
      points[i] = {0.0f, a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
    }
    benchmark::DoNotOptimize(points.data());
    r = (r + 1) % sBlockRows;
  }
  state.SetItemsProcessed(state.iterations());
}

// x2 binning as a user writes it: each column interpolated in float, then their mean.
void BM_PlainBinnedLookUp(benchmark::State& state) {
  std::vector<ZQ_3DPOINT> points(sColumns / 2);
  const SCells* c = cells().data();
  unsigned r = 0;
  for (auto _ : state) {
    const uint16_t* values = profiles().data() + size_t(r) * sColumns;
    for (unsigned i = 0; i < sColumns / 2; ++i) {
      const unsigned v = values[i], row = v >> 4;
      if (v == 0 || row + 1 >= sTableRows) {
        points[i] = {-999998.0f, -999998.0f, -999998.0f};
        continue;
      }
      const float f = float(v & 15) / 16.0f;
      const SCells* a = &c[size_t(row) * sColumns + 2 * i];
      const SCells* b = a + sColumns;
      const float y0 = a[0].y + f * (b[0].y - a[0].y), y1 = a[1].y + f * (b[1].y - a[1].y);
      const float z0 = a[0].z + f * (b[0].z - a[0].z), z1 = a[1].z + f * (b[1].z - a[1].z);
      points[i] = {0.0f, (y0 + y1) * 0.5f, (z0 + z1) * 0.5f};
    }
    benchmark::DoNotOptimize(points.data());
    r = (r + 1) % sBlockRows;
  }
  state.SetItemsProcessed(state.iterations());
}

// The block's points once; the rasterisers below take them as the graph does.
const std::vector<ZQ_3DPOINT>& blockPoints() {
  static const std::vector<ZQ_3DPOINT> p = [] {
    std::vector<ZQ_3DPOINT> v(size_t(sColumns) * sBlockRows);
    for (unsigned r = 0; r < sBlockRows; ++r)
      table().lookUpProfile(0, profiles().data() + size_t(r) * sColumns, sColumns,
                            v.data() + size_t(r) * sColumns);
    return v;
  }();
  return p;
}

// The table's lateral range at 0.1 per column (about one point per column), heights in 0.01
// steps, joined across four table rows (the sensor's jump size).
constexpr float sLateral = 0.1f, sVertical = 0.01f;

// The lateral resolution for centresX10 / 10 pixel centres per segment.
float lateralStep(int64_t centresX10) { return sLateral * 10.0f / float(centresX10); }
float lateralOrigin() {
  ZQ_3DPOINT p{};
  (void)table().at(0, sTableRows - 1, p);
  return p.y;
}

zq::SZilRowRaster raster(uint32_t& width, float lateral = sLateral) {
  ZQ_3DPOINT last{};
  (void)table().at(sColumns - 1, sTableRows - 1, last);
  width = uint32_t(std::ceil((last.y - lateralOrigin()) / lateral)) + 1;
  zq::SZilRowRaster r;
  r.mTransform[0][1] = 128.0f / lateral;
  r.mTransform[0][3] = -lateralOrigin() * 128.0f / lateral;
  r.mTransform[2][2] = 128.0f / sVertical;
  r.mTransform[2][3] = 4194112.0f;
  r.mJumpSize = int32_t(std::lround(128.0 / sVertical * 4.0));
  r.mWidth = int32_t(width);
  return r;
}

// The block's intensities and thicknesses, one per point.
const std::vector<uint16_t>& blockValues() {
  static const std::vector<uint16_t> v = [] {
    std::vector<uint16_t> values(size_t(sColumns) * sBlockRows);
    std::mt19937 random(2);
    std::uniform_int_distribution<int> value(0, 4095);
    for (uint16_t& x : values) x = uint16_t(value(random));
    return values;
  }();
  return v;
}

using TRowDrawing = void (*)(const zq::SZilRowRaster&, uint32_t, const ZQ_3DPOINT*, const uint16_t*,
                             uint32_t, const uint16_t*, uint32_t, uint16_t*, uint16_t*, uint16_t*);

// Items are rows; one iteration is the whole block of 1000, its rows cleared as the graph does.
void drawBlock(benchmark::State& state, TRowDrawing zOnly, TRowDrawing planes) {
  const bool three = state.range(0) == 3;
  uint32_t width = 0;
  const zq::SZilRowRaster r = raster(width, lateralStep(state.range(1)));
  std::vector<uint16_t> map(size_t(width) * sBlockRows), intensity(map.size()),
      thickness(map.size());
  for (auto _ : state) {
    std::fill(map.begin(), map.end(), 0);
    if (three) {
      std::fill(intensity.begin(), intensity.end(), 0);
      std::fill(thickness.begin(), thickness.end(), 0);
    }
    for (unsigned row = 0; row < sBlockRows; ++row) {
      const size_t in = size_t(row) * sColumns, out = size_t(row) * width;
      const uint16_t* values = blockValues().data() + in;
      (three ? planes : zOnly)(r, sColumns, blockPoints().data() + in, values, sColumns, values,
                               sColumns, map.data() + out, intensity.data() + out,
                               thickness.data() + out);
    }
    benchmark::DoNotOptimize(map.data());
    benchmark::DoNotOptimize(intensity.data());
  }
  state.SetItemsProcessed(state.iterations() * sBlockRows);
  state.counters["map_width"] = double(width);
}

void BM_RenderZMapBlock(benchmark::State& state) {
  drawBlock(state, &zq::renderZilRow<false, false>, &zq::renderZilRow<true, true>);
}

void BM_ReferenceZMapBlock(benchmark::State& state) {
  drawBlock(state, &zq::test::referenceZilRow<false, false>,
            &zq::test::referenceZilRow<true, true>);
}

// The cost of drawing a row in two halves, the later one into rows of its own joined in after,
// as two workers would share it (both halves here on one thread): items are rows.
void BM_RenderZMapBlockInHalves(benchmark::State& state) {
  uint32_t width = 0;
  const zq::SZilRowRaster r = raster(width, lateralStep(state.range(0)));
  std::vector<uint16_t> map(size_t(width) * sBlockRows), intensity(map.size()),
      thickness(map.size()), half(size_t(width) * 3);
  for (auto _ : state) {
    std::fill(map.begin(), map.end(), 0);
    std::fill(intensity.begin(), intensity.end(), 0);
    std::fill(thickness.begin(), thickness.end(), 0);
    for (unsigned row = 0; row < sBlockRows; ++row) {
      const size_t in = size_t(row) * sColumns, out = size_t(row) * width;
      const uint16_t* values = blockValues().data() + in;
      const ZQ_3DPOINT* points = blockPoints().data() + in;
      zq::renderZilRowPart<true, true>(r, sColumns, points, values, sColumns, values, sColumns,
                                       map.data() + out, intensity.data() + out,
                                       thickness.data() + out, 0, sColumns / 2);
      zq::renderZilRowPart<true, true>(r, sColumns, points, values, sColumns, values, sColumns,
                                       half.data(), half.data() + width, half.data() + 2 * width,
                                       sColumns / 2, sColumns);
      zq::mergeZilRowPart<true, true>(int32_t(width), half.data(), half.data() + width,
                                      half.data() + 2 * width, map.data() + out,
                                      intensity.data() + out, thickness.data() + out);
    }
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * sBlockRows);
}

// Each valid point writes its own pixel when higher; what a user writes first.
void BM_SplatZMapBlock(benchmark::State& state) {
  uint32_t width = 0;
  (void)raster(width);
  const float origin = lateralOrigin();
  std::vector<uint16_t> map(size_t(width) * sBlockRows);
  for (auto _ : state) {
    std::fill(map.begin(), map.end(), 0);
    for (unsigned row = 0; row < sBlockRows; ++row) {
      const ZQ_3DPOINT* p = blockPoints().data() + size_t(row) * sColumns;
      uint16_t* out = map.data() + size_t(row) * width;
      for (unsigned i = 0; i < sColumns; ++i) {
        if (!(p[i].y > -999990.0f && p[i].z > -999990.0f)) continue;
        const long column = std::lround((p[i].y - origin) / sLateral);
        if (column < 0 || column >= long(width)) continue;
        const long v = std::lround(p[i].z / sVertical + 32766.5);
        const auto value = uint16_t(std::clamp(v, 1L, 65535L));
        if (value > out[column]) out[column] = value;
      }
    }
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * sBlockRows);
}

}  // namespace

BENCHMARK(BM_LookUpProfile);
BENCHMARK(BM_LookUpBinnedProfile);
BENCHMARK(BM_PlainLookUp);
BENCHMARK(BM_PlainBinnedLookUp);
BENCHMARK(BM_RenderZMapBlock)
    ->ArgNames({"planes", "centres_x10"})
    ->ArgsProduct({{1, 3}, {10, 22}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceZMapBlock)
    ->ArgNames({"planes", "centres_x10"})
    ->ArgsProduct({{1, 3}, {10, 22}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderZMapBlockInHalves)
    ->ArgName("centres_x10")
    ->Arg(10)
    ->Arg(22)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplatZMapBlock)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
