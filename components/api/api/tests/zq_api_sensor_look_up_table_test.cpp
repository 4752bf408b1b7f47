// The calibration table: header parsing and its bounds, the three look-ups with their markers,
// the grid access and the measurement rows found by the nearest-cell search.

#include "api_manager/sensor/calibration/zq_api_sensor_look_up_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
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

float fromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The binned reference: the mean in double of two points' coordinates, a NaN first one kept.
float meanOf(float p, float q) { return std::isnan(p) ? p : float(p + (double{q} - p) * 0.5); }

// The look-ups with an x shift are the plain ones with the shift added to each coordinate's x
// afterwards, bit for bit: markers keep theirs, a -0 shift turns a 0 into +0, a large one
// overflows to infinity. Every lane of the four-point step and the rest after it.
void expectShiftedProfilesAreShiftedAfterwards(const Table& table,
                                               const std::vector<uint16_t>& values,
                                               unsigned first) {
  const size_t count = values.size();
  for (const float shift : {0.5f, -0.0f, 1.0e-30f, -7.0e6f, 3.0e38f}) {
    for (const bool binned : {false, true}) {
      const size_t n = binned ? count / 2 : count;
      std::vector<ZQ_3DPOINT> expected(n + 1), points(n + 1);
      expected[n] = points[n] = {1.0f, 2.0f, 3.0f};
      if (binned) {
        table.lookUpBinnedProfile(first, values.data(), n, expected.data());
        table.lookUpBinnedProfile(first, values.data(), n, shift, points.data());
      } else {
        table.lookUpProfile(first, values.data(), n, expected.data());
        table.lookUpProfile(first, values.data(), n, shift, points.data());
      }
      for (size_t i = 0; i < n; ++i) {
        if (expected[i].x > Table::sValidAbove) expected[i].x = expected[i].x + shift;
      }
      for (size_t i = 0; i <= n; ++i) {
        EXPECT_EQ(std::memcmp(&points[i], &expected[i], sizeof(ZQ_3DPOINT)), 0)
            << "shift " << shift << (binned ? " binned" : "") << " point " << i << " of " << n
            << " from column " << first << ": x " << points[i].x << " for " << expected[i].x;
      }
    }
  }
}

// The profile look-ups of `values` from each first column against lookUp column by column (binned:
// the mean of two columns' lookUp), bit for bit, with and without X enhancement.
void expectProfilesAreTheSinglePointLookUp(Table& table, const std::vector<uint16_t>& values,
                                           std::initializer_list<unsigned> firsts) {
  const unsigned width = table.getWidth();
  const size_t count = values.size();
  for (const bool x : {false, true}) {
    table.setXEnhancementEnabled(x);
    for (const unsigned first : firsts) {
      std::vector<ZQ_3DPOINT> points(count);
      table.lookUpProfile(first, values.data(), count, points.data());
      for (unsigned i = 0; i < count; ++i) {
        ZQ_3DPOINT single = {Table::sOutside, Table::sOutside, Table::sOutside};
        if (first + i < width) table.lookUp(first + i, values[i], single);
        EXPECT_EQ(std::memcmp(&points[i], &single, sizeof(single)), 0)
            << "column " << first + i << " value " << values[i] << " x " << x;
      }
      table.lookUpBinnedProfile(first, values.data(), count / 2, points.data());
      for (unsigned i = 0; i < count / 2; ++i) {
        const unsigned column = first + 2 * i;
        ZQ_3DPOINT mean = {Table::sOutside, Table::sOutside, Table::sOutside};
        if (column + 1 < width && values[i] != 0 && values[i] <= table.getMaxProfileValue()) {
          ZQ_3DPOINT p, q;
          table.lookUp(column, values[i], p);
          table.lookUp(column + 1, values[i], q);
          mean = {meanOf(p.x, q.x), meanOf(p.y, q.y), meanOf(p.z, q.z)};
        }
        EXPECT_EQ(std::memcmp(&points[i], &mean, sizeof(mean)), 0)
            << "binned column " << column << " value " << values[i] << " x " << x;
      }
      expectShiftedProfilesAreShiftedAfterwards(table, values, first);
    }
  }
}

// What a table's cells hold besides finite floats: NaNs take another way through the look-up.
enum class ECells { Finite, InfinitiesZerosSubnormals, AndNaNs };

// Random cells of all magnitudes (where a float interpolation would round differently), every
// fraction and the markers' edges; beyond Finite one cell coordinate in four is an infinity, a
// signed zero or a subnormal, or (AndNaNs) a NaN of any payload, quiet or signalling.
void expectRandomProfilesAreTheSinglePointLookUp(unsigned width, ECells cells) {
  constexpr unsigned height = 9;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::uniform_int_distribution<uint32_t> bits;
  auto any = [&]() -> float {
    if (cells != ECells::Finite && bits(random) % 4 == 0) {
      switch (bits(random) % (cells == ECells::AndNaNs ? 5 : 3)) {
        case 3:
        case 4:
          return fromBits(0x7f800001u | bits(random));  // NaN of any sign and payload
        case 0:
          return fromBits(bits(random) % 2 ? 0x7f800000u : 0xff800000u);
        case 1:
          return bits(random) % 2 ? 0.0f : -0.0f;
        default:
          return fromBits(bits(random) & 0x807fffffu);
      }
    }
    return std::ldexp(mantissa(random), exponent(random));
  };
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
  expectProfilesAreTheSinglePointLookUp(table, values, {0u, 1u, 60u});
}

