/*
 * Checks the seconds and nanoseconds arithmetic of CTimespan and CTimestamp: conversion from
 * smaller units, carry and borrow, ordering, and text output. Parts are compared field by field
 * where the split itself matters.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "zq/base/time/zq_timespan.h"
#include "zq/base/time/zq_timestamp.h"

namespace zq {
namespace {

TEST(TimespanTest, FromMillisecondsAndMicrosecondsTruncatesTowardZero) {
  struct Case {
    CTimespan actual;
    CTimespan expected;
  };
  // Both parts carry the sign of the input: -1500 ms is -1 s and -500000000 ns, not -2 s and
  // +500000000 ns.
  const std::vector<Case> cases = {
      {CTimespan::fromMilliseconds(200), {0, 200000000}},
      {CTimespan::fromMilliseconds(4), {0, 4000000}},
      {CTimespan::fromMilliseconds(-1500), {-1, -500000000}},
      {CTimespan::fromMilliseconds(0), {0, 0}},
      {CTimespan::fromMilliseconds(1000), {1, 0}},
      {CTimespan::fromMicroseconds(1500), {0, 1500000}},
      {CTimespan::fromMicroseconds(-2000001), {-2, -1000}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].actual.mSeconds, cases[i].expected.mSeconds) << "case " << i;
    EXPECT_EQ(cases[i].actual.mNanoseconds, cases[i].expected.mNanoseconds) << "case " << i;
  }
  EXPECT_TRUE(CTimespan::fromMilliseconds(0).isZero());
  EXPECT_EQ(CTimespan(3, 250000000).getTotalNanoseconds(), 3250000000LL);
  EXPECT_EQ(CTimespan(3, 250999999).getTotalMilliseconds(), 3250);
}

TEST(TimestampTest, ArithmeticNormalisesAndDistanceIsNeverNegative) {
  struct Case {
    CTimestamp a;
    CTimestamp b;
    CTimespan distance;
  };
  // The first row needs a borrow: 100 - 200 is negative, so one second becomes 1000000000 ns,
  // leaving 1 s and 999999900 ns. Swapping the operands gives the same distance.
  const std::vector<Case> cases = {
      {{5, 100}, {3, 200}, {1, 999999900}},
      {{3, 200}, {5, 100}, {1, 999999900}},
      {{7, 5}, {7, 5}, {0, 0}},
      {{7, 9}, {7, 5}, {0, 4}},
  };
  for (const Case& c : cases) {
    const CTimespan d = c.a - c.b;
    EXPECT_EQ(d.mSeconds, c.distance.mSeconds);
    EXPECT_EQ(d.mNanoseconds, c.distance.mNanoseconds);
  }
  const CTimestamp sum = CTimestamp(0, 999999999) + CTimespan(0, 1);
  EXPECT_EQ(sum, CTimestamp(1, 0));
  EXPECT_LT(CTimestamp(1, 5), CTimestamp(1, 6));
  // Seconds decide before nanoseconds, however large the latter.
  EXPECT_LT(CTimestamp(1, 999999999), CTimestamp(2, 0));
  EXPECT_TRUE(CTimestamp::getZero().isZero());
}

TEST(TimestampTest, StringFormPadsNanosecondsToNineDigits) {
  std::stringstream a;
  // Without the padding, 3456 ns would print as 12.3456 and read as a much larger fraction.
  a << CTimestamp(12, 3456);
  EXPECT_EQ(a.str(), "12.000003456");
  std::stringstream b;
  b << CTimestamp::getZero();
  EXPECT_EQ(b.str(), "0.000000000");
  // The zero fill stays set on the caller's stream after the insertion, so later padded output
  // there uses it too.
  EXPECT_EQ(b.fill(), '0');
}

}  // namespace
}  // namespace zq
