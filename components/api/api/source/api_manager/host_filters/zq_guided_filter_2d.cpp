#include "api_manager/host_filters/zq_guided_filter_2d.h"

#include <algorithm>
#include <type_traits>

#if ZQ_ROW_SIMD_SSE2
#include <emmintrin.h>
#endif
#if ZQ_ROW_SIMD_AVX2 || ZQ_ROW_SIMD_AVX512
#include <immintrin.h>
#endif

namespace zq {

namespace {

// The row steps of one instruction set.
struct SSmoothingKernels {
  void (*box)(const double* const* rows, unsigned count, unsigned half, size_t from, size_t to,
              double scale, double* out);
  void (*coefficients)(const double* const* image, const double* const* squares, unsigned count,
                       unsigned half, size_t from, size_t to, double scale, double epsilon,
                       double* a, double* b);
  void (*smoothed)(const double* const* a, const double* const* b, unsigned count, unsigned half,
                   size_t from, size_t to, double scale, const double* image, double* out);
  void (*columnSums)(const double* const* rows, unsigned count, size_t width, double* out);
  void (*rounded)(const double* values, const uint16_t* in, bool keepZeros, size_t from, size_t to,
                  uint16_t* out);
};

// Nearest integer of a value clamped to 0 .. 65535, halves up; not above 0 (or NaN) gives 0.
// Below 2^16 the fraction left by truncation is exact.
inline uint16_t roundedPixel(double v) {
  if (!(v > 0.0)) return 0;
  v = std::min(v, 65535.0);
  const auto whole = static_cast<uint32_t>(v);
  return static_cast<uint16_t>(whole + (v - static_cast<double>(whole) >= 0.5 ? 1 : 0));
}

// The result pixels from .. to - 1 from the filtered values; with keepZeros a pixel 0 in the
// input stays 0.
inline void roundedPlain(const double* values, const uint16_t* in, bool keepZeros, size_t from,
                         size_t to, uint16_t* out) {
  for (size_t j = from; j < to; ++j) {
    out[j] = keepZeros && in[j] == 0 ? uint16_t{0} : roundedPixel(values[j]);
  }
}

namespace smoothing_plain {
struct Lanes {
  using D = double;
  static constexpr unsigned sLanes = 1;
  static D load(const double* p) { return *p; }
  static void store(double* p, D x) { *p = x; }
  static D set1(double x) { return x; }
  static D add(D x, D y) { return x + y; }
  static D sub(D x, D y) { return x - y; }
  static D mul(D x, D y) { return x * y; }
  static D div(D x, D y) { return x / y; }
};
#include "api_manager/host_filters/zq_guided_filter_2d_kernel.h"
constexpr SSmoothingKernels sKernels = {boxRow, coefficientRow, smoothedRow, columnSums,
                                        roundedPlain};
}  // namespace smoothing_plain

#if ZQ_ROW_SIMD_SSE2
namespace smoothing_sse2 {
struct Lanes {
  using D = __m128d;
  static constexpr unsigned sLanes = 2;
  static D load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, D x) { _mm_storeu_pd(p, x); }
  static D set1(double x) { return _mm_set1_pd(x); }
  static D add(D x, D y) { return _mm_add_pd(x, y); }
  static D sub(D x, D y) { return _mm_sub_pd(x, y); }
  static D mul(D x, D y) { return _mm_mul_pd(x, y); }
  static D div(D x, D y) { return _mm_div_pd(x, y); }
};
#include "api_manager/host_filters/zq_guided_filter_2d_kernel.h"
// Eight pixels a step: clamped (max and min give 0 for a NaN), the fraction of the truncated
// value decides, and 16 bits come from signed packing around 32768; zeros kept by a mask.
inline void rounded(const double* values, const uint16_t* in, bool keepZeros, size_t from,
                    size_t to, uint16_t* out) {
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(65535.0), half = _mm_set1_pd(0.5),
                one = _mm_set1_pd(1.0);
  const __m128i bias = _mm_set1_epi32(32768), sign = _mm_set1_epi16(-32768);
  const __m128i keep = keepZeros ? _mm_setzero_si128() : _mm_set1_epi16(-1);
  const auto whole = [&](const double* at) {
    const __m128d x = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(at), zero), top);
    const __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(x));
    return _mm_cvttpd_epi32(_mm_add_pd(t, _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(x, t), half), one)));
  };
  size_t j = from;
  for (; j + 8 <= to; j += 8) {
    const __m128i low = _mm_unpacklo_epi64(whole(values + j), whole(values + j + 2));
    const __m128i high = _mm_unpacklo_epi64(whole(values + j + 4), whole(values + j + 6));
    const __m128i pixels =
        _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(low, bias), _mm_sub_epi32(high, bias)), sign);
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
    const __m128i kept = _mm_or_si128(
        _mm_xor_si128(_mm_cmpeq_epi16(input, _mm_setzero_si128()), _mm_set1_epi16(-1)), keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_and_si128(pixels, kept));
  }
  roundedPlain(values, in, keepZeros, j, to, out);
}
constexpr SSmoothingKernels sKernels = {boxRow, coefficientRow, smoothedRow, columnSums, rounded};
}  // namespace smoothing_sse2
#endif

