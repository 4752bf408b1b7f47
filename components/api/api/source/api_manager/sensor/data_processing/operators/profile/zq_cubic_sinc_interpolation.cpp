/*
 * Resamples one line of values onto an evenly spaced grid whose first and last points fall on the
 * ends of the input. A unit-stride line that goes from n to 2n - 1 values takes the integer path,
 * where a kernel chosen by mSimd fills the middle and the ends are done here; other sizes and
 * strides weigh four neighbours in long double. Both paths keep results within mMinimum and
 * mMaximum.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation.h"

#include <algorithm>
#include <cmath>

namespace zq {

namespace {

// Weight of a sample at distance d. It is 1 at 0 and 0 at 1 and 2, so input values are reproduced
// at their own positions. At 0.5 it gives 9/16 and at 1.5 it gives -1/16, the weights halfStep()
// uses as integers.
long double kernel(long double d) {
  d = std::fabs(d);
  if (d <= 1) return 1.5L * d * d * d - 2.5L * d * d + 1;
  if (d < 2) return -0.5L * d * d * d + 2.5L * d * d - 4 * d + 2;
  return 0;
}

namespace base {
#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation_kernel.h"
}  // namespace base
#if ZQ_ROW_SIMD_AVX2
ZQ_ROW_SIMD_AVX2_BEGIN
namespace avx2 {
#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation_kernel.h"
}  // namespace avx2
ZQ_ROW_SIMD_AVX2_END
#endif
#if ZQ_ROW_SIMD_AVX512
ZQ_ROW_SIMD_AVX512_BEGIN
namespace avx512 {
#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation_kernel.h"
}  // namespace avx512
ZQ_ROW_SIMD_AVX512_END
#endif

}  // namespace

template <typename T>
T ZQCubicSincInterpolation<T>::clamp(int64_t value) const {
  if (value < mMinimum) return mMinimum;
  if (value > mMaximum) return mMaximum;
  return static_cast<T>(value);
}

template <typename T>
void ZQCubicSincInterpolation<T>::interpolateLine(const T* in, uint32_t inStride, uint32_t inCount,
                                                  T* out, uint32_t outStride,
                                                  uint32_t outCount) const {
  if (inCount == 0 || outCount == 0) return;
  if (inCount == 1) {
    for (uint32_t k = 0; k < outCount; ++k) out[size_t{k} * outStride] = clamp(in[0]);
    return;
  }
  if (inStride == 1 && outStride == 1 && outCount == 2 * inCount - 1) {
    interpolateHalfSteps(in, inCount, out);
    return;
  }
  // Reflects an index about the end samples: -1 reads 1, and inCount reads inCount - 2. One
  // reflection is enough, as the loop below asks for -1 to inCount.
  const auto at = [&](int64_t i) -> long double {
    if (i < 0) i = -i;
    if (i >= inCount) i = 2 * (int64_t{inCount} - 1) - i;
    return in[static_cast<size_t>(i) * inStride];
  };
  // The end values are copied, not interpolated; returning for a single output also keeps outCount
  // - 1 from being a zero divisor.
  out[0] = clamp(in[0]);
  if (outCount == 1) return;
  out[size_t{outCount - 1} * outStride] = clamp(in[size_t{inCount - 1} * inStride]);
  // For 3 inputs and 9 outputs the step is 2 / 8 = 0.25; k = 3 gives x = 0.75, so o = 0 and t =
  // 0.75.
  const long double step = static_cast<long double>(inCount - 1) / (outCount - 1);
  for (uint32_t k = 1; k + 1 < outCount; ++k) {
    const long double x = step * k;
    const auto o = static_cast<int64_t>(x);
    const long double t = x - o;
    const long double sum = kernel(t) * at(o) + kernel(1 - t) * at(o + 1) +
                            kernel(1 + t) * at(o - 1) + kernel(2 - t) * at(o + 2);
    T value;
    // The sum can overshoot its neighbours, so it is limited before the cast, which must get a
    // value that fits T.
    if (sum < mMinimum) {
      value = mMinimum;
    } else if (sum > mMaximum) {
      value = mMaximum;
    } else {
      value = static_cast<T>(std::round(sum));
    }
    out[size_t{k} * outStride] = value;
  }
}

template <typename T>
void ZQCubicSincInterpolation<T>::interpolateHalfSteps(const T* in, uint32_t n, T* out) const {
  const int32_t minimum = mMinimum, maximum = mMaximum;
  const auto keep = [minimum, maximum](int32_t v) {
    return static_cast<T>(std::min(std::max(v, minimum), maximum));
  };
  // in[-1] is in[1] and in[n] is in[n - 2] (for n = 2 both are the other value).
  out[0] = keep(in[0]);
  out[1] = halfStep(in[1], in[0], in[1], n > 2 ? in[2] : in[0], minimum, maximum);
  if (n > 3) {
    auto* middle = &base::halfStepsBetween<T>;
#if ZQ_ROW_SIMD_AVX2
    if (mSimd == ERowSimd::Avx2) middle = &avx2::halfStepsBetween<T>;
#endif
#if ZQ_ROW_SIMD_AVX512
    if (mSimd == ERowSimd::Avx512) middle = &avx512::halfStepsBetween<T>;
#endif
    middle(in, n, minimum, maximum, out);
  }
  // For n = 5 the middle wrote out[2] to out[5]; these two are out[6] and out[7], and out[8] is
  // the last value.
  if (n > 2) {
    out[2 * size_t{n - 2}] = keep(in[n - 2]);
    out[2 * size_t{n - 2} + 1] =
        halfStep(in[n - 3], in[n - 2], in[n - 1], in[n - 2], minimum, maximum);
  }
  out[2 * size_t{n - 1}] = keep(in[n - 1]);
}

template class ZQCubicSincInterpolation<unsigned short>;

}  // namespace zq
