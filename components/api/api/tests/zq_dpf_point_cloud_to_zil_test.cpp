// The point-cloud to ZIL operator and its row rasteriser: points to pixels (runs, breaks, the
// highest height winning with its intensity, nothing written outside the row), the operator's
// geometry, events, the queues and the pairing of its inputs by header, rows drawn on several
// workers and delivered in input order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api_manager/sensor/calibration/zq_pil_to_zil_select_simple.h"
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_point_cloud_to_zil_operator.h"
#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq_dpf_rows.h"
#include "zq_zil_row_reference.h"

namespace zq {
namespace {

constexpr float sZilNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float sZilInf = std::numeric_limits<float>::infinity();
constexpr uint16_t sZilGuard = 0xBEEF;
constexpr uint32_t sZilGuardCells = 4;

// A point at lateral position y and height z (x is the transport coordinate, unused).
struct SZilYZ {
  float y, z;
};

std::vector<ZQ_3DPOINT> zilPoints(const std::vector<SZilYZ>& list) {
  std::vector<ZQ_3DPOINT> points;
  for (const SZilYZ& p : list) points.push_back(ZQ_3DPOINT{0.0f, p.y, p.z});
  return points;
}

// One pixel per unit of y, one height step per unit of z: X = 128 y, Z = 128 z.
SZilRowRaster unitZilRaster(int32_t width, int32_t jumpSteps128) {
  SZilRowRaster raster;
  raster.mTransform[0][1] = 128.0f;
  raster.mTransform[1][0] = 1.0f;
  raster.mTransform[2][2] = 128.0f;
  raster.mTransform[3][3] = 1.0f;
  raster.mJumpSize = jumpSteps128;
  raster.mWidth = width;
  return raster;
}

// The Z row drawn from the points, with guard cells on both sides that must stay as they are.
test::TRow drawZilZ(const SZilRowRaster& raster, const std::vector<ZQ_3DPOINT>& points) {
  test::TRow row(size_t(raster.mWidth) + 2 * sZilGuardCells, 0);
  for (uint32_t g = 0; g < sZilGuardCells; ++g) row[g] = row[row.size() - 1 - g] = sZilGuard;
  renderZilRow<false, false>(raster, uint32_t(points.size()), points.data(), nullptr, 0, nullptr, 0,
                             row.data() + sZilGuardCells, nullptr, nullptr);
  for (uint32_t g = 0; g < sZilGuardCells; ++g) {
    EXPECT_EQ(row[g], sZilGuard) << "written left of the row";
    EXPECT_EQ(row[row.size() - 1 - g], sZilGuard) << "written right of the row";
  }
  return test::TRow(row.begin() + sZilGuardCells, row.end() - sZilGuardCells);
}

TEST(ZilRowRasterTest, RunsJoinBreakAndStayInsideTheRow) {
  struct SCase {
    const char* name;
    std::vector<SZilYZ> points;
    test::TRow expected;  // width 8
  };
  const int32_t jump = 2 * 128;
  std::vector<SZilYZ> long_run;
  for (int i = 0; i < 100; ++i) long_run.push_back({float(i), 10.0f});
  test::TRow long_row(100, 10);
  const std::vector<SCase> cases = {
      // (10.5 × 128 + 64) >> 7 = 11, (10.49 × 128 truncated + 64) >> 7 = 10.
      {"a lone vertex rounds half up",
       {{2.5f, 10.5f}, {sZilNaN, 0}, {5.5f, 10.49f}},
       {0, 0, 11, 0, 0, 10, 0, 0}},
      {"a lone vertex at 32768 or more", {{3.0f, 40000.0f}}, {0, 0, 0, 40000, 0, 0, 0, 0}},
      {"heights clamp instead of wrapping",
       {{1.0f, 70000.0f}, {sZilNaN, 0}, {4.0f, -10.0f}},
       {0, 65535, 0, 0, 1, 0, 0, 0}},
      {"equal x draws nothing", {{2.0f, 10.0f}, {2.0f, 11.0f}}, {0, 0, 0, 0, 0, 0, 0, 0}},
      // Both ends cover their pixels; 10 + half a slope of 1 at each centre, truncated.
      {"a jump equal to the jump size keeps the run",
       {{1.0f, 10.0f}, {3.0f, 12.0f}},
       {0, 10, 11, 12, 0, 0, 0, 0}},
      {"points right to left join as left to right",
       {{3.0f, 12.0f}, {1.0f, 10.0f}},
       {0, 10, 11, 12, 0, 0, 0, 0}},
      {"one 1/128 step more breaks it",
       {{1.0f, 10.0f}, {3.0f, 12.0f + 1.0f / 128.0f}},
       {0, 10, 0, 12, 0, 0, 0, 0}},
      {"an invalid point breaks the run",
       {{1.0f, 10.0f}, {2.0f, sZilNaN}, {3.0f, 10.0f}},
       {0, 10, 0, 10, 0, 0, 0, 0}},
      {"the markers of the table break it too",
       {{1.0f, 10.0f}, {-999999.0f, 10.0f}, {4.0f, 10.0f}},
       {0, 10, 0, 0, 10, 0, 0, 0}},
      {"a lower line never overwrites a higher pixel",
       {{1.0f, 20.0f}, {5.0f, 20.0f}, {sZilNaN, 0}, {0.0f, 10.0f}, {7.0f, 10.0f}},
       {10, 20, 20, 20, 20, 20, 10, 10}},
      {"a run through both edges is clipped",
       {{-3.0f, 10.0f}, {12.0f, 10.0f}},
       {10, 10, 10, 10, 10, 10, 10, 10}},
      {"points outside the row write nothing",
       {{-2.5f, 10.0f},
        {sZilNaN, 0},
        {9.0f, 10.0f},
        {sZilNaN, 0},
        {1e30f, 10.0f},
        {sZilNaN, 0},
        {sZilInf, 10.0f},
        {sZilNaN, 0},
        {-sZilInf, 10.0f},
        {sZilNaN, 0},
        {3.0f, sZilInf},
        {sZilNaN, 0},
        {4.0f, 1e30f}},
       {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drawZilZ(unitZilRaster(8, jump), zilPoints(c.points)), c.expected);
  }
  // 64 vertices, then 37 beginning with the 64th again: no pixel missing at the seam.
  SCOPED_TRACE("a run of 100 points");
  test::TRow drawn = drawZilZ(unitZilRaster(100, jump), zilPoints(long_run));
  EXPECT_EQ(drawn, long_row);
}

TEST(ZilRowRasterTest, IntensityAndThicknessFollowTheWinningHeight) {
  // Vertices at pixel centres: the value there is the input's, between them rounded to nearest.
  const std::vector<ZQ_3DPOINT> points = zilPoints({{1.5f, 10.0f},
                                                    {3.5f, 10.0f},
                                                    {sZilNaN, 0},
                                                    {0.5f, 20.0f},
                                                    {1.5f, 20.0f},
                                                    {sZilNaN, 0},
                                                    {5.5f, 5.0f},
                                                    {7.5f, 5.0f}});
  const test::TRow intensity = {10, 20, 0, 7, 7, 0, 1, 2};
  // Thickness is one value short: the last point takes 0.
  const test::TRow thickness = {3, 5, 0, 9, 9, 0, 4};
  test::TRow z(8), i(8), l(8);
  renderZilRow<true, true>(unitZilRaster(8, 128), uint32_t(points.size()), points.data(),
                           intensity.data(), uint32_t(intensity.size()), thickness.data(),
                           uint32_t(thickness.size()), z.data(), i.data(), l.data());
  EXPECT_EQ(z, (test::TRow{20, 20, 10, 10, 0, 5, 5, 5}));
  EXPECT_EQ(i, (test::TRow{7, 7, 15, 20, 0, 1, 2, 2}));
  EXPECT_EQ(l, (test::TRow{9, 9, 4, 5, 0, 4, 2, 0}));
  // The variants without a plane leave its row alone.
  test::TRow z2(8), i2(8, 99), l2(8);
  renderZilRow<false, true>(unitZilRaster(8, 128), uint32_t(points.size()), points.data(),
                            intensity.data(), uint32_t(intensity.size()), thickness.data(),
                            uint32_t(thickness.size()), z2.data(), i2.data(), l2.data());
  EXPECT_EQ(z2, z);
  EXPECT_EQ(i2, test::TRow(8, 99));
  EXPECT_EQ(l2, l);
}

// The row drawn by the library and by the reference (the drawing as first written), every plane
// and variant, with guard cells around each row; the rows must be the same to the bit.
void expectZilRowAsReference(const SZilRowRaster& raster, const std::vector<ZQ_3DPOINT>& points,
                             const test::TRow& intensity, const test::TRow& thickness) {
  using TRender = void (*)(const SZilRowRaster&, uint32_t, const ZQ_3DPOINT*, const uint16_t*,
                           uint32_t, const uint16_t*, uint32_t, uint16_t*, uint16_t*, uint16_t*);
  const TRender variants[4][2] = {
      {&renderZilRow<false, false>, &test::referenceZilRow<false, false>},
      {&renderZilRow<true, false>, &test::referenceZilRow<true, false>},
      {&renderZilRow<false, true>, &test::referenceZilRow<false, true>},
      {&renderZilRow<true, true>, &test::referenceZilRow<true, true>}};
  const size_t cells = size_t(raster.mWidth) + 2 * sZilGuardCells;
  for (int variant = 0; variant < 4; ++variant) {
    test::TRow rows[2][3];
    for (int which = 0; which < 2; ++which) {
      for (test::TRow& row : rows[which]) row.assign(cells, sZilGuard);
      for (test::TRow& row : rows[which])
        std::fill(row.begin() + sZilGuardCells, row.end() - sZilGuardCells, 0);
      variants[variant][which](raster, uint32_t(points.size()), points.data(), intensity.data(),
                               uint32_t(intensity.size()), thickness.data(),
                               uint32_t(thickness.size()), rows[which][0].data() + sZilGuardCells,
                               rows[which][1].data() + sZilGuardCells,
                               rows[which][2].data() + sZilGuardCells);
    }
    for (int plane = 0; plane < 3; ++plane) {
      ASSERT_EQ(rows[0][plane], rows[1][plane]) << "variant " << variant << ", plane " << plane;
    }
  }
}

// The graph's raster over 2048 points of a sensor row: 4471 pixels.
SZilRowRaster sensorZilRaster() {
  SZilRowRaster raster = unitZilRaster(4471, int32_t(std::lround(128.0 / 0.01 * 0.05)));
  raster.mTransform[0][1] = 128.0f / 0.05f;
  raster.mTransform[0][3] = 100.0f * 128.0f / 0.05f;
  raster.mTransform[2][2] = 128.0f / 0.01f;
  raster.mTransform[2][3] = CDPFSensorPointCloudToZILOperator::sHeightOffset;
  return raster;
}

// A surface with steps, holes and noise as the sensor's, x and y and z all varying; every
// fourth row (from the second) right to left; the thickness input 48 values short.
struct SZilSensorRow {
  std::vector<ZQ_3DPOINT> mPoints;
  test::TRow mIntensity;
  test::TRow mThickness;
};
SZilSensorRow sensorLikeZilRow(std::mt19937& random, int row) {
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  std::uniform_int_distribution<int> hole(0, 60), value(0, 65535);
  SZilSensorRow r{std::vector<ZQ_3DPOINT>(2048), test::TRow(2048), test::TRow(2000)};
  for (size_t i = 0; i < r.mPoints.size(); ++i) {
    const float y = -100.0f + float(i) * 0.109f + noise(random);
    const float z = 20.0f * std::sin(float(i + size_t(row) * 13) * 0.01f) +
                    ((i / 200) % 2 == 0 ? 0.0f : 3.0f) + noise(random);
    r.mPoints[i] = {float(row) * 0.1f, y, z};
    if (hole(random) == 0) r.mPoints[i].y = CApiSensorLookUpTable::sNoPoint;
    if (hole(random) == 0) r.mPoints[i].z = sZilNaN;
    r.mIntensity[i] = uint16_t(value(random));
    if (i < r.mThickness.size()) r.mThickness[i] = uint16_t(value(random));
  }
  if (row % 4 == 1) std::reverse(r.mPoints.begin(), r.mPoints.end());
  return r;
}

TEST(ZilRowRasterTest, DrawsAsTheReferenceToTheBit) {
  struct SCase {
    const char* name;
    std::vector<SZilYZ> points;
  };
  std::vector<SZilYZ> long_run, zigzag, dense, sparse;
  for (int i = 0; i < 200; ++i) long_run.push_back({float(i) * 0.37f - 3.0f, 10.0f + float(i % 7)});
  for (int i = 0; i < 130; ++i) zigzag.push_back({float((i * 7) % 11) - 1.3f, float(i % 3)});
  for (int i = 0; i < 300; ++i)
    dense.push_back({float(i) * 0.01f + 2.0f, 20.0f - float(i) * 0.05f});
  for (int i = 0; i < 20; ++i) sparse.push_back({float(i) * 5.3f - 7.0f, float(i) * 3.1f});
  // Rows of 200 points over the 8 pixels (points are taken 64 at a time), with what breaks a
  // run placed at, before and after the block edges 64, 128 and 192.
  auto across = [](float step, float from) {
    std::vector<SZilYZ> points;
    for (int i = 0; i < 200; ++i) points.push_back({from + float(i) * step, 10.0f + float(i % 5)});
    return points;
  };
  std::vector<SZilYZ> jumps_at_edges = across(0.04f, 0.1f), gaps_at_edges = jumps_at_edges,
                      lone_at_edges = jumps_at_edges, invalid_block = jumps_at_edges,
                      clamps_at_edges = jumps_at_edges, backwards_at_edges = across(-0.04f, 7.9f),
                      first_in_second_block = jumps_at_edges;
  for (const int i : {62, 63, 64, 65, 127, 128, 191, 192, 199}) jumps_at_edges[i].z += 100.0f;
  for (const int i : {62, 64, 66, 127, 128, 129, 190, 191, 195}) gaps_at_edges[i].y = sZilNaN;
  // Vertices 63 and 128 alone between gaps, 64 and 192 alone between jumps.
  for (const int i : {62, 64, 127, 129}) lone_at_edges[i].z = sZilNaN;
  for (const int i : {64, 192}) lone_at_edges[i].z += 100.0f;
  for (int i = 64; i < 128; ++i) invalid_block[i].y = CApiSensorLookUpTable::sNoPoint;
  for (int i = 0; i < 64; ++i) first_in_second_block[i].z = sZilNaN;
  // Heights at the clamp limits on either side of the edges, inside and at the ends of runs.
  const float limits[] = {127.0f / 128.0f, 1.0f, 65535.99f, 65536.0f, 70000.0f, -1.0f};
  for (int k = 0; k < 6; ++k) {
    for (const int edge : {64, 128, 192}) clamps_at_edges[edge - 3 + k].z = limits[k];
  }
  for (const int i : {60, 63, 64, 100, 130}) backwards_at_edges[i].z += 100.0f;
  for (const int i : {65, 127, 128}) backwards_at_edges[i].y = sZilNaN;
  const std::vector<SCase> cases = {
      {"nothing", {}},
      {"one point", {{2.5f, 10.5f}}},
      {"one point left of the row", {{-0.25f, 10.5f}}},
      {"one point past the row", {{8.0f, 10.5f}}},
      {"the same point twice", {{2.5f, 10.5f}, {2.5f, 10.5f}}},
      {"a vertical segment", {{2.5f, 10.0f}, {2.5f, 30.0f}, {4.5f, 30.0f}}},
      {"a horizontal segment", {{0.25f, 10.0f}, {7.75f, 10.0f}}},
      {"right to left", {{7.0f, 1.0f}, {5.5f, 2.0f}, {0.1f, 2.5f}}},
      {"closer than a pixel", {{2.1f, 10.0f}, {2.2f, 10.5f}, {2.3f, 11.0f}, {2.4f, 11.5f}}},
      {"pixel centres exactly", {{0.5f, 1.0f}, {1.5f, 2.0f}, {2.5f, 3.0f}}},
      {"the first step within the jump from zero", {{1.0f, 0.5f}, {3.0f, 1.0f}}},
      {"jumps at the size and one step past",
       {{1.0f, 10.0f}, {3.0f, 12.0f}, {5.0f, 14.0f + 1.0f / 128.0f}, {6.0f, 14.0f}}},
      {"gaps of every kind",
       {{1.0f, 10.0f},
        {sZilNaN, 10.0f},
        {2.0f, 11.0f},
        {2.5f, sZilNaN},
        {3.0f, 12.0f},
        {-999999.0f, 1.0f},
        {4.0f, 12.0f},
        {5.0f, -999998.0f},
        {6.0f, 12.0f}}},
      {"infinities and absurd sizes",
       {{1.0f, 10.0f},
        {sZilInf, 10.0f},
        {2.0f, 10.0f},
        {-sZilInf, 10.0f},
        {3.0f, 10.0f},
        {4.0f, sZilInf},
        {5.0f, 10.0f},
        {1e30f, 10.0f},
        {6.0f, 1e30f},
        {7.0f, -1e30f},
        {7.5f, 10.0f}}},
      {"near the 32-bit limit", {{1.6e7f, 10.0f}, {1.7e7f, 10.0f}, {-1.6e7f, 1.6e7f}}},
      {"heights beyond both ends", {{1.0f, 70000.0f}, {3.0f, -500.0f}, {6.0f, 65535.9f}}},
      {"a run through both edges", {{-3.0f, 10.0f}, {12.0f, 40.0f}}},
      // Inner segments (neither end a run's first or last), which take no clamp where both
      // ends' pixel values lie in 1 .. 65535 (127/128 is 0, 65535.99 the last, 65536 past it).
      {"an inner segment through both edges",
       {{-5.0f, 10.0f}, {-3.0f, 12.0f}, {12.0f, 40.0f}, {14.0f, 41.0f}}},
      {"inner segments at the clamp limits",
       {{0.2f, 3.0f},
        {1.3f, 1.0f},
        {2.3f, 1.0f},
        {2.4f, 127.0f / 128.0f},
        {3.7f, 127.0f / 128.0f},
        {4.1f, -2.0f},
        {4.3f, 65535.99f},
        {5.4f, 65535.99f},
        {5.45f, 65536.0f},
        {6.6f, 65536.0f},
        {7.4f, 70000.0f},
        {7.9f, 5.0f}}},
      {"a long inner segment right to left",
       {{7.9f, 2.0f}, {7.5f, 3.0f}, {0.3f, 50.0f}, {0.1f, 51.0f}}},
      {"equal heights over each other",
       {{1.0f, 10.0f}, {6.0f, 10.0f}, {2.0f, 10.0f}, {7.0f, 10.0f}, {0.5f, 10.0f}}},
      {"a long run", long_run},
      {"a zigzag", zigzag},
      {"denser than the pixels", dense},
      {"sparser than the pixels", sparse},
      {"jumps at the block edges", jumps_at_edges},
      {"gaps at the block edges", gaps_at_edges},
      {"lone vertices at the block edges", lone_at_edges},
      {"a block without a vertex", invalid_block},
      {"the row's first vertex in the second block", first_in_second_block},
      {"clamp limits at the block edges", clamps_at_edges},
      {"right to left across the block edges", backwards_at_edges},
  };
  const test::TRow intensity = {10, 20, 0, 7, 65535, 0, 1, 2, 300, 4000};
  const test::TRow thickness = {3, 5, 0, 9, 9, 0, 4};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int32_t jump : {0, 2 * 128, 1 << 30}) {
      expectZilRowAsReference(unitZilRaster(8, jump), zilPoints(c.points), intensity, thickness);
    }
    // The graph's transform (an origin, resolutions, the height offset) and one that is not
    // axis-aligned.
    SZilRowRaster graph = unitZilRaster(9, 300);
    graph.mTransform[0][1] = 128.0f / 0.7f;
    graph.mTransform[0][3] = 3.0f * 128.0f / 0.7f;
    graph.mTransform[2][2] = 128.0f / 0.3f;
    graph.mTransform[2][3] = CDPFSensorPointCloudToZILOperator::sHeightOffset / 1024.0f;
    expectZilRowAsReference(graph, zilPoints(c.points), intensity, thickness);
    SZilRowRaster skew = graph;
    skew.mTransform[0][0] = 0.5f;
    skew.mTransform[0][2] = 1.0f;
    skew.mTransform[2][0] = -3.0f;
    skew.mTransform[2][1] = 7.0f;
    std::vector<ZQ_3DPOINT> points = zilPoints(c.points);
    for (size_t i = 0; i < points.size(); ++i) points[i].x = float(i) * 0.25f;
    expectZilRowAsReference(skew, points, intensity, thickness);
  }
  // The graph's products take x only as 0 × x: an infinite one is no vertex all the same.
  const std::vector<ZQ_3DPOINT> transport = {{0, 1, 10},        {sZilInf, 2, 10}, {0, 3, 10},
                                             {-sZilInf, 4, 10}, {sZilNaN, 5, 10}, {0, 6, 10},
                                             {1e38f, 6.5f, 10}, {0, 7, 10}};
  expectZilRowAsReference(unitZilRaster(9, 1 << 30), transport, intensity, thickness);
  // Rows over 300 pixels, where runs going one way are drawn eight centres at a time: a
  // wobbling surface at a step of about step pixels per point from y0 (negative: right to left),
  // around height (above the guard cells' value, a centre drawn outside the row shows).
  auto wide = [](int n, float y0, float step, float height = 30.0f) {
    std::vector<SZilYZ> points;
    for (int i = 0; i < n; ++i) {
      const float y = y0 + step * (float(i) + 0.3f * std::sin(float(i) * 1.7f));
      points.push_back({y, height + 6.0f * std::sin(float(i) * 0.21f) + float(i % 3) * 0.1f});
    }
    return points;
  };
  std::vector<SZilYZ> broken = wide(200, 0.6f, 1.4f), back_steps = wide(200, 3.0f, 1.4f),
                      clamps_inside = wide(200, 0.6f, 1.4f), long_segments;
  for (const int i : {10, 63, 64, 100, 127, 128, 129}) broken[i].z = sZilNaN;
  for (const int i : {30, 62, 65, 150, 191}) broken[i].z += 100.0f;
  for (const int i : {40, 41, 70, 140}) broken[i].y = CApiSensorLookUpTable::sNoPoint;
  for (const int i : {20, 50, 51, 64, 90, 170}) back_steps[i].y = back_steps[i - 1].y - 3.7f;
  // The clamp limits beside centres drawn eight at a time, inside runs and at a block edge.
  for (int k = 0; k < 6; ++k) {
    for (const int at : {20, 61, 120}) clamps_inside[at + k].z = limits[k];
  }
  // Segments of 7, 8, 15, 16, 17 and 40 centres, each way.
  float y = 0.7f;
  for (const float span : {7.0f, 8.0f, 15.0f, 16.0f, 17.0f, 40.0f, 16.0f, 3.0f, 15.99f, 16.01f}) {
    long_segments.push_back({y, 20.0f + span});
    y += span;
  }
  std::vector<SZilYZ> long_back = long_segments, zigzag_wide = wide(200, 0.0f, 0.0f);
  for (size_t i = 0; i < zigzag_wide.size(); ++i)
    zigzag_wide[i].y = 90.0f + float((i * 37) % 23) * 5.1f;
  std::reverse(long_back.begin(), long_back.end());
  const std::vector<SCase> wide_cases = {
      {"a run at 2.2 centres a segment through the right edge", wide(200, 0.6f, 2.2f)},
      {"a run at 2.2 centres right to left through the left edge", wide(200, 299.5f, -2.2f)},
      {"a run from left of the row", wide(200, -40.2f, 1.1f)},
      {"a high run through both edges", wide(200, -40.2f, 2.2f, 60000.0f)},
      {"a high run through both edges, right to left", wide(200, 339.5f, -2.2f, 60000.0f)},
      {"a run from the row's first centre exactly", wide(100, 0.5f, 1.0f)},
      {"a run from the row's left edge exactly", wide(100, 0.0f, 1.3f)},
      {"a run to the row's right edge exactly", wide(101, 100.0f, 2.0f)},
      {"a centre a segment", wide(250, 2.0f, 1.0f)},
      {"many segments a centre", wide(400, 2.0f, 0.3f)},
      {"runs broken inside and across blocks", broken},
      {"x stepping back inside runs", back_steps},
      {"a zigzag over many centres", zigzag_wide},
      {"clamp limits inside runs", clamps_inside},
      {"segments around the longest drawn together", long_segments},
      {"segments around the longest, right to left", long_back},
      {"high inner vertices just left of the row",
       {{-5.3f, 60000.0f},
        {-0.7f, 60001.0f},
        {1.6f, 60002.0f},
        {3.9f, 60003.0f},
        {6.2f, 60004.0f},
        {8.5f, 60005.0f},
        {10.8f, 60006.0f},
        {13.1f, 60007.0f}}},
      {"high inner vertices just left of the row, right to left",
       {{13.1f, 60000.0f},
        {10.8f, 60001.0f},
        {8.5f, 60002.0f},
        {6.2f, 60003.0f},
        {3.9f, 60004.0f},
        {1.6f, 60005.0f},
        {-0.7f, 60006.0f},
        {-5.3f, 60007.0f}}},
      {"seven centres alone", {{10.6f, 5.0f}, {14.0f, 9.0f}, {17.6f, 2.0f}}},
      {"eight centres alone", {{10.5f, 5.0f}, {14.0f, 9.0f}, {18.5f, 2.0f}}},
      {"nine centres alone", {{10.4f, 5.0f}, {14.0f, 9.0f}, {19.5f, 2.0f}}},
  };
  test::TRow many(450), fewer(430);
  for (size_t i = 0; i < many.size(); ++i) many[i] = uint16_t(i * 7919 % 65536);
  for (size_t i = 0; i < fewer.size(); ++i) fewer[i] = uint16_t(65535 - i * 331 % 65536);
  for (const SCase& c : wide_cases) {
    SCOPED_TRACE(c.name);
    for (const int32_t jump : {2 * 128, 40 * 128, 1 << 30}) {
      expectZilRowAsReference(unitZilRaster(300, jump), zilPoints(c.points), many, fewer);
    }
    SZilRowRaster graph = unitZilRaster(420, 40 * 128);
    graph.mTransform[0][1] = 128.0f / 0.7f;
    graph.mTransform[0][3] = 3.0f * 128.0f / 0.7f;
    graph.mTransform[2][2] = 128.0f / 0.3f;
    graph.mTransform[2][3] = CDPFSensorPointCloudToZILOperator::sHeightOffset / 1024.0f;
    expectZilRowAsReference(graph, zilPoints(c.points), many, fewer);
  }
  // Surfaces with steps, holes and noise as the sensor's, x and y and z all varying; rows of
  // 2048 points over 4471 pixels, the graph's raster.
  std::mt19937 random(7);
  for (int row = 0; row < 40; ++row) {
    const SZilSensorRow r = sensorLikeZilRow(random, row);
    expectZilRowAsReference(sensorZilRaster(), r.mPoints, r.mIntensity, r.mThickness);
  }
}

// The rows drawn whole, and in parts cut at cuts (ascending, within the points): one part after
// another into the same rows, and each later part into rows of its own joined in after; every
// variant, the same to the bit, and the part's rows left cleared.
void expectPartsAsWholeRow(const SZilRowRaster& raster, const std::vector<ZQ_3DPOINT>& points,
                           const test::TRow& intensity, const test::TRow& thickness,
                           const std::vector<uint32_t>& cuts) {
  using TRender =
      void (*)(const SZilRowRaster&, uint32_t, const ZQ_3DPOINT*, const uint16_t*, uint32_t,
               const uint16_t*, uint32_t, uint16_t*, uint16_t*, uint16_t*, uint32_t, uint32_t);
  using TMerge =
      void (*)(int32_t, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*);
  const TRender parts[4] = {&renderZilRowPart<false, false>, &renderZilRowPart<true, false>,
                            &renderZilRowPart<false, true>, &renderZilRowPart<true, true>};
  const TMerge merges[4] = {&mergeZilRowPart<false, false>, &mergeZilRowPart<true, false>,
                            &mergeZilRowPart<false, true>, &mergeZilRowPart<true, true>};
  const auto n = uint32_t(points.size());
  std::vector<uint32_t> bounds = {0};
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(n);
  const size_t width = size_t(raster.mWidth);
  for (int variant = 0; variant < 4; ++variant) {
    // 0: whole, 1: parts in turn, 2: parts apart and joined, 3: a part's own rows.
    test::TRow rows[4][3];
    for (test::TRow(&planes)[3] : rows)
      for (test::TRow& row : planes) row.assign(width, 0);
    auto draw = [&](test::TRow(&planes)[3], uint32_t from, uint32_t to) {
      parts[variant](raster, n, points.data(), intensity.data(), uint32_t(intensity.size()),
                     thickness.data(), uint32_t(thickness.size()), planes[0].data(),
                     planes[1].data(), planes[2].data(), from, to);
    };
    draw(rows[0], 0, n);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      draw(rows[1], bounds[k], bounds[k + 1]);
      if (k == 0) {
        draw(rows[2], bounds[k], bounds[k + 1]);
        continue;
      }
      draw(rows[3], bounds[k], bounds[k + 1]);
      merges[variant](raster.mWidth, rows[3][0].data(), rows[3][1].data(), rows[3][2].data(),
                      rows[2][0].data(), rows[2][1].data(), rows[2][2].data());
    }
    for (int plane = 0; plane < 3; ++plane) {
      ASSERT_EQ(rows[1][plane], rows[0][plane])
          << "in turn, variant " << variant << ", plane " << plane;
      ASSERT_EQ(rows[2][plane], rows[0][plane])
          << "joined, variant " << variant << ", plane " << plane;
      ASSERT_EQ(rows[3][plane], test::TRow(width, 0)) << "left in the part's rows";
    }
  }
}

