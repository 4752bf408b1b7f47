/*
 * Recomputes four row filters in plain scalar form: outlier replacement over a window, guided
 * smoothing, cubic resampling and doubling of the width. The functions take their row by const
 * reference and return a new one, so they share no state and can be called in any order. Zero
 * stands for an invalid point in the outlier, guided and upsampling rules. The upsampling cuts a
 * row into segments and passes them to the cubic interpolation; the other functions stand alone.
 */
#pragma once
// Plain references of the profile filters' arithmetic, value by value as the rules read: the
// tests compare the filters with them bit for bit, the benchmark times them beside the filters.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zq {
namespace test {

using TRow = std::vector<uint16_t>;

// The outlier rules value by value, with a full sort of each window.
inline TRow referenceOutliers(const TRow& in, uint32_t n, bool zeros, bool integrity,
                              int distance) {
  TRow out = in;
  // The window is i - h to i + h, so the first and last h values are returned unchanged. Windows
  // read `in`, not `out`: a replaced value never influences its neighbours.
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
        // A repeated minimum gives s[1] - v == 0 and stays. With distance 20, the 10 in {10, 50,
        // 52} is 40 below the next value and becomes the median 50.
        if (s[1] - v > distance) result = s[j / 2];
      } else if (v == s[j - 1] && v - s[j - 2] > distance) {
        result = s[j / 2];
      }
    } else if (loose) {
      if (v != 0 && j == 1 && n >= 5) result = 0;
      if (v == 0 && in[i - 1] != 0 && in[i + 1] != 0) {
        // Here the window's two nonzero values are the neighbours themselves; 10 and 13 give 10 +
        // 3 / 2 = 11.
        const int lo = std::min(in[i - 1], in[i + 1]), hi = std::max(in[i - 1], in[i + 1]);
        result = lo + (hi - lo) / 2;
      }
    }
    out[i] = static_cast<uint16_t>(result);
  }
  return out;
}

// The guided filter's steps with the box means over the shrinking windows of the row's ends;
// with zeros excluded an invalid point stays 0.
inline TRow referenceGuided(const TRow& in, double epsilon, bool zerosExcluded = true) {
  const size_t w = in.size();
  if (w <= 3) return in;
  const auto blur = [w](const std::vector<double>& x) {
    std::vector<double> m(w);
    for (size_t k = 0; k < w; ++k) {
      const size_t first = k >= 2 ? k - 2 : 0, last = std::min(k + 2, w - 1);
      double sum = 0;
      for (size_t i = first; i <= last; ++i) sum += x[i];
      // The reciprocal is rounded before the multiplication, so a plain division could differ in
      // the last bit.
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
  // Two nested windows of radius 2 reach four values to either side; points without that reach
  // keep their input, so a row under nine values is unchanged.
  for (size_t k = 4; k + 4 < w; ++k) {
    const double q = ma[k] * I[k] + mb[k];
    // The negated comparison also turns NaN into 0, which arises when variance and epsilon are
    // both 0.
    out[k] = in[k] == 0 && zerosExcluded
                 ? 0
                 : static_cast<uint16_t>(!(q >= 0) ? 0 : std::min(std::round(q), 65535.0));
  }
  return out;
}

// Keys' cubic convolution with mirrored ends, in long double, rounded like the product.
inline TRow referenceInterpolate(const TRow& in, uint32_t outCount, int lo, int hi) {
  const auto n = static_cast<int64_t>(in.size());
  TRow out(outCount);
  if (n == 0) return {};
  const auto clamp = [&](long double v) {
    return static_cast<uint16_t>(v < lo ? lo : v > hi ? hi : std::round(v));
  };
  // Must return before the step is computed: a segment of one value asks for one output, and
  // outCount - 1 would be a zero divisor.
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
    // {10, 20, 30} to five values has step 0.5; at k = 1 the weights are 9/16 and -1/16, giving
    // 0.5625 * 30 - 0.0625 * 50 = 13.75, rounded to 14.
    out[k] = k == 0              ? clamp(in[0])
             : k + 1 == outCount ? clamp(in.back())
                                 : clamp(K(t) * at(o) + K(1 - t) * at(o + 1) +
                                         K(1 + t) * at(o - 1) + K(2 - t) * at(o + 2));
  }
  return out;
}

// The upsampling's segments, as the rules read, over the reference interpolation.
inline TRow referenceUpsample(const TRow& in, int threshold) {
  const size_t w = in.size();
  TRow out(2 * w);
  // Values i to e fill outputs 2i to 2e, and the tail fills 2e + 1, the gap before the next
  // segment.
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
    // In a run that reaches the row's end the last value is never joined to the segment before it;
    // it forms one of its own.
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
      // A jump is split at its midpoint if the step before or after it is also over the threshold
      // and goes the same way; otherwise the left value is held. With threshold 10, 100, 150, 200
      // puts 125 after 100.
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

}  // namespace test
}  // namespace zq
