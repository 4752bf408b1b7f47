/*
 * Smooths one row by swapping a lone peak or dip for the median of its window, with several routes
 * to the same result. The row entry point copies rows too short for a window, sends five-value
 * windows with zeros excluded and kept to a fast path, and takes the rest position by position.
 * The fast path runs a vector kernel, built once per instruction set from a shared header over
 * that set's V, then a scalar scan for whatever the kernel left. Scalar replacements share one
 * scratch buffer, sized when the settings change, so rows must be filtered one after another.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_outlier_removal_filter_1d.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if ZQ_ROW_SIMD_SSE2
#include <emmintrin.h>
#endif
#if ZQ_ROW_SIMD_AVX2 || ZQ_ROW_SIMD_AVX512
#include <immintrin.h>
#endif

namespace zq {

namespace {

#if ZQ_ROW_SIMD_SSE2
namespace sse2 {
// Unsigned 16-bit lanes; SSE2 has no unsigned minimum or maximum, saturation gives them.
struct V {
  using T = __m128i;
  static constexpr unsigned sLanes = 8;
  static T load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
  static void store(uint16_t* p, T x) { _mm_storeu_si128(reinterpret_cast<T*>(p), x); }
  static T zero() { return _mm_setzero_si128(); }
  // The cast keeps the bit pattern: a distance of 40000 turns negative as int16_t, but the
  // unsigned operations read it as 40000 again.
  static T set1(int x) { return _mm_set1_epi16(static_cast<int16_t>(x)); }
  static T eq(T x, T y) { return _mm_cmpeq_epi16(x, y); }
  // Signed, unlike the other comparisons of values here; the kernel applies it to sums of masks (0
  // to -4), not to row values.
  static T gt(T x, T y) { return _mm_cmpgt_epi16(x, y); }
  static T add(T x, T y) { return _mm_add_epi16(x, y); }
  static T subs(T x, T y) { return _mm_subs_epu16(x, y); }
  // For x = 7, y = 5 the saturated difference is 2 and 7 - 2 = 5; for x = 5, y = 7 it is 0 and x
  // stays.
  static T minU(T x, T y) { return _mm_sub_epi16(x, _mm_subs_epu16(x, y)); }
  static T maxU(T x, T y) { return _mm_add_epi16(y, _mm_subs_epu16(x, y)); }
  static T orV(T x, T y) { return _mm_or_si128(x, y); }
  static T andV(T x, T y) { return _mm_and_si128(x, y); }
  // The first operand is the inverted one: (not x) and y. Swapping the arguments changes the
  // result.
  static T andNot(T x, T y) { return _mm_andnot_si128(x, y); }
  static T xorV(T x, T y) { return _mm_xor_si128(x, y); }
};
#include "api_manager/sensor/data_processing/operators/profile/zq_outlier_removal_filter_1d_kernel.h"
}  // namespace sse2
#endif

#if ZQ_ROW_SIMD_AVX2
ZQ_ROW_SIMD_AVX2_BEGIN
namespace avx2 {
struct V {
  using T = __m256i;
  // The kernel also reads two values on either side of a step, so it needs rows of at least 20
  // values here (12 with SSE2, 36 with AVX-512).
  static constexpr unsigned sLanes = 16;
  static T load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
  static void store(uint16_t* p, T x) { _mm256_storeu_si256(reinterpret_cast<T*>(p), x); }
  static T zero() { return _mm256_setzero_si256(); }
  static T set1(int x) { return _mm256_set1_epi16(static_cast<int16_t>(x)); }
  static T eq(T x, T y) { return _mm256_cmpeq_epi16(x, y); }
  static T gt(T x, T y) { return _mm256_cmpgt_epi16(x, y); }
  static T add(T x, T y) { return _mm256_add_epi16(x, y); }
  static T subs(T x, T y) { return _mm256_subs_epu16(x, y); }
  static T minU(T x, T y) { return _mm256_min_epu16(x, y); }
  static T maxU(T x, T y) { return _mm256_max_epu16(x, y); }
  static T orV(T x, T y) { return _mm256_or_si256(x, y); }
  static T andV(T x, T y) { return _mm256_and_si256(x, y); }
  static T andNot(T x, T y) { return _mm256_andnot_si256(x, y); }
  static T xorV(T x, T y) { return _mm256_xor_si256(x, y); }
};
#include "api_manager/sensor/data_processing/operators/profile/zq_outlier_removal_filter_1d_kernel.h"
}  // namespace avx2
ZQ_ROW_SIMD_AVX2_END
#endif

#if ZQ_ROW_SIMD_AVX512
ZQ_ROW_SIMD_AVX512_BEGIN
namespace avx512 {
// Comparisons give masks, which the kernel's lane masks are made from.
struct V {
  using T = __m512i;
  static constexpr unsigned sLanes = 32;
  static T load(const uint16_t* p) { return _mm512_loadu_si512(p); }
  static void store(uint16_t* p, T x) { _mm512_storeu_si512(p, x); }
  static T zero() { return _mm512_setzero_si512(); }
  static T set1(int x) { return _mm512_set1_epi16(static_cast<int16_t>(x)); }
  // Each mask bit widens to a lane of all ones, which is -1, so the kernel can count zeros by
  // adding masks.
  static T eq(T x, T y) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(x, y)); }
  static T gt(T x, T y) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(x, y)); }
  static T add(T x, T y) { return _mm512_add_epi16(x, y); }
  static T subs(T x, T y) { return _mm512_subs_epu16(x, y); }
  static T minU(T x, T y) { return _mm512_min_epu16(x, y); }
  static T maxU(T x, T y) { return _mm512_max_epu16(x, y); }
  static T orV(T x, T y) { return _mm512_or_si512(x, y); }
  static T andV(T x, T y) { return _mm512_and_si512(x, y); }
  static T andNot(T x, T y) { return _mm512_andnot_si512(x, y); }
  static T xorV(T x, T y) { return _mm512_xor_si512(x, y); }
};
#include "api_manager/sensor/data_processing/operators/profile/zq_outlier_removal_filter_1d_kernel.h"
}  // namespace avx512
ZQ_ROW_SIMD_AVX512_END
#endif

template <typename T>
void sortSmall(T* v, uint32_t n) {
  // Leaves the smaller value at a. The cases below are fixed sequences of such exchanges, so their
  // order matters: 3, 2, 1 becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
  const auto exchange = [v](int a, int b) {
    if (v[b] < v[a]) std::swap(v[a], v[b]);
  };
  switch (n) {
    case 3:
      exchange(0, 1), exchange(1, 2), exchange(0, 1);
      break;
    case 4:
      exchange(0, 1), exchange(2, 3), exchange(0, 2), exchange(1, 3), exchange(1, 2);
      break;
    case 5:
      exchange(0, 1), exchange(3, 4), exchange(2, 4), exchange(2, 3), exchange(0, 3);
      exchange(0, 2), exchange(1, 4), exchange(1, 3), exchange(1, 2);
      break;
    default:
      std::sort(v, v + n);
  }
}

}  // namespace

template <typename T>
COutlierRemovalFilter1D<T>::COutlierRemovalFilter1D() {
  ensureWork(mKernelSize);
}

template <typename T>
void COutlierRemovalFilter1D<T>::configure(uint32_t kernelSize, bool zeroValuesExcluded,
                                           bool keepDataIntegrity, T minimalDistance) {
  mKernelSize = kernelSize;
  mZeroValuesExcluded = zeroValuesExcluded;
  mKeepDataIntegrity = keepDataIntegrity;
  mMinimalDistance = minimalDistance;
  ensureWork(kernelSize);
}

template <typename T>
void COutlierRemovalFilter1D<T>::ensureWork(size_t size) {
  // Grows but never shrinks. The old contents are not carried over, as each window refills the
  // buffer from its start.
  if (mWorkCapacity >= size && mWork) return;
  mWork.reset(new T[size]());
  mWorkCapacity = size;
}

template <typename T>
void COutlierRemovalFilter1D<T>::compute(const T* in, unsigned count, T* out) {
  const uint32_t n = mKernelSize;
  // A longer row needs separate input and output: later windows still read input positions whose
  // outputs are already written.
  if (n < 3 || count < n) {
    std::memmove(out, in, size_t{count} * sizeof(T));
    return;
  }
  if (n == 5 && mZeroValuesExcluded && mKeepDataIntegrity) {
    computeKernel5KeepingZeros(in, count, out);
  } else {
    computeGeneral(in, count, out);
  }
}

template <typename T>
T COutlierRemovalFilter1D<T>::filterAt(const T* in, unsigned i) {
  const uint32_t n = mKernelSize;
  const uint32_t h = n / 2;
  const T v = in[i];
  T* s = mWork.get();
  uint32_t j = 0;
  // Relies on an odd kernel size, for which the 2h + 1 values read equal n and fit the work
  // buffer.
  for (uint32_t k = i - h; k <= i + h; ++k)
    if (!mZeroValuesExcluded || in[k] != 0) s[j++] = in[k];
  const bool looseZeros = mZeroValuesExcluded && !mKeepDataIntegrity;
  if (j >= 3) {
    sortSmall(s, j);
    // The zero itself is not in s, so a gap between two valid direct neighbours takes the median
    // of the valid values around it.
    if (v == 0 && looseZeros) return in[i - 1] != 0 && in[i + 1] != 0 ? s[j / 2] : v;
    // A duplicated minimum gives a gap of 0 and stays. With distance 10, the window 100, 102, 200,
    // 101, 103 has a gap of 200 - 103 = 97 at the top, so 200 becomes 102; a gap of exactly 10
    // changes nothing.
    const bool low = v == s[0] && s[1] - v > mMinimalDistance;
    const bool high = !(v == s[0]) && v == s[j - 1] && v - s[j - 2] > mMinimalDistance;
    return low || high ? s[j / 2] : v;
  }
  if (!looseZeros) return v;
  // A value with no other valid one in a window of five or more is dropped to 0; a window of three
  // is too narrow to judge that.
  if (v != 0) return j == 1 && n >= 5 ? T(0) : v;
  const T left = in[i - 1];
  const T right = in[i + 1];
  if (left == 0 || right == 0) return v;
  const T smaller = std::min(left, right);
  const T larger = std::max(left, right);
  // Fewer than three valid values, so the two neighbours are all there is: 100 and 105 give 100 +
  // 5 / 2 = 102.
  return static_cast<T>(smaller + (larger - smaller) / 2);
}

template <typename T>
void COutlierRemovalFilter1D<T>::computeGeneral(const T* in, unsigned count, T* out) {
  const uint32_t h = mKernelSize / 2;
  for (unsigned i = 0; i < h; ++i) out[i] = in[i];
  // With h = 2 and ten values, positions 0, 1, 8 and 9 are copied and 2 to 7 filtered.
  for (unsigned i = count - h; i < count; ++i) out[i] = in[i];
  for (unsigned i = h; i + h < count; ++i) out[i] = filterAt(in, i);
}

template <typename T>
void COutlierRemovalFilter1D<T>::computeKernel5KeepingZeros(const T* in, unsigned count, T* out) {
  if (mMarkCapacity < count) {
    mMarks.reset(new uint8_t[count]());
    mMarkCapacity = count;
  }
  uint8_t* marks = mMarks.get();
  // First position still to be filtered. It stays 2 when no kernel runs or the row is too short
  // for one, and the scalar scan then covers the whole row.
  unsigned done = 2;
  if constexpr (std::is_same_v<T, uint16_t>) {
#if ZQ_ROW_SIMD_AVX512
    if (mSimd == ERowSimd::Avx512)
      done = avx512::filterOutliersOfFive(in, count, mMinimalDistance, out);
#endif
#if ZQ_ROW_SIMD_AVX2
    if (mSimd == ERowSimd::Avx2)
      done = avx2::filterOutliersOfFive(in, count, mMinimalDistance, out);
#endif
#if ZQ_ROW_SIMD_SSE2
    if (mSimd == ERowSimd::Sse2)
      done = sse2::filterOutliersOfFive(in, count, mMinimalDistance, out);
#endif
  }
  // The ends keep their values, and so do the positions the steps did not take that the marks
  // below leave alone.
  std::memcpy(out, in, 2 * sizeof(T));
  // Starts at done so that the kernel's results before it survive.
  std::memcpy(out + done, in + done, size_t{count - done} * sizeof(T));
  // Widened to 32 bits so that differences can go negative and 65536 can stand above every 16-bit
  // value.
  const int32_t distance = mMinimalDistance;
  // A value is replaced only when it is the strict minimum or maximum of the valid values of
  // its window by more than the distance, with at least two other valid values beside it.
  for (unsigned i = done; i + 2 < count; ++i) {
    const int32_t v = in[i];
    const int32_t a = in[i - 2], b = in[i - 1], c = in[i + 1], d = in[i + 2];
    const int32_t others = (a != 0) + (b != 0) + (c != 0) + (d != 0);
    // Keeps a zero from being taken as the minimum; the maximum needs no such step.
    const auto valid = [](int32_t x) { return x == 0 ? 65536 : x; };
    const int32_t low = std::min(std::min(valid(a), valid(b)), std::min(valid(c), valid(d)));
    const int32_t high = std::max(std::max(a, b), std::max(c, d));
    // Bitwise operators evaluate every condition without branching. For 0, 50, 100, 52, 51 and
    // distance 10, three others are valid and 100 - 52 = 48, so the middle is marked; filterAt
    // then picks 52 from 50, 51, 52, 100.
    marks[i] = (v != 0) & (others >= 2) & ((low - v > distance) | (v - high > distance));
  }
  for (unsigned i = done; i + 2 < count; ++i)
    if (marks[i] != 0) out[i] = filterAt(in, i);
}

// The member bodies live in this source, so another value type needs its own instantiation here.
template class COutlierRemovalFilter1D<unsigned short>;

}  // namespace zq