TEST(ZilRowRasterTest, PartsOfARowDrawWhatTheWholeRowDraws) {
  // Small rows cut at every place and every pair of places: runs of one on either side of a
  // cut, gaps, jumps, equal heights that the earlier part must keep, the first vertex after a
  // gap at the start.
  const std::vector<std::vector<SZilYZ>> small = {
      {{sZilNaN, 0},
       {sZilNaN, 0},
       {1.0f, 10.0f},
       {2.0f, 10.5f},
       {sZilNaN, 0},
       {4.0f, 30.0f},
       {5.0f, 30.0f}},
      {{1.0f, 10.0f}, {3.0f, 12.0f}, {5.0f, 14.0f + 1.0f / 128.0f}, {6.0f, 14.0f}, {2.0f, 11.0f}},
      {{2.5f, 10.0f}, {sZilNaN, 0}, {5.5f, 10.0f}, {sZilNaN, 0}, {1.0f, 10.0f}, {7.0f, 10.0f}},
      {{0.5f, 20.0f}, {6.5f, 20.0f}, {0.5f, 20.0f}, {6.5f, 20.0f}, {3.0f, 5.0f}, {3.5f, 40.0f}},
  };
  const test::TRow intensity = {10, 20, 0, 7, 65535, 0, 1, 2, 300, 4000};
  const test::TRow thickness = {3, 5, 0, 9, 9, 0, 4};
  for (size_t c = 0; c < small.size(); ++c) {
    SCOPED_TRACE("small row " + std::to_string(c));
    const std::vector<ZQ_3DPOINT> points = zilPoints(small[c]);
    const auto n = uint32_t(points.size());
    for (uint32_t a = 0; a <= n; ++a) {
      for (uint32_t b = a; b <= n; ++b) {
        SCOPED_TRACE("cuts " + std::to_string(a) + ", " + std::to_string(b));
        expectPartsAsWholeRow(unitZilRaster(8, 2 * 128), points, intensity, thickness, {a, b});
      }
    }
  }
  // Sensor-like rows cut in halves, thirds and at the ends.
  std::mt19937 random(11);
  for (int row = 0; row < 8; ++row) {
    SCOPED_TRACE("sensor row " + std::to_string(row));
    const SZilSensorRow r = sensorLikeZilRow(random, row);
    const auto n = uint32_t(r.mPoints.size());
    for (const std::vector<uint32_t>& cuts : std::vector<std::vector<uint32_t>>{{n / 2},
                                                                                {n / 3, 2 * n / 3},
                                                                                {1},
                                                                                {n - 1},
                                                                                {0, n},
                                                                                {7, 8, 9, 1500},
                                                                                {64, 128},
                                                                                {63, 129, 1983}}) {
      expectPartsAsWholeRow(sensorZilRaster(), r.mPoints, r.mIntensity, r.mThickness, cuts);
    }
  }
}

