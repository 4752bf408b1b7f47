// The host image filter exports through the C interface: the argument checks in their order and
// codes, the routines' codes folded, the output untouched on failure, and the smoothing against
// a plain double-precision guided filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "api_manager/host_filters/zq_guided_filter_2d.h"
#include "zq_api.h"
#include "zq_test/zq_network_isolation.h"

namespace zq {
namespace {

using Image = std::vector<unsigned short>;

class ApiHostFiltersTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  }
  void TearDown() override { EXPECT_EQ(ZQ_API_Exit(), 0); }
};

TEST_F(ApiHostFiltersTest, ChecksComeInOrderAndFailuresLeaveTheOutput) {
  Image in(100, 50);
  const unsigned short* i = in.data();
  Image out(100, 0xBEEF);
  unsigned short* o = out.data();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    const char* what;
    std::function<int()> call;
    int expected;
  } const cases[] = {
      {"mean", [&] { return ZQ_API_MeanFilter(3, 3, 0, 10, 10, i, o); }, 0},
      {"mean even window", [&] { return ZQ_API_MeanFilter(4, 3, 0, 10, 10, i, o); }, -5},
      {"mean window 0 before null", [&] { return ZQ_API_MeanFilter(0, 3, 1, 10, 10, nullptr, o); },
       -100},
      {"mean null input", [&] { return ZQ_API_MeanFilter(3, 3, 1, 10, 10, nullptr, o); }, -2},
      {"mean in place", [&] { return ZQ_API_MeanFilter(3, 3, 1, 10, 10, o, o); }, 0},
      {"median same buffer", [&] { return ZQ_API_MedianFilter(3, 3, 0, 10, 10, o, o); }, -5},
      {"median height 0", [&] { return ZQ_API_MedianFilter(3, 3, 0, 10, 0, i, o); }, -100},
      {"median null output", [&] { return ZQ_API_MedianFilter(3, 3, 7, 10, 10, i, nullptr); }, -2},
      {"outlier null before sizes",
       [&] { return ZQ_API_OutlierFilter_2DHeight(0, 3, 5, 0.5, 10, 10, nullptr, o); }, -2},
      {"outlier fraction 1.5",
       [&] { return ZQ_API_OutlierFilter_2DHeight(3, 3, 5, 1.5, 10, 10, i, o); }, -11005},
      {"outlier same buffer",
       [&] { return ZQ_API_OutlierFilter_2DHeight(3, 3, 5, 0.5, 10, 10, o, o); }, -11005},
      {"outlier window 0",
       [&] { return ZQ_API_OutlierFilter_2DHeight(3, 0, 5, 0.5, 10, 10, i, o); }, -11005},
      {"outlier NaN fraction",
       [&] { return ZQ_API_OutlierFilter_2DHeight(3, 3, 5, nan, 10, 10, i, o); }, -5},
      {"smooth preset 5 before null",
       [&] { return ZQ_API_SmoothImage(nullptr, 10, 10, SmoothingPresets(5)); }, -20160},
      {"smooth null", [&] { return ZQ_API_SmoothImage(nullptr, 10, 10, SmoothingPresets_0); }, -2},
      {"smooth window beyond the image",
       [&] { return ZQ_API_SmoothImage(o, 4, 10, SmoothingPresets_2); }, -100},
      {"smooth 4x4 preset 2", [&] { return ZQ_API_SmoothImage(o, 4, 4, SmoothingPresets_2); },
       -100},
      {"smooth width 0", [&] { return ZQ_API_SmoothImage(o, 0, 4, SmoothingPresets_0); }, -100},
  };
  for (const auto& c : cases) {
    const bool writes = c.expected == 0;
    std::fill(out.begin(), out.end(), 0xBEEF);
    EXPECT_EQ(c.call(), c.expected) << c.what;
    if (!writes) {
      EXPECT_EQ(out, Image(100, 0xBEEF)) << c.what;
    }
  }
}

