#pragma once
// The instruction sets the row filters may use: SSE2 where the build targets it, AVX2 where the
// processor has it (checked at run time), else plain code. Thread-safe.

#include <cstdint>

// AVX2 code is compiled into x86-64 builds only, and not for Windows, whose compilers do not
// align the stack for the 32-byte spills of larger kernels.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define ZQ_ROW_SIMD_AVX2 1
#else
#define ZQ_ROW_SIMD_AVX2 0
#endif
#if defined(__SSE2__)
#define ZQ_ROW_SIMD_SSE2 1
#else
#define ZQ_ROW_SIMD_SSE2 0
#endif

// Functions defined between these two are compiled for AVX2 (templates included, which a
// target attribute on a wrapper would not reach); they may run only where bestRowSimd() says
// so.
#if ZQ_ROW_SIMD_AVX2 && defined(__clang__)
#define ZQ_ROW_SIMD_AVX2_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZQ_ROW_SIMD_AVX2_END _Pragma("clang attribute pop")
#elif ZQ_ROW_SIMD_AVX2
#define ZQ_ROW_SIMD_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZQ_ROW_SIMD_AVX2_END _Pragma("GCC pop_options")
#endif

namespace zq {

enum class ERowSimd : uint8_t { Plain, Sse2, Avx2 };

// The widest set both this build and this processor have.
ERowSimd bestRowSimd();

// The set to use when a caller asks for at most `wanted` (tests and benchmarks compare them).
inline ERowSimd limitRowSimd(ERowSimd wanted) {
  const ERowSimd best = bestRowSimd();
  return wanted < best ? wanted : best;
}

}  // namespace zq