// A listener that takes every announced row at once (a node with room downstream does) or
// leaves them (a full channel), and records them in order.
class CZilRowTaker : public IDPFOperator::IEventListener {
 public:
  struct SRow {
    uint32_t mPort, mSequence, mIndex, mWidth, mHeight;
    test::TRow mValues;
  };
  int32_t onOutputAvailable(uint32_t port, uint32_t) override {
    ++mAnnounced;
    if (mTake) take(port);
    return 0;
  }
  void onInputAcceptDataChanged() override { ++mReopened; }
  bool take(uint32_t port) {
    if (port == 0) {
      CDPFSensorZMapType row;
      if (!test::takeOutput(*mOperator, 0, row)) return false;
      mLateralOrigin = row.mLateralOrigin;
      mRows.push_back({0, row.mSequenceNumber, row.mProfileIndex, row.mWidth, row.mHeight,
                       test::readValues(row.mBuffer)});
    } else {
      SDPFSensorRows row;
      if (!test::takeOutput(*mOperator, port, row)) return false;
      mRows.push_back({port, row.mSequenceNumber, row.mProfileIndex, row.mWidth, row.mHeight,
                       test::readValues(row.mBuffer)});
    }
    return true;
  }
  IDPFOperator* mOperator = nullptr;
  bool mTake = true;
  uint32_t mAnnounced = 0;
  uint32_t mReopened = 0;
  float mLateralOrigin = 0;
  std::vector<SRow> mRows;
};

