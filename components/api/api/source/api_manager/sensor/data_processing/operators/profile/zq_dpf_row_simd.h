#pragma once
// The instruction sets the row filters may use: SSE2 where the build targets it, AVX2 and
// AVX-512 (F, BW, DQ, VL) where the processor has them (checked at run time), else plain code.
// A filter without code of its own for a set runs that of the widest set below it.
// Thread-safe.

#include <cstdint>

// AVX2 and AVX-512 code is compiled into x86-64 builds only, and not for Windows, whose
// compilers do not align the stack for the 32-byte spills of larger kernels.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define ZQ_ROW_SIMD_AVX2 1
#define ZQ_ROW_SIMD_AVX512 1
#else
#define ZQ_ROW_SIMD_AVX2 0
#define ZQ_ROW_SIMD_AVX512 0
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

// The same for AVX-512, whose loops the compiler vectorises in 512-bit steps. AVX-512 has fused
// multiply-adds, which would round differently from the other sets: the compiler must not
// contract a product and a sum into one. (g++ 12 takes the undefined lanes in its own AVX-512
// headers for uninitialised values.)
// clang-format off
#if ZQ_ROW_SIMD_AVX512 && defined(__clang__)
#define ZQ_ROW_SIMD_AVX512_BEGIN \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512dq,avx512vl\"))), apply_to = function)") \
  _Pragma("float_control(push)") _Pragma("clang fp contract(off)")
#define ZQ_ROW_SIMD_AVX512_END _Pragma("float_control(pop)") _Pragma("clang attribute pop")
#elif ZQ_ROW_SIMD_AVX512
#define ZQ_ROW_SIMD_AVX512_BEGIN \
  _Pragma("GCC push_options") \
  _Pragma("GCC target(\"avx512f,avx512bw,avx512dq,avx512vl,prefer-vector-width=512\")") \
  _Pragma("GCC optimize(\"fp-contract=off\")") \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define ZQ_ROW_SIMD_AVX512_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif
// clang-format on

namespace zq {

enum class ERowSimd : uint8_t { Plain, Sse2, Avx2, Avx512 };

// The widest set both this build and this processor have.
ERowSimd bestRowSimd();

// The set to use when a caller asks for at most `wanted` (tests and benchmarks compare them).
inline ERowSimd limitRowSimd(ERowSimd wanted) {
  const ERowSimd best = bestRowSimd();
  return wanted < best ? wanted : best;
}

}  // namespace zq