TEST_F(ApiHostFiltersTest, OutlierWindowAndToleranceAreWidenedAndClamped) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(0, 2000);
  Image in(12 * 9);
  for (unsigned short& v : in) v = static_cast<unsigned short>(value(random));
  Image four(in.size()), five(in.size()), clamped(in.size()), top(in.size());
  ASSERT_EQ(ZQ_API_OutlierFilter_2DHeight(4, 4, 300, 0.7, 12, 9, in.data(), four.data()), 0);
  ASSERT_EQ(ZQ_API_OutlierFilter_2DHeight(5, 5, 300, 0.7, 12, 9, in.data(), five.data()), 0);
  EXPECT_EQ(four, five);
  ASSERT_EQ(ZQ_API_OutlierFilter_2DHeight(3, 3, 70000, 1.0, 12, 9, in.data(), clamped.data()), 0);
  ASSERT_EQ(ZQ_API_OutlierFilter_2DHeight(3, 3, 65535, 1.0, 12, 9, in.data(), top.data()), 0);
  EXPECT_EQ(clamped, top);
  EXPECT_EQ(clamped, in);  // every height lies within 65535 of every other
}

// The mean over the window clipped to the image, summed in row order.
std::vector<double> referenceBoxMean(const std::vector<double>& in, int w, int h, int window) {
  const int half = window / 2;
  std::vector<double> out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      int n = 0;
      for (int r = std::max(0, y - half); r <= std::min(h - 1, y + half); ++r) {
        for (int c = std::max(0, x - half); c <= std::min(w - 1, x + half); ++c) {
          sum += in[r * w + c];
          ++n;
        }
      }
      out[y * w + x] = sum * (1.0 / n);
    }
  }
  return out;
}

// He, Sun and Tang's filter with the image as its guide, written out plainly: the values before
// the rounding.
std::vector<double> referenceSmoothingValues(const Image& input, int w, int h, double epsilon,
                                             int window, int passes) {
  auto boxMean = [&](const std::vector<double>& in) { return referenceBoxMean(in, w, h, window); };
  std::vector<double> image(input.begin(), input.end());
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<double> squares(image.size()), a(image.size()), b(image.size());
    for (size_t k = 0; k < image.size(); ++k) squares[k] = image[k] * image[k];
    const std::vector<double> mean = boxMean(image), corr = boxMean(squares);
    for (size_t k = 0; k < image.size(); ++k) {
      const double variance = corr[k] - mean[k] * mean[k];
      a[k] = variance / (epsilon + variance);
      b[k] = (1 - a[k]) * mean[k];
    }
    const std::vector<double> meanA = boxMean(a), meanB = boxMean(b);
    for (size_t k = 0; k < image.size(); ++k) image[k] = image[k] * meanA[k] + meanB[k];
  }
  return image;
}

Image referenceSmoothing(const Image& input, int w, int h, double epsilon, int window, int passes) {
  const std::vector<double> image = referenceSmoothingValues(input, w, h, epsilon, window, passes);
  Image out(input.size());
  for (size_t k = 0; k < image.size(); ++k) {
    out[k] = input[k] == 0
                 ? 0
                 : static_cast<unsigned short>(std::round(std::clamp(image[k], 0.0, 65535.0)));
  }
  return out;
}

TEST_F(ApiHostFiltersTest, SmoothingEqualsTheDoublePrecisionGuidedFilter) {
  const struct {
    double epsilon;
    int window, passes;
  } presets[] = {{50, 3, 1}, {250, 3, 1}, {50, 5, 1}, {200, 5, 1}, {250, 5, 10}};
  const int w = 23, h = 17;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(1000, 1100);
  std::bernoulli_distribution hole(0.1);
  Image in(w * h);
  for (unsigned short& v : in) v = hole(random) ? 0 : static_cast<unsigned short>(value(random));
  for (int p = 0; p < 5; ++p) {
    Image image = in;
    ASSERT_EQ(ZQ_API_SmoothImage(image.data(), w, h, SmoothingPresets(p)), 0);
    EXPECT_EQ(image, referenceSmoothing(in, w, h, presets[p].epsilon, presets[p].window,
                                        presets[p].passes))
        << "preset " << p;
    EXPECT_NE(image, in) << "preset " << p;
  }
  // A constant image has no variance: it comes back as it was, and 3x3 takes preset 0.
  Image constant(9, 4242);
  ASSERT_EQ(ZQ_API_SmoothImage(constant.data(), 3, 3, SmoothingPresets_0), 0);
  EXPECT_EQ(constant, Image(9, 4242));
}

