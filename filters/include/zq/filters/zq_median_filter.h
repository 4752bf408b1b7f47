#pragma once
// The median of a 16-bit height image over a clipped rectangular window (the upper middle for
// an even count), optionally of the non-zero pixels only: sorting networks over lanes of pixels
// for 3 × 3 and 5 × 5, sorted gathers for other windows of up to nine pixels, a sliding 16-ary
// histogram pyramid for the larger ones. Stateless: any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {
namespace filters {

class CMedianFilter {
 public:
  CMedianFilter() = delete;

  // StatusOk; StatusInvalidArgument for a zero size, a null buffer, output = input or an even
  // kernel; StatusNoRoom when the pyramid cannot be allocated. Nothing is written on failure.
  ZQ_NODISCARD static TStatus compute(uint32_t width, uint32_t height, uint32_t kernelWidth,
                                      uint32_t kernelHeight, bool excludeZeros,
                                      const uint16_t* input, uint16_t* output);

  // The lanes the networks of 3 × 3 and 5 × 5 work in, narrowest first: one value at a time,
  // 8 (SSE2 on x86, the target's own vectors or their emulation elsewhere), 16 (AVX2) and 32
  // (AVX-512BW; 5 × 5 takes 16 there), the last two where the processor has them (not in
  // Windows builds).
  enum class ELanes : uint8_t { Single, Lanes8, Avx2, Avx512 };

  // The widest lanes the networks may take from now on (Avx512 by default: the widest the
  // processor has); returns the lanes they take. Tests and benchmarks compare them. Any thread.
  static ELanes limitLanes(ELanes widest);
};

}  // namespace filters
}  // namespace zq