// Recorded cells where the operand order decides the bits: both cells NaN with different
// payloads (the four-point look-up once answered the first's, the single one the second's),
// signalling NaNs, NaN from infinities or from 0 × infinity, signed zeros and subnormals.
struct SCellPairCase {
  const char* what;
  uint16_t value;  // 16 + the fraction: rows 1 and 2
  uint32_t x[2], y[2], z[2];
};
constexpr uint32_t sOne = 0x3f800000u, sTwo = 0x40000000u, sFour = 0x40800000u;
constexpr uint32_t sInf = 0x7f800000u, sMinusInf = 0xff800000u;
const SCellPairCase sCellPairCases[] = {
    {"fuzzer: z NaNs of two payloads",
     24,
     {0, 0},
     {sFour, 0xffffffffu},
     {0xffff0000u, 0xffffffffu}},
    {"the same, swapped",
     24,
     {0x7fc00002u, 0x7fc00001u},
     {0xffffffffu, 0xffff0000u},
     {0x7fc00001u, 0x7fc00002u}},
    {"signalling NaNs",
     17,
     {0x7f800001u, sOne},
     {0x7f800001u, 0xff900000u},
     {0xff900000u, 0x7fc00005u}},
    {"one NaN of the two", 31, {sOne, 0xff900000u}, {0xffff0000u, sOne}, {sOne, 0xffff0000u}},
    {"fraction 0 over NaN and infinity", 16, {sInf, sInf}, {sOne, 0xffff0000u}, {sOne, sInf}},
    {"infinities", 20, {sMinusInf, sOne}, {sInf, sInf}, {sInf, sMinusInf}},
    {"zeros, subnormals, the largest",
     28,
     {0x7f7fffffu, 0xff7fffffu},
     {0x80000000u, 0},
     {0x00000001u, 0x80000000u}},
    {"finite", 21, {0x3f000000u, 0x3e800000u}, {sOne, sTwo}, {0xc0400000u, 0x40a00000u}},
};

bool hasNaN(const SCellPairCase& k) {
  for (const uint32_t bits : {k.x[0], k.x[1], k.y[0], k.y[1], k.z[0], k.z[1]}) {
    if (std::isnan(fromBits(bits))) return true;
  }
  return false;
}

// The cases (AndNaNs: all of them, else those without a NaN) twice over, a column each.
void expectRecordedCellPairsAreTheSinglePointLookUp(ECells cells) {
  std::vector<SCellPairCase> cases;
  for (const SCellPairCase& k : sCellPairCases) {
    if (cells == ECells::AndNaNs || !hasNaN(k)) cases.push_back(k);
  }
  const unsigned width = unsigned(2 * cases.size());
  const std::vector<uint8_t> file = buildLookUpTableFile(
      "LUTWIDTH:" + std::to_string(width) + ";LUTHEIGHT:4;MIDVIEW_X:1;MIDVIEW_Y:1;", width, 4,
      [&](unsigned c, unsigned r) {
        const SCellPairCase& k = cases[c % cases.size()];
        if (r == 0 || r == 3) return SLutCell{float(c), float(r), -float(c)};
        return SLutCell{fromBits(k.x[r - 1]), fromBits(k.y[r - 1]), fromBits(k.z[r - 1])};
      });
  Table table = parse(file, file.size());
  ASSERT_TRUE(table.isValid());
  std::vector<uint16_t> values;
  for (unsigned c = 0; c < width; ++c) values.push_back(cases[c % cases.size()].value);
  // A NaN first cell answers itself, quieted, in every build.
  table.setXEnhancementEnabled(true);
  for (unsigned c = 0; c < cases.size(); ++c) {
    const SCellPairCase& k = cases[c];
    ZQ_3DPOINT p;
    table.lookUp(c, k.value, p);
    for (const auto& [first, got] : {std::pair{k.x[0], p.x}, {k.y[0], p.y}, {k.z[0], p.z}}) {
      uint32_t bits;
      std::memcpy(&bits, &got, sizeof bits);
      if (std::isnan(fromBits(first))) {
        EXPECT_EQ(bits, first | 0x00400000u) << k.what;
      }
    }
  }
  // Each case in every lane of a four-point step and in the single-point rest after it.
  expectProfilesAreTheSinglePointLookUp(table, values, {0u, 1u, 2u, 3u, 5u});
}

// The profile look-ups are lookUp column by column (binned: the mean of two), bit for bit: with and
// without X enhancement, from several first columns; odd widths, short and long enough for the
// four-point look-ups to keep more columns ahead than they hold. With an x shift, they are the
// same points shifted.
TEST(ApiSensorLookUpTableTest, ProfilesAreTheSinglePointLookUpBitForBit) {
  for (const ECells cells : {ECells::Finite, ECells::InfinitiesZerosSubnormals, ECells::AndNaNs}) {
    SCOPED_TRACE(testing::Message() << "cells " << int(cells));
    for (const unsigned width : {67u, 301u}) {
      SCOPED_TRACE(width);
      expectRandomProfilesAreTheSinglePointLookUp(width, cells);
    }
    if (cells != ECells::Finite) expectRecordedCellPairsAreTheSinglePointLookUp(cells);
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