// Full-range heights on shapes from the window's own size upwards (odd and even widths, narrow and
// wide) reach every border case and the large sums of squares.
TEST_F(ApiHostFiltersTest, SmoothingOfFullRangeImagesEqualsTheReferenceOnEveryShape) {
  const struct {
    double epsilon;
    int window, passes;
  } presets[] = {{50, 3, 1}, {250, 3, 1}, {50, 5, 1}, {200, 5, 1}, {250, 5, 10}};
  const struct { int w, h; } shapes[] = {{5, 5}, {6, 31}, {37, 9}, {64, 40}, {100, 7}};
  std::mt19937 random(29);
  std::uniform_int_distribution<int> value(0, 65535);
  std::bernoulli_distribution hole(0.05);
  for (const auto& shape : shapes) {
    Image in(size_t(shape.w) * shape.h);
    for (unsigned short& v : in) {
      v = hole(random) ? 0 : static_cast<unsigned short>(value(random));
    }
    for (int p = 0; p < 5; ++p) {
      Image image = in;
      ASSERT_EQ(ZQ_API_SmoothImage(image.data(), shape.w, shape.h, SmoothingPresets(p)), 0);
      EXPECT_EQ(image, referenceSmoothing(in, shape.w, shape.h, presets[p].epsilon,
                                          presets[p].window, presets[p].passes))
          << shape.w << "x" << shape.h << " preset " << p;
    }
  }
}

// The instruction sets the smoothing has row steps for; a processor without one runs the widest
// it has.
constexpr ERowSimd sSmoothingSets[] = {ERowSimd::Plain, ERowSimd::Sse2, ERowSimd::Avx2,
                                       ERowSimd::Avx512};

// Rounding tells the order of the additions apart only in the doubles: the window means of
// arbitrary doubles match the row-order sums bit for bit, in every set, whose column blocks,
// single vectors and left-over columns the widths reach.
TEST(ApiHostFiltersMeansTest, WindowMeansOfDoublesAddInRowOrder) {
  std::mt19937 random(31);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  const struct {
    int w, h, window;
  } cases[] = {{23, 17, 3}, {23, 17, 5}, {5, 5, 5}, {4, 9, 5}, {40, 3, 3}, {77, 6, 5}, {45, 4, 3}};
  for (const ERowSimd set : sSmoothingSets) {
    CGuidedFilter2D<uint16_t, double> filter(1.0, false, set);
    for (const auto& c : cases) {
      std::vector<double> in(size_t(c.w) * c.h), out(in.size());
      for (double& v : in) v = value(random);
      filter.blur(c.w, c.h, c.window, c.window, in.data(), out.data());
      const std::vector<double> expected = referenceBoxMean(in, c.w, c.h, c.window);
#if FLT_EVAL_METHOD == 0
      EXPECT_EQ(out, expected) << c.w << "x" << c.h << " window " << c.window << " set "
                               << int(set);
#else
      // x87 rounds a sum to double only where the register allocation spills it: close, not
      // equal.
      double worst = 0;
      for (size_t k = 0; k < out.size(); ++k) {
        worst = std::max(worst, std::abs(out[k] - expected[k]));
      }
      EXPECT_LT(worst, 1e-9) << c.w << "x" << c.h << " window " << c.window;
#endif
    }
  }
}

