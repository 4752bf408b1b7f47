#include "api_manager/sensor/data_processing/operators/profile/zq_guided_filter_1d.h"

#include <algorithm>
#include <cstring>

namespace zq {

namespace {

// Nearest integer, halves away from zero, of a value in 0 .. 65535 (anything not >= 0 gives 0).
template <typename TAcc>
uint16_t roundToValue(TAcc q) {
  if (!(q >= 0)) return 0;
  if (q >= 65535) return 65535;
  const auto whole = static_cast<int32_t>(q);
  return static_cast<uint16_t>(whole + (q - static_cast<TAcc>(whole) >= TAcc(0.5)));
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
  TAcc* guide = mGuide.get();
  TAcc* a = mA.get();
  TAcc* b = mB.get();
  const TAcc fifth = mReciprocals[sWindow];
  const TAcc epsilon = mEpsilon;
  for (unsigned k = 0; k < count; ++k) guide[k] = static_cast<TAcc>(in[k]);
  for (unsigned k = 2; k + 2 < count; ++k) {
    const TAcc* g = guide + k - 2;
    const TAcc mean = (g[0] + g[1] + g[2] + g[3] + g[4]) * fifth;
    const TAcc square =
        (g[0] * g[0] + g[1] * g[1] + g[2] * g[2] + g[3] * g[3] + g[4] * g[4]) * fifth;
    const TAcc variance = square - mean * mean;
    const TAcc slope = variance / (variance + epsilon);
    a[k] = slope;
    b[k] = mean * (1 - slope);
  }
  std::memcpy(out, in, 4 * sizeof(T));
  std::memcpy(out + count - 4, in + count - 4, 4 * sizeof(T));
  const bool zeroes = mZeroValuesExcluded;
  for (unsigned k = 4; k + 4 < count; ++k) {
    const TAcc meanA = (a[k - 2] + a[k - 1] + a[k] + a[k + 1] + a[k + 2]) * fifth;
    const TAcc meanB = (b[k - 2] + b[k - 1] + b[k] + b[k + 1] + b[k + 2]) * fifth;
    const uint16_t value = roundToValue(meanA * guide[k] + meanB);
    out[k] = zeroes && in[k] == 0 ? T(0) : static_cast<T>(value);
  }
}

template class CGuidedFilter1D<unsigned short, double>;

}  // namespace zq
