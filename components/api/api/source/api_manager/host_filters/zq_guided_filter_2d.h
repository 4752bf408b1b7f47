#pragma once
// A self-guided edge-preserving filter (the image as its own guide) over clipped box means, in
// the arithmetic type Real; zero pixels can be kept zero. Not thread-safe: one object per
// caller; its work buffers grow on demand and are reused by later calls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace zq {

template <typename Pixel, typename Real>
class CGuidedFilter2D {
 public:
  CGuidedFilter2D(Real epsilon, bool keepZeros) : mEpsilon(epsilon), mKeepZeros(keepZeros) {}

  void setEpsilon(Real epsilon) { mEpsilon = epsilon; }

  // The caller checks the sizes: width, height and both windows non-zero, the buffers distinct
  // and width × height pixels each.
  void compute(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
               unsigned iterations, const Pixel* input, Pixel* output) {
    const size_t pixels = size_t{width} * height;
    prepare(width, pixels, size_t{windowWidth} * windowHeight);
    Real* image = mWork[0].data();
    Real* mean = mWork[1].data();
    Real* corr = mWork[2].data();
    Real* a = mWork[3].data();
    Real* b = mWork[4].data();
    for (size_t i = 0; i < pixels; ++i) image[i] = static_cast<Real>(input[i]);
    for (unsigned pass = 0; pass < iterations; ++pass) {
      if (pass == 0 && kExactSums && size_t{windowWidth} * windowHeight <= kExactArea) {
        blurExact(width, height, windowWidth, windowHeight, input, false, mean);
        blurExact(width, height, windowWidth, windowHeight, input, true, corr);
      } else {
        blur(width, height, windowWidth, windowHeight, image, mean);
        for (size_t i = 0; i < pixels; ++i) a[i] = image[i] * image[i];
        blur(width, height, windowWidth, windowHeight, a, corr);
      }
      for (size_t i = 0; i < pixels; ++i) {
        const Real variance = corr[i] - mean[i] * mean[i];
        a[i] = variance / (mEpsilon + variance);
        b[i] = (Real{1} - a[i]) * mean[i];
      }
      // mean and corr are free again: they receive the means of a and b.
      blur(width, height, windowWidth, windowHeight, a, mean);
      blur(width, height, windowWidth, windowHeight, b, corr);
      for (size_t i = 0; i < pixels; ++i) image[i] = image[i] * mean[i] + corr[i];
    }
    const Real top = static_cast<Real>(std::numeric_limits<Pixel>::max());
    for (size_t i = 0; i < pixels; ++i) {
      const Real v = image[i];
      if ((mKeepZeros && input[i] == 0) || !(v > Real{0})) {
        output[i] = 0;
      } else {
        output[i] = roundPositive(std::min(v, top));
      }
    }
    if (windowHeight == 1) {
      const size_t edge = std::min<size_t>(width, windowWidth / 2 + 2);
      for (size_t y = 0; y < height; ++y) {
        const Pixel* in = input + y * width;
        Pixel* out = output + y * width;
        std::copy(in, in + edge, out);
        std::copy(in + width - edge, in + width, out + width - edge);
      }
    }
  }

  // The mean over the window clipped to the image, each window summed in row order from zero,
  // as a plain loop sums it; the order of the additions is what keeps the results identical.
  void blur(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
            const Real* input, Real* output) {
    const size_t hx = windowWidth / 2;
    const size_t hy = windowHeight / 2;
    prepareReciprocals((2 * hx + 1) * (2 * hy + 1));
    // Interior columns [hx, end) see the whole window width.
    const size_t end = width > 2 * hx ? width - hx : hx;
    for (size_t i = 0; i < height; ++i) {
      const size_t r0 = i > hy ? i - hy : 0;
      const size_t r1 = std::min<size_t>(height - 1, i + hy);
      Real* __restrict out = output + i * width;
      for (size_t j = 0; j < width; ++j) {
        if (j == hx && hx < end) j = end;
        if (j >= width) break;
        const size_t c0 = j > hx ? j - hx : 0;
        const size_t c1 = std::min<size_t>(width - 1, j + hx);
        Real sum = 0;
        for (size_t r = r0; r <= r1; ++r) {
          const Real* row = input + r * width;
          for (size_t c = c0; c <= c1; ++c) sum += row[c];
        }
        out[j] = sum * mReciprocals[(r1 - r0 + 1) * (c1 - c0 + 1)];
      }
      if (hx >= end) continue;
      const size_t taps = 2 * hx + 1;
      const size_t n = end - hx;
      const Real scale = mReciprocals[(r1 - r0 + 1) * taps];
      Real* __restrict sums = out + hx;
      // Blocks of columns keep their sums in registers over all the taps.
      constexpr size_t kBlock = 8;
      size_t k = 0;
      for (; k + kBlock <= n; k += kBlock) {
        Real acc[kBlock] = {};
        for (size_t r = r0; r <= r1; ++r) {
          for (size_t c = 0; c < taps; ++c) {
            const Real* tap = input + r * width + c + k;
            for (size_t q = 0; q < kBlock; ++q) acc[q] += tap[q];
          }
        }
        for (size_t q = 0; q < kBlock; ++q) sums[k + q] = acc[q] * scale;
      }
      for (; k < n; ++k) {
        Real sum = 0;
        for (size_t r = r0; r <= r1; ++r) {
          const Real* tap = input + r * width + k;
          for (size_t c = 0; c < taps; ++c) sum += tap[c];
        }
        sums[k] = sum * scale;
      }
    }
  }