// The passes stream through rings of rows, one after the other: images shorter than the ring,
// taller than all ten passes' delay, widths reaching every column step, each filter reused
// across the sizes (and once after giving its memory back); in place equals a separate output.
TEST(ApiHostFiltersSmoothingTest, EverySetEqualsTheReferenceInPlaceOrNot) {
  const struct {
    double epsilon;
    int window, passes;
  } parameters[] = {{50, 3, 1}, {200, 5, 1}, {250, 5, 10}, {80, 5, 3}};
  const struct { int w, h; } shapes[] = {{5, 5}, {9, 3}, {45, 12}, {77, 53}, {6, 31}, {100, 7}};
  std::mt19937 random(37);
  std::uniform_int_distribution<int> value(0, 65535);
  std::bernoulli_distribution hole(0.05);
  for (const ERowSimd set : sSmoothingSets) {
    for (const auto& p : parameters) {
      CGuidedFilter2D<uint16_t, double> filter(p.epsilon, true, set);
      for (const auto& shape : shapes) {
        Image in(size_t(shape.w) * shape.h);
        for (unsigned short& v : in) {
          v = hole(random) ? 0 : static_cast<unsigned short>(value(random));
        }
        const Image expected =
            referenceSmoothing(in, shape.w, shape.h, p.epsilon, p.window, p.passes);
        Image out(in.size(), 0xBEEF);
        filter.compute(shape.w, shape.h, p.window, p.window, p.passes, in.data(), out.data());
        EXPECT_EQ(out, expected) << shape.w << "x" << shape.h << " window " << p.window
                                 << " passes " << p.passes << " set " << int(set);
        Image image = in;
        filter.compute(shape.w, shape.h, p.window, p.window, p.passes, image.data(), image.data());
        EXPECT_EQ(image, expected) << "in place " << shape.w << "x" << shape.h;
#if FLT_EVAL_METHOD == 0
        // The rounding hides most differences in the order of the additions; the doubles do not.
        std::vector<double> values(in.size());
        filter.computeUnrounded(shape.w, shape.h, p.window, p.window, p.passes, in.data(),
                                values.data());
        EXPECT_EQ(values,
                  referenceSmoothingValues(in, shape.w, shape.h, p.epsilon, p.window, p.passes))
            << "values " << shape.w << "x" << shape.h << " passes " << p.passes;
#endif
      }
      filter.releaseWork();
      EXPECT_EQ(filter.workBytes(), 0u);
      Image in(20 * 11, 7000), out(in.size());
      in[13] = 0;
      in[50] = 9000;
      filter.compute(20, 11, p.window, p.window, p.passes, in.data(), out.data());
      EXPECT_EQ(out, referenceSmoothing(in, 20, 11, p.epsilon, p.window, p.passes));
    }
  }
}

// Halves round up in every set, up to the top value, and only kept zeros stay zero: a window one
// column wide over two rows means each column's pair exactly, and an epsilon beyond any variance
// leaves those means as the result.
TEST(ApiHostFiltersSmoothingTest, HalvesRoundUpAndZerosStayOnlyWhenKept) {
  const int w = 19;
  Image in(2 * w);
  Image expected(in.size());
  for (int x = 0; x < w; ++x) {
    const int top = x == 3 ? 0 : x == 18 ? 65534 : 1000 + 7 * x;
    const int bottom = x == 18 ? 65535 : top + 1 + x % 3;  // pair sums odd and even
    in[x] = static_cast<unsigned short>(top);
    in[w + x] = static_cast<unsigned short>(bottom);
    const int rounded = (top + bottom + 1) / 2;
    expected[x] = expected[w + x] = static_cast<unsigned short>(rounded);
  }
  for (const ERowSimd set : sSmoothingSets) {
    for (const bool keepZeros : {false, true}) {
      CGuidedFilter2D<uint16_t, double> filter(1e300, keepZeros, set);
      Image out(in.size());
      filter.compute(w, 2, 1, 3, 1, in.data(), out.data());
      Image want = expected;
      if (keepZeros) want[3] = 0;
      EXPECT_EQ(out, want) << "set " << int(set) << " keep zeros " << keepZeros;
    }
  }
}

TEST(ApiHostFiltersLifeTest, EveryFilterAnswersNotInitializedOutsideTheLibrary) {
  Image in(9, 1), out(9, 0);
  EXPECT_EQ(ZQ_API_MeanFilter(3, 3, 0, 3, 3, in.data(), out.data()), -999);
  EXPECT_EQ(ZQ_API_MedianFilter(3, 3, 0, 3, 3, in.data(), out.data()), -999);
  EXPECT_EQ(ZQ_API_OutlierFilter_2DHeight(3, 3, 1, 0.5, 3, 3, in.data(), out.data()), -999);
  EXPECT_EQ(ZQ_API_SmoothImage(out.data(), 3, 3, SmoothingPresets_0), -999);
  EXPECT_EQ(out, Image(9, 0));
}

}  // namespace
}  // namespace zq
