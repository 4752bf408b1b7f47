#pragma once
// Edge-preserving smoothing of one row in which the row is its own guide (box window of five
// values), computed in TAcc; 0 marks an invalid point that stays 0 and the first and last four
// values are kept. Holds its work arrays between rows. Not thread-safe: one filter per
// operator, used by its node's task.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zq {

template <typename T, typename TAcc>
class CGuidedFilter1D {
 public:
  static constexpr unsigned sWindow = 5;

  void configure(TAcc epsilon, bool zeroValuesExcluded);
  TAcc getEpsilon() const { return mEpsilon; }
  bool getZeroValuesExcluded() const { return mZeroValuesExcluded; }

  void compute(const T* in, unsigned count, T* out);

 private:
  void ensureWork(unsigned count);

  TAcc mEpsilon = 0;
  bool mZeroValuesExcluded = false;
  TAcc mReciprocals[sWindow + 1] = {};
  unsigned mWorkLength = 0;
  std::unique_ptr<TAcc[]> mGuide;
  std::unique_ptr<TAcc[]> mA;
  std::unique_ptr<TAcc[]> mB;
  std::unique_ptr<TAcc[]> mQ;
};

extern template class CGuidedFilter1D<unsigned short, double>;

}  // namespace zq
