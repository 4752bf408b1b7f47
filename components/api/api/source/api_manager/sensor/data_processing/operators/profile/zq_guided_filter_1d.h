#pragma once
// Edge-preserving smoothing of one row in which the row is its own guide (box window of five
// values), computed in TAcc; 0 marks an invalid point that stays 0 and the first and last four
// values are kept. Holds its work arrays between rows. Not thread-safe: one filter per
// operator, used by its node's task.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"

namespace zq {

template <typename T, typename TAcc>
class CGuidedFilter1D {
 public:
  static constexpr unsigned sWindow = 5;

  void configure(TAcc epsilon, bool zeroValuesExcluded);
  TAcc getEpsilon() const { return mEpsilon; }
  bool getZeroValuesExcluded() const { return mZeroValuesExcluded; }

  void compute(const T* in, unsigned count, T* out);

  // Uses at most this instruction set (the same results on every one).
  void limitSimd(ERowSimd wanted) { mSimd = limitRowSimd(wanted); }
  ERowSimd getSimd() const { return mSimd; }

 private:
  void ensureWork(unsigned count);

  TAcc mEpsilon = 0;
  bool mZeroValuesExcluded = false;
  TAcc mReciprocals[sWindow + 1] = {};
  ERowSimd mSimd = bestRowSimd();
  unsigned mWorkLength = 0;
  // The five work arrays in one block: guide, its squares, the coefficients a and b, the
  // smoothed values.
  std::unique_ptr<TAcc[]> mWork;
  TAcc* mGuide = nullptr;
  TAcc* mSquare = nullptr;
  TAcc* mA = nullptr;
  TAcc* mB = nullptr;
  TAcc* mQ = nullptr;
};

extern template class CGuidedFilter1D<unsigned short, double>;

// The filter's last step on one instruction set (at most the one asked for): each smoothed
// value to the nearest whole number, halves away from zero, within 0 .. 65535 (not >= 0, NaN
// included, gives 0); a point that is 0 in `in` masked with keepZero. For tests.
void roundGuidedValues(ERowSimd simd, const double* q, const uint16_t* in, uint16_t keepZero,
                       unsigned count, uint16_t* out);

}  // namespace zq
