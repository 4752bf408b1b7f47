/*
 * Writes each row at twice its width by interpolating it as one line and then correcting the
 * places where it breaks. computeRows passes the rows one by one to upsampleRow, where markBreaks
 * turns a row into two bit maps, one of zeros and one of steps. findBit searches these maps to cut
 * the row into segments, whose end values are then rewritten. The maps live in mBreaks, which the
 * rows share, so one operator cannot work on two rows at once.
 */
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_upsample_filter_operator.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api_manager/sensor/data_processing/operators/profile/zq_cubic_sinc_interpolation.h"

namespace zq {

const char* const CDPFSensorUpsampleFilterOperator::sOperatorName = "UpsampleFilter";
const uint8_t CDPFSensorUpsampleFilterOperator::sFilterZeroValuesExcludedValue = 1;
const uint16_t CDPFSensorUpsampleFilterOperator::sFilterThresholdStepValue = 160;
const uint8_t CDPFSensorUpsampleFilterOperator::sFilterStepHandlingValue = 1;

IDPFOperator* CDPFSensorUpsampleFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorUpsampleFilterOperator(context);
}

CDPFSensorUpsampleFilterOperator::CDPFSensorUpsampleFilterOperator(IDPFContext* context)
    : ADPFSensorRowFilterOperator(context, sOperatorName) {}

// The shaping settings are overwritten on each start, so other values must be set after it; the
// limits from setMinValue and setMaxValue are kept.
int32_t CDPFSensorUpsampleFilterOperator::onStart() {
  (void)ADPFSensorRowFilterOperator::onStart();
  mZeroValuesExcluded = sFilterZeroValuesExcludedValue != 0;
  mStepHandling = sFilterStepHandlingValue != 0;
  mThresholdStep = sFilterThresholdStepValue;
  return 0;
}

void CDPFSensorUpsampleFilterOperator::computeRows(const uint16_t* in, uint32_t width,
                                                   uint32_t height, uint16_t* out) {
  for (uint32_t r = 0; r < height; ++r)
    upsampleRow(in + size_t{width} * r, width, out + 2 * size_t{width} * r);
}

namespace {

// Bit k % 64 of word k / 64: in[k] is 0 (zeros), or in[k] and in[k + 1] lie more than the
// threshold apart (steps).
void markBreaks(const uint16_t* in, uint32_t w, uint16_t threshold, uint64_t* zeros,
                uint64_t* steps) {
  const uint32_t words = (w + 63) / 64;
  for (uint32_t k = 0; k < words; ++k) zeros[k] = steps[k] = 0;
  uint32_t k = 0;
#if defined(__SSE2__)
  // Sixteen values a step; the step bits read one value ahead.
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi16(static_cast<short>(threshold));
  const auto mask = [](__m128i low, __m128i high) {
    return static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)) & 0xFFFF);
  };
  // The neighbours b reach up to in[k + 16], so a block needs 17 values; the plain loop below
  // takes the rest.
  for (; k + 17 <= w; k += 16) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 1));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 9));
    const auto within = [&](__m128i a, __m128i b) {
      // At least one of the two saturating differences is 0, so their OR is the absolute distance.
      // For 1000 and 1200 it is 200, and with a limit of 160 the next subtraction leaves 40, not
      // 0: a step.
      const __m128i distance = _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
      return _mm_cmpeq_epi16(_mm_subs_epu16(distance, limit), zero);
    };
    // k is a multiple of 16, so the shift is 0, 16, 32 or 48 and the 16 bits stay within one word.
    const int shift = static_cast<int>(k % 64);
    zeros[k / 64] |= mask(_mm_cmpeq_epi16(a0, zero), _mm_cmpeq_epi16(a1, zero)) << shift;
    steps[k / 64] |= (~mask(within(a0, b0), within(a1, b1)) & 0xFFFF) << shift;
  }
#endif
  for (; k < w; ++k) {
    const uint64_t bit = uint64_t{1} << (k % 64);
    if (in[k] == 0) zeros[k / 64] |= bit;
    if (k + 1 < w && std::abs(int32_t{in[k + 1]} - in[k]) > threshold) steps[k / 64] |= bit;
  }
}

// The first k in [from, to) whose bit is `set`, or to.
uint32_t findBit(const uint64_t* bits, bool set, uint32_t from, uint32_t to) {
  uint32_t k = from;
  while (k < to) {
    // The shift drops the bits below k, so the trailing zeros count the distance to the match:
    // from 70, a set bit 75 gives 70 + 5. Inverted words also have ones past the row's end, hence
    // the cap at `to`.
    const uint64_t word = (set ? bits[k / 64] : ~bits[k / 64]) >> (k % 64);
    if (word != 0) return std::min(to, k + static_cast<uint32_t>(__builtin_ctzll(word)));
    k = (k / 64 + 1) * 64;
  }
  return to;
}

}  // namespace

