/*
 * Checks CMathI's byte-order readers and writers and its CRC-32 against literal values. Fixed byte
 * arrays and a sentinel-filled buffer pin the exact layouts first, because the round trips that
 * follow would also pass if a reader and its writer shared the same mistake. The checksum is
 * compared with a table entry and known results, and with zlib where ZQ_TEST_HAVE_ZLIB is defined.
 */
#include "zq/base/zq_math_i.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#ifdef ZQ_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

namespace zq {
namespace {

TEST(MathITest, ReadsIntegersInBothByteOrders) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(CMathI::readUInt16BigEndian(bytes), 0x1234);
  EXPECT_EQ(CMathI::readUInt16LittleEndian(bytes), 0x3412);
  EXPECT_EQ(CMathI::readUInt24BigEndian(bytes), 0x123456u);
  EXPECT_EQ(CMathI::readUInt24LittleEndian(bytes), 0x563412u);
  EXPECT_EQ(CMathI::readUInt32BigEndian(bytes), 0x12345678u);
  EXPECT_EQ(CMathI::readUInt32LittleEndian(bytes), 0x78563412u);
  EXPECT_EQ(CMathI::readUInt64BigEndian(bytes), 0x123456789ABCDEF0ull);
  EXPECT_EQ(CMathI::readUInt64LittleEndian(bytes), 0xF0DEBC9A78563412ull);

  // The sign must survive the assembly of bytes: FF FE read big endian is 0xFFFE, which as a
  // 16-bit signed value is -2, not 65534.
  const uint8_t minusTwoBig[] = {0xFF, 0xFE};
  const uint8_t minusTwoLittle[] = {0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CMathI::readInt16BigEndian(minusTwoBig), -2);
  EXPECT_EQ(CMathI::readInt32LittleEndian(minusTwoLittle), -2);
  const uint8_t ordered[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(CMathI::readUInt64LittleEndian(ordered), 0x0807060504030201ull);
}

TEST(MathITest, WritesExactBytesAndNothingBeyond) {
  uint8_t out[9];
  std::memset(out, 0xAA, sizeof(out));
  // The value has a fourth byte, 0xFF, which must be dropped: 1, 2, 3 are stored, and out[3] still
  // holds the 0xAA fill, so nothing was written past the third byte.
  CMathI::writeUInt24BigEndian(0xFF010203u, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 0xAA}));
  CMathI::writeUInt24LittleEndian(0x010203u, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{3, 2, 1, 0xAA}));
  CMathI::writeUInt64BigEndian(0x0102030405060708ull, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0xAA}));
}

TEST(MathITest, SignedAndUnsignedRoundTripAtEveryWidthAndOrder) {
  uint8_t b[8];
  for (int64_t v :
       {int64_t{0}, int64_t{-1}, int64_t{-32768}, int64_t{12345}, INT64_MIN, INT64_MAX}) {
    CMathI::writeInt64BigEndian(v, b);
    EXPECT_EQ(CMathI::readInt64BigEndian(b), v);
    CMathI::writeInt64LittleEndian(v, b);
    EXPECT_EQ(CMathI::readInt64LittleEndian(b), v);
    // Narrowing keeps the low bits, so the 64-bit extremes become other cases here: INT64_MIN
    // turns into 0 and INT64_MAX into -1.
    const int32_t v32 = static_cast<int32_t>(v);
    CMathI::writeInt32BigEndian(v32, b);
    EXPECT_EQ(CMathI::readInt32BigEndian(b), v32);
    CMathI::writeInt32LittleEndian(v32, b);
    EXPECT_EQ(CMathI::readInt32LittleEndian(b), v32);
    const int16_t v16 = static_cast<int16_t>(v);
    CMathI::writeInt16BigEndian(v16, b);
    EXPECT_EQ(CMathI::readInt16BigEndian(b), v16);
    CMathI::writeInt16LittleEndian(v16, b);
    EXPECT_EQ(CMathI::readInt16LittleEndian(b), v16);
  }
}

TEST(MathITest, Crc32MatchesTheStandardCheckValues) {
  EXPECT_EQ(CMathI::sCrc32LUT[1], 0x77073096u);
  EXPECT_EQ(CMathI::calculateCrc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CMathI::calculateCrc32("abc", 3), 0x352441C2u);
  // With no input the initial and final inversions of CRC-32 cancel out, which leaves 0.
  EXPECT_EQ(CMathI::calculateCrc32("", 0), 0u);
}

#ifdef ZQ_TEST_HAVE_ZLIB
TEST(MathITest, Crc32EqualsZlibOnRandomBuffers) {
  // The fixed seed produces the same bytes on each run, so a failing size can be reproduced.
  std::mt19937 random(42);
  for (size_t size : {1u, 2u, 7u, 64u, 1000u, 65537u}) {
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    const uLong expected = crc32(0L, data.data(), static_cast<uInt>(data.size()));
    EXPECT_EQ(CMathI::calculateCrc32(data.data(), data.size()), static_cast<uint32_t>(expected))
        << "size " << size;
  }
}
#endif

}  // namespace
}  // namespace zq
