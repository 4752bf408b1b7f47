/*
 * Picks the widest instruction set by testing from AVX-512 downwards and returning the first that
 * both build and processor have.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"

namespace zq {

ERowSimd bestRowSimd() {
#if ZQ_ROW_SIMD_AVX512
  // The processor is asked once, on the first call; all four features are required because the
  // AVX-512 code is compiled for all four.
  static const bool avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") != 0 &&
                                                        __builtin_cpu_supports("avx512bw") != 0 &&
                                                        __builtin_cpu_supports("avx512dq") != 0 &&
                                                        __builtin_cpu_supports("avx512vl") != 0);
  if (avx512) return ERowSimd::Avx512;
#endif
#if ZQ_ROW_SIMD_AVX2
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  if (avx2) return ERowSimd::Avx2;
#endif
  return ZQ_ROW_SIMD_SSE2 ? ERowSimd::Sse2 : ERowSimd::Plain;
}

}  // namespace zq