class DPFPointCloudToZILTest : public ::testing::Test {
 protected:
  static constexpr uint32_t sWidth = 8;
  // A lone vertex at height z: z + 32766.5, rounded half up.
  static uint16_t lone(int z) { return uint16_t(32767 + z); }

  void SetUp() override {
    mTaker.mOperator = &mOperator;
    mOperator.setEventListener(&mTaker);
    ASSERT_EQ(mOperator.onStart(), 0);  // no sensor
    // Columns of 1 from y = 0, height steps of 1, joined across 2 steps.
    ASSERT_EQ(mOperator.setGeometry(1.0f, 1.0f, 0.0f, sWidth, 2.0f), 0);
  }

  void planes(bool intensity, bool thickness) {
    mOperator.setSwitch(EDPFSensorSwitch::IntensityOutput, intensity);
    mOperator.setSwitch(EDPFSensorSwitch::ThicknessOutput, thickness);
  }

  CDPFSensorPointCloudType cloud(const std::vector<SZilYZ>& list, uint32_t index,
                                 uint32_t sequence = 1, uint32_t height = 1) {
    const std::vector<ZQ_3DPOINT> points = zilPoints(list);
    CDPFSensorPointCloudType sample;
    sample.mSequenceNumber = sequence;
    sample.mProfileIndex = index;
    sample.mWidth = uint32_t(points.size()) / height;
    sample.mHeight = height;
    CDPFSharedPtr<CDPFSimpleBuffer> buffer = mPool.allocate(uint32_t(points.size() * 12));
    uint8_t* data = nullptr;
    uint32_t max = 0, length = 0;
    (void)buffer->lock(data, max, length);
    std::memcpy(data, points.data(), points.size() * 12);
    (void)buffer->setCurrentLength(uint32_t(points.size() * 12));
    (void)buffer->unlock();
    sample.mBuffer = std::move(buffer);
    return sample;
  }
  template <typename T>
  void feed(uint32_t port, const T& sample) {
    mOperator.processInput(port, &sample, sizeof(sample));
  }
  std::vector<uint32_t> portsInOrder() const {
    std::vector<uint32_t> ports;
    for (const CZilRowTaker::SRow& row : mTaker.mRows) ports.push_back(row.mPort);
    return ports;
  }