#if ZQ_ROW_SIMD_AVX2
ZQ_ROW_SIMD_AVX2_BEGIN
namespace smoothing_avx2 {
struct Lanes {
  using D = __m256d;
  static constexpr unsigned sLanes = 4;
  static D load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, D x) { _mm256_storeu_pd(p, x); }
  static D set1(double x) { return _mm256_set1_pd(x); }
  static D add(D x, D y) { return _mm256_add_pd(x, y); }
  static D sub(D x, D y) { return _mm256_sub_pd(x, y); }
  static D mul(D x, D y) { return _mm256_mul_pd(x, y); }
  static D div(D x, D y) { return _mm256_div_pd(x, y); }
};
#include "api_manager/host_filters/zq_guided_filter_2d_kernel.h"
inline __m128i roundedQuarter(__m256d q) {
  const __m256d x = _mm256_min_pd(_mm256_max_pd(q, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
  const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(x));
  const __m256d up = _mm256_and_pd(
      _mm256_cmp_pd(_mm256_sub_pd(x, t), _mm256_set1_pd(0.5), _CMP_GE_OQ), _mm256_set1_pd(1.0));
  return _mm256_cvttpd_epi32(_mm256_add_pd(t, up));
}

// As the SSE2 steps, with an unsigned pack.
inline void rounded(const double* values, const uint16_t* in, bool keepZeros, size_t from,
                    size_t to, uint16_t* out) {
  const __m128i keep = keepZeros ? _mm_setzero_si128() : _mm_set1_epi16(-1);
  size_t j = from;
  for (; j + 8 <= to; j += 8) {
    const __m128i pixels = _mm_packus_epi32(roundedQuarter(_mm256_loadu_pd(values + j)),
                                            roundedQuarter(_mm256_loadu_pd(values + j + 4)));
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
    const __m128i kept = _mm_or_si128(
        _mm_xor_si128(_mm_cmpeq_epi16(input, _mm_setzero_si128()), _mm_set1_epi16(-1)), keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_and_si128(pixels, kept));
  }
  roundedPlain(values, in, keepZeros, j, to, out);
}
constexpr SSmoothingKernels sKernels = {boxRow, coefficientRow, smoothedRow, columnSums, rounded};
}  // namespace smoothing_avx2
ZQ_ROW_SIMD_AVX2_END
#endif

