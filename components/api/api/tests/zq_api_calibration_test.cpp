// The calibration and conversion exports end to end on an emulated sensor: the checks in order,
// the settings and their defaults, points from profiles with the transport steps, the table's
// X enhancement, the Z-map geometry, and the transport offset outside the library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_api_look_up_table_builder.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

// Drives the calibration and conversion exports of the C interface against one emulated sensor and
// compares results with values computed by hand. Apart from the transport offset test, which needs
// no sensor, the tests share a fixture that starts the emulator, connects a record to it and reads
// the sensor's width and height. Tests that need real points first write a lookup table of that
// size to a temporary file and load it through the library. Because the table's formula is known,
// points, measurement rows and Z-map pixels can all be predicted. Without a table, the exports are
// expected to answer error codes or fill in marker values.
constexpr uint32_t sAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;
// All three coordinates carry this value where a profile height is 0, that is, where the sensor
// measured nothing.
constexpr float sNoPoint = -999999.0f;
// Marks a height that was measured but cannot be converted, because no table is loaded or the
// column lies past the table's width.
constexpr float sOutside = -999998.0f;

// The offset is added to x alone: 0 becomes 2.5 and 5 becomes 7.5, while y and z stay. With a null
// pointer, a count of 0 answers -100 and a count of 3 answers -2, so the count is checked before
// the pointer.
TEST(ApiTransportOffsetTest, WorksWithoutTheLibraryAndSkipsMarkers) {
  ZQ_3DPOINT points[3] = {{sNoPoint, sNoPoint, sNoPoint}, {0, 1, 2}, {5, 3, 4}};
  ASSERT_EQ(ZQ_API_ApplyTransportResolutionOffset(2.5f, points, 3), 0);
  EXPECT_EQ(points[0].x, sNoPoint);
  EXPECT_EQ(points[1].x, 2.5f);
  EXPECT_EQ(points[2].x, 7.5f);
  EXPECT_EQ(points[2].y, 3.0f);
  EXPECT_EQ(points[2].z, 4.0f);
  EXPECT_EQ(ZQ_API_ApplyTransportResolutionOffset(1.0f, nullptr, 0), -100);
  EXPECT_EQ(ZQ_API_ApplyTransportResolutionOffset(1.0f, nullptr, 3), -2);
}

// Gives each test its own emulated sensor and a connected record. Members depend on the order of
// SetUp: the emulator must be answering before the library connects, and the dimensions can be
// read only once connected.
class ApiCalibrationTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the emulator starts, because the address and port are fixed and could otherwise
    // collide with another process using them.
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    mEmulator.addSensor(SEmulatorModel(), SEmulatorFaults(), sAddress);
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    // The address text is copied below without its terminating zero, so this clearing is what ends
    // the string.
    std::memset(&mSensor, 0, sizeof mSensor);
    const std::string text = CEmulator::addressText(sAddress);
    std::memcpy(mSensor.ipAddress, text.c_str(), text.size());
    mSensor.port = sGvcpPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(&mSensor, 20), 0);
    ASSERT_EQ(ZQ_API_GetSensorMaxDimensions(&mSensor, &mWidth, &mHeight), 0);
  }
  // GoogleTest calls this even when an assertion in SetUp failed. The library exits first, while
  // the emulated sensor can still answer it; the path is empty in tests that loaded no table.
  void TearDown() override {
    (void)ZQ_API_Exit();
    mEmulator.stop();
    if (!mPath.empty()) std::remove(mPath.c_str());
  }

  // A table of the sensor's size whose rows are z = row - height / 2 (test builder).
  void loadTable() {
    // The process id keeps test processes running side by side from overwriting each other's
    // table. The path is stored before the file is opened, so TearDown removes the file even if a
    // later step here fails.
    mPath = testing::TempDir() + "zq_calibration_" + std::to_string(getpid()) + ".lut";
    const std::vector<uint8_t> file = test::buildLookUpTableFile(mWidth, mHeight);
    FILE* out = std::fopen(mPath.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
    ASSERT_EQ(ZQ_API_LoadCalibrationDataFromFile(&mSensor, &mPath[0]), 0);
  }

  CEmulator mEmulator;
  // Holds no defined values until SetUp clears it.
  ZQSensor mSensor;
  int mWidth = 0;
  int mHeight = 0;
  std::string mPath;
};

