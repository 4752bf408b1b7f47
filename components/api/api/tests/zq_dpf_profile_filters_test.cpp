#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_upsample_filter_operator.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq_dpf_rows.h"
#include "zq_test/zq_test_peers.h"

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
using test::takeOutput;
using test::TRow;

const uint32_t sProfileId = CDPFSensorProfileType::getDesc().mId;

// Runs one row through a profile or row filter operator started without a sensor.
TRow runOperator(IDPFOperator& op, const TRow& row, uint32_t type = sProfileId) {
  CAnnouncementCounter listener;
  op.setEventListener(&listener);
  EXPECT_EQ(op.setInputType(0, type), 0);
  EXPECT_EQ(op.setOutputType(0, type), 0);
  EXPECT_EQ(op.onStart(), 0);
  CDPFRefObjectPool<CDPFSimpleBuffer> pool;
  auto profile = makeRows<CDPFSensorProfileType>(pool, row);
  op.processInput(0, &profile, sizeof(profile));
  CDPFSensorProfileType out;
  EXPECT_TRUE(takeOutput(op, 0, out));
  op.setEventListener(nullptr);
  return readValues(out.mBuffer);
}

// Rows of the given width, about a tenth of the values 0, with steps, ramps and spikes.
TRow randomRow(std::mt19937& random, uint32_t width, bool zeros = true) {
  TRow row(width);
  std::uniform_int_distribution<int> kind(0, 19), small(-60, 60), big(-900, 900);
  int value = std::uniform_int_distribution<int>(200, 60000)(random);
  for (auto& v : row) {
    const int k = kind(random);
    value += k < 2 ? big(random) : small(random);
    value = std::clamp(value, 1, 65535);
    v = static_cast<uint16_t>(zeros && k == 19 ? 0
                                               : (k == 18 ? std::min(value + 400, 65535) : value));
  }
  return row;
}

// The outlier rules value by value, with a full sort of each window.
TRow referenceOutliers(const TRow& in, uint32_t n, bool zeros, bool integrity, int distance) {
  TRow out = in;
  const uint32_t h = n / 2;
  if (n < 3 || in.size() < n) return out;
  for (size_t i = h; i + h < in.size(); ++i) {
    const int v = in[i];
    std::vector<int> s;
    for (size_t k = i - h; k <= i + h; ++k)
      if (!zeros || in[k] != 0) s.push_back(in[k]);
    std::sort(s.begin(), s.end());
    const size_t j = s.size();
    const bool loose = zeros && !integrity;
    int result = v;
    if (j >= 3) {
      if (v == 0 && loose) {
        if (in[i - 1] != 0 && in[i + 1] != 0) result = s[j / 2];
      } else if (v == s[0]) {
        if (s[1] - v > distance) result = s[j / 2];
      } else if (v == s[j - 1] && v - s[j - 2] > distance) {
        result = s[j / 2];
      }
    } else if (loose) {
      if (v != 0 && j == 1 && n >= 5) result = 0;
      if (v == 0 && in[i - 1] != 0 && in[i + 1] != 0) {
        const int lo = std::min(in[i - 1], in[i + 1]), hi = std::max(in[i - 1], in[i + 1]);
        result = lo + (hi - lo) / 2;
      }
    }
    out[i] = static_cast<uint16_t>(result);
  }
  return out;
}

