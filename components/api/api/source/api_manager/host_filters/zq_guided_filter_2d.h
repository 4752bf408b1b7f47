#pragma once
// A self-guided edge-preserving filter (the image as its own guide) over clipped box means, in
// the arithmetic type Real; zero pixels can be kept zero. Not thread-safe: one object per
// caller; its work rows grow on demand and are reused by later calls.
//
// Built for unsigned 16-bit pixels and double arithmetic. Every pass streams through rows kept
// in small rings, and the passes follow each other row by row, so the work memory grows with the
// image's width and the number of passes, never with its height. Each window of doubles is still
// summed in row order from its first pixel, so every mean is the one a plain loop computes, bit
// for bit; the first pass's sums of integers are exact in any order and go down the columns first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"

namespace zq {

template <typename Pixel, typename Real>
class CGuidedFilter2D {
 public:
  // simd: the widest instruction set to use (tests compare them).
  CGuidedFilter2D(Real epsilon, bool keepZeros, ERowSimd simd = ERowSimd::Avx512)
      : mEpsilon(epsilon), mKeepZeros(keepZeros), mSimd(limitRowSimd(simd)) {}

  void setEpsilon(Real epsilon) { mEpsilon = epsilon; }

  // The caller checks the sizes: width, height and both windows non-zero and width × height
  // pixels in each buffer. output may be input: a row is written only after the last read of it.
  void compute(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
               unsigned iterations, const Pixel* input, Pixel* output);

  // The last pass's values before the zeros and the rounding (tests compare them digit for digit).
  void computeUnrounded(unsigned width, unsigned height, unsigned windowWidth,
                        unsigned windowHeight, unsigned iterations, const Pixel* input,
                        Real* values);

  // The mean over the window clipped to the image, each window summed in row order from its first
  // pixel, as a plain loop sums it: the order of the additions is what keeps results identical.
  void blur(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
            const Real* input, Real* output);

  // The bytes of work memory held.
  size_t workBytes() const {
    return mWork.capacity() * sizeof(Real) + mReciprocals.capacity() * sizeof(Real);
  }
  // Gives the work memory back; the next call allocates again.
  void releaseWork() {
    std::vector<Real>().swap(mWork);
    std::vector<Real>().swap(mReciprocals);
  }

 private:
  void run(unsigned width, unsigned height, unsigned windowWidth, unsigned windowHeight,
           unsigned iterations, const Pixel* input, Pixel* output, Real* unrounded);
  void prepareReciprocals(size_t windowArea);

  Real mEpsilon;
  const bool mKeepZeros;
  const ERowSimd mSimd;
  std::vector<Real> mReciprocals;
  std::vector<Real> mWork;
};

extern template class CGuidedFilter2D<uint16_t, double>;

}  // namespace zq