  CDPFContext mContext;
  CDPFRefObjectPool<CDPFSimpleBuffer> mPool;
  CDPFSensorPointCloudToZILOperator mOperator{&mContext};
  CZilRowTaker mTaker;
};

TEST_F(DPFPointCloudToZILTest, GeometryPlacesZeroHeightInTheMiddleOfTheRange) {
  ASSERT_EQ(mOperator.setGeometry(0.05f, 0.01f, -2.0f, 100, 0.156f), 0);
  const SZilRowRaster& raster = mOperator.getRaster();
  const float row0[4] = {0.0f, 2560.0f, 0.0f, 5120.0f};
  const float row2[4] = {0.0f, 0.0f, 12800.0f, 4194112.0f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(raster.mTransform[0][k], row0[k]) << k;
    EXPECT_EQ(raster.mTransform[2][k], row2[k]) << k;
  }
  EXPECT_EQ(raster.mJumpSize, 1997);  // round(12800 × 0.156)
  EXPECT_EQ(raster.mWidth, 100);

  // z = 0: a segment's pixel at a vertex is 32766 (32766.5 truncated), a lone vertex 32767.
  ASSERT_EQ(mOperator.setGeometry(1.0f, 1.0f, 0.0f, sWidth, 2.0f), 0);
  planes(false, false);
  feed(0, cloud({{1.0f, 0.0f}, {3.0f, 0.0f}, {sZilNaN, 0}, {6.0f, 0.0f}}, 1));
  ASSERT_EQ(mTaker.mRows.size(), 1u);
  EXPECT_EQ(mTaker.mRows[0].mValues, (test::TRow{0, 32766, 32766, 32766, 0, 0, 32767, 0}));
  EXPECT_EQ(mTaker.mRows[0].mWidth, sWidth);
  EXPECT_EQ(mTaker.mRows[0].mHeight, 1u);
}