TEST(ProfileOutlierRemovalTest, ReplacesLoneSpikesByTheMedianOfTheValidValues) {
  struct SCase {
    TRow mIn;
    TRow mOut;
  };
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

TEST(ProfileOutlierRemovalTest, ReplacementsEqualOpenCvsMedianWhereTheWindowIsValid) {
#if ZQ_TEST_OPENCV
  cv::setNumThreads(1);
  std::mt19937 random(11);
  CDPFContext context;
  CDPFProfileOutlierRemovalFilterOperator filter(&context);
  uint32_t replaced = 0;
  for (uint32_t width : {5u, 64u, 2048u, 4096u}) {
    const TRow in = randomRow(random, width, false);
    const TRow out = runOperator(filter, in);
    cv::Mat median;
    cv::medianBlur(cv::Mat(1, static_cast<int>(width), CV_16U, const_cast<uint16_t*>(in.data())),
                   median, 5);
    for (uint32_t i = 2; i + 2 < width; ++i) {
      if (out[i] == in[i]) continue;
      ++replaced;
      ASSERT_EQ(out[i], median.at<uint16_t>(0, static_cast<int>(i))) << i;
    }
  }
  EXPECT_GT(replaced, 20u);
#else
  ZQ_REQUIRE_PEER(!ZQ_TEST_OPENCV_MISSING, "OpenCV (libopencv-dev)");
  GTEST_SKIP() << "OpenCV is the build machine's, not this configuration's";
#endif
}

// The guided filter's steps with the box means over the shrinking windows of the row's ends.
TRow referenceGuided(const TRow& in, double epsilon) {
  const size_t w = in.size();
  if (w <= 3) return in;
  const auto blur = [w](const std::vector<double>& x) {
    std::vector<double> m(w);
    for (size_t k = 0; k < w; ++k) {
      const size_t first = k >= 2 ? k - 2 : 0, last = std::min(k + 2, w - 1);
      double sum = 0;
      for (size_t i = first; i <= last; ++i) sum += x[i];
      m[k] = sum * (1.0 / static_cast<double>(last - first + 1));
    }
    return m;
  };
  std::vector<double> I(in.begin(), in.end()), II(w);
  for (size_t k = 0; k < w; ++k) II[k] = I[k] * I[k];
  const std::vector<double> m = blur(I), c = blur(II);
  std::vector<double> a(w), b(w);
  for (size_t k = 0; k < w; ++k) {
    const double variance = c[k] - m[k] * m[k];
    a[k] = variance / (variance + epsilon);
    b[k] = m[k] * (1 - a[k]);
  }
  const std::vector<double> ma = blur(a), mb = blur(b);
  TRow out = in;
  for (size_t k = 4; k + 4 < w; ++k) {
    const double q = ma[k] * I[k] + mb[k];
    out[k] =
        in[k] == 0 ? 0 : static_cast<uint16_t>(!(q >= 0) ? 0 : std::min(std::round(q), 65535.0));
  }
  return out;
}

TEST(ProfileGuidedFilterTest, KeepsConstantAndShortRowsAndInvalidPoints) {
  CDPFContext context;
  CDPFProfileGuidedFilterOperator filter(&context);
  const TRow constant(40, 1234);
  EXPECT_EQ(runOperator(filter, constant), constant);
  const TRow eight = {10, 5000, 10, 5000, 10, 5000, 10, 5000};
  EXPECT_EQ(runOperator(filter, eight), eight);
  TRow withZero = {100, 180, 260, 340, 420, 500, 0, 660, 740, 820, 900, 980, 1060, 1140};
  const TRow out = runOperator(filter, withZero);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out, referenceGuided(withZero, 50.0));
}

TEST(ProfileGuidedFilterTest, RandomRowsEqualTheStepsBitForBit) {
  std::mt19937 random(5);
  CGuidedFilter1D<unsigned short, double> filter;
  filter.configure(50.0, true);
  for (uint32_t width : {1u, 3u, 8u, 9u, 10u, 33u, 1000u, 2048u, 4096u, 7u, 100u}) {
    SCOPED_TRACE(width);
    const TRow in = randomRow(random, width);
    TRow out(width);
    filter.compute(in.data(), width, out.data());
    ASSERT_EQ(out, referenceGuided(in, 50.0));
  }
}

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
    cv::ximgproc::guidedFilter(p, p, q, 2, 50.0, CV_64F);
    for (uint32_t k = 4; k + 4 < width; ++k) {
      const double v = q.at<double>(0, static_cast<int>(k));
      const auto expected = static_cast<uint16_t>(!(v >= 0) ? 0 : std::min(std::round(v), 65535.0));
      ASSERT_LE(std::abs(out[k] - expected), 1) << k;
      equal += out[k] == expected;
      ++compared;
    }
  }
  EXPECT_GE(equal, compared - compared / 200) << equal << " of " << compared;
#else
  ZQ_REQUIRE_PEER(!ZQ_TEST_OPENCV_MISSING, "OpenCV's ximgproc (libopencv-contrib-dev)");
  GTEST_SKIP() << "OpenCV is the build machine's, not this configuration's";
#endif
}

// Keys' cubic convolution with mirrored ends, in long double, rounded like the product.
TRow referenceInterpolate(const TRow& in, uint32_t outCount, int lo, int hi) {
  const auto n = static_cast<int64_t>(in.size());
  TRow out(outCount);
  if (n == 0) return {};
  const auto clamp = [&](long double v) {
    return static_cast<uint16_t>(v < lo ? lo : v > hi ? hi : std::round(v));
  };
  if (n == 1) return TRow(outCount, clamp(in[0]));
  const auto at = [&](int64_t i) -> long double {
    if (i < 0) i = -i;
    if (i >= n) i = 2 * (n - 1) - i;
    return in[static_cast<size_t>(i)];
  };
  const auto K = [](long double d) -> long double {
    d = std::fabs(d);
    return d <= 1  ? 1.5L * d * d * d - 2.5L * d * d + 1
           : d < 2 ? -0.5L * d * d * d + 2.5L * d * d - 4 * d + 2
                   : 0;
  };
  const long double s = static_cast<long double>(n - 1) / (outCount - 1);
  for (uint32_t k = 0; k < outCount; ++k) {
    const long double x = s * k;
    const auto o = static_cast<int64_t>(x);
    const long double t = x - o;
    out[k] = k == 0              ? clamp(in[0])
             : k + 1 == outCount ? clamp(in.back())
                                 : clamp(K(t) * at(o) + K(1 - t) * at(o + 1) +
                                         K(1 + t) * at(o - 1) + K(2 - t) * at(o + 2));
  }
  return out;
}