void CDPFSensorUpsampleFilterOperator::upsampleRow(const uint16_t* in, uint32_t w, uint16_t* out) {
  if (w == 0) return;
  mMinValue = std::max(mMinValue, 0);
  mMaxValue = std::min(mMaxValue, 65535);
  const auto minimum = static_cast<uint16_t>(mMinValue);
  // A maximum below the minimum is raised to it, so the range is never inverted.
  const auto maximum = static_cast<uint16_t>(std::max(mMinValue, mMaxValue));
  using TInterpolation = ZQCubicSincInterpolation<uint16_t>;
  const TInterpolation interpolation(minimum, maximum);
  const auto clamp = [&](int32_t v) {
    return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, minimum), maximum));
  };
  const auto half = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    return TInterpolation::halfStep(a, b, c, d, minimum, maximum);
  };
  const int32_t threshold = mThresholdStep;
  const uint32_t words = (w + 63) / 64;
  if (mBreaks.size() < 2 * size_t{words}) mBreaks.resize(2 * size_t{words});
  const uint64_t* zeros = mBreaks.data();
  const uint64_t* steps = mBreaks.data() + words;
  markBreaks(in, w, mThresholdStep, mBreaks.data(), mBreaks.data() + words);
  // The whole row as one line first (one vectorised pass); a segment differs from it only in
  // its first and last in-between value, which mirror inside the segment, and in its tail.
  interpolation.interpolateLine(in, 1, w, out, 1, 2 * w - 1);
  // Values i .. e into out[2i .. 2e]; the position after e gets tail.
  const auto segment = [&](uint32_t i, uint32_t e, uint16_t tail) {
    // With only two values, each also serves as the mirrored outer neighbour of the other.
    if (e == i + 1) {
      out[2 * size_t{i} + 1] = half(in[e], in[i], in[e], in[i]);
    } else if (e > i) {
      out[2 * size_t{i} + 1] = half(in[i + 1], in[i], in[i + 1], in[i + 2]);
      out[2 * size_t{e} - 1] = half(in[e - 2], in[e - 1], in[e], in[e - 1]);
    }
    out[2 * size_t{e} + 1] = tail;
  };
  uint32_t i = 0;
  while (i < w) {
    uint32_t j = w;
    bool closed = false;
    if (mZeroValuesExcluded) {
      const uint32_t valid = findBit(zeros, false, i, w);
      // Clears both output positions of each zero, over what the line pass left there: 500 0 0 700
      // becomes 500 0 0 0 0 0 700 700.
      std::fill(out + 2 * size_t{i}, out + 2 * size_t{valid}, uint16_t{0});
      i = valid;
      if (i == w) break;
      j = findBit(zeros, true, i, w);
      closed = j < w;
    }
    if (!mStepHandling) {
      if (closed) {
        segment(i, j - 1, 0);
        i = j;
      } else {
        segment(i, w - 1, clamp(in[w - 1]));
        i = w;
      }
      continue;
    }
    const uint32_t limit = std::min(j, w - 1);
    // The segment ends before the first step above the threshold.
    const uint32_t e = i + 1 < limit ? findBit(steps, true, i, limit - 1) : i;
    if (e == j - 1 && closed) {
      segment(i, e, 0);
      i = j;
      continue;
    }
    if (e >= w - 1) {
      segment(i, w - 1, clamp(in[w - 1]));
      i = w;
      continue;
    }
    // Segments ending at a zero or at the row's end were handled above, so in[e + 1] exists. With
    // a threshold of 160, 1000 1200 1500 1800 1800 starts with a ramp (200, then 300), while 1000
    // 1000 1400 1400 1400 has an edge, flat on both sides.
    const int32_t jump = int32_t{in[e + 1]} - in[e];
    bool ramp = false;
    if (e + 2 < w - 1) {
      const int32_t before = e > 0 ? int32_t{in[e]} - in[e - 1] : 0;
      const int32_t after = int32_t{in[e + 2]} - in[e + 1];
      // The sign test asks only whether a difference is above 0.
      ramp = (e > 0 && (before > 0) == (jump > 0) && std::abs(before) > threshold) ||
             ((after > 0) == (jump > 0) && std::abs(after) > threshold);
    }
    // A ramp continues through the rounded midpoint of its jump, an edge holds its value.
    const int32_t midpoint = (jump + 1) >= 0 ? (jump + 1) / 2 : -((-(jump + 1) + 1) / 2);
    // The midpoint rounds upwards whichever way the jump goes: 1000 to 1201 and 1201 to 1000 both
    // give 1101.
    segment(i, e, clamp(ramp ? in[e] + midpoint : in[e]));
    i = e + 1;
  }
}

}  // namespace zq
