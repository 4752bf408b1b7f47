#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if ZQ_ROW_SIMD_SSE2
#include <emmintrin.h>
#endif
#if ZQ_ROW_SIMD_AVX2 || ZQ_ROW_SIMD_AVX512
#include <immintrin.h>
#endif

namespace zq {

namespace {

// Nearest integer, halves away from zero, of a value clamped to 0 .. 65535 (anything not >= 0
// gives 0).
inline uint16_t roundToValue(double q) {
  q = q >= 0 ? q : 0.0;
  q = q < 65535 ? q : 65535.0;
  const auto whole = static_cast<int32_t>(q);
  return static_cast<uint16_t>(whole + (q - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

// The output values from..to - 1 of the smoothed values: rounded, and an invalid point stays
// invalid (with zeros excluded) by its value masked with keepZero.
inline void roundPlain(const double* q, const uint16_t* in, uint16_t keepZero, unsigned from,
                       unsigned to, uint16_t* out) {
  for (unsigned k = from; k < to; ++k) {
    const uint16_t value = roundToValue(q[k]);
    out[k] = static_cast<uint16_t>(in[k] == 0 ? value & keepZero : value);
  }
}

#if ZQ_ROW_SIMD_SSE2
// Eight output values, an invalid point's masked with keep (keepZero in every lane).
inline void storeValues(__m128i values, const uint16_t* in, __m128i keep, uint16_t* out) {
  const __m128i valid = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i mask = _mm_or_si128(
      _mm_xor_si128(_mm_cmpeq_epi16(valid, _mm_setzero_si128()), _mm_cmpeq_epi16(valid, valid)),
      keep);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(values, mask));
}
#endif

// The vector sets round x >= 0 as the truncation of x + sJustBelowHalf, one addition instead
// of a truncation, a subtraction, a comparison and an addition, and the same for every x: for a
// fraction below a half the sum stays below the next whole number (it is at least the spacing of
// x plus 2^-54 away from it, more than half the spacing there), and for a fraction of a half or
// more the sum lies within 2^-54 of the next whole number or past it, where it rounds to it
// (0.5 itself gives the tie 1 - 2^-54, which rounds to the even 1).
#if ZQ_ROW_SIMD_SSE2
constexpr double sJustBelowHalf = 0.5 - 0x1p-54;
#endif

namespace base {
#if ZQ_ROW_SIMD_SSE2
// Eight values a step: clamped (max and min give 0 for a NaN, as the comparisons do), rounded
// by the truncation above, and 16 bits come from signed packing around 32768.
inline void roundInto(const double* q, const uint16_t* in, uint16_t keepZero, unsigned from,
                      unsigned to, uint16_t* out) {
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(65535.0),
                belowHalf = _mm_set1_pd(sJustBelowHalf);
  const __m128i bias = _mm_set1_epi32(32768), sign = _mm_set1_epi16(-32768);
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(keepZero));
  const auto whole = [&](const double* at) {
    const __m128d x = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(at), zero), top);
    return _mm_cvttpd_epi32(_mm_add_pd(x, belowHalf));
  };
  unsigned k = from;
  for (; k + 8 <= to; k += 8) {
    const __m128i low = _mm_unpacklo_epi64(whole(q + k), whole(q + k + 2));
    const __m128i high = _mm_unpacklo_epi64(whole(q + k + 4), whole(q + k + 6));
    const __m128i values =
        _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(low, bias), _mm_sub_epi32(high, bias)), sign);
    storeValues(values, in + k, keep, out + k);
  }
  roundPlain(q, in, keepZero, k, to, out);
}
#else
inline void roundInto(const double* q, const uint16_t* in, uint16_t keepZero, unsigned from,
                      unsigned to, uint16_t* out) {
  roundPlain(q, in, keepZero, from, to, out);
}
#endif
#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d_kernel.h"
}  // namespace base