TEST_F(DPFPointCloudToZILTest, EventsPassAsEmptyRowsInTheOrderZIntensityThickness) {
  planes(true, true);
  CDPFSensorIntensityType noIntensity;
  noIntensity.mSequenceNumber = 4;
  noIntensity.mProfileIndex = 9;
  CDPFSensorLaserLineThicknessType noThickness;
  noThickness.mSequenceNumber = 4;
  noThickness.mProfileIndex = 9;
  CDPFSensorPointCloudType noPoints;
  noPoints.mSequenceNumber = 4;
  noPoints.mProfileIndex = 9;
  // Arriving thickness first changes nothing: nothing is drawn before every plane has a sample.
  feed(2, noThickness);
  feed(1, noIntensity);
  EXPECT_TRUE(mTaker.mRows.empty());
  feed(0, noPoints);
  ASSERT_EQ(portsInOrder(), (std::vector<uint32_t>{0, 1, 2}));
  for (const CZilRowTaker::SRow& row : mTaker.mRows) {
    EXPECT_EQ(row.mSequence, 4u);
    EXPECT_EQ(row.mIndex, 9u);
    EXPECT_EQ(row.mWidth, 0u);
    EXPECT_EQ(row.mHeight, 0u);
    EXPECT_TRUE(row.mValues.empty());
  }
  // An empty intensity sample beside points passes alone; the points wait for the next one.
  mTaker.mRows.clear();
  feed(0, cloud({{1.0f, 10.0f}}, 1, 5));
  feed(2, test::makeRows<CDPFSensorLaserLineThicknessType>(mPool, {7}, 1, 5));
  CDPFSensorIntensityType event;
  event.mSequenceNumber = 5;
  feed(1, event);
  ASSERT_EQ(portsInOrder(), (std::vector<uint32_t>{1}));
  feed(1, test::makeRows<CDPFSensorIntensityType>(mPool, {3}, 1, 5));
  ASSERT_EQ(portsInOrder(), (std::vector<uint32_t>{1, 0, 1, 2}));
  EXPECT_EQ(mTaker.mRows[1].mValues[1], lone(10));
  EXPECT_EQ(mTaker.mRows[2].mValues[1], 3);
  EXPECT_EQ(mTaker.mRows[3].mValues[1], 7);
}

TEST_F(DPFPointCloudToZILTest, AFullQueueDropsTheSampleAndThePairingStaysInStep) {
  planes(true, false);
  // Point clouds while no intensity arrives: the first is taken into work, 32 wait, the next is
  // dropped.
  for (uint32_t index = 1; index <= 34; ++index) {
    EXPECT_EQ(mOperator.canInputAcceptData(0), index <= 33) << index;
    feed(0, cloud({{1.0f, 10.0f}, {2.0f, 10.0f}}, index));
  }
  EXPECT_FALSE(mOperator.canInputAcceptData(0));
  EXPECT_TRUE(mOperator.canInputAcceptData(1));
  // Intensity value = profile index, so each row shows which intensity it was drawn with.
  for (uint32_t index = 1; index <= 35; ++index) {
    feed(1,
         test::makeRows<CDPFSensorIntensityType>(mPool, {uint16_t(index), uint16_t(index)}, index));
    if (index == 35) feed(0, cloud({{1.0f, 10.0f}, {2.0f, 10.0f}}, index));
  }
  EXPECT_GE(mTaker.mReopened, 1u);  // the node may feed the full port again
  std::vector<uint32_t> indexes;
  for (size_t r = 0; r + 1 < mTaker.mRows.size(); r += 2) {
    const CZilRowTaker::SRow& z = mTaker.mRows[r];
    const CZilRowTaker::SRow& i = mTaker.mRows[r + 1];
    ASSERT_EQ(z.mPort, 0u);
    ASSERT_EQ(i.mPort, 1u);
    EXPECT_EQ(i.mIndex, z.mIndex);
    EXPECT_EQ(i.mValues[1], z.mIndex) << "drawn with another profile's intensity";
    indexes.push_back(z.mIndex);
  }
  std::vector<uint32_t> expected;
  for (uint32_t index = 1; index <= 33; ++index) expected.push_back(index);
  expected.push_back(35);
  EXPECT_EQ(indexes, expected);
}

TEST_F(DPFPointCloudToZILTest, RowsOfASampleAndRowsLeftUntakenComeOneByOne) {
  planes(true, false);
  // Three rows of one sample pair with three one-row intensity samples.
  feed(0, cloud({{1.0f, 10.0f}, {1.0f, 11.0f}, {1.0f, 12.0f}}, 7, 1, 3));
  for (uint32_t index = 7; index <= 9; ++index)
    feed(1, test::makeRows<CDPFSensorIntensityType>(mPool, {uint16_t(index)}, index));
  ASSERT_EQ(mTaker.mRows.size(), 6u);
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(mTaker.mRows[2 * r].mIndex, 7 + r);
    EXPECT_EQ(mTaker.mRows[2 * r].mValues[1], lone(10 + int(r)));
    EXPECT_EQ(mTaker.mRows[2 * r + 1].mValues[1], 7 + r);
  }

  // While a row waits, new input is queued, not drawn; taking the last waiting row draws the
  // next at once.
  mTaker.mRows.clear();
  mTaker.mTake = false;
  planes(false, false);
  feed(0, cloud({{1.0f, 20.0f}}, 1, 2));
  feed(0, cloud({{2.0f, 30.0f}}, 2, 2));
  EXPECT_EQ(mTaker.mAnnounced, 7u);
  ASSERT_TRUE(mOperator.hasOutputAvailable(0));
  uint8_t storage[sizeof(CDPFSensorZMapType)];
  EXPECT_EQ(mOperator.getOutput(0, storage, 28), DPFStatusInvalidArgument);
  EXPECT_EQ(mOperator.getOutput(1, storage, 40), DPFStatusNoOutput);
  EXPECT_EQ(mOperator.getOutput(3, storage, 40), DPFStatusNoSuchPort);
  ASSERT_TRUE(mTaker.take(0));
  ASSERT_TRUE(mOperator.hasOutputAvailable(0));
  ASSERT_TRUE(mTaker.take(0));
  EXPECT_FALSE(mOperator.hasOutputAvailable(0));
  ASSERT_EQ(mTaker.mRows.size(), 2u);
  EXPECT_EQ(mTaker.mRows[0].mValues[1], lone(20));
  EXPECT_EQ(mTaker.mRows[1].mValues[2], lone(30));
}