#if ZQ_ROW_SIMD_AVX512
ZQ_ROW_SIMD_AVX512_BEGIN
namespace smoothing_avx512 {
struct Lanes {
  using D = __m512d;
  static constexpr unsigned sLanes = 8;
  static D load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, D x) { _mm512_storeu_pd(p, x); }
  static D set1(double x) { return _mm512_set1_pd(x); }
  static D add(D x, D y) { return _mm512_add_pd(x, y); }
  static D sub(D x, D y) { return _mm512_sub_pd(x, y); }
  static D mul(D x, D y) { return _mm512_mul_pd(x, y); }
  static D div(D x, D y) { return _mm512_div_pd(x, y); }
};
#include "api_manager/host_filters/zq_guided_filter_2d_kernel.h"
// Truncation by rounding toward zero and one added where the fraction is at least a half; a NaN
// or negative value gives 0 (the maximum takes its second operand for a NaN), the conversions
// saturate above 65535, and the narrowing's mask zeroes kept zeros.
inline void rounded(const double* values, const uint16_t* in, bool keepZeros, size_t from,
                    size_t to, uint16_t* out) {
  const __m128i least = _mm_set1_epi16(keepZeros ? 1 : 0);
  size_t j = from;
  for (; j + 8 <= to; j += 8) {
    const __m512d x = _mm512_max_pd(_mm512_loadu_pd(values + j), _mm512_setzero_pd());
    const __m512d t = _mm512_roundscale_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(x, t), _mm512_set1_pd(0.5), _CMP_GE_OQ);
    const __m256i whole = _mm512_cvttpd_epu32(_mm512_mask_add_pd(t, up, t, _mm512_set1_pd(1.0)));
    const __mmask8 kept =
        _mm_cmpge_epu16_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j)), least);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                     _mm256_maskz_cvtusepi32_epi16(kept, whole));
  }
  roundedPlain(values, in, keepZeros, j, to, out);
}
constexpr SSmoothingKernels sKernels = {boxRow, coefficientRow, smoothedRow, columnSums, rounded};
}  // namespace smoothing_avx512
ZQ_ROW_SIMD_AVX512_END
#endif

const SSmoothingKernels& smoothingKernels(ERowSimd simd) {
  switch (simd) {
#if ZQ_ROW_SIMD_AVX512
    case ERowSimd::Avx512:
      return smoothing_avx512::sKernels;
#endif
#if ZQ_ROW_SIMD_AVX2
    case ERowSimd::Avx2:
      return smoothing_avx2::sKernels;
#endif
#if ZQ_ROW_SIMD_SSE2
    case ERowSimd::Sse2:
      return smoothing_sse2::sKernels;
#endif
    default:
      return smoothing_plain::sKernels;
  }
}

// One column's window sum over columns c0 .. c1 in row order, for the columns near the ends.
double clippedSum(const double* const* rows, size_t count, size_t c0, size_t c1) {
  double sum = rows[0][c0];
  for (size_t c = c0 + 1; c <= c1; ++c) sum += rows[0][c];
  for (size_t r = 1; r < count; ++r) {
    for (size_t c = c0; c <= c1; ++c) sum += rows[r][c];
  }
  return sum;
}

// Sums of 16-bit integers and of their squares stay below 2^53 for windows up to 2^20 pixels.
constexpr size_t kExactArea = size_t{1} << 20;

// One pass's rings of rows: its input image and the squares, the coefficients a and b. Row r
// lives in slot r % size. have rows came in; coefficients and outputs below done are made.
struct SSmoothingPass {
  double* image;
  double* squares;
  double* a;
  double* b;
  size_t have = 0;
  size_t coefficientsDone = 0;
  size_t outputsDone = 0;
};