 private:
  // std::round of a value in (0, top] without the library call: below 2^16 the fraction left by
  // truncation is exact, so halves go up as std::round takes them.
  static Pixel roundPositive(Real v) {
    if constexpr (kExactSums) {
      const uint32_t whole = static_cast<uint32_t>(v);
      return static_cast<Pixel>(whole + (v - static_cast<Real>(whole) >= Real{0.5} ? 1 : 0));
    } else {
      return static_cast<Pixel>(std::round(v));
    }
  }

  // Sums of 16-bit integers and of their squares stay below 2^53 for windows up to 2^20 pixels:
  // summed exactly in 64 bits they equal the double sums digit for digit.
  static constexpr size_t kExactArea = size_t{1} << 20;
  static constexpr bool kExactSums =
      std::is_integral_v<Pixel> && sizeof(Pixel) <= 2 && std::is_same_v<Real, double>;

  // The clipped means of the input (or of its squares) through exact integer column sums and
  // prefix sums over them.
  void blurExact(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
                 const Pixel* input, bool squares, Real* output) {
    const size_t hx = windowWidth / 2;
    const size_t hy = windowHeight / 2;
    uint64_t* columns = mColumns.data();
    uint64_t* prefix = mPrefix.data();
    for (size_t i = 0; i < height; ++i) {
      const size_t r0 = i > hy ? i - hy : 0;
      const size_t r1 = std::min<size_t>(height - 1, i + hy);
      std::fill(columns, columns + width, uint64_t{0});
      for (size_t r = r0; r <= r1; ++r) {
        const Pixel* row = input + r * width;
        if (squares) {
          for (size_t j = 0; j < width; ++j) columns[j] += uint64_t{row[j]} * row[j];
        } else {
          for (size_t j = 0; j < width; ++j) columns[j] += row[j];
        }
      }
      prefix[0] = 0;
      for (size_t j = 0; j < width; ++j) prefix[j + 1] = prefix[j] + columns[j];
      const size_t rows = r1 - r0 + 1;
      // The window sum fits in 53 bits: converted from signed, one instruction without AVX-512.
      Real* out = output + i * width;
      for (size_t j = 0; j < width; ++j) {
        const size_t c0 = j > hx ? j - hx : 0;
        const size_t c1 = std::min<size_t>(width - 1, j + hx);
        out[j] = static_cast<Real>(static_cast<int64_t>(prefix[c1 + 1] - prefix[c0])) *
                 mReciprocals[rows * (c1 - c0 + 1)];
      }
    }
  }

  void prepareReciprocals(size_t windowArea) {
    if (mReciprocals.size() < windowArea + 1) {
      mReciprocals.resize(windowArea + 1);
      mReciprocals[0] = 0;
      for (size_t k = 1; k <= windowArea; ++k) mReciprocals[k] = Real{1} / static_cast<Real>(k);
    }
  }

  void prepare(size_t width, size_t pixels, size_t windowArea) {
    prepareReciprocals(windowArea);
    for (std::vector<Real>& work : mWork) {
      if (work.size() < pixels) work.resize(pixels, Real{0});
    }
    if (kExactSums && mColumns.size() < width) {
      mColumns.resize(width);
      mPrefix.resize(width + 1);
    }
  }

  Real mEpsilon;
  const bool mKeepZeros;
  std::vector<Real> mReciprocals;
  std::vector<Real> mWork[5];
  std::vector<uint64_t> mColumns;
  std::vector<uint64_t> mPrefix;
};

}  // namespace zq