TEST_F(DPFPointCloudToZILTest, PortsAnswerTheirOwnCodes) {
  uint32_t type = 9;
  EXPECT_EQ(mOperator.getInputAvailableType(3, 0, type), DPFStatusNoSuchPort);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(mOperator.getOutputAvailableType(3, 0, type), StatusInvalidArgument);
  EXPECT_EQ(mOperator.getOutputAvailableType(0, 1, type), DPFStatusTypeIndexPastEnd);
  EXPECT_EQ(mOperator.getOutputAvailableType(0, 0, type), 0);
  EXPECT_EQ(type, CDPFSensorZMapType::getDesc().mId);
  EXPECT_EQ(mOperator.setInputType(1, CDPFSensorPointCloudType::getDesc().mId),
            DPFStatusTypeNotAccepted);
  EXPECT_EQ(mOperator.setInputType(2, CDPFSensorLaserLineThicknessType::getDesc().mId), 0);
  EXPECT_EQ(mOperator.getInputType(2, type), 0);
  EXPECT_EQ(type, CDPFSensorLaserLineThicknessType::getDesc().mId);
  EXPECT_EQ(mOperator.setOutputType(3, 0), DPFStatusNoSuchPort);
  // Disabled, or the wrong length: ignored.
  planes(false, false);
  const CDPFSensorPointCloudType points = cloud({{1.0f, 10.0f}}, 1);
  mOperator.processInput(0, &points, sizeof(points) - 4);
  mOperator.setSwitch(EDPFSensorSwitch::Enabled, false);
  feed(0, points);
  EXPECT_TRUE(mTaker.mRows.empty());
  // Width 0 (a lateral resolution of 0 at the start): rows of width 0.
  mOperator.setSwitch(EDPFSensorSwitch::Enabled, true);
  ASSERT_EQ(mOperator.onStart(), 0);
  feed(0, points);
  ASSERT_EQ(mTaker.mRows.size(), 1u);
  EXPECT_EQ(mTaker.mRows[0].mWidth, 0u);
  EXPECT_TRUE(mTaker.mRows[0].mValues.empty());
}

// A point-cloud sample of one row, sequence 1.
CDPFSensorPointCloudType oneRowCloud(CDPFRefObjectPool<CDPFSimpleBuffer>& pool,
                                     const std::vector<ZQ_3DPOINT>& points, uint32_t index) {
  CDPFSensorPointCloudType cloud;
  cloud.mSequenceNumber = 1;
  cloud.mProfileIndex = index;
  cloud.mWidth = uint32_t(points.size());
  cloud.mHeight = 1;
  CDPFSharedPtr<CDPFSimpleBuffer> buffer = pool.allocate(cloud.mWidth * 12);
  uint8_t* data = nullptr;
  uint32_t max = 0, length = 0;
  EXPECT_EQ(buffer->lock(data, max, length), 0);
  std::memcpy(data, points.data(), cloud.mWidth * 12);
  (void)buffer->setCurrentLength(cloud.mWidth * 12);
  (void)buffer->unlock();
  cloud.mBuffer = std::move(buffer);
  return cloud;
}

// On a queue of two workers, for a listener that takes each row inside its announcement (so
// rows are drawn on the calling thread, one at a time): every row equals the whole row drawn
// at once, for every set of planes, and the rows come in the order of their inputs.
TEST(DPFPointCloudToZILSharedTest, RowsSharedWithFreeWorkersDrawAsWholeRows) {
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  CDPFContext context(environment);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  const SZilRowRaster raster = sensorZilRaster();
  struct SPlanes {
    bool intensity, thickness;
  };
  for (const SPlanes planes :
       {SPlanes{true, true}, SPlanes{false, false}, SPlanes{true, false}, SPlanes{false, true}}) {
    SCOPED_TRACE(std::string("planes ") + (planes.intensity ? "I" : "-") +
                 (planes.thickness ? "T" : "-"));
    CDPFSensorPointCloudToZILOperator op(&context);
    CZilRowTaker taker;
    taker.mOperator = &op;
    op.setEventListener(&taker);
    ASSERT_EQ(op.onStart(), 0);  // no sensor
    ASSERT_EQ(op.setGeometry(0.05f, 0.01f, -100.0f, uint32_t(raster.mWidth), 0.05f), 0);
    ASSERT_EQ(op.getRaster().mJumpSize, raster.mJumpSize);
    op.setSwitch(EDPFSensorSwitch::IntensityOutput, planes.intensity);
    op.setSwitch(EDPFSensorSwitch::ThicknessOutput, planes.thickness);
    std::mt19937 random(5);
    std::vector<test::TRow> expected;
    constexpr uint32_t sRows = 300;
    for (uint32_t index = 1; index <= sRows; ++index) {
      const SZilSensorRow r = sensorLikeZilRow(random, int(index));
      test::TRow z(size_t(raster.mWidth)), zi(z.size()), zt(z.size());
      renderZilRow<true, true>(raster, uint32_t(r.mPoints.size()), r.mPoints.data(),
                               r.mIntensity.data(), uint32_t(r.mIntensity.size()),
                               r.mThickness.data(), uint32_t(r.mThickness.size()), z.data(),
                               zi.data(), zt.data());
      expected.push_back(z);
      if (planes.intensity) expected.push_back(zi);
      if (planes.thickness) expected.push_back(zt);
      const CDPFSensorPointCloudType cloud = oneRowCloud(pool, r.mPoints, index);
      if (planes.thickness) {
        const auto t = test::makeRows<CDPFSensorLaserLineThicknessType>(pool, r.mThickness, index);
        op.processInput(2, &t, sizeof(t));
      }
      if (planes.intensity) {
        const auto i = test::makeRows<CDPFSensorIntensityType>(pool, r.mIntensity, index);
        op.processInput(1, &i, sizeof(i));
      }
      op.processInput(0, &cloud, sizeof(cloud));
    }
    ASSERT_EQ(taker.mRows.size(), expected.size());
    const uint32_t planeCount = 1u + (planes.intensity ? 1u : 0u) + (planes.thickness ? 1u : 0u);
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(taker.mRows[k].mIndex, uint32_t(k / planeCount) + 1) << k;
      EXPECT_TRUE(taker.mRows[k].mValues == expected[k])
          << "row " << k / planeCount + 1 << ", plane " << k % planeCount;
    }
  }
}

// Takes announced rows later, on the feeding thread, as a topology node does: announcements
// from the row tasks only count and wake the feeder. mMutex guards the counts; the feeder
// waits on mAnnounced for a count or a reopened input.
class CLaterZilRowTaker : public IDPFOperator::IEventListener {
 public:
  int32_t onOutputAvailable(uint32_t port, uint32_t count) override {
    std::lock_guard<std::mutex> guard(mMutex);
    mWaiting[port] += count;
    mAnnouncedCount.notify_all();
    return 0;
  }
  void onInputAcceptDataChanged() override {
    std::lock_guard<std::mutex> guard(mMutex);
    ++mReopened;
    mAnnouncedCount.notify_all();
  }
  bool takesOutputsOnItsOwnTask() const override { return true; }

  // Takes every row announced so far, port by port; then, with wait, waits (bounded) for an
  // announcement when none was there.
  void takeAnnounced(IDPFOperator& op, bool wait) {
    uint32_t counts[3];
    {
      std::unique_lock<std::mutex> guard(mMutex);
      const auto nothing = [&] { return mWaiting[0] + mWaiting[1] + mWaiting[2] == 0; };
      const uint32_t reopened = mReopened;
      if (wait && nothing())
        mAnnouncedCount.wait_for(guard, std::chrono::seconds(10),
                                 [&] { return !nothing() || mReopened != reopened; });
      for (uint32_t p = 0; p < 3; ++p) counts[p] = std::exchange(mWaiting[p], 0);
    }
    for (uint32_t p = 0; p < 3; ++p) {
      for (uint32_t n = 0; n < counts[p]; ++n) {
        if (p == 0) {
          CDPFSensorZMapType row;
          ASSERT_TRUE(test::takeOutput(op, 0, row)) << "announced but not there";
          mRows[0].push_back({row.mProfileIndex, test::readValues(row.mBuffer)});
        } else {
          SDPFSensorRows row;
          ASSERT_TRUE(test::takeOutput(op, p, row)) << "announced but not there";
          mRows[p].push_back({row.mProfileIndex, test::readValues(row.mBuffer)});
        }
      }
    }
  }
  void forget() {
    std::lock_guard<std::mutex> guard(mMutex);
    for (uint32_t& waiting : mWaiting) waiting = 0;
  }
  size_t taken() const { return mRows[0].size() + mRows[1].size() + mRows[2].size(); }

