#pragma once
// Resamples a line of values with Keys' cubic convolution (a = -0.5), mirroring the samples
// beyond either end without repeating the edge, and clamps every value to its range. A value
// object; const operations, safe from any thread.

#include <algorithm>
#include <cstdint>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"

namespace zq {

template <typename T>
class ZQCubicSincInterpolation {
 public:
  ZQCubicSincInterpolation(T minimum, T maximum) : mMinimum(minimum), mMaximum(maximum) {}

  // inCount values read every inStride values become outCount values written every outStride.
  void interpolateLine(const T* in, uint32_t inStride, uint32_t inCount, T* out, uint32_t outStride,
                       uint32_t outCount) const;
  // The value halfway between b and c, with a before b and d after c, clamped to [minimum,
  // maximum]: what interpolateLine gives there when it doubles a line.
  static T halfStep(int32_t a, int32_t b, int32_t c, int32_t d, int32_t minimum, int32_t maximum) {
    // From 16 x the value: rounded with halves up (the range starts at 0 or above, so no half
    // below 0 survives the clamp), then clamped, which gives the same as clamping the exact sum
    // first; branch-free, so that loops over it vectorise.
    const int32_t rounded = (9 * (b + c) - (a + d) + 8) >> 4;
    return static_cast<T>(std::min(std::max(rounded, minimum), maximum));
  }

  // Uses at most this instruction set for doubling a line (the same results on every one).
  void limitSimd(ERowSimd wanted) { mSimd = limitRowSimd(wanted); }
  ERowSimd getSimd() const { return mSimd; }

 private:
  // outCount = 2 x inCount - 1 with unit strides: the in-between values are
  // (9 (b + c) - (a + d)) / 16, exact in integers.
  void interpolateHalfSteps(const T* in, uint32_t inCount, T* out) const;
  T clamp(int64_t value) const;

  T mMinimum;
  T mMaximum;
  ERowSimd mSimd = bestRowSimd();
};

extern template class ZQCubicSincInterpolation<unsigned short>;

}  // namespace zq
