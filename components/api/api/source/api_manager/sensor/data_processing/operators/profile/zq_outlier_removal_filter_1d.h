#pragma once
// Replaces single values that stick out of their window by the window's median, one row at a
// time; 0 marks an invalid point. Holds a work buffer between rows. Not thread-safe: one
// filter per operator, used by its node's task.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_row_simd.h"

namespace zq {

template <typename T>
class COutlierRemovalFilter1D {
 public:
  COutlierRemovalFilter1D();

  // Kernel size (odd), whether 0 is an invalid point left out of the windows, whether invalid
  // points stay invalid, and the distance from the next value beyond which a value is replaced.
  void configure(uint32_t kernelSize, bool zeroValuesExcluded, bool keepDataIntegrity,
                 T minimalDistance);
  uint32_t getKernelSize() const { return mKernelSize; }
  bool getZeroValuesExcluded() const { return mZeroValuesExcluded; }
  bool getKeepDataIntegrity() const { return mKeepDataIntegrity; }
  T getMinimalDistance() const { return mMinimalDistance; }

  void compute(const T* in, unsigned count, T* out);

  // Uses at most this instruction set (the same results on every one).
  void limitSimd(ERowSimd wanted) { mSimd = limitRowSimd(wanted); }
  ERowSimd getSimd() const { return mSimd; }

 private:
  // The operator's settings: a vectorised scan finds the few values to replace.
  void computeKernel5KeepingZeros(const T* in, unsigned count, T* out);
  void computeGeneral(const T* in, unsigned count, T* out);
  // The value at position i under the rules of the configured settings.
  T filterAt(const T* in, unsigned i);
  void ensureWork(size_t size);

  uint32_t mKernelSize = 5;
  bool mZeroValuesExcluded = false;
  bool mKeepDataIntegrity = false;
  T mMinimalDistance = 10;
  size_t mWorkCapacity = 0;
  std::unique_ptr<T[]> mWork;
  ERowSimd mSimd = bestRowSimd();
  size_t mMarkCapacity = 0;
  std::unique_ptr<uint8_t[]> mMarks;
};

extern template class COutlierRemovalFilter1D<unsigned short>;

}  // namespace zq