// The passes of one compute call, fed row by row: a pass makes the coefficients of row t once its
// input reached row t + hy (or the last row), and the output of row t once its coefficients did;
// the output goes on into the next pass as its input. Pass k's output row t then needs the input
// up to row t + 2·hy·(k + 1): every ring holds 2·hy + 1 rows.
struct SSmoothingPipeline {
  using Pixel = uint16_t;
  using Real = double;
  const SSmoothingKernels& kernels;
  size_t width, height, hx, hy, ring, stride;
  Real epsilon;
  bool keepZeros;
  size_t copiedEdge;  // pixels at each row end copied from the input
  const Real* reciprocals;
  std::vector<SSmoothingPass>& passes;
  const Pixel* input;
  Pixel* output;
  Real* unrounded;  // the result before rounding instead, or null
  Real* last;       // the last pass's output row
  Real* columns[2];
  bool exactFirstPass;
  std::vector<const Real*> pointers;

  Real* slot(Real* ringBase, size_t row) const { return ringBase + (row % ring) * stride; }

  // The ring rows r0 .. r1 of the window around row, into at.
  size_t windowRows(Real* ringBase, size_t row, const Real** at) const {
    const size_t r0 = row > hy ? row - hy : 0;
    const size_t r1 = std::min(height - 1, row + hy);
    for (size_t r = r0; r <= r1; ++r) at[r - r0] = slot(ringBase, r);
    return r1 - r0 + 1;
  }

  // The interior columns [hx, end); end == hx when the window never fits.
  size_t interiorEnd() const { return width > 2 * hx ? width - hx : hx; }

  // exact: the pass's input is integers whose window sums stay below 2^53, so sums down the
  // columns first give every sum exactly, as the row order does.
  void coefficients(SSmoothingPass& pass, size_t row, bool exact) {
    const Real** image = pointers.data();
    const Real** squares = image + ring;
    const size_t count = windowRows(pass.image, row, image);
    windowRows(pass.squares, row, squares);
    size_t summed = count;
    const Real* sums[2] = {columns[0], columns[1]};
    if (exact) {
      kernels.columnSums(image, static_cast<unsigned>(count), width, columns[0]);
      kernels.columnSums(squares, static_cast<unsigned>(count), width, columns[1]);
      image = &sums[0];
      squares = &sums[1];
      summed = 1;
    }
    Real* a = slot(pass.a, row);
    Real* b = slot(pass.b, row);
    const size_t end = interiorEnd();
    const auto clipped = [&](size_t j) {
      const size_t c0 = j > hx ? j - hx : 0;
      const size_t c1 = std::min(width - 1, j + hx);
      const Real scale = reciprocals[count * (c1 - c0 + 1)];
      const Real mean = clippedSum(image, summed, c0, c1) * scale;
      const Real corr = clippedSum(squares, summed, c0, c1) * scale;
      const Real variance = corr - mean * mean;
      a[j] = variance / (epsilon + variance);
      b[j] = (Real{1} - a[j]) * mean;
    };
    for (size_t j = 0; j < std::min(hx, width); ++j) clipped(j);
    if (end > hx) {
      kernels.coefficients(image, squares, static_cast<unsigned>(summed), static_cast<unsigned>(hx),
                           hx, end, reciprocals[count * (2 * hx + 1)], epsilon, a, b);
    }
    for (size_t j = std::max(end, hx); j < width; ++j) clipped(j);
  }

  void smoothed(SSmoothingPass& pass, size_t row, Real* out) {
    const Real** a = pointers.data();
    const Real** b = a + ring;
    const size_t count = windowRows(pass.a, row, a);
    windowRows(pass.b, row, b);
    const Real* image = slot(pass.image, row);
    const size_t end = interiorEnd();
    const auto clipped = [&](size_t j) {
      const size_t c0 = j > hx ? j - hx : 0;
      const size_t c1 = std::min(width - 1, j + hx);
      const Real scale = reciprocals[count * (c1 - c0 + 1)];
      const Real meanA = clippedSum(a, count, c0, c1) * scale;
      const Real meanB = clippedSum(b, count, c0, c1) * scale;
      out[j] = image[j] * meanA + meanB;
    };
    for (size_t j = 0; j < std::min(hx, width); ++j) clipped(j);
    if (end > hx) {
      kernels.smoothed(a, b, static_cast<unsigned>(count), static_cast<unsigned>(hx), hx, end,
                       reciprocals[count * (2 * hx + 1)], image, out);
    }
    for (size_t j = std::max(end, hx); j < width; ++j) clipped(j);
  }

