/*
 * Tests the row filters for outlier removal, guided smoothing and doubling against plain reference
 * functions and, where OpenCV is built in, against OpenCV. A row either goes through a whole
 * operator by way of runOperator, or straight into the filter class, where stride, width and
 * instruction set can be chosen. Inputs are small hand-written cases plus rows from randomRow and
 * harshRow, whose generators have fixed seeds so that a failure can be repeated. Results must
 * match the references exactly, so a change to a filter's rules has to be made in its reference
 * too. The OpenCV comparisons cover just those positions where both sides compute the same thing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_upsample_filter_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq_dpf_profile_references.h"
#include "zq_dpf_rows.h"
#include "zq_test/zq_test_peers.h"

// A -m32 or cross build has no OpenCV of its machine; a native build without it must say so.
#ifndef ZQ_TEST_OPENCV_MISSING
#define ZQ_TEST_OPENCV_MISSING 0
#endif
#if ZQ_TEST_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#endif

namespace zq {
namespace {

using test::CAnnouncementCounter;
using test::makeRows;
using test::readValues;
using test::referenceGuided;
using test::referenceInterpolate;
using test::referenceOutliers;
using test::referenceUpsample;
using test::takeOutput;
using test::TRow;

const uint32_t sProfileId = CDPFSensorProfileType::getDesc().mId;

// Runs one row through a profile or row filter operator started without a sensor.
TRow runOperator(IDPFOperator& op, const TRow& row, uint32_t type = sProfileId) {
  // The listener lives on this stack frame while the operator belongs to the caller, who often
  // runs it again. It is therefore detached before returning, or the operator would keep a
  // dangling pointer.
  CAnnouncementCounter listener;
  op.setEventListener(&listener);
  EXPECT_EQ(op.setInputType(0, type), 0);
  EXPECT_EQ(op.setOutputType(0, type), 0);
  EXPECT_EQ(op.onStart(), 0);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  auto profile = makeRows<CDPFSensorProfileType>(pool, row);
  // The operator receives the address and size of the profile object itself, not of the row's
  // values.
  op.processInput(0, &profile, sizeof(profile));
  CDPFSensorProfileType out;
  EXPECT_TRUE(takeOutput(op, 0, out));
  op.setEventListener(nullptr);
  // The values are copied into a plain row while the pool still exists. The profile and the output
  // are declared after the pool, so they are destroyed before it.
  return readValues(out.mBuffer);
}

// Rows of the given width, about a tenth of the values 0, with steps, ramps and spikes.
TRow randomRow(std::mt19937& random, uint32_t width, bool zeros = true) {
  TRow row(width);
  // Of twenty equally likely kinds, 0 and 1 make the level jump by up to 900, 18 writes a spike of
  // 400 and 19 writes a 0. The others drift by at most 60.
  std::uniform_int_distribution<int> kind(0, 19), small(-60, 60), big(-900, 900);
  int value = std::uniform_int_distribution<int>(200, 60000)(random);
  for (auto& v : row) {
    const int k = kind(random);
    value += k < 2 ? big(random) : small(random);
    // The level stays at 1 or more, so a 0 can only come from kind 19. With zeros false, that kind
    // writes the plain level and the row has no invalid point.
    value = std::clamp(value, 1, 65535);
    // Spikes and zeros go into the row but not into the running level, so the next value continues
    // from where the row was before them.
    v = static_cast<uint16_t>(zeros && k == 19 ? 0
                                               : (k == 18 ? std::min(value + 400, 65535) : value));
  }
  return row;
}

// Rows that stress the fast paths: every third value 0 or so (windows with one and two zeros),
// spikes of every size, and values at both ends of the range.
TRow harshRow(std::mt19937& random, uint32_t width) {
  TRow row(width);
  // Three kinds in ten write 0, one any 16-bit value, one either 1 or 65535, and one the level
  // plus 49, which is just above the distance of 48 used in the outlier tests. The remaining four
  // write the level itself.
  std::uniform_int_distribution<int> kind(0, 9), any(0, 65535), near(-100, 100);
  int value = any(random);
  for (auto& v : row) {
    const int k = kind(random);
    value = std::clamp(value + near(random), 1, 65535);
    v = static_cast<uint16_t>(k < 3    ? 0
                              : k == 3 ? any(random)
                              : k == 4 ? (any(random) & 1 ? 65535 : 1)
                              : k == 5 ? std::min(value + 49, 65535)
                                       : value);
  }
  return row;
}

// Widths around the steps of 8 and 16 values (from 4 + 8 on a row is done in steps), the
// first turns of the guided filter's one loop (from 72 and 140 values on), the pieces of 256
// and long rows.
std::vector<uint32_t> pathWidths() {
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 48; ++w) widths.push_back(w);
  // The larger widths sit on and next to the switching points. For example 259, 260 and 261
  // surround 4 + 256, and 517 is two pieces of 256 plus 5.
  for (uint32_t w : {63u,  64u,  65u,  71u,  72u,  73u,  76u,  77u,  139u,  140u,  141u,
                     148u, 149u, 259u, 260u, 261u, 264u, 265u, 517u, 2048u, 4096u, 4097u})
    widths.push_back(w);
  return widths;
}

// Runs check(filter, simd) on each instruction set this machine has, and says which it lacks.
template <typename TFilter, typename TCheck>
void onEveryInstructionSet(TFilter& filter, TCheck&& check) {
  for (ERowSimd simd : {ERowSimd::Plain, ERowSimd::Sse2, ERowSimd::Avx2, ERowSimd::Avx512}) {
    filter.limitSimd(simd);
    // A request above what the machine or build offers leaves a different set active. Skipping
    // then avoids testing one set under another's name, and the printed line keeps the gap visible
    // without failing the test.
    if (filter.getSimd() != simd) {
      std::printf("instruction set %d: not on this machine or build\n", static_cast<int>(simd));
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "instruction set " << static_cast<int>(simd));
    // The check takes no arguments and reaches the filter through its captures. A failed ASSERT
    // inside it leaves just the lambda, so the remaining instruction sets still run.
    check();
  }
}

TEST(ProfileOutlierRemovalTest, ReplacesLoneSpikesByTheMedianOfTheValidValues) {
  struct SCase {
    TRow mIn;
    TRow mOut;
  };
  // The cases pin the threshold: 148 against a median of 100 differs by 48 and stays, while 149
  // and 51 differ by 49 and are replaced. Zeros are left out of the median, so 100, 0, 300, 0, 100
  // has the valid values 100, 100, 300 and gives 100. The two values at each end lack a full
  // window of five and stay as they are, even a 900.
  const SCase cases[] = {
      {{100, 100, 300, 100, 100}, {100, 100, 100, 100, 100}},
      {{100, 100, 140, 100, 100}, {100, 100, 140, 100, 100}},
      {{100, 100, 148, 100, 100}, {100, 100, 148, 100, 100}},
      {{100, 100, 149, 100, 100}, {100, 100, 100, 100, 100}},
      {{100, 100, 51, 100, 100}, {100, 100, 100, 100, 100}},
      {{100, 0, 300, 0, 100, 100, 100}, {100, 0, 100, 0, 100, 100, 100}},
      // Fewer than three valid values: nothing to compare with.
      {{0, 0, 300, 0, 100}, {0, 0, 300, 0, 100}},
      {{100, 100, 0, 100, 100}, {100, 100, 0, 100, 100}},
      {{900, 100, 100, 100}, {900, 100, 100, 100}},
      {{900, 100, 100, 100, 100, 100, 900}, {900, 100, 100, 100, 100, 100, 900}},
  };
  CDPFContext context;
  CDPFProfileOutlierRemovalFilterOperator filter(&context);
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.mIn));
    EXPECT_EQ(runOperator(filter, c.mIn), c.mOut);
  }
}

TEST(ProfileOutlierRemovalTest, RandomRowsEqualTheRulesForEverySetting) {
  std::mt19937 random(7);
  // The fields are passed in this order to both configure and referenceOutliers, so filter and
  // reference always work under the same setting.
  struct SSetting {
    uint32_t mKernel;
    bool mZeros;
    bool mIntegrity;
    uint16_t mDistance;
  };
  const SSetting settings[] = {{5, true, true, 48},  {5, true, false, 48}, {5, false, false, 10},
                               {3, true, false, 30}, {7, true, true, 48},  {9, false, true, 0}};
  for (const SSetting& s : settings) {
    COutlierRemovalFilter1D<unsigned short> filter;
    filter.configure(s.mKernel, s.mZeros, s.mIntegrity, s.mDistance);
    for (uint32_t width : {1u, 2u, 4u, 5u, 6u, 17u, 640u, 2048u, 4096u}) {
      SCOPED_TRACE(::testing::Message() << "kernel " << s.mKernel << " width " << width);
      const TRow in = randomRow(random, width);
      TRow out(width);
      filter.compute(in.data(), width, out.data());
      ASSERT_EQ(out, referenceOutliers(in, s.mKernel, s.mZeros, s.mIntegrity, s.mDistance));
    }
  }
}

TEST(ProfileOutlierRemovalTest, EveryInstructionSetEqualsTheRulesAtEveryWidth) {
  std::mt19937 random(23);
  COutlierRemovalFilter1D<unsigned short> filter;
  // The extremes bracket the usual 48: at 0 the smallest difference counts, while no two 16-bit
  // values can differ by more than 65535.
  for (uint16_t distance : {uint16_t{48}, uint16_t{0}, uint16_t{65535}}) {
    filter.configure(5, true, true, distance);
    onEveryInstructionSet(filter, [&] {
      for (uint32_t width : pathWidths()) {
        SCOPED_TRACE(::testing::Message() << "distance " << distance << " width " << width);
        for (int kind = 0; kind < 3; ++kind) {
          // Each width gets one ordinary and two harsh rows. The generator runs on between
          // instruction sets, so each set sees other rows and is compared with the reference, not
          // with another set.
          const TRow in = kind == 0 ? randomRow(random, width) : harshRow(random, width);
          TRow out(width);
          filter.compute(in.data(), width, out.data());
          ASSERT_EQ(out, referenceOutliers(in, 5, true, true, distance)) << kind;
        }
      }
    });
  }
}

// -m32 and cross builds have no OpenCV of their machine: the comparison is native only.
#if ZQ_TEST_OPENCV || ZQ_TEST_OPENCV_MISSING
TEST(ProfileOutlierRemovalTest, ReplacementsEqualOpenCvsMedianWhereTheWindowIsValid) {
#if ZQ_TEST_OPENCV
  cv::setNumThreads(1);
  std::mt19937 random(11);
  CDPFContext context;
  CDPFProfileOutlierRemovalFilterOperator filter(&context);
  uint32_t replaced = 0;
  for (uint32_t width : {5u, 64u, 2048u, 4096u}) {
    // No zeros here, because OpenCV's median would sort them in as ordinary values instead of
    // leaving them out.
    const TRow in = randomRow(random, width, false);
    const TRow out = runOperator(filter, in);
    cv::Mat median;
    // The matrix wraps the row without copying it, hence the const_cast; the result goes to a
    // separate matrix. On a single row the 5 x 5 window repeats that row five times, so the 13th
    // of its 25 sorted values is the third of the five distinct positions, which is the
    // one-dimensional median.
    cv::medianBlur(cv::Mat(1, static_cast<int>(width), CV_16U, const_cast<uint16_t*>(in.data())),
                   median, 5);
    for (uint32_t i = 2; i + 2 < width; ++i) {
      // Unchanged values tell nothing about the median, since the filter keeps whatever lies close
      // enough to it.
      if (out[i] == in[i]) continue;
      ++replaced;
      ASSERT_EQ(out[i], median.at<uint16_t>(0, static_cast<int>(i))) << i;
    }
  }
  // Guards against an empty success: without replacements the loop above would compare nothing.
  EXPECT_GT(replaced, 20u);
#else
  // This branch is reached only with ZQ_TEST_OPENCV at 0, so the outer condition means that
  // ZQ_TEST_OPENCV_MISSING is nonzero and the requirement does not hold.
  ZQ_REQUIRE_PEER(!ZQ_TEST_OPENCV_MISSING, "OpenCV (libopencv-dev)");
#endif
}
#endif

TEST(ProfileGuidedFilterTest, KeepsConstantAndShortRowsAndInvalidPoints) {
  CDPFContext context;
  CDPFProfileGuidedFilterOperator filter(&context);
  const TRow constant(40, 1234);
  EXPECT_EQ(runOperator(filter, constant), constant);
  const TRow eight = {10, 5000, 10, 5000, 10, 5000, 10, 5000};
  EXPECT_EQ(runOperator(filter, eight), eight);
  // A ramp of 80 per value with a 0 where 580 would stand. The 0 must stay 0, and its neighbours
  // must come out as the reference computes them around an invalid point.
  TRow withZero = {100, 180, 260, 340, 420, 500, 0, 660, 740, 820, 900, 980, 1060, 1140};
  const TRow out = runOperator(filter, withZero);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out, referenceGuided(withZero, 50.0));
}

TEST(ProfileGuidedFilterTest, RandomRowsEqualTheStepsBitForBit) {
  std::mt19937 random(5);
  CGuidedFilter1D<unsigned short, double> filter;
  filter.configure(50.0, true);
  // The last two widths drop back to 7 and 100 after 4096, so anything a filter kept from a longer
  // row would show in the result.
  for (uint32_t width : {1u, 3u, 8u, 9u, 10u, 33u, 1000u, 2048u, 4096u, 7u, 100u}) {
    SCOPED_TRACE(width);
    const TRow in = randomRow(random, width);
    TRow out(width);
    filter.compute(in.data(), width, out.data());
    ASSERT_EQ(out, referenceGuided(in, 50.0));
  }
}

TEST(ProfileGuidedFilterTest, EveryInstructionSetEqualsTheStepsAtEveryWidth) {
  std::mt19937 random(29);
  CGuidedFilter1D<unsigned short, double> filter;
  for (bool zeros : {true, false}) {
    filter.configure(50.0, zeros);
    onEveryInstructionSet(filter, [&] {
      for (uint32_t width : pathWidths()) {
        SCOPED_TRACE(::testing::Message() << "zeros " << zeros << " width " << width);
        for (int kind = 0; kind < 2; ++kind) {
          const TRow in = kind == 0 ? randomRow(random, width) : harshRow(random, width);
          TRow out(width);
          filter.compute(in.data(), width, out.data());
          ASSERT_EQ(out, referenceGuided(in, 50.0, zeros)) << kind;
        }
      }
    });
  }
}

// The last step alone, where rows seldom go: values a hair's breadth from a half, the ends of
// the output's range and what lies beyond them.
TEST(ProfileGuidedFilterTest, EveryInstructionSetRoundsLikeTheStepsAtTheEdges) {
  // The value just below 0.5 must become 0, although adding 0.5 to it in double precision gives
  // exactly 1. Negative values and NaN must become 0, and 65535.5 and above must stop at 65535;
  // 4294967296 would wrap to 0 if it were cut to 32 bits before the clamp.
  std::vector<double> q = {0.0,
                           -0.0,
                           0.5,
                           std::nextafter(0.5, 0.0),
                           std::nextafter(0.5, 1.0),
                           0.25,
                           std::nextafter(0.25, 0.0),
                           1e-300,
                           4.9e-324,
                           -1e-300,
                           -0.5,
                           -65536.0,
                           65534.5,
                           std::nextafter(65535.5, 0.0),
                           65535.5,
                           65536.0,
                           4294967295.5,
                           4294967296.0,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  // Runs through 1, 3, 7 and so on up to 65535, sixteen numbers, each with its two halves and the
  // nearest doubles on either side.
  for (double whole = 1; whole < 65536; whole = whole * 2 + 1) {
    for (double x : {whole, whole + 0.5, whole - 0.5})
      q.insert(q.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, 1e9)});
  }
  std::mt19937 random(41);
  std::uniform_int_distribution<int> value(0, 65535), ulps(-3, 3);
  // Fills up to 405 values, the first size from 400 on that leaves 5 after division by 8. The
  // second copy then starts at 405, so each value meets a different place within a step of eight,
  // and the 810 values also leave a remainder.
  while (q.size() % 8 != 5 || q.size() < 400) {
    double x = value(random) + 0.5;
    // Moves x by up to three neighbouring doubles; the sign of u gives the direction and u counts
    // back to 0.
    for (int u = ulps(random); u != 0; u += u > 0 ? -1 : 1)
      x = std::nextafter(x, u > 0 ? 1e9 : 0.0);
    q.push_back(x);
  }
  // Every value once at a valid point and once at an invalid one.
  const size_t n = q.size();
  q.insert(q.end(), q.begin(), q.end());
  // Only whether an input is 0 matters here: 7 marks the first half as valid, and the second half
  // is set to 0.
  TRow in(2 * n, 7);
  std::fill(in.begin() + static_cast<long>(n), in.end(), 0);
  // The mask is applied at invalid points: 0 forces the result to 0, while 0xFFFF lets the rounded
  // value through.
  for (uint16_t keepZero : {uint16_t{0}, uint16_t{0xFFFF}}) {
    TRow expected(q.size());
    for (size_t k = 0; k < q.size(); ++k) {
      // The negated comparison also catches NaN, for which every ordering test is false. The clamp
      // comes before the cast because converting a double outside the target's range is undefined.
      const auto rounded =
          static_cast<uint16_t>(!(q[k] >= 0) ? 0 : std::min(std::round(q[k]), 65535.0));
      expected[k] = static_cast<uint16_t>(in[k] == 0 ? rounded & keepZero : rounded);
    }
    for (ERowSimd simd : {ERowSimd::Plain, ERowSimd::Sse2, ERowSimd::Avx2, ERowSimd::Avx512}) {
      if (limitRowSimd(simd) != simd) continue;
      TRow out(q.size());
      roundGuidedValues(simd, q.data(), in.data(), keepZero, static_cast<unsigned>(q.size()),
                        out.data());
      for (size_t k = 0; k < q.size(); ++k)
        ASSERT_EQ(out[k], expected[k]) << "instruction set " << static_cast<int>(simd) << " value "
                                       << std::hexfloat << q[k] << " keep " << keepZero;
    }
  }
}

// -m32 and cross builds have no OpenCV of their machine: the comparison is native only.
#if ZQ_TEST_OPENCV || ZQ_TEST_OPENCV_MISSING
TEST(ProfileGuidedFilterTest, InsideTheRowEqualsOpenCvsGuidedFilter) {
#if ZQ_TEST_OPENCV
  cv::setNumThreads(1);
  std::mt19937 random(3);
  CDPFContext context;
  CDPFProfileGuidedFilterOperator filter(&context);
  // OpenCV's guided filter computes in single precision (its only depth besides 8 bits), which
  // cancels to nothing in the variance of 16-bit heights: rows of small heights are where its
  // results mean something, and even there a value close to a half may round the other way.
  uint32_t equal = 0, compared = 0;
  for (uint32_t width : {9u, 200u, 2048u, 4096u}) {
    SCOPED_TRACE(width);
    TRow in(width);
    int value = 800;
    for (auto& v : in)
      v = static_cast<uint16_t>(
          value = std::clamp(value + std::uniform_int_distribution<int>(-40, 40)(random), 1, 1600));
    const TRow out = runOperator(filter, in);
    cv::Mat p;
    cv::Mat(1, static_cast<int>(width), CV_16U, const_cast<uint16_t*>(in.data()))
        .convertTo(p, CV_32F);
    cv::Mat q;
    // The row is its own guide, with radius 2 and the same 50.0 as in the other guided tests. The
    // output is asked for in double so that rounding happens below.
    cv::ximgproc::guidedFilter(p, p, q, 2, 50.0, CV_64F);
    // Window means are taken twice with radius 2, so a result depends on four values to each side.
    // Nearer the ends OpenCV's border handling would enter; at width 9 only the middle value is
    // compared.
    for (uint32_t k = 4; k + 4 < width; ++k) {
      const double v = q.at<double>(0, static_cast<int>(k));
      const auto expected = static_cast<uint16_t>(!(v >= 0) ? 0 : std::min(std::round(v), 65535.0));
      ASSERT_LE(std::abs(out[k] - expected), 1) << k;
      equal += out[k] == expected;
      ++compared;
    }
  }
  // Allows one half percent of off-by-one results: of 6321 compared values at least 6290 must be
  // equal.
  EXPECT_GE(equal, compared - compared / 200) << equal << " of " << compared;
#else
  ZQ_REQUIRE_PEER(!ZQ_TEST_OPENCV_MISSING, "OpenCV's ximgproc (libopencv-contrib-dev)");
#endif
}
#endif

TEST(UpsampleFilterTest, DoublesRowsKeepingInvalidPointsAndEdges) {
  struct SCase {
    TRow mIn;
    TRow mOut;
  };
  // Input k lands at output 2k, and the last value is repeated to fill the final place. Next to a
  // 0 the in-between value is 0, and across the step from 100 to 1000 it holds the left value. The
  // ramp of 200 per value is still interpolated halfway, so a step above 160 does not by itself
  // lead to holding.
  const SCase cases[] = {
      {{100, 100, 100}, {100, 100, 100, 100, 100, 100}},
      {{0, 0, 500, 510, 0}, {0, 0, 0, 0, 500, 505, 510, 0, 0, 0}},
      {{100, 100, 1000, 1000, 1000, 1000},
       {100, 100, 100, 100, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
      {{100, 300, 500, 700, 900, 900, 900},
       {100, 200, 300, 400, 500, 600, 700, 800, 900, 900, 900, 900, 900, 900}},
      {{777}, {777, 777}},
      // A step of exactly the threshold is continuous.
      {{1000, 1160, 1160, 1160}, {1000, 1070, 1160, 1170, 1160, 1160, 1160, 1160}},
      // The cubic kernel's overshoot is clamped at 0 and 65535.
      {{65535, 65535, 65400, 65400, 65535, 65535},
       {65535, 65535, 65535, 65468, 65400, 65383, 65400, 65476, 65535, 65535, 65535, 65535}},
      {{0}, {0, 0}},
  };
  CDPFContext context;
  CDPFSensorUpsampleFilterOperator upsample(&context);
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.mIn));
    EXPECT_EQ(runOperator(upsample, c.mIn), c.mOut);
    EXPECT_EQ(referenceUpsample(c.mIn, 160), c.mOut);
  }
  // Settings written before the start do not survive it.
  upsample.mThresholdStep = 5000;
  // With a threshold of 5000 the step from 100 to 1000 would be interpolated across; the unchanged
  // expected row shows that the start put the threshold back.
  EXPECT_EQ(runOperator(upsample, {100, 100, 1000, 1000, 1000, 1000}), cases[2].mOut);
  // Unlike the threshold, this setting holds through the start: the row comes out unchanged and at
  // its own width.
  upsample.mEnabled = false;
  EXPECT_EQ(runOperator(upsample, {1, 2, 3}), (TRow{1, 2, 3}));
}

TEST(UpsampleFilterTest, RandomRowsAndLinesEqualTheReferenceBitForBit) {
  std::mt19937 random(13);
  CDPFContext context;
  CDPFSensorUpsampleFilterOperator upsample(&context);
  // Several rows a width, also around the widths the row is scanned in (16 and 64 values).
  for (uint32_t width :
       {1u, 2u, 3u, 4u, 5u, 16u, 17u, 31u, 63u, 64u, 65u, 129u, 512u, 2048u, 4096u}) {
    SCOPED_TRACE(width);
    for (int row = 0; row < 4; ++row) {
      // The fourth row of each width has no zeros, which allows longer unbroken stretches.
      const TRow in = randomRow(random, width, row != 3);
      ASSERT_EQ(runOperator(upsample, in), referenceUpsample(in, 160)) << row;
    }
  }
  const ZQCubicSincInterpolation<unsigned short> interpolation(10, 60000);
  // Besides doubling (5 to 9), the pairs cover another whole ratio (5 to 13), shrinking, the
  // shortest line with a gap, and equal counts.
  for (auto [inCount, outCount] : {std::pair{5u, 9u}, {5u, 13u}, {6u, 3u}, {2u, 7u}, {9u, 9u}}) {
    SCOPED_TRACE(::testing::Message() << inCount << " -> " << outCount);
    const TRow in = randomRow(random, inCount, false);
    // Every second input value, into every third output value.
    TRow strided(2 * inCount), out(3 * outCount, 1);
    // The gaps in the input hold 0 and the output is filled with 1 beforehand, so reading or
    // writing with the wrong stride shows up, the latter in the check of the place after each
    // output.
    for (uint32_t k = 0; k < inCount; ++k) strided[2 * k] = in[k];
    interpolation.interpolateLine(strided.data(), 2, inCount, out.data(), 3, outCount);
    const TRow expected = referenceInterpolate(in, outCount, 10, 60000);
    for (uint32_t k = 0; k < outCount; ++k) {
      ASSERT_EQ(out[3 * k], expected[k]) << k;
      ASSERT_EQ(out[3 * k + 1], 1);
    }
  }
}

TEST(UpsampleFilterTest, EveryInstructionSetDoublesLinesLikeTheReference) {
  std::mt19937 random(43);
  for (auto range : {std::pair{0, 65535}, {10, 60000}}) {
    // Named copies: lambdas cannot capture structured bindings in C++17.
    const int minimum = range.first, maximum = range.second;
    ZQCubicSincInterpolation<unsigned short> interpolation(static_cast<uint16_t>(minimum),
                                                           static_cast<uint16_t>(maximum));
    onEveryInstructionSet(interpolation, [&] {
      for (uint32_t width : pathWidths()) {
        SCOPED_TRACE(::testing::Message() << "range " << minimum << " width " << width);
        for (int kind = 0; kind < 2; ++kind) {
          const TRow in = kind == 0 ? randomRow(random, width) : harshRow(random, width);
          // Between width values there are width - 1 gaps, so doubling without the repeated last
          // value gives 2 * width - 1 outputs, and a single value gives one.
          TRow out(2 * width - 1);
          interpolation.interpolateLine(in.data(), 1, width, out.data(), 1, 2 * width - 1);
          ASSERT_EQ(out, referenceInterpolate(in, 2 * width - 1, minimum, maximum)) << kind;
        }
      }
    });
  }
}

// -m32 and cross builds have no OpenCV of their machine: the comparison is native only.
#if ZQ_TEST_OPENCV || ZQ_TEST_OPENCV_MISSING
TEST(UpsampleFilterTest, InBetweenValuesEqualOpenCvsFilterInsideSegments) {
#if ZQ_TEST_OPENCV
  cv::setNumThreads(1);
  std::mt19937 random(17);
  CDPFContext context;
  CDPFSensorUpsampleFilterOperator upsample(&context);
  // For 1000, 1160, 1160 with 1160 mirrored in front, the first in-between value is (-1160 + 9 *
  // 1000 + 9 * 1160 - 1160) / 16 = 1070, as in the hand-written case above.
  const cv::Mat kernel = (cv::Mat_<double>(1, 4) << -1, 9, 9, -1) / 16.0;
  for (uint32_t width : {3u, 4u, 50u, 2048u}) {
    SCOPED_TRACE(width);
    // One segment before the last value, which stands alone: no zeros and no step above the
    // threshold.
    TRow in(width);
    int value = 30000;
    for (auto& v : in)
      v = static_cast<uint16_t>(value += std::uniform_int_distribution<int>(-150, 150)(random));
    const TRow out = runOperator(upsample, in);
    cv::Mat source;
    // The last value is left out of the source, so the mirroring happens at the segment's end and
    // not at the row's.
    cv::Mat(1, static_cast<int>(width - 1), CV_16U, in.data()).convertTo(source, CV_64F);
    cv::Mat filtered;
    // The anchor at 1 makes result k lie between values k and k + 1. The border mode mirrors
    // without repeating the edge value, so the value before the first is the second.
    cv::filter2D(source, filtered, CV_64F, kernel, cv::Point(1, 0), 0, cv::BORDER_REFLECT_101);
    for (uint32_t k = 0; k + 2 < width; ++k) {
      const double v = filtered.at<double>(0, static_cast<int>(k));
      // Exact equality is possible here, unlike in the guided comparison: the weights are
      // sixteenths, so the sums of 16-bit values are exact in double and halves round alike.
      ASSERT_EQ(out[2 * k + 1], static_cast<uint16_t>(std::round(v))) << k;
      ASSERT_EQ(out[2 * k], in[k]);
    }
  }
#else
  ZQ_REQUIRE_PEER(!ZQ_TEST_OPENCV_MISSING, "OpenCV (libopencv-dev)");
#endif
}
#endif

}  // namespace
}  // namespace zq
