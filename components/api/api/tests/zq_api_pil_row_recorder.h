#pragma once
// What the host's PIL callback receives in the end-to-end tests, row by row, and the smoothing
// every profile passes in the 3D graph before it reaches the host.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"
#include "zq_api.h"
#include "zq_dpf_rows.h"

namespace zq {
namespace test {

// The always-on outlier and guided filters (they have tests of their own); zeros stay zeros.
inline TRow smoothedProfile(const TRow& row) {
  const auto width = uint32_t(row.size());
  COutlierRemovalFilter1D<uint16_t> outliers;
  outliers.configure(CDPFProfileOutlierRemovalFilterOperator::sKernelSize,
                     CDPFProfileOutlierRemovalFilterOperator::sZeroValuesExcludedValue != 0,
                     CDPFProfileOutlierRemovalFilterOperator::sKeepDataIntegrityValue != 0,
                     CDPFProfileOutlierRemovalFilterOperator::sMinimalDistance);
  CGuidedFilter1D<uint16_t, double> guided;
  guided.configure(CDPFProfileGuidedFilterOperator::sFilterEpsilonValue,
                   CDPFProfileGuidedFilterOperator::sFilterZeroValuesExcludedValue != 0);
  TRow between(width), out(width);
  outliers.compute(row.data(), width, between.data());
  guided.compute(between.data(), width, out.data());
  return out;
}

// The rows in arrival order; one process-wide object, as the callback is a plain function.
class CPilRowRecorder {
 public:
  struct SRow {
    TRow mProfile, mIntensity, mThickness;
  };

  static CPilRowRecorder& instance() {
    static CPilRowRecorder sRecorder;
    return sRecorder;
  }
  static int onPil(ZQSensor*, ImageDataType, int, int rows, int width, unsigned short* profile,
                   unsigned short* intensity, unsigned short* thickness, int, void*) {
    CPilRowRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mMutex);
    for (int r = 0; r < rows; ++r) {
      const size_t at = size_t(r) * size_t(width);
      auto row = [&](const unsigned short* plane) {
        return plane ? TRow(plane + at, plane + at + size_t(width)) : TRow();
      };
      self.mRows.push_back({row(profile), row(intensity), row(thickness)});
    }
    self.mChanged.notify_all();
    return 0;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRows.clear();
  }
  // Bounded: false when fewer rows came within the time.
  bool waitForRows(size_t count, std::vector<SRow>& rows) {
    std::unique_lock<std::mutex> lock(mMutex);
    const bool enough =
        mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mRows.size() >= count; });
    rows = mRows;
    return enough;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SRow> mRows;
};

}  // namespace test
}  // namespace zq