  // Row `row` of the result: rounded, zeros kept where the input had them, the edges copied for
  // a window one row high.
  void finish(size_t row, const Real* values) {
    if (unrounded != nullptr) {
      std::copy(values, values + width, unrounded + row * width);
      return;
    }
    const Pixel* in = input + row * width;
    Pixel* out = output + row * width;
    const size_t edge = std::min(width, copiedEdge);
    if (2 * edge < width) kernels.rounded(values, in, keepZeros, edge, width - edge, out);
    if (edge != 0 && in != out) {
      std::copy(in, in + edge, out);
      std::copy(in + width - edge, in + width, out + width - edge);
    }
  }

  // Pass k has its input row pass.have in its ring.
  void accept(size_t k) {
    SSmoothingPass& pass = passes[k];
    const Real* image = slot(pass.image, pass.have);
    Real* squares = slot(pass.squares, pass.have);
    for (size_t j = 0; j < width; ++j) squares[j] = image[j] * image[j];
    ++pass.have;
    const bool allIn = pass.have == height;
    for (bool more = true; more;) {
      more = false;
      if (pass.coefficientsDone < height && (allIn || pass.coefficientsDone + hy < pass.have)) {
        coefficients(pass, pass.coefficientsDone++, k == 0 && exactFirstPass);
        more = true;
      }
      const bool allCoefficients = pass.coefficientsDone == height;
      if (pass.outputsDone < pass.coefficientsDone &&
          (allCoefficients || pass.outputsDone + hy < pass.coefficientsDone)) {
        const size_t row = pass.outputsDone++;
        if (k + 1 < passes.size()) {
          smoothed(pass, row, slot(passes[k + 1].image, row));
          accept(k + 1);
        } else {
          smoothed(pass, row, last);
          finish(row, last);
        }
        more = true;
      }
    }
  }
};

}  // namespace

template <typename Pixel, typename Real>
void CGuidedFilter2D<Pixel, Real>::prepareReciprocals(size_t windowArea) {
  if (mReciprocals.size() < windowArea + 1) {
    mReciprocals.resize(windowArea + 1);
    mReciprocals[0] = 0;
    for (size_t k = 1; k <= windowArea; ++k) mReciprocals[k] = Real{1} / static_cast<Real>(k);
  }
}

template <typename Pixel, typename Real>
void CGuidedFilter2D<Pixel, Real>::compute(unsigned width, unsigned height, unsigned windowWidth,
                                           unsigned windowHeight, unsigned iterations,
                                           const Pixel* input, Pixel* output) {
  run(width, height, windowWidth, windowHeight, iterations, input, output, nullptr);
}

template <typename Pixel, typename Real>
void CGuidedFilter2D<Pixel, Real>::computeUnrounded(unsigned width, unsigned height,
                                                    unsigned windowWidth, unsigned windowHeight,
                                                    unsigned iterations, const Pixel* input,
                                                    Real* values) {
  run(width, height, windowWidth, windowHeight, iterations, input, nullptr, values);
}