#if ZQ_ROW_SIMD_AVX2
ZQ_ROW_SIMD_AVX2_BEGIN
namespace avx2 {
inline __m128i roundedQuarter(__m256d q) {
  const __m256d x = _mm256_min_pd(_mm256_max_pd(q, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
  return _mm256_cvttpd_epi32(_mm256_add_pd(x, _mm256_set1_pd(sJustBelowHalf)));
}

// As the SSE2 steps, with an unsigned pack.
inline void roundInto(const double* q, const uint16_t* in, uint16_t keepZero, unsigned from,
                      unsigned to, uint16_t* out) {
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(keepZero));
  unsigned k = from;
  for (; k + 8 <= to; k += 8) {
    const __m128i values = _mm_packus_epi32(roundedQuarter(_mm256_loadu_pd(q + k)),
                                            roundedQuarter(_mm256_loadu_pd(q + k + 4)));
    storeValues(values, in + k, keep, out + k);
  }
  roundPlain(q, in, keepZero, k, to, out);
}
#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d_kernel.h"
// The one loop's steps, four values each.
struct GuideLanes {
  using D = __m256d;
  static constexpr unsigned sLanes = 4;
  static D load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, D x) { _mm256_storeu_pd(p, x); }
  static D set1(double x) { return _mm256_set1_pd(x); }
  static D add(D x, D y) { return _mm256_add_pd(x, y); }
  static D sub(D x, D y) { return _mm256_sub_pd(x, y); }
  static D mul(D x, D y) { return _mm256_mul_pd(x, y); }
  static D div(D x, D y) { return _mm256_div_pd(x, y); }
  static D values(const uint16_t* p) {
    return _mm256_cvtepi32_pd(
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static void storeRounded(D q, const uint16_t* in, uint16_t keepZero, uint16_t* out) {
    const __m128i whole = roundedQuarter(q);
    const __m128i values = _mm_packus_epi32(whole, whole);
    const __m128i valid = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i mask = _mm_or_si128(
        _mm_xor_si128(_mm_cmpeq_epi16(valid, _mm_setzero_si128()), _mm_cmpeq_epi16(valid, valid)),
        _mm_set1_epi16(static_cast<int16_t>(keepZero)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_and_si128(values, mask));
  }
};
#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d_vector_kernel.h"
}  // namespace avx2
ZQ_ROW_SIMD_AVX2_END
#endif

#if ZQ_ROW_SIMD_AVX512
ZQ_ROW_SIMD_AVX512_BEGIN
namespace avx512 {
// Eight output values: rounded by the truncation above; a NaN or negative value gives 0 (the
// maximum takes its second operand for a NaN), the conversions saturate above 65535 (the
// truncation of a value past 2^32 too), and the narrowing's mask zeroes invalid points.
inline void storeRoundedEighth(__m512d q, const uint16_t* in, uint16_t keepZero, uint16_t* out) {
  const __m512d x = _mm512_max_pd(q, _mm512_setzero_pd());
  const __m256i whole = _mm512_cvttpd_epu32(_mm512_add_pd(x, _mm512_set1_pd(sJustBelowHalf)));
  const __mmask8 valid = _mm_cmpge_epu16_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                              _mm_set1_epi16(keepZero != 0 ? 0 : 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_maskz_cvtusepi32_epi16(valid, whole));
}

inline void roundInto(const double* q, const uint16_t* in, uint16_t keepZero, unsigned from,
                      unsigned to, uint16_t* out) {
  unsigned k = from;
  for (; k + 8 <= to; k += 8) storeRoundedEighth(_mm512_loadu_pd(q + k), in + k, keepZero, out + k);
  roundPlain(q, in, keepZero, k, to, out);
}
#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d_kernel.h"
// The one loop's steps, eight values each.
struct GuideLanes {
  using D = __m512d;
  static constexpr unsigned sLanes = 8;
  static D load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, D x) { _mm512_storeu_pd(p, x); }
  static D set1(double x) { return _mm512_set1_pd(x); }
  static D add(D x, D y) { return _mm512_add_pd(x, y); }
  static D sub(D x, D y) { return _mm512_sub_pd(x, y); }
  static D mul(D x, D y) { return _mm512_mul_pd(x, y); }
  static D div(D x, D y) { return _mm512_div_pd(x, y); }
  static D values(const uint16_t* p) {
    return _mm512_cvtepi32_pd(
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  static void storeRounded(D q, const uint16_t* in, uint16_t keepZero, uint16_t* out) {
    storeRoundedEighth(q, in, keepZero, out);
  }
};
#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d_vector_kernel.h"
}  // namespace avx512
ZQ_ROW_SIMD_AVX512_END
#endif

}  // namespace

template <typename T, typename TAcc>
void CGuidedFilter1D<T, TAcc>::configure(TAcc epsilon, bool zeroValuesExcluded) {
  mEpsilon = epsilon;
  mZeroValuesExcluded = zeroValuesExcluded;
}

template <typename T, typename TAcc>
void CGuidedFilter1D<T, TAcc>::ensureWork(unsigned count) {
  if (mWorkLength >= count && mWork) return;
  // Each array starts 320 bytes further into a 4 KiB page than the one before (the best of
  // the offsets measured): the same position of two arrays then does not share its address's
  // low 12 bits, which makes a load wait for an unrelated store to the other array, and each
  // step reads one array near positions another was just stored at.
  // They start on cache lines (the vector loops' turns rely on it).
  constexpr size_t sPage = 4096 / sizeof(TAcc), sStagger = 320 / sizeof(TAcc),
                   sLine = 64 / sizeof(TAcc);
  const size_t stride = (size_t{count} + sPage - 1) / sPage * sPage + sStagger;
  TAcc** arrays[] = {&mGuide, &mSquare, &mA, &mB, &mQ};
  constexpr size_t sArrays = sizeof(arrays) / sizeof(arrays[0]);
  mWork.reset(new TAcc[sArrays * stride + sLine]());
  const auto address = reinterpret_cast<uintptr_t>(mWork.get());
  TAcc* first = mWork.get() + ((64 - address % 64) % 64) / sizeof(TAcc);
  for (size_t i = 0; i < sArrays; ++i) *arrays[i] = first + i * stride;
  mWorkLength = count;
}

template <typename T, typename TAcc>
void CGuidedFilter1D<T, TAcc>::compute(const T* in, unsigned count, T* out) {
  static_assert(std::is_same_v<T, uint16_t> && std::is_same_v<TAcc, double>,
                "the row kernels are written for 16-bit rows in double precision");
  // Positions below 4 and from count - 4 on keep their values, so only full windows are ever
  // used: a and b at 2 .. count - 3, their means at 4 .. count - 5.
  if (count <= 8) {
    std::memmove(out, in, size_t{count} * sizeof(T));
    return;
  }
  for (unsigned n = 0; n <= sWindow; ++n) mReciprocals[n] = n == 0 ? TAcc(0) : TAcc(1) / n;
  ensureWork(count);
  std::memcpy(out, in, 4 * sizeof(T));
  std::memcpy(out + count - 4, in + count - 4, 4 * sizeof(T));
  const T keepZero = mZeroValuesExcluded ? T(0) : T(~T(0));
  const TAcc fifth = mReciprocals[sWindow];
#if ZQ_ROW_SIMD_AVX512
  if (mSimd == ERowSimd::Avx512) {
    avx512::guideRowInOneLoop(in, count, mEpsilon, fifth, keepZero, mGuide, mSquare, mA, mB, mQ,
                              out);
    return;
  }
#endif
#if ZQ_ROW_SIMD_AVX2
  if (mSimd == ERowSimd::Avx2) {
    avx2::guideRowInOneLoop(in, count, mEpsilon, fifth, keepZero, mGuide, mSquare, mA, mB, mQ, out);
    return;
  }
#endif
  base::guideRow(in, count, mEpsilon, fifth, keepZero, mGuide, mSquare, mA, mB, mQ, out);
}

void roundGuidedValues(ERowSimd simd, const double* q, const uint16_t* in, uint16_t keepZero,
                       unsigned count, uint16_t* out) {
  simd = limitRowSimd(simd);
#if ZQ_ROW_SIMD_AVX512
  if (simd == ERowSimd::Avx512) return avx512::roundInto(q, in, keepZero, 0, count, out);
#endif
#if ZQ_ROW_SIMD_AVX2
  if (simd == ERowSimd::Avx2) return avx2::roundInto(q, in, keepZero, 0, count, out);
#endif
  if (simd == ERowSimd::Plain) return roundPlain(q, in, keepZero, 0, count, out);
  base::roundInto(q, in, keepZero, 0, count, out);
}

template class CGuidedFilter1D<unsigned short, double>;

}  // namespace zq
