// The mean, median and outlier filters: the window rules on small images, the argument checks,
// and random images against plain references (and OpenCV where it is built in).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

#include "zq/filters/zq_mean_filter.h"
#include "zq/filters/zq_median_filter.h"
#include "zq/filters/zq_outlier_2d_height_filter.h"
#include "zq_test/zq_test_peers.h"

#if ZQ_TEST_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace zq {
namespace filters {
namespace {

using Image = std::vector<uint16_t>;

// One image, row by row, with its expected result. The output buffer takes its size from input, so
// input must hold exactly width * height values.
struct SImageCase {
  const char* what;
  uint32_t width, height, kernelWidth, kernelHeight;
  bool excludeZeros;
  Image input;
  Image expected;
};

// The median is the value at index n / 2 of the n sorted window values, so an even count takes the
// upper of the middle pair: {4, 9} gives 9. Windows are cut at the border, not padded, so the left
// pixel of {1, 5, 3} sees only 1 and 5 and becomes 5. The 9 x 9 kernel covers all of 1 to 6 from
// every pixel, and index 3 holds 4.
TEST(HeightFilterTest, MedianTakesTheUpperMiddleOfTheClippedWindow) {
  const SImageCase cases[] = {
      {"odd window", 3, 1, 3, 1, false, {1, 5, 3}, {5, 3, 5}},
      {"border window of two", 2, 1, 3, 1, false, {4, 9}, {9, 9}},
      {"zeros left out", 3, 1, 3, 1, true, {0, 7, 0}, {0, 7, 0}},
      {"zero centre stays zero", 3, 1, 3, 1, true, {7, 0, 5}, {7, 0, 5}},
      {"zeros counted", 3, 1, 3, 1, false, {7, 0, 5}, {7, 5, 5}},
      {"kernel beyond the image", 3, 2, 9, 9, false, {1, 2, 3, 4, 5, 6}, Image(6, 4)},
      {"one by one is the input", 2, 2, 1, 1, false, {9, 0, 3, 4}, {9, 0, 3, 4}},
  };
  for (const SImageCase& c : cases) {
    // No case expects 0xFFFF, so a pixel that the filter leaves unwritten shows up as a mismatch.
    Image out(c.input.size(), 0xFFFF);
    ASSERT_EQ(CMedianFilter::compute(c.width, c.height, c.kernelWidth, c.kernelHeight,
                                     c.excludeZeros, c.input.data(), out.data()),
              StatusOk)
        << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// The sum is divided in integers by the pixels in the clipped window, or with the flag by the
// nonzero ones. For {0, 10, 20} the middle gives 30 / 3 = 10 with zeros counted and 30 / 2 = 15
// without. The lone 300 gives 300 / 4 = 75 in a corner and 300 / 9 = 33 in the centre. An all-zero
// window with the flag has a count of 0 and must still give 0.
TEST(HeightFilterTest, MeanDividesByTheClippedWindowOrItsNonZeroPixels) {
  const SImageCase cases[] = {
      {"zeros counted", 3, 1, 3, 1, false, {0, 10, 20}, {5, 10, 15}},
      {"zeros left out", 3, 1, 3, 1, true, {0, 10, 20}, {0, 15, 15}},
      // Divisors 4 in the corners, 6 on the edges, 9 in the centre.
      {"3x3 divisors",
       3,
       3,
       3,
       3,
       false,
       {0, 0, 0, 0, 36, 0, 0, 0, 0},
       {9, 6, 9, 6, 4, 6, 9, 6, 9}},
      {"truncates",
       3,
       3,
       3,
       3,
       false,
       {0, 0, 0, 0, 300, 0, 0, 0, 0},
       {75, 50, 75, 50, 33, 50, 75, 50, 75}},
      {"lone pixel kept with the flag",
       3,
       3,
       3,
       3,
       true,
       {0, 0, 0, 0, 300, 0, 0, 0, 0},
       {0, 0, 0, 0, 300, 0, 0, 0, 0}},
      {"all zero with the flag", 2, 2, 3, 3, true, Image(4, 0), Image(4, 0)},
      {"kernel beyond the image", 2, 2, 7, 5, false, {1, 2, 3, 6}, Image(4, 3)},
      {"one by one is the input", 2, 2, 1, 1, true, {9, 0, 3, 4}, {9, 0, 3, 4}},
  };
  for (const SImageCase& c : cases) {
    Image out(c.input.size(), 0xFFFF);
    ASSERT_EQ(CMeanFilter::compute(c.width, c.height, c.kernelWidth, c.kernelHeight, c.excludeZeros,
                                   c.input.data(), out.data()),
              StatusOk)
        << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// Only the pixel at index 0 is judged. Threshold 5 leaves 2 similar of 4, so a fraction of exactly
// 0.5 keeps it and 0.6 clears it. Threshold 200 takes in 300 because the bounds are inclusive.
// Kernel 2 is halved to a reach of 1 and so sees the same window as kernel 3, while with kernel 1
// the pixel is compared with itself alone.
TEST(HeightFilterTest, OutlierKeepsAPixelWhenEnoughNeighboursAreSimilar) {
  // The window of the pixel 100 holds 100 (itself) and 103 within 5, and 200 and 300 beyond.
  const Image input = {100, 103, 200, 300};
  struct {
    uint32_t kernel;
    uint16_t threshold;
    float fraction;
    uint16_t expected;
  } const cases[] = {
      {3, 5, 0.5f, 100},   {3, 5, 0.6f, 0}, {3, 5, 0.0f, 100}, {3, 5, 1.0f, 0},
      {3, 200, 1.0f, 100}, {2, 5, 0.6f, 0}, {1, 0, 1.0f, 100},
  };
  for (const auto& c : cases) {
    Image out(4, 0xFFFF);
    ASSERT_EQ(COutlier2DHeightFilter().compute(2, 2, c.kernel, c.kernel, c.threshold, c.fraction,
                                               input.data(), out.data()),
              StatusOk);
    EXPECT_EQ(out[0], c.expected) << "kernel " << c.kernel << " fraction " << c.fraction;
  }
  // Zeros stay zero and count for nobody; a threshold near the top does not wrap.
  const Image high = {0, 65535, 65530, 0};
  Image out(4, 0xFFFF);
  // 65535 and 65530 lie 5 apart, within the threshold of 10, so each has 2 similar of 2 nonzero
  // pixels and meets even a fraction of 1. In 16 bits the bound 65530 + 10 would wrap to 4 and
  // clear the pixel.
  ASSERT_EQ(COutlier2DHeightFilter().compute(2, 2, 3, 3, 10, 1.0f, high.data(), out.data()),
            StatusOk);
  EXPECT_EQ(out, high);
}

TEST(HeightFilterTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  // Sixteen pixels serve the 4 x 4 cases. The case of 2^24 x 2^24 passes the same small buffers,
  // so it has to be refused from its sizes alone, before a pixel is touched.
  Image in(16, 7);
  Image out(16, 0xABCD);
  const uint16_t* i = in.data();
  uint16_t* o = out.data();
  // NaN fails every ordered comparison, so a check for values below 0 or above 1 would let it
  // pass; the filter has to ask whether the fraction lies inside the range.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The calls run while this table is being initialised; the loop after it only compares the
  // stored statuses.
  struct {
    const char* what;
    TStatus result;
    TStatus expected;
  } const cases[] = {
      {"mean even width", CMeanFilter::compute(4, 4, 4, 3, false, i, o), StatusInvalidArgument},
      {"mean even height", CMeanFilter::compute(4, 4, 3, 2, true, i, o), StatusInvalidArgument},
      {"mean zero kernel", CMeanFilter::compute(4, 4, 0, 3, false, i, o), StatusInvalidArgument},
      {"mean zero width", CMeanFilter::compute(0, 4, 3, 3, false, i, o), StatusInvalidArgument},
      {"mean null input", CMeanFilter::compute(4, 4, 3, 3, false, nullptr, o),
       StatusInvalidArgument},
      {"mean 2^48 pixels", CMeanFilter::compute(1u << 24, 1u << 24, 3, 3, false, i, o),
       StatusNotSupported},
      {"median even", CMedianFilter::compute(4, 4, 3, 4, false, i, o), StatusInvalidArgument},
      {"median zero height", CMedianFilter::compute(4, 0, 3, 3, false, i, o),
       StatusInvalidArgument},
      {"median same buffer", CMedianFilter::compute(4, 4, 3, 3, false, o, o),
       StatusInvalidArgument},
      {"median null output", CMedianFilter::compute(4, 4, 3, 3, false, i, nullptr),
       StatusInvalidArgument},
      {"outlier same buffer", COutlier2DHeightFilter().compute(4, 4, 3, 3, 5, 0.5f, o, o),
       StatusInvalidArgument},
      {"outlier NaN fraction", COutlier2DHeightFilter().compute(4, 4, 3, 3, 5, nan, i, o),
       StatusInvalidArgument},
      {"outlier fraction above 1", COutlier2DHeightFilter().compute(4, 4, 3, 3, 5, 1.5f, i, o),
       StatusInvalidArgument},
      {"outlier fraction below 0", COutlier2DHeightFilter().compute(4, 4, 3, 3, 5, -0.1f, i, o),
       StatusInvalidArgument},
      {"outlier zero kernel", COutlier2DHeightFilter().compute(4, 4, 3, 0, 5, 0.5f, i, o),
       StatusInvalidArgument},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  // All cases share this buffer, so one comparison at the end shows a changed pixel from any of
  // the refused calls.
  EXPECT_EQ(out, Image(16, 0xABCD));
}

// Draws 0 with probability zeroShare and otherwise a value from 1 to maxValue, so zeros come from
// zeroShare alone. A small maxValue yields many ties. The same seed gives the same image with the
// same standard library, but the distributions may differ between libraries.
Image randomImage(uint32_t width, uint32_t height, uint32_t seed, double zeroShare,
                  uint16_t maxValue = 65535) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(1, maxValue);
  std::bernoulli_distribution zero(zeroShare);
  Image image(size_t{width} * height);
  for (uint16_t& v : image) v = zero(random) ? 0 : static_cast<uint16_t>(value(random));
  return image;
}

// The textbook median: sort each clipped window.
Image referenceMedian(uint32_t w, uint32_t h, uint32_t kw, uint32_t kh, bool excludeZeros,
                      const Image& in) {
  Image out(in.size());
  std::vector<uint16_t> window;
  // Signed halves let y - hh go below 0, where max clamps it; in unsigned arithmetic 0 - 1 would
  // wrap to a huge row number and the loop would not run.
  const int hw = static_cast<int>(kw / 2), hh = static_cast<int>(kh / 2);
  for (int y = 0; y < static_cast<int>(h); ++y) {
    for (int x = 0; x < static_cast<int>(w); ++x) {
      window.clear();
      for (int r = std::max(0, y - hh); r <= std::min<int>(h - 1, y + hh); ++r) {
        for (int c = std::max(0, x - hw); c <= std::min<int>(w - 1, x + hw); ++c) {
          const uint16_t v = in[size_t(r) * w + c];
          if (!excludeZeros || v != 0) window.push_back(v);
        }
      }
      uint16_t& o = out[size_t(y) * w + x];
      if ((excludeZeros && in[size_t(y) * w + x] == 0) || window.empty()) {
        o = 0;
        continue;
      }
      // nth_element puts at this position the value that a full sort would put there, which is all
      // the median needs. For 4 values it is index 2, the upper middle.
      std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
      o = window[window.size() / 2];
    }
  }
  return out;
}

// The kernels include ones of unequal sides and ones that reach past the image, such as 15 x 1
// over a width of 5. The low maximum values fill the windows with ties.
TEST(HeightFilterTest, MedianEqualsSortedWindowsOnRandomImages) {
  struct {
    uint32_t w, h, kw, kh;
    bool excludeZeros;
    uint16_t maxValue;
  } const cases[] = {
      {37, 23, 3, 3, false, 65535},
      {37, 23, 5, 3, true, 65535},
      {19, 31, 1, 7, false, 20},
      {40, 9, 11, 11, true, 300},
      {5, 50, 15, 1, false, 65535},
      {1, 17, 3, 5, true, 65535},
      // The 3 × 3 network and the gathered small windows, borders and narrow images included.
      {257, 129, 3, 3, false, 65535},
      {64, 48, 3, 3, true, 65535},
      {3, 3, 3, 3, false, 65535},
      {2, 40, 3, 3, false, 100},
      {30, 30, 9, 1, true, 65535},
      {33, 20, 3, 3, false, 4},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    const Image in = randomImage(c.w, c.h, seed++, 0.2, c.maxValue);
    Image out(in.size());
    ASSERT_EQ(CMedianFilter::compute(c.w, c.h, c.kw, c.kh, c.excludeZeros, in.data(), out.data()),
              StatusOk);
    EXPECT_EQ(out, referenceMedian(c.w, c.h, c.kw, c.kh, c.excludeZeros, in))
        << c.w << "x" << c.h << " kernel " << c.kw << "x" << c.kh;
  }
}

// The 3 × 3 and 5 × 5 networks over every set of lanes the processor has (32, 16, 8, one): widths
// and heights around whole blocks of each and their one-by-one rest, the narrowest and shortest
// images they take, ties and the whole range (the lanes of 8 compare in a shifted order, borders
// take stand-ins of 0 and 65535).
TEST(HeightFilterTest, NetworkMediansEqualSortedWindowsOnEveryLanes) {
  using ELanes = CMedianFilter::ELanes;
  struct {
    uint32_t w, h;
    uint16_t maxValue;
  } const cases[] = {{3, 3, 65535},
                     {5, 5, 65535},
                     {6, 7, 65535},
                     {12, 5, 9},
                     {18, 4, 65535},
                     {20, 6, 65535},
                     {21, 9, 3},
                     {36, 8, 65535},
                     {37, 11, 300},
                     {100, 13, 65535},
                     {4, 30, 65535},
                     {30, 4, 65535},
                     {31, 6, 65535},
                     {34, 7, 65535},
                     {35, 5, 65535},
                     {36, 9, 65535},
                     {66, 6, 65535},
                     {68, 7, 1000},
                     {69, 5, 65535},
                     // Tall: the first and last columns over lanes as well.
                     {5, 37, 65535},
                     {9, 50, 2},
                     {6, 69, 65535}};
  for (const ELanes wanted : {ELanes::Avx512, ELanes::Avx2, ELanes::Lanes8, ELanes::Single}) {
    // compute takes no lanes argument, so the choice is made here and holds for the calls that
    // follow, until the last line of the test sets the widest again. When the wanted lanes cannot
    // be had, the round is skipped with a note instead of failing, so a pass on such a machine
    // covers less.
    const ELanes lanes = CMedianFilter::limitLanes(wanted);
    if (lanes != wanted) {
      std::cout << "lanes " << static_cast<int>(wanted) << ": not on this processor or build\n";
      continue;
    }
    for (const uint32_t k : {3u, 5u}) {
      // Restarted for each kernel and each set of lanes, so that all sets filter the same images
      // and a mismatch with just one of them points at its code.
      uint32_t seed = 40;
      for (const auto& c : cases) {
        const Image in = randomImage(c.w, c.h, seed++, 0.1, c.maxValue);
        Image out(in.size());
        ASSERT_EQ(CMedianFilter::compute(c.w, c.h, k, k, false, in.data(), out.data()), StatusOk);
        EXPECT_EQ(out, referenceMedian(c.w, c.h, k, k, false, in))
            << c.w << "x" << c.h << " kernel " << k << " lanes " << static_cast<int>(lanes);
      }
      // Extremes: 0 and 65535 either side of the order's shift, and mostly one of them (ties
      // with the borders' stand-ins).
      for (const int pattern : {0, 1, 2}) {
        Image in(33 * 21);
        for (size_t i = 0; i < in.size(); ++i) {
          // 7919 is divisible by neither 3 nor 5, so these remainders are 0 exactly when i is a
          // multiple of 3 or of 5. Pattern 0 has 65535 at every third index and 0 or 32768
          // elsewhere by the parity of i. Pattern 1 is 65535 with a 0 at every fifth index, and
          // pattern 2 swaps the two.
          const bool rare = (i * 7919) % 5 == 0;
          in[i] = pattern == 0   ? ((i * 7919) % 3 == 0 ? 65535
                                    : i % 2             ? 0
                                                        : 32768)
                  : pattern == 1 ? (rare ? 0 : 65535)
                                 : (rare ? 65535 : 0);
        }
        Image out(in.size());
        ASSERT_EQ(CMedianFilter::compute(33, 21, k, k, false, in.data(), out.data()), StatusOk);
        EXPECT_EQ(out, referenceMedian(33, 21, k, k, false, in))
            << k << " lanes " << static_cast<int>(lanes) << " pattern " << pattern;
      }
    }
  }
  (void)CMedianFilter::limitLanes(ELanes::Avx512);
}

// Unlike the outlier filter, the mean accepts the same buffer for input and output. A 7 x 5 window
// reaches 3 columns and 2 rows back, over pixels already replaced, so their original values must
// still enter the sums.
TEST(HeightFilterTest, MeanInPlaceEqualsOutOfPlace) {
  for (bool excludeZeros : {false, true}) {
    const Image in = randomImage(41, 29, 7, 0.3);
    Image separate(in.size());
    ASSERT_EQ(CMeanFilter::compute(41, 29, 7, 5, excludeZeros, in.data(), separate.data()),
              StatusOk);
    Image inPlace = in;
    ASSERT_EQ(CMeanFilter::compute(41, 29, 7, 5, excludeZeros, inPlace.data(), inPlace.data()),
              StatusOk);
    EXPECT_EQ(inPlace, separate) << excludeZeros;
  }
}

// The textbook mean: sum each clipped window, divide in integers.
Image referenceMean(uint32_t w, uint32_t h, uint32_t kw, uint32_t kh, bool excludeZeros,
                    const Image& in) {
  Image out(in.size());
  const int hw = static_cast<int>(kw / 2), hh = static_cast<int>(kh / 2);
  for (int y = 0; y < static_cast<int>(h); ++y) {
    for (int x = 0; x < static_cast<int>(w); ++x) {
      uint64_t sum = 0, count = 0;
      for (int r = std::max(0, y - hh); r <= std::min<int>(h - 1, y + hh); ++r) {
        for (int c = std::max(0, x - hw); c <= std::min<int>(w - 1, x + hw); ++c) {
          const uint16_t v = in[size_t(r) * w + c];
          // A zero adds nothing to the sum either way, so only the count depends on the flag.
          sum += v;
          count += !excludeZeros || v != 0;
        }
      }
      const bool zeroOut = excludeZeros && in[size_t(y) * w + x] == 0;
      // The mean of 16-bit values is at most 65535, so the cast loses nothing. The zero count is
      // tested before the division.
      out[size_t(y) * w + x] = zeroOut || count == 0 ? 0 : static_cast<uint16_t>(sum / count);
    }
  }
  return out;
}

// Lanes of 8 (AVX2) and of 4: widths around whole blocks of both and their one-by-one rest,
// borders wider than the interior, exact multiples of the divisor (constant images), the whole
// range, windows of zeros; in and out of place.
TEST(HeightFilterTest, MeanEqualsWindowSumsWithEitherLanes) {
  // In the 64 x 20 case every pixel is 1, so each quotient is exactly 1, and a division that came
  // out slightly low would truncate to 0. A 31 x 31 kernel on a width of 33 reaches 15 columns to
  // each side and leaves just 3 columns with an uncut row of the window. The 41 x 9 kernel on 40 x
  // 3 is cut for every pixel.
  struct {
    uint32_t w, h, kw, kh;
    bool excludeZeros;
    double zeroShare;
    uint16_t maxValue;
  } const cases[] = {
      {1, 9, 3, 3, false, 0.0, 65535},   {3, 5, 3, 3, true, 0.3, 65535},
      {7, 6, 3, 5, false, 0.2, 65535},   {8, 8, 5, 5, true, 0.3, 65535},
      {9, 7, 1, 3, false, 0.0, 9},       {15, 4, 7, 1, true, 0.5, 65535},
      {16, 16, 3, 3, false, 0.0, 65535}, {17, 5, 15, 3, true, 0.2, 300},
      {31, 12, 9, 7, false, 0.1, 65535}, {33, 9, 31, 31, true, 0.9, 65535},
      {40, 3, 41, 9, false, 0.0, 65535}, {64, 20, 3, 3, false, 0.0, 1},
      {67, 21, 5, 5, true, 0.0, 65535},  {29, 40, 11, 1, false, 0.3, 65535},
  };
  for (const bool avx2 : {true, false}) {
    // The setting outlasts the calls, so the test puts it back to true at its end. It permits AVX2
    // but cannot supply it: on a processor without it the first round has to use other lanes.
    CMeanFilter::setAvx2Allowed(avx2);
    // Both rounds start from the same seed and so filter the same images.
    uint32_t seed = 70;
    for (const auto& c : cases) {
      const Image in = randomImage(c.w, c.h, seed++, c.zeroShare, c.maxValue);
      const Image expected = referenceMean(c.w, c.h, c.kw, c.kh, c.excludeZeros, in);
      Image out(in.size());
      ASSERT_EQ(CMeanFilter::compute(c.w, c.h, c.kw, c.kh, c.excludeZeros, in.data(), out.data()),
                StatusOk);
      EXPECT_EQ(out, expected) << c.w << "x" << c.h << " kernel " << c.kw << "x" << c.kh
                               << (avx2 ? " AVX2 where present" : " 4 lanes");
      Image inPlace = in;
      ASSERT_EQ(CMeanFilter::compute(c.w, c.h, c.kw, c.kh, c.excludeZeros, inPlace.data(),
                                     inPlace.data()),
                StatusOk);
      EXPECT_EQ(inPlace, expected) << c.w << "x" << c.h << " in place, " << avx2;
    }
  }
  CMeanFilter::setAvx2Allowed(true);
}

// The largest windows of the rolling sums (181 x 181 = 32761 pixels of 65535 sum to just below
// 2^31) and the next ones up, which take the integral images.
TEST(HeightFilterTest, MeanOfTheLargestWindowsKeepsTheFullRange) {
  // At 200 x 190, 20 x 10 pixels have an uncut 181 x 181 window, so the largest sum does occur:
  // 32761 * 65535 = 2146992135, below 2^31 = 2147483648. A width of 183 gives 33123 * 65535 =
  // 2170715805, which no longer fits a signed 32-bit sum.
  const uint32_t w = 200, h = 190;
  for (const bool avx2 : {true, false}) {
    CMeanFilter::setAvx2Allowed(avx2);
    for (const uint32_t kw : {181u, 183u}) {
      for (const bool excludeZeros : {false, true}) {
        // Made anew for each run, since the filter writes over its input. The mean of a constant
        // image is that constant, so a wrapped sum or a quotient rounded low shows at once.
        Image image(size_t{w} * h, 65535);
        ASSERT_EQ(CMeanFilter::compute(w, h, kw, 181, excludeZeros, image.data(), image.data()),
                  StatusOk);
        EXPECT_EQ(image, Image(size_t{w} * h, 65535)) << kw << " " << excludeZeros << " " << avx2;
      }
    }
  }
  CMeanFilter::setAvx2Allowed(true);
}

#if ZQ_TEST_OPENCV

// Builds the clipped mean from two box filters, one summing the pixels and one counting them. The
// constant border is 0 by default, so positions outside the image add nothing to either, and their
// quotient matches a window cut at the border.
TEST(HeightFilterTest, MeanEqualsOpenCvBoxSumsOverTheCountImage) {
  struct {
    int w, h, kw, kh;
    bool excludeZeros;
  } const cases[] = {
      {64, 48, 3, 3, false}, {64, 48, 9, 5, true}, {33, 70, 1, 31, false}, {20, 20, 41, 41, true}};
  for (const auto& c : cases) {
    const Image in = randomImage(c.w, c.h, c.w * 31 + c.kw, 0.25);
    Image out(in.size());
    ASSERT_EQ(CMeanFilter::compute(c.w, c.h, c.kw, c.kh, c.excludeZeros, in.data(), out.data()),
              StatusOk);
    // The Mat uses the vector's memory without copying it, and its constructor takes no const
    // pointer. The cast is sound because src is only read.
    const cv::Mat src(c.h, c.w, CV_16U, const_cast<uint16_t*>(in.data()));
    cv::Mat sums, counts;
    // The false turns normalisation off, so the result is the plain sum; the anchor (-1, -1)
    // centres the kernel on the pixel.
    cv::boxFilter(src, sums, CV_64F, cv::Size(c.kw, c.kh), cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    // An OpenCV comparison yields 255 where it holds, so dividing by 255 leaves 1 for each nonzero
    // pixel. Without the flag every pixel counts as 1.
    cv::Mat ones = c.excludeZeros ? cv::Mat(src != 0) / 255 : cv::Mat::ones(c.h, c.w, CV_8U);
    cv::boxFilter(ones, counts, CV_64F, cv::Size(c.kw, c.kh), cv::Point(-1, -1), false,
                  cv::BORDER_CONSTANT);
    Image expected(in.size());
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const bool zeroOut = c.excludeZeros && in[size_t(y) * c.w + x] == 0;
        // Past the zeroOut test the centre itself is counted, so the divisor is at least 1. Sums
        // and counts are whole numbers far below 2^53 and exact in a double, so floor gives the
        // same result as integer division.
        expected[size_t(y) * c.w + x] =
            zeroOut ? 0
                    : static_cast<uint16_t>(
                          std::floor(sums.at<double>(y, x) / counts.at<double>(y, x)));
      }
    }
    EXPECT_EQ(out, expected) << c.w << "x" << c.h << " kernel " << c.kw << "x" << c.kh;
  }
}

// medianBlur repeats the edge pixels outside the image, where this filter cuts the window, so the
// two are comparable only where the whole window lies inside: kernel 5 leaves out 2 rows and
// columns on each side. Kernels 3 and 5 are the ones medianBlur takes for 16-bit images.
TEST(HeightFilterTest, MedianEqualsOpenCvInTheInterior) {
  for (int k : {3, 5}) {
    const int w = 80, h = 60;
    const Image in = randomImage(w, h, 100 + k, 0.1);
    Image out(in.size());
    ASSERT_EQ(CMedianFilter::compute(w, h, k, k, false, in.data(), out.data()), StatusOk);
    const cv::Mat src(h, w, CV_16U, const_cast<uint16_t*>(in.data()));
    cv::Mat expected;
    cv::medianBlur(src, expected, k);
    // Counted over the whole image, so that a mismatch prints one line per kernel and not one per
    // pixel.
    int differences = 0;
    for (int y = k / 2; y < h - k / 2; ++y) {
      for (int x = k / 2; x < w - k / 2; ++x) {
        differences += out[size_t(y) * w + x] != expected.at<uint16_t>(y, x);
      }
    }
    EXPECT_EQ(differences, 0) << "kernel " << k;
  }
}

#elif ZQ_TEST_OPENCV_MISSING

// Takes the place of the two comparisons above when the build lacks OpenCV, so that the gap
// appears by name among the results instead of the tests just dropping out.
TEST(HeightFilterTest, OpenCvReferenceIsBuiltIn) {
  ZQ_REQUIRE_PEER(false, "OpenCV (libopencv-dev)");
}

#endif

}  // namespace
}  // namespace filters
}  // namespace zq