  struct SRow {
    uint32_t mIndex;
    test::TRow mValues;
  };
  std::vector<SRow> mRows[3];

 private:
  std::mutex mMutex;
  std::condition_variable mAnnouncedCount;
  uint32_t mWaiting[3] = {};
  uint32_t mReopened = 0;
};

// On 2 to 4 workers rows are drawn by row tasks while the feeder pairs the next ones. Long
// rows among short ones and events (empty rows, done at once) make later rows finish first:
// every port still delivers each row in input order, bit-equal to the row drawn alone, none
// lost. A stop with rows in flight drops them, and the next start draws as before.
TEST(DPFPointCloudToZILSharedTest, RowsDrawnOnSeveralWorkersComeInInputOrder) {
  const SZilRowRaster raster = sensorZilRaster();
  struct SCase {
    unsigned workers;
    bool intensity, thickness;
  };
  for (const SCase c : {SCase{2, true, true}, SCase{2, false, false}, SCase{3, true, false},
                        SCase{4, false, true}, SCase{4, true, true}}) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, planes " + (c.intensity ? "I" : "-") +
                 (c.thickness ? "T" : "-"));
    CWorkQueue queue(c.workers, 0);
    ASSERT_TRUE(queue.initialize());
    SDPFEnvironment environment;
    environment.mWorkQueue = &queue;
    CDPFContext context(environment);
    CDPFRefObjectPool<CDPFSimpleBuffer> pool;
    CDPFSensorPointCloudToZILOperator op(&context);
    CLaterZilRowTaker taker;
    op.setEventListener(&taker);
    op.setSwitch(EDPFSensorSwitch::IntensityOutput, c.intensity);
    op.setSwitch(EDPFSensorSwitch::ThicknessOutput, c.thickness);
    const auto start = [&] {
      ASSERT_EQ(op.onStart(), 0);  // no sensor
      ASSERT_EQ(op.setGeometry(0.05f, 0.01f, -100.0f, uint32_t(raster.mWidth), 0.05f), 0);
    };
    start();
    std::mt19937 random(11);
    // Per port: the profile index and values of each row expected, in input order.
    std::vector<CLaterZilRowTaker::SRow> expected[3];
    const auto feed = [&](uint32_t index) {
      // Every 9th profile an event; of the others every 5th a whole row, the rest 2 to 40
      // points of one.
      CDPFSensorPointCloudType cloud;
      cloud.mSequenceNumber = 1;
      cloud.mProfileIndex = index;
      CDPFSensorIntensityType intensity;
      CDPFSensorLaserLineThicknessType thickness;
      if (index % 9 == 0) {
        intensity.mSequenceNumber = thickness.mSequenceNumber = 1;
        intensity.mProfileIndex = thickness.mProfileIndex = index;
        for (uint32_t p = 0; p < 3; ++p) expected[p].push_back({index, {}});
      } else {
        SZilSensorRow r = sensorLikeZilRow(random, int(index));
        if (index % 5 != 0) {
          const size_t n = 2 + index % 39;
          r.mPoints.resize(n);
          r.mIntensity.resize(n);
          r.mThickness.resize(n);
        }
        test::TRow z(size_t(raster.mWidth)), zi(z.size()), zt(z.size());
        renderZilRow<true, true>(raster, uint32_t(r.mPoints.size()), r.mPoints.data(),
                                 r.mIntensity.data(), uint32_t(r.mIntensity.size()),
                                 r.mThickness.data(), uint32_t(r.mThickness.size()), z.data(),
                                 zi.data(), zt.data());
        expected[0].push_back({index, z});
        expected[1].push_back({index, zi});
        expected[2].push_back({index, zt});
        cloud = oneRowCloud(pool, r.mPoints, index);
        intensity = test::makeRows<CDPFSensorIntensityType>(pool, r.mIntensity, index);
        thickness = test::makeRows<CDPFSensorLaserLineThicknessType>(pool, r.mThickness, index);
      }
      const std::pair<uint32_t, const void*> inputs[3] = {
          {2, &thickness}, {0, &cloud}, {1, &intensity}};
      for (const auto& [port, sample] : inputs) {
        if ((port == 1 && !c.intensity) || (port == 2 && !c.thickness)) continue;
        // Bounded: each wait ends with an announcement or after 10 s.
        for (int waits = 0; !op.canInputAcceptData(port); ++waits) {
          ASSERT_LT(waits, 100) << "the input stays full";
          taker.takeAnnounced(op, true);
        }
        op.processInput(port, sample,
                        CDPFSensorPointCloudToZILOperator::sInputPortsValueSize[port]);
        taker.takeAnnounced(op, false);
      }
    };
    const auto planeOn = [&](uint32_t p) {
      return p == 0 || (p == 1 && c.intensity) || (p == 2 && c.thickness);
    };
    const auto expectedCount = [&] {
      size_t n = 0;
      for (uint32_t p = 0; p < 3; ++p) n += planeOn(p) ? expected[p].size() : 0;
      return n;
    };
    constexpr uint32_t sRows = 240;
    for (uint32_t index = 1; index <= sRows; ++index) feed(index);
    for (int waits = 0; taker.taken() < expectedCount() && waits < 100; ++waits)
      taker.takeAnnounced(op, true);
    for (uint32_t p = 0; p < 3; ++p) {
      if (!planeOn(p)) continue;
      SCOPED_TRACE("port " + std::to_string(p));
      ASSERT_EQ(taker.mRows[p].size(), expected[p].size());
      for (size_t k = 0; k < expected[p].size(); ++k) {
        EXPECT_EQ(taker.mRows[p][k].mIndex, expected[p][k].mIndex) << k;
        EXPECT_TRUE(taker.mRows[p][k].mValues == expected[p][k].mValues)
            << "row of profile " << expected[p][k].mIndex;
      }
    }
    EXPECT_FALSE(op.hasOutputAvailable(0));

    // Stopped with rows in flight and untaken: all dropped; started again, rows come as before.
    for (uint32_t index = sRows + 1; index <= sRows + 40; ++index) feed(index);
    ASSERT_EQ(op.onStop(), 0);
    for (uint32_t p = 0; p < 3; ++p) EXPECT_FALSE(op.hasOutputAvailable(p));
    taker.forget();  // what was announced before the stop, as a stopped node does
    for (auto& rows : taker.mRows) rows.clear();
    for (auto& rows : expected) rows.clear();
    start();
    for (uint32_t index = 1; index <= 30; ++index) feed(index);
    for (int waits = 0; taker.taken() < expectedCount() && waits < 100; ++waits)
      taker.takeAnnounced(op, true);
    ASSERT_EQ(taker.mRows[0].size(), expected[0].size());
    for (size_t k = 0; k < expected[0].size(); ++k)
      EXPECT_TRUE(taker.mRows[0][k].mValues == expected[0][k].mValues) << k;
  }
}

}  // namespace
}  // namespace zq
