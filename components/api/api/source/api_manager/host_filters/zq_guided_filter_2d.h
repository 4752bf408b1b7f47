#pragma once
// A self-guided edge-preserving filter (the image as its own guide) over clipped box means, in
// the arithmetic type Real; zero pixels can be kept zero. Not thread-safe: one object per
// caller; its work buffers grow on demand and are reused by later calls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zq {

template <typename Pixel, typename Real>
class CGuidedFilter2D {
 public:
  CGuidedFilter2D(Real epsilon, bool keepZeros) : mEpsilon(epsilon), mKeepZeros(keepZeros) {}

  // The caller checks the sizes: width, height and both windows non-zero, the buffers distinct
  // and width × height pixels each.
  void compute(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
               unsigned iterations, const Pixel* input, Pixel* output) {
    const size_t pixels = size_t{width} * height;
    prepare(pixels, size_t{windowWidth} * windowHeight);
    Real* image = mWork[0].data();
    Real* mean = mWork[1].data();
    Real* corr = mWork[2].data();
    Real* a = mWork[3].data();
    Real* b = mWork[4].data();
    for (size_t i = 0; i < pixels; ++i) image[i] = static_cast<Real>(input[i]);
    for (unsigned pass = 0; pass < iterations; ++pass) {
      blur(width, height, windowWidth, windowHeight, image, mean);
      for (size_t i = 0; i < pixels; ++i) a[i] = image[i] * image[i];
      blur(width, height, windowWidth, windowHeight, a, corr);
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
        output[i] = static_cast<Pixel>(std::round(std::min(v, top)));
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

  // The mean over the window clipped to the image, each window summed afresh.
  void blur(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
            const Real* input, Real* output) {
    const size_t hx = windowWidth / 2;
    const size_t hy = windowHeight / 2;
    for (size_t i = 0; i < height; ++i) {
      const size_t r0 = i > hy ? i - hy : 0;
      const size_t r1 = std::min<size_t>(height - 1, i + hy);
      for (size_t j = 0; j < width; ++j) {
        const size_t c0 = j > hx ? j - hx : 0;
        const size_t c1 = std::min<size_t>(width - 1, j + hx);
        Real sum = 0;
        for (size_t r = r0; r <= r1; ++r) {
          const Real* row = input + r * width;
          for (size_t c = c0; c <= c1; ++c) sum += row[c];
        }
        output[i * width + j] = sum * mReciprocals[(r1 - r0 + 1) * (c1 - c0 + 1)];
      }
    }
  }

 private:
  void prepare(size_t pixels, size_t windowArea) {
    if (mReciprocals.size() < windowArea + 1) {
      mReciprocals.resize(windowArea + 1);
      mReciprocals[0] = 0;
      for (size_t k = 1; k <= windowArea; ++k) mReciprocals[k] = Real{1} / static_cast<Real>(k);
    }
    for (std::vector<Real>& work : mWork) {
      if (work.size() < pixels) work.resize(pixels, Real{0});
    }
  }

  const Real mEpsilon;
  const bool mKeepZeros;
  std::vector<Real> mReciprocals;
  std::vector<Real> mWork[5];
};

}  // namespace zq
