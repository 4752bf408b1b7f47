#pragma once
// Resamples a line of values with Keys' cubic convolution (a = -0.5), mirroring the samples
// beyond either end without repeating the edge, and clamps every value to its range. A value
// object; const operations, safe from any thread.

#include <cstdint>

namespace zq {

template <typename T>
class ZQCubicSincInterpolation {
 public:
  ZQCubicSincInterpolation(T minimum, T maximum) : mMinimum(minimum), mMaximum(maximum) {}

  // inCount values read every inStride values become outCount values written every outStride.
  void interpolateLine(const T* in, uint32_t inStride, uint32_t inCount, T* out, uint32_t outStride,
                       uint32_t outCount) const;

 private:
  // outCount = 2 x inCount - 1 with unit strides: the in-between values are
  // (9 (b + c) - (a + d)) / 16, exact in integers.
  void interpolateHalfSteps(const T* in, uint32_t inCount, T* out) const;
  T clamp(int64_t value) const;

  T mMinimum;
  T mMaximum;
};

extern template class ZQCubicSincInterpolation<unsigned short>;

}  // namespace zq
