#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

// Nearest integer, halves away from zero, of a value clamped to 0 .. 65535 (anything not >= 0
// gives 0); branch-free, so that the row's loop vectorises.
template <typename TAcc>
uint16_t roundToValue(TAcc q) {
  q = q >= 0 ? q : TAcc(0);
  q = q < 65535 ? q : TAcc(65535);
  const auto whole = static_cast<int32_t>(q);
  return static_cast<uint16_t>(whole + (q - static_cast<TAcc>(whole) >= TAcc(0.5) ? 1 : 0));
}

}  // namespace

template <typename T, typename TAcc>
void CGuidedFilter1D<T, TAcc>::configure(TAcc epsilon, bool zeroValuesExcluded) {
  mEpsilon = epsilon;
  mZeroValuesExcluded = zeroValuesExcluded;
}

template <typename T, typename TAcc>
void CGuidedFilter1D<T, TAcc>::ensureWork(unsigned count) {
  if (mWorkLength >= count && mGuide) return;
  mGuide.reset(new TAcc[count]());
  mA.reset(new TAcc[count]());
  mB.reset(new TAcc[count]());
  mQ.reset(new TAcc[count]());
  mWorkLength = count;
}

template <typename T, typename TAcc>
void CGuidedFilter1D<T, TAcc>::compute(const T* in, unsigned count, T* out) {
  // Positions below 4 and from count - 4 on keep their values, so only full windows are ever
  // used: a and b at 2 .. count - 3, their means at 4 .. count - 5.
  if (count <= 8) {
    std::memmove(out, in, size_t{count} * sizeof(T));
    return;
  }
  for (unsigned n = 0; n <= sWindow; ++n) mReciprocals[n] = n == 0 ? TAcc(0) : TAcc(1) / n;
  ensureWork(count);
  TAcc* __restrict guide = mGuide.get();
  TAcc* __restrict a = mA.get();
  TAcc* __restrict b = mB.get();
  const TAcc fifth = mReciprocals[sWindow];
  const TAcc epsilon = mEpsilon;
  for (unsigned k = 0; k < count; ++k) guide[k] = static_cast<TAcc>(in[k]);
  for (unsigned k = 2; k + 2 < count; ++k) {
    const TAcc g0 = guide[k - 2], g1 = guide[k - 1], g2 = guide[k], g3 = guide[k + 1],
               g4 = guide[k + 2];
    const TAcc mean = (g0 + g1 + g2 + g3 + g4) * fifth;
    const TAcc square = (g0 * g0 + g1 * g1 + g2 * g2 + g3 * g3 + g4 * g4) * fifth;
    const TAcc variance = square - mean * mean;
    const TAcc slope = variance / (variance + epsilon);
    a[k] = slope;
    b[k] = mean * (1 - slope);
  }
  std::memcpy(out, in, 4 * sizeof(T));
  std::memcpy(out + count - 4, in + count - 4, 4 * sizeof(T));
  const T keepZero = mZeroValuesExcluded ? T(0) : T(~T(0));
  // The smoothed values first, then their rounding: two loops that vectorise apart.
  TAcc* __restrict q = mQ.get();
  for (unsigned k = 4; k + 4 < count; ++k) {
    const TAcc meanA = (a[k - 2] + a[k - 1] + a[k] + a[k + 1] + a[k + 2]) * fifth;
    const TAcc meanB = (b[k - 2] + b[k - 1] + b[k] + b[k + 1] + b[k + 2]) * fifth;
    q[k] = meanA * guide[k] + meanB;
  }
  for (unsigned k = 4; k + 4 < count; ++k) {
    const uint16_t value = roundToValue(q[k]);
    // An invalid point stays invalid (with zeros excluded): its value masked to 0.
    out[k] = static_cast<T>(in[k] == 0 ? value & keepZero : value);
  }
}

template class CGuidedFilter1D<unsigned short, double>;

}  // namespace zq