template <typename Pixel, typename Real>
void CGuidedFilter2D<Pixel, Real>::run(unsigned width, unsigned height, unsigned windowWidth,
                                       unsigned windowHeight, unsigned iterations,
                                       const Pixel* input, Pixel* output, Real* unrounded) {
  static_assert(std::is_same_v<Pixel, uint16_t> && std::is_same_v<Real, double>,
                "the row steps are built for 16-bit pixels and doubles");
  const size_t hx = windowWidth / 2;
  const size_t hy = windowHeight / 2;
  prepareReciprocals((2 * hx + 1) * (2 * hy + 1));
  const size_t ring = std::min<size_t>(2 * hy + 1, height);
  // Rows of whole cache lines, one line more so that rows of a ring do not start at the same
  // place in a page.
  const size_t stride = (size_t{width} + 7) / 8 * 8 + 8;
  constexpr size_t kLine = 64 / sizeof(Real);
  const size_t needed = (size_t{iterations} * 4 * ring + 3) * stride + 2 * kLine;
  if (mWork.size() < needed) mWork.resize(needed);
  std::vector<SSmoothingPass> passes(iterations);
  // Rows start where the first interior column (hx) begins a cache line: the vector steps then
  // store whole lines and read the middle of each window from one.
  const auto base = reinterpret_cast<uintptr_t>(mWork.data());
  const size_t lead = ((base + 63) / 64 * 64 - base) / sizeof(Real);
  Real* next = mWork.data() + lead + (kLine - hx % kLine) % kLine;
  for (SSmoothingPass& pass : passes) {
    for (Real** ringBase : {&pass.image, &pass.squares, &pass.a, &pass.b}) {
      *ringBase = next;
      next += ring * stride;
    }
  }
  SSmoothingPipeline pipeline{smoothingKernels(mSimd),
                              width,
                              height,
                              hx,
                              hy,
                              ring,
                              stride,
                              mEpsilon,
                              mKeepZeros,
                              windowHeight == 1 ? windowWidth / 2 + 2 : 0,
                              mReciprocals.data(),
                              passes,
                              input,
                              output,
                              unrounded,
                              next,
                              {next + stride, next + 2 * stride},
                              (2 * hx + 1) * (2 * hy + 1) <= kExactArea,
                              std::vector<const Real*>(2 * ring)};
  for (size_t row = 0; row < height; ++row) {
    const Pixel* in = input + row * size_t{width};
    Real* values = passes.empty() ? pipeline.last : pipeline.slot(passes[0].image, row);
    for (size_t j = 0; j < width; ++j) values[j] = static_cast<Real>(in[j]);
    if (passes.empty()) {
      pipeline.finish(row, values);
    } else {
      pipeline.accept(0);
    }
  }
}

template <typename Pixel, typename Real>
void CGuidedFilter2D<Pixel, Real>::blur(unsigned width, unsigned height, unsigned windowWidth,
                                        unsigned windowHeight, const Real* input, Real* output) {
  const size_t hx = windowWidth / 2;
  const size_t hy = windowHeight / 2;
  prepareReciprocals((2 * hx + 1) * (2 * hy + 1));
  const SSmoothingKernels& kernels = smoothingKernels(mSimd);
  const size_t end = width > 2 * hx ? width - hx : hx;
  std::vector<const Real*> rows(2 * hy + 1);
  for (size_t i = 0; i < height; ++i) {
    const size_t r0 = i > hy ? i - hy : 0;
    const size_t r1 = std::min<size_t>(height - 1, i + hy);
    for (size_t r = r0; r <= r1; ++r) rows[r - r0] = input + r * width;
    const size_t count = r1 - r0 + 1;
    Real* out = output + i * width;
    const auto clipped = [&](size_t j) {
      const size_t c0 = j > hx ? j - hx : 0;
      const size_t c1 = std::min<size_t>(width - 1, j + hx);
      out[j] = clippedSum(rows.data(), count, c0, c1) * mReciprocals[count * (c1 - c0 + 1)];
    };
    for (size_t j = 0; j < std::min<size_t>(hx, width); ++j) clipped(j);
    if (end > hx) {
      kernels.box(rows.data(), static_cast<unsigned>(count), static_cast<unsigned>(hx), hx, end,
                  mReciprocals[count * (2 * hx + 1)], out);
    }
    for (size_t j = std::max(end, hx); j < width; ++j) clipped(j);
  }
}

template class CGuidedFilter2D<uint16_t, double>;

}  // namespace zq