// Several cases break more than one rule at once, and the expected code shows which check wins.
// For the point cloud the order is null pointer, first column, width, then number of profiles:
// column -1 with width 0 answers -1026, but width 0 with 0 profiles answers -1017.
TEST_F(ApiCalibrationTest, ChecksComeInOrderAndSettingsKeepTheirValues) {
  std::vector<unsigned short> profile(4, 100);
  std::vector<ZQ_3DPOINT> points(8, ZQ_3DPOINT{1, 1, 1});
  unsigned short* p = profile.data();
  ZQ_3DPOINT* q = points.data();
  bool flag = true;
  unsigned zmapWidth = 77;
  float a = 0, b = 0, c = 0;
  struct {
    const char* what;
    // Stored rather than run while the table is built, so the calls happen one by one in the loop
    // below and each failure is reported under its label.
    std::function<int()> call;
    int expected;
  } const cases[] = {
      {"points null",
       [&] { return ZQ_API_CreatePointCloudMultipleProfile(&mSensor, p, -1, 0, 0, nullptr); }, -2},
      {"first column -1",
       [&] { return ZQ_API_CreatePointCloudMultipleProfile(&mSensor, p, -1, 0, 0, q); }, -1026},
      {"width 0", [&] { return ZQ_API_CreatePointCloudMultipleProfile(&mSensor, p, 0, 0, 0, q); },
       -1017},
      {"width negative",
       [&] { return ZQ_API_CreatePointCloudMultipleProfile(&mSensor, p, 0, -4, 1, q); }, -1017},
      {"0 profiles",
       [&] { return ZQ_API_CreatePointCloudMultipleProfile(&mSensor, p, 0, 4, 0, q); }, -1026},
      {"transport width 0", [&] { return ZQ_API_ApplyTransportResolution(&mSensor, q, 0, 2); },
       -100},
      {"transport null", [&] { return ZQ_API_ApplyTransportResolution(&mSensor, nullptr, 2, 2); },
       -2},
      {"lateral 0", [&] { return ZQ_API_SetZmapResolution(&mSensor, 0.0f, 0.01f); }, -20091},
      {"vertical 0", [&] { return ZQ_API_SetZmapResolution(&mSensor, 0.01f, 0.0f); }, -20090},
      {"pitch 90.5", [&] { return ZQ_API_SetTiltCorrectionPitch(&mSensor, 90.5f); }, -100},
      {"yaw -91", [&] { return ZQ_API_SetTiltCorrectionYaw(&mSensor, -91.0f); }, -100},
      {"no table: X data",
       [&] { return ZQ_API_IsCalibrationDataXEnhancementAvailable(&mSensor, &flag); }, -20150},
      {"no table: X on", [&] { return ZQ_API_SetCalibrationDataXEnhancement(&mSensor, true); },
       -20150},
      {"no table: X off", [&] { return ZQ_API_SetCalibrationDataXEnhancement(&mSensor, false); },
       0},
      {"no table: dimensions",
       [&] {
         return ZQ_API_GetZmapDimensions(&mSensor, 0, 10, 0.1f, 0.01f, &zmapWidth, &a, &b, &c);
       },
       -5},
      {"dimensions null",
       [&] {
         // No table is loaded here either, yet the answer is -2 and not the -5 of the case before:
         // null outputs are checked ahead of the missing table.
         return ZQ_API_GetZmapDimensions(&mSensor, 0, 10, 0.1f, 0.01f, &zmapWidth, &a, nullptr, &c);
       },
       -2},
      {"create null width",
       [&] {
         return ZQ_API_CreateZMap(&mSensor, 0, 4, 1, 0.1f, 0.01f, p, nullptr, nullptr, nullptr, p,
                                  nullptr, nullptr);
       },
       -2},
      {"load null path", [&] { return ZQ_API_LoadCalibrationDataFromFile(&mSensor, nullptr); }, -2},
      {"load missing file",
       [&] {
         char path[] = "/nonexistent/zq.lut";
         return ZQ_API_LoadCalibrationDataFromFile(&mSensor, path);
       },
       -8},
  };
  for (const auto& k : cases) EXPECT_EQ(k.call(), k.expected) << k.what;
  // The flag started as true, so the query for X data writes false even though it answers -20150.
  EXPECT_FALSE(flag);
  EXPECT_EQ(points[0].x, 1.0f);  // nothing written by a failed check

  float lateral = 0, vertical = 0, value = 1;
  // The connection takes the product model's optical resolution (y 0.05, z 0.01).
  ASSERT_EQ(ZQ_API_GetDefaultZmapResolution(&mSensor, &lateral, &vertical), 0);
  EXPECT_FLOAT_EQ(lateral, 0.05f);
  EXPECT_FLOAT_EQ(vertical, 0.01f);
  // The setter refuses 0 but takes this tiny value and returns it unchanged. The Z-map dimensions
  // export refuses the same lateral value with -20091, so a stored resolution is not necessarily a
  // usable one.
  ASSERT_EQ(ZQ_API_SetZmapResolution(&mSensor, 1.1920929e-7f, 0.02f), 0);
  ASSERT_EQ(ZQ_API_GetZmapResolution(&mSensor, &lateral, &vertical), 0);
  EXPECT_EQ(lateral, 1.1920929e-7f);
  ASSERT_EQ(ZQ_API_GetTransportResolution(&mSensor, &value), 0);
  EXPECT_FLOAT_EQ(value, 0.1f);
  // A negative step is valid, unlike a negative Z-map width.
  ASSERT_EQ(ZQ_API_SetTransportResolution(&mSensor, -0.1f), 0);
  ASSERT_EQ(ZQ_API_GetTransportResolution(&mSensor, &value), 0);
  EXPECT_FLOAT_EQ(value, -0.1f);
  // The limit itself is allowed; only values beyond 90 degrees are refused.
  ASSERT_EQ(ZQ_API_SetTiltCorrectionPitch(&mSensor, 90.0f), 0);
  ASSERT_EQ(ZQ_API_GetTiltCorrectionPitch(&mSensor, &value), 0);
  EXPECT_EQ(value, 90.0f);  // 90.5 above kept nothing
  // Still the default, as the refused -91 above left no trace.
  ASSERT_EQ(ZQ_API_GetTiltCorrectionYaw(&mSensor, &value), 0);
  EXPECT_EQ(value, 0.0f);

  // Without a table every point is -999998, and the transport step leaves it.
  ASSERT_EQ(ZQ_API_SetTransportResolution(&mSensor, 0.1f), 0);
  ASSERT_EQ(ZQ_API_CreatePointCloudMultipleProfile(&mSensor, p, 0, 4, 2, q), 0);
  for (const ZQ_3DPOINT& point : points) EXPECT_EQ(point.x, sOutside);
  // Width 2, 3 profiles of x = 0: 0, 0, 0.1, 0.1, 0.2, 0.2.
  std::vector<ZQ_3DPOINT> zeros(6, ZQ_3DPOINT{0, 0, 0});
  // Each point's x grows by its profile number times the resolution: index 5 at width 2 belongs to
  // profile 2, so it gets 2 × 0.1 = 0.2.
  ASSERT_EQ(ZQ_API_ApplyTransportResolution(&mSensor, zeros.data(), 2, 3), 0);
  const float expected[6] = {0, 0, 0.1f, 0.1f, 0.2f, 0.2f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(zeros[i].x, expected[i]) << i;
}

TEST_F(ApiCalibrationTest, PointsFollowTheTableAndTheTransport) {
  loadTable();
  ASSERT_EQ(ZQ_API_SetTransportResolution(&mSensor, 0.5f), 0);
  // Two profiles of three columns from column 10; a 0 in the second profile.
  std::vector<unsigned short> profiles = {16, 40, 160, 16, 0, 160};
  std::vector<ZQ_3DPOINT> points(6);
  ASSERT_EQ(
      ZQ_API_CreatePointCloudMultipleProfile(&mSensor, profiles.data(), 10, 3, 2, points.data()),
      0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(points[i].x, 0.0f) << i;  // no X enhancement
    // Heights count in sixteenths of a table row: 16 is row 1, 160 is row 10, and 40 is row 2.5,
    // which checks the interpolation between two rows. Subtracting half the height turns the row
    // into z.
    EXPECT_FLOAT_EQ(points[i].z, float(profiles[i]) / 16.0f - float(mHeight) / 2.0f) << i;
  }
  EXPECT_EQ(points[3].x, 0.5f);
  // Both points have column 10 and height 16, so only the transport coordinate may differ.
  EXPECT_EQ(points[3].y, points[0].y);
  // A missing point stays a pure marker: the 0.5 step of the second profile must not be added to
  // it.
  for (float v : {points[4].x, points[4].y, points[4].z}) EXPECT_EQ(v, sNoPoint);
  EXPECT_EQ(points[5].x, 0.5f);

  // The single-profile form gives transport coordinate 0.
  std::vector<ZQ_3DPOINT> single(3);
  // This is the second profile of the block, whose first point had x = 0.5 above; passed alone, it
  // counts as profile 0.
  ASSERT_EQ(
      ZQ_API_CreatePointCloudSingleProfile(&mSensor, profiles.data() + 3, 10, 3, single.data()), 0);
  EXPECT_EQ(single[0].x, 0.0f);

  // The test table carries x = column / 100: X enhancement adds it.
  bool available = false;
  ASSERT_EQ(ZQ_API_IsCalibrationDataXEnhancementAvailable(&mSensor, &available), 0);
  EXPECT_TRUE(available);
  // Possible only now that a table with X data is loaded; without one, switching on answers
  // -20150.
  ASSERT_EQ(ZQ_API_SetCalibrationDataXEnhancement(&mSensor, true), 0);
  bool on = false;
  ASSERT_EQ(ZQ_API_GetCalibrationDataXEnhancement(&mSensor, &on), 0);
  EXPECT_TRUE(on);
  ASSERT_EQ(
      ZQ_API_CreatePointCloudMultipleProfile(&mSensor, profiles.data(), 10, 3, 2, points.data()),
      0);
  // Index 1 is column 11 of profile 0, hence 0.11. Index 5 is column 12 of profile 1, hence 0.12
  // plus one transport step of 0.5.
  EXPECT_FLOAT_EQ(points[1].x, 0.11f);
  EXPECT_FLOAT_EQ(points[5].x, 0.12f + 0.5f);

  // Columns past the table's width: -999998 from there on.
  ASSERT_EQ(ZQ_API_CreatePointCloudMultipleProfile(&mSensor, profiles.data(), mWidth - 1, 3, 1,
                                                   points.data()),
            0);
  // The last column still gives a real point; the bound lies above both marker values, so neither
  // can pass.
  EXPECT_GT(points[0].z, -999990.0f);
  EXPECT_EQ(points[1].z, sOutside);
}

TEST_F(ApiCalibrationTest, ZmapGeometryComesFromTheMeasurementRows) {
  loadTable();
  int first = 0, last = 0;
  ASSERT_EQ(ZQ_API_GetMeasurementRange(&mSensor, &first, &last), 0);
  // Measurement range 40 of the emulated product around z = row - H / 2.
  EXPECT_EQ(first, mHeight / 2 - 20);
  EXPECT_EQ(last, mHeight / 2 + 20);
  unsigned zmapWidth = 0;
  float zRange = 0, xMin = 0, xMax = 0;
  // Width 0 and a negative width answer differently here, -1017 and -20001. The last column is
  // checked through the sum: mWidth - 5 plus 6 columns ends one past the table.
  struct {
    int x, width;
    float lateral, vertical;
    int expected;
  } const cases[] = {{0, 0, 0.1f, 0.01f, -1017},      {0, 10, 1.1920929e-7f, 0.01f, -20091},
                     {0, 10, 0.1f, 0.0f, -20090},     {-1, 10, 0.1f, 0.01f, -1019},
                     {mWidth, 1, 0.1f, 0.01f, -1019}, {mWidth - 5, 6, 0.1f, 0.01f, -20001},
                     {0, -3, 0.1f, 0.01f, -20001}};
  for (const auto& k : cases) {
    EXPECT_EQ(ZQ_API_GetZmapDimensions(&mSensor, k.x, k.width, k.lateral, k.vertical, &zmapWidth,
                                       &zRange, &xMin, &xMax),
              k.expected)
        << k.x << " " << k.width;
  }
  ASSERT_EQ(
      ZQ_API_GetZmapDimensions(&mSensor, 0, mWidth, 0.1f, 0.01f, &zmapWidth, &zRange, &xMin, &xMax),
      0);
  // This is 32766 steps of the vertical resolution 0.01; 32766 is also the pixel value that stands
  // for z = 0 in the Z-map test below.
  EXPECT_FLOAT_EQ(zRange, 327.66f);
  // The edge columns' straight lines through the measurement rows, taken from row rmin to
  // rows 0 and H - rmax (test builder: y = c * 0.05 * (1 + r / H)), widened by 5 % each side.
  auto y = [&](double c, double r) { return c * 0.05 * (1.0 + r / mHeight); };
  // Turns the change between the two measurement rows into a change per row, to extend the line
  // beyond them.
  const double k = 1.0 / (last - first);
  const double c1 = mWidth - 1;
  const double d1 = y(c1, last) - y(c1, first);
  // Column 0 has y = 0 in every row, so the lower edge is 0 and xMin ends up negative by the
  // margin alone. The upper edge lies H - last rows beyond the first measurement row; with a range
  // of 40 rows that is row H - 40.
  const double lo = y(0, first), hi = y(c1, first) + k * (mHeight - last) * d1;
  const double margin = 0.05 * (hi - lo);
  EXPECT_NEAR(xMin, lo - margin, 1e-3);
  EXPECT_NEAR(xMax, hi + margin, 1e-3);
  // Computed from the returned limits, not from lo and hi, whose tolerance of 1e-3 could tip the
  // rounding to another pixel count.
  EXPECT_EQ(zmapWidth, unsigned(std::ceil((double(xMax) - xMin) / 0.1f)));
}

TEST_F(ApiCalibrationTest, ZmapJoinsNeighboursKeepsTheHighestAndSplitsAtGapsAndJumps) {
  loadTable();
  const unsigned columns = 40, first = 1000;
  // Row H / 2 in sixteenths of a row, so adding 16 raises a point by 1 mm.
  const unsigned short zero = static_cast<unsigned short>(16 * (mHeight / 2));  // z = 0 mm
  std::vector<unsigned short> heights(columns, zero), intensity(columns, 7);
  unsigned zmapWidth = 0;
  float zRange = 0, xMin = 0, xMax = 0;
  const float lateral = 0.01f, vertical = 0.01f;
  ASSERT_EQ(ZQ_API_GetZmapDimensions(&mSensor, first, columns, lateral, vertical, &zmapWidth,
                                     &zRange, &xMin, &xMax),
            0);
  // Filled with 1, which lets the refused calls below show that they left the map alone. There is
  // room for two profiles.
  std::vector<unsigned short> zmap(zmapWidth * 2, 1), imap(zmapWidth * 2, 1);
  unsigned got = 0;
  // No profiles answers -1018 here, whereas the point cloud export answers -1026 for the same
  // mistake.
  EXPECT_EQ(ZQ_API_CreateZMap(&mSensor, first, columns, 0, lateral, vertical, heights.data(),
                              nullptr, nullptr, &got, zmap.data(), nullptr, nullptr),
            -1018);
  EXPECT_EQ(ZQ_API_CreateZMap(&mSensor, first, 0, 1, lateral, vertical, heights.data(), nullptr,
                              nullptr, &got, zmap.data(), nullptr, nullptr),
            -1017);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(zmap[0], 1);

  // Row 0 flat at z = 0: one run of 32766; row 1 with a missing point and a 5 mm step (above
  // the jump of 4 mm over four rows at the origin): three runs with zeros between.
  std::vector<unsigned short> block(heights);
  block.insert(block.end(), heights.begin(), heights.end());
  block[columns + 10] = 0;
  // 80 sixteenths are 5 rows, or 5 mm. Together with the hole at column 10, the second profile
  // falls into columns 0 to 9, 11 to 24 and 25 to 39.
  for (unsigned i = 25; i < columns; ++i) block[columns + i] = zero + 80;
  std::vector<unsigned short> intensities(intensity);
  intensities.insert(intensities.end(), intensity.begin(), intensity.end());
  ASSERT_EQ(ZQ_API_CreateZMap(&mSensor, first, columns, 2, lateral, vertical, block.data(),
                              intensities.data(), nullptr, &got, zmap.data(), imap.data(), nullptr),
            0);
  ASSERT_EQ(got, zmapWidth);
  // Collects the stretches of non-zero pixels in one map row; a pixel opens a new stretch if it is
  // the first or its left neighbour is 0. It reads zmapWidth by reference, so it must not be
  // called after the width is replaced further down.
  auto runs = [&](int row) {
    std::vector<std::pair<unsigned, unsigned short>> found;  // (length, value of the first)
    for (unsigned c = 0; c < zmapWidth; ++c) {
      const unsigned short v = zmap[row * zmapWidth + c];
      if (v == 0) continue;
      if (c == 0 || zmap[row * zmapWidth + c - 1] == 0) found.push_back({0, v});
      ++found.back().first;
    }
    return found;
  };
  const auto flat = runs(0);
  // At z = 0 neighbouring columns lie 0.05 × 1.5 = 0.075 mm apart, over seven pixels of 0.01 mm. A
  // single run therefore proves that the pixels between points were filled.
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].second, 32766);
  for (unsigned c = 0; c < zmapWidth; ++c) {
    // Empty pixels are expected at the edges, since the map is wider than the points by its
    // margins.
    if (zmap[c] != 0) {
      EXPECT_EQ(zmap[c], 32766) << c;
      EXPECT_EQ(imap[c], 7) << c;
    }
  }
  const auto split = runs(1);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_EQ(split[0].second, 32766);
  // The step of 5 mm at 0.01 mm per count adds 500.
  EXPECT_EQ(split[2].second, 32766 + 500);

  // All points in one pixel: the highest of them wins, rounded half up.
  std::vector<unsigned short> rising(columns);
  // The heights repeat 0 to 6 mm, so the highest point is neither the first nor the last of the
  // profile, and taking either would fail.
  for (unsigned i = 0; i < columns; ++i) rising[i] = zero + 16 * (i % 7);  // up to z = 6 mm
  // Replaces the width used so far, so the new map needs its own buffer. At z = 0 the 40 columns
  // span only about 3 mm, far less than one 100 mm pixel.
  ASSERT_EQ(ZQ_API_GetZmapDimensions(&mSensor, first, columns, 100.0f, vertical, &zmapWidth,
                                     &zRange, &xMin, &xMax),
            0);
  std::vector<unsigned short> one(zmapWidth, 0);
  ASSERT_EQ(ZQ_API_CreateZMap(&mSensor, first, columns, 1, 100.0f, vertical, rising.data(), nullptr,
                              nullptr, &got, one.data(), nullptr, nullptr),
            0);
  unsigned short highest = 0;
  for (unsigned short v : one) highest = std::max(highest, v);
  // 6 mm at 0.01 mm per count is 600 above the value for z = 0.
  EXPECT_EQ(highest, 32766 + 600);
}

}  // namespace
}  // namespace zq
