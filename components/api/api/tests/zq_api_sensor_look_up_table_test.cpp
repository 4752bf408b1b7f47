// The calibration table: header parsing and its bounds, the three look-ups with their markers,
// the grid access and the measurement rows found by the nearest-cell search.

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zq_api_look_up_table_builder.h"

namespace zq {
namespace {

using test::buildLookUpTableFile;
using test::SLutCell;
using Table = CApiSensorLookUpTable;

const char* const sSmallHeader = "LUTWIDTH:2;LUTHEIGHT:3;MIDVIEW_X:1;MIDVIEW_Y:1;";

// Cell (c, r) = (c + 10 r, 100 c + r, 1000 + 10 r): every coordinate tells its cell.
std::vector<uint8_t> smallFile(const std::string& header = sSmallHeader) {
  return buildLookUpTableFile(header, 2, 3, [](unsigned c, unsigned r) {
    return SLutCell{float(c + 10 * r), float(100 * c + r), float(1000 + 10 * r)};
  });
}

Table parse(const std::vector<uint8_t>& file, size_t size) {
  return Table(file.data(), size, 10.0f);
}

void expectMarker(const ZQ_3DPOINT& p, float marker, const std::string& what) {
  EXPECT_EQ(p.x, marker) << what;
  EXPECT_EQ(p.y, marker) << what;
  EXPECT_EQ(p.z, marker) << what;
}

TEST(ApiSensorLookUpTableTest, HeaderAndSizeDecideValidity) {
  const std::vector<uint8_t> file = smallFile();
  const size_t full = file.size();
  EXPECT_EQ(full - std::string(sSmallHeader).size() - 4, 72u);
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t size;
    bool valid;
  } const cases[] = {
      {"2x3 with 72 bytes of cells", file, full, true},
      {"71 bytes of cells", file, full - 1, false},
      {"blanks before values, other order",
       smallFile("MIDVIEW_Y: 1;LUTHEIGHT:  3;x;MIDVIEW_X:1;LUTWIDTH:2;"), 0, true},
      {"width 0", smallFile("LUTWIDTH:0;LUTHEIGHT:3;MIDVIEW_X:1;MIDVIEW_Y:1;"), 0, false},
      {"mid view 0", smallFile("LUTWIDTH:2;LUTHEIGHT:3;MIDVIEW_X:0;MIDVIEW_Y:1;"), 0, false},
      {"key missing", smallFile("LUTWIDTH:2;LUTHEIGHT:3;MIDVIEW_X:1;"), 0, false},
      {"no semicolon", smallFile("LUTWIDTH:2;LUTHEIGHT:3;MIDVIEW_X:1;MIDVIEW_Y:1"), 0, false},
      {"not a number", smallFile("LUTWIDTH:two;LUTHEIGHT:3;MIDVIEW_X:1;MIDVIEW_Y:1;"), 0, false},
      // As written the 32-bit product of 65536 x 65536 was 0 and passed the size test.
      {"sides whose product wraps 32 bits",
       smallFile("LUTWIDTH:65536;LUTHEIGHT:65536;MIDVIEW_X:1;MIDVIEW_Y:1;"), 0, false},
      {"side beyond any sensor",
       smallFile("LUTWIDTH:18446744073709551617;LUTHEIGHT:1;MIDVIEW_X:1;MIDVIEW_Y:1;"), 0, false},
      {"no zero byte", std::vector<uint8_t>(sSmallHeader, sSmallHeader + 20), 0, false},
  };
  for (const auto& c : cases) {
    const size_t size = c.size != 0 ? c.size : c.bytes.size();
    const Table table = parse(c.bytes, size);
    EXPECT_EQ(table.isValid(), c.valid) << c.what;
    if (table.isValid()) {
      EXPECT_EQ(table.getWidth(), 2u);
      EXPECT_EQ(table.getHeight(), 3u);
      EXPECT_EQ(table.getMaxProfileValue(), 16u);
    }
  }
  // A non-zero word after the header.
  std::vector<uint8_t> word = file;
  word[std::string(sSmallHeader).size() + 2] = 1;
  EXPECT_FALSE(parse(word, word.size()).isValid());
  EXPECT_FALSE(Table(nullptr, 100, 1.0f).isValid());
}

TEST(ApiSensorLookUpTableTest, LookUpInterpolatesRowsAndMarksWhatItCannot) {
  const std::vector<uint8_t> file = smallFile();
  Table table = parse(file, file.size());
  ASSERT_TRUE(table.isValid());
  ZQ_3DPOINT p;
  // 8 = halfway between rows 0 and 1; 16 = 16 (H - 2), the last usable value: row 1 exactly.
  table.lookUp(1, 8, p);
  EXPECT_FLOAT_EQ(p.y, 100.5f);
  EXPECT_FLOAT_EQ(p.z, 1005.0f);
  EXPECT_EQ(p.x, 0.0f);  // without X enhancement
  table.lookUp(0, 16, p);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  EXPECT_FLOAT_EQ(p.z, 1010.0f);
  table.lookUp(0, 17, p);
  expectMarker(p, Table::sNoPoint, "one beyond the last usable value");
  table.lookUp(0, 0, p);
  expectMarker(p, Table::sNoPoint, "value 0");
  table.lookUp(2, 8, p);
  expectMarker(p, Table::sOutside, "column beyond the table");
  table.setXEnhancementEnabled(true);
  table.lookUp(1, 12, p);
  EXPECT_FLOAT_EQ(p.x, 1.0f + 0.75f * 10.0f);
}

TEST(ApiSensorLookUpTableTest, ValueTwentyFourLiesHalfwayBetweenRowsOneAndTwo) {
  const std::vector<uint8_t> file = buildLookUpTableFile(4, 5);
  const Table table = parse(file, file.size());
  ASSERT_TRUE(table.isValid());
  ZQ_3DPOINT p, row1, row2;
  table.lookUp(3, 24, p);
  ASSERT_TRUE(table.at(3, 1, row1));
  ASSERT_TRUE(table.at(3, 2, row2));
  EXPECT_FLOAT_EQ(p.y, (row1.y + row2.y) / 2);
  EXPECT_FLOAT_EQ(p.z, (row1.z + row2.z) / 2);
}

TEST(ApiSensorLookUpTableTest, ProfilesFillWhatTheTableDoesNotCover) {
  const std::vector<uint8_t> file = buildLookUpTableFile(8, 6);
  const Table table = parse(file, file.size());
  ASSERT_TRUE(table.isValid());
  const uint16_t values[5] = {16, 32, 16, 16, 16};
  ZQ_3DPOINT points[5];
  table.lookUpProfile(6, values, 5, points);  // first = W - 2, count 5
  for (int i = 0; i < 2; ++i) {
    ZQ_3DPOINT single;
    table.lookUp(6 + i, values[i], single);
    EXPECT_EQ(points[i].y, single.y);
    EXPECT_GT(points[i].z, Table::sValidAbove);
  }
  for (int i = 2; i < 5; ++i) expectMarker(points[i], Table::sOutside, "beyond the width");
  table.lookUpProfile(8, values, 2, points);
  expectMarker(points[0], Table::sOutside, "first at the width");

  // Binned: one value for two columns, their mean; an unusable value is -999998.
  const uint16_t binned[4] = {20, 0, 40, 20};
  table.lookUpBinnedProfile(2, binned, 4, points);
  ZQ_3DPOINT a, b;
  table.lookUp(2, 20, a);
  table.lookUp(3, 20, b);
  EXPECT_FLOAT_EQ(points[0].y, (a.y + b.y) / 2);
  EXPECT_FLOAT_EQ(points[0].z, (a.z + b.z) / 2);
  expectMarker(points[1], Table::sOutside, "binned value 0");
  EXPECT_GT(points[2].y, points[0].y);
  expectMarker(points[3], Table::sOutside, "pair beyond the width");  // (8 - 2) / 2 = 3 pairs

  const Table empty;
  table.lookUpProfile(0, values, 2, points);
  empty.lookUpProfile(0, values, 2, points);
  expectMarker(points[1], Table::sOutside, "no table");
}

void expectProfilesAreTheSinglePointLookUp(unsigned width) {
  constexpr unsigned height = 9;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  auto any = [&] { return std::ldexp(mantissa(random), exponent(random)); };
  const std::vector<uint8_t> file = buildLookUpTableFile(
      "LUTWIDTH:" + std::to_string(width) + ";LUTHEIGHT:9;MIDVIEW_X:30;MIDVIEW_Y:4;", width, height,
      [&](unsigned, unsigned) {
        return SLutCell{any(), any(), any()};
      });
  Table table = parse(file, file.size());
  ASSERT_TRUE(table.isValid());
  std::vector<uint16_t> values(width);
  std::uniform_int_distribution<int> value(0, 16 * (height - 1) + 1);
  for (uint16_t& v : values) v = uint16_t(value(random));
  values[3] = 0;
  values[4] = 65535;
  values[5] = uint16_t(table.getMaxProfileValue());
  values[6] = uint16_t(table.getMaxProfileValue() + 1);
  values[7] = 1;
  for (const bool x : {false, true}) {
    table.setXEnhancementEnabled(x);
    for (const unsigned first : {0u, 1u, 60u}) {
      std::vector<ZQ_3DPOINT> points(width);
      table.lookUpProfile(first, values.data(), width, points.data());
      for (unsigned i = 0; i < width; ++i) {
        ZQ_3DPOINT single = {Table::sOutside, Table::sOutside, Table::sOutside};
        if (first + i < width) table.lookUp(first + i, values[i], single);
        EXPECT_EQ(std::memcmp(&points[i], &single, sizeof(single)), 0)
            << "column " << first + i << " value " << values[i] << " x " << x;
      }
      // Binned: the mean in double of the two columns' points.
      table.lookUpBinnedProfile(first, values.data(), width / 2, points.data());
      for (unsigned i = 0; i < width / 2; ++i) {
        const unsigned column = first + 2 * i;
        ZQ_3DPOINT mean = {Table::sOutside, Table::sOutside, Table::sOutside};
        if (column + 1 < width && values[i] != 0 && values[i] <= table.getMaxProfileValue()) {
          ZQ_3DPOINT p, q;
          table.lookUp(column, values[i], p);
          table.lookUp(column + 1, values[i], q);
          mean = {float(p.x + (double{q.x} - p.x) * 0.5), float(p.y + (double{q.y} - p.y) * 0.5),
                  float(p.z + (double{q.z} - p.z) * 0.5)};
        }
        EXPECT_EQ(std::memcmp(&points[i], &mean, sizeof(mean)), 0)
            << "binned column " << column << " value " << values[i] << " x " << x;
      }
    }
  }
}

// The profile look-ups are lookUp column by column (binned: the mean of two), bit for bit: cells of
// all magnitudes (where a float interpolation would round differently), every fraction, the
// markers' edges, with and without X enhancement, from several first columns; odd widths, short
// and long enough for the four-point look-ups to keep more columns ahead than they hold.
TEST(ApiSensorLookUpTableTest, ProfilesAreTheSinglePointLookUpBitForBit) {
  for (const unsigned width : {67u, 301u}) {
    SCOPED_TRACE(width);
    expectProfilesAreTheSinglePointLookUp(width);
  }
}

TEST(ApiSensorLookUpTableTest, GridAccessAndMeasurementRows) {
  const std::vector<uint8_t> file = buildLookUpTableFile(64, 100);
  // Rows are z = r - 50: the range 20 lies between rows 40 and 60.
  const Table table(file.data(), file.size(), 20.0f);
  ASSERT_TRUE(table.isValid());
  EXPECT_EQ(table.getFirstMeasurementRow(), 40u);
  EXPECT_EQ(table.getLastMeasurementRow(), 60u);
  EXPECT_TRUE(table.isXDataAvailable());
  ZQ_3DPOINT p;
  EXPECT_TRUE(table.at(63, 99, p));
  EXPECT_EQ(p.x, 0.0f);
  for (auto cell : {std::pair<int, int>{-1, 0}, {0, -1}, {64, 0}, {0, 100}}) {
    EXPECT_FALSE(table.at(cell.first, cell.second, p));
    expectMarker(p, Table::sOutside, "cell outside");
  }
  unsigned column = 0, row = 0;
  EXPECT_TRUE(table.findNearestCoord({0.0f, 1.0f, 7.0f}, column, row));
  EXPECT_EQ(row, 57u);
  EXPECT_NEAR(float(column) * 0.05f * (1.0f + 57.0f / 100.0f), 1.0f, 0.1f);

  // A flat table (no height change) finds nothing and reports rows 0; as written it divided
  // by zero. One column: the search moves along rows only.
  const std::vector<uint8_t> flat = buildLookUpTableFile(
      "LUTWIDTH:30;LUTHEIGHT:30;MIDVIEW_X:1;MIDVIEW_Y:1;", 30, 30, [](unsigned c, unsigned) {
        return SLutCell{0, float(c), 0};
      });
  const Table flatTable(flat.data(), flat.size(), 20.0f);
  ASSERT_TRUE(flatTable.isValid());
  EXPECT_EQ(flatTable.getFirstMeasurementRow(), 0u);
  EXPECT_EQ(flatTable.getLastMeasurementRow(), 0u);
  EXPECT_FALSE(flatTable.isXDataAvailable());
  const std::vector<uint8_t> narrow = buildLookUpTableFile(
      "LUTWIDTH:1;LUTHEIGHT:40;MIDVIEW_X:1;MIDVIEW_Y:1;", 1, 40, [](unsigned, unsigned r) {
        return SLutCell{0, 0, float(r) - 20.0f};
      });
  const Table narrowTable(narrow.data(), narrow.size(), 10.0f);
  EXPECT_EQ(narrowTable.getFirstMeasurementRow(), 15u);
  EXPECT_EQ(narrowTable.getLastMeasurementRow(), 25u);
}

TEST(ApiSensorLookUpTableTest, RandomHeadersAndSizesStayInsideTheFile) {
  std::mt19937 random(3);
  const std::vector<uint8_t> base = smallFile();
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes = base;
    std::uniform_int_distribution<size_t> position(0, bytes.size() - 1);
    for (int k = 0; k < 4; ++k) bytes[position(random)] = uint8_t(random());
    const size_t size = std::uniform_int_distribution<size_t>(1, bytes.size())(random);
    bytes.resize(size);
    const Table table(bytes.data(), bytes.size(), 10.0f);
    ZQ_3DPOINT points[4];
    const uint16_t values[4] = {1, 16, 40, 65535};
    table.lookUpProfile(0, values, 4, points);
    table.lookUpBinnedProfile(0, values, 4, points);
    unsigned c, r;
    (void)table.findNearestCoord({0, 0, 0}, c, r);
  }
}

}  // namespace
}  // namespace zq