// The upsampling's segments, as the rules read, over the reference interpolation.
TRow referenceUpsample(const TRow& in, int threshold) {
  const size_t w = in.size();
  TRow out(2 * w);
  const auto segment = [&](size_t i, size_t e, int tail) {
    const TRow part = referenceInterpolate(TRow(in.begin() + i, in.begin() + e + 1),
                                           static_cast<uint32_t>(2 * (e - i) + 1), 0, 65535);
    std::copy(part.begin(), part.end(), out.begin() + 2 * i);
    out[2 * e + 1] = static_cast<uint16_t>(std::clamp(tail, 0, 65535));
  };
  size_t i = 0;
  while (i < w) {
    while (i < w && in[i] == 0) out[2 * i] = out[2 * i + 1] = 0, ++i;
    if (i == w) break;
    size_t j = i;
    while (j < w && in[j] != 0) ++j;
    const bool closed = j < w;
    const size_t limit = std::min(j, w - 1);
    size_t e = i;
    while (e + 1 < limit && std::abs(in[e + 1] - in[e]) <= threshold) ++e;
    if (e == j - 1 && closed) {
      segment(i, e, 0);
      i = j;
    } else if (e >= w - 1) {
      segment(i, w - 1, in[w - 1]);
      i = w;
    } else if (e + 2 >= w - 1) {
      segment(i, e, in[e]);
      i = e + 1;
    } else {
      const int d = in[e + 1] - in[e];
      const bool ramp =
          (e > 0 && ((in[e] - in[e - 1]) > 0) == (d > 0) &&
           std::abs(in[e] - in[e - 1]) > threshold) ||
          (((in[e + 2] - in[e + 1]) > 0) == (d > 0) && std::abs(in[e + 2] - in[e + 1]) > threshold);
      segment(i, e, ramp ? in[e] + static_cast<int>(std::floor(d * 0.5 + 0.5)) : in[e]);
      i = e + 1;
    }
  }
  return out;
}

TEST(UpsampleFilterTest, DoublesRowsKeepingInvalidPointsAndEdges) {
  struct SCase {
    TRow mIn;
    TRow mOut;
  };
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
  EXPECT_EQ(runOperator(upsample, {100, 100, 1000, 1000, 1000, 1000}), cases[2].mOut);
  upsample.mEnabled = false;
  EXPECT_EQ(runOperator(upsample, {1, 2, 3}), (TRow{1, 2, 3}));
}

TEST(UpsampleFilterTest, RandomRowsAndLinesEqualTheReferenceBitForBit) {
  std::mt19937 random(13);
  CDPFContext context;
  CDPFSensorUpsampleFilterOperator upsample(&context);
  for (uint32_t width : {1u, 2u, 3u, 4u, 5u, 31u, 512u, 2048u, 4096u}) {
    SCOPED_TRACE(width);
    const TRow in = randomRow(random, width);
    ASSERT_EQ(runOperator(upsample, in), referenceUpsample(in, 160));
  }
  const ZQCubicSincInterpolation<unsigned short> interpolation(10, 60000);
  for (auto [inCount, outCount] : {std::pair{5u, 9u}, {5u, 13u}, {6u, 3u}, {2u, 7u}, {9u, 9u}}) {
    SCOPED_TRACE(::testing::Message() << inCount << " -> " << outCount);
    const TRow in = randomRow(random, inCount, false);
    // Every second input value, into every third output value.
    TRow strided(2 * inCount), out(3 * outCount, 1);
    for (uint32_t k = 0; k < inCount; ++k) strided[2 * k] = in[k];
    interpolation.interpolateLine(strided.data(), 2, inCount, out.data(), 3, outCount);
    const TRow expected = referenceInterpolate(in, outCount, 10, 60000);
    for (uint32_t k = 0; k < outCount; ++k) {
      ASSERT_EQ(out[3 * k], expected[k]) << k;
      ASSERT_EQ(out[3 * k + 1], 1);
    }
  }
}

TEST(UpsampleFilterTest, InBetweenValuesEqualOpenCvsFilterInsideSegments) {
#if ZQ_TEST_OPENCV
  cv::setNumThreads(1);
  std::mt19937 random(17);
  CDPFContext context;
  CDPFSensorUpsampleFilterOperator upsample(&context);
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
    cv::Mat(1, static_cast<int>(width - 1), CV_16U, in.data()).convertTo(source, CV_64F);
    cv::Mat filtered;
    cv::filter2D(source, filtered, CV_64F, kernel, cv::Point(1, 0), 0, cv::BORDER_REFLECT_101);
    for (uint32_t k = 0; k + 2 < width; ++k) {
      const double v = filtered.at<double>(0, static_cast<int>(k));
      ASSERT_EQ(out[2 * k + 1], static_cast<uint16_t>(std::round(v))) << k;
      ASSERT_EQ(out[2 * k], in[k]);
    }
  }
#else
  ZQ_REQUIRE_PEER(!ZQ_TEST_OPENCV_MISSING, "OpenCV (libopencv-dev)");
  GTEST_SKIP() << "OpenCV is the build machine's, not this configuration's";
#endif
}

}  // namespace
}  // namespace zq
