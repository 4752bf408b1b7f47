#pragma once
// Doubles the horizontal resolution of profile, intensity or thickness rows: even positions
// carry the input values, odd ones the cubic interpolation between neighbours, computed per
// segment so that invalid points (0) stay invalid and jumps stay sharp while steep ramps stay
// continuous. Threading: the node's task (see ADPFSensorRowFilterOperator).

#include <climits>
#include <cstdint>
#include <vector>

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_row_filter_operator.h"

namespace zq {

class CDPFSensorUpsampleFilterOperator : public ADPFSensorRowFilterOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);
  static const uint8_t sFilterZeroValuesExcludedValue;
  static const uint16_t sFilterThresholdStepValue;
  static const uint8_t sFilterStepHandlingValue;

  explicit CDPFSensorUpsampleFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
  // Also puts the three shaping settings back to their defaults.
  int32_t onStart() override;

  void setMinValue(int value) { mMinValue = value; }
  void setMaxValue(int value) { mMaxValue = value; }

  // One row of width values into 2 x width values (also the benchmark's entry).
  void upsampleRow(const uint16_t* in, uint32_t width, uint16_t* out);

  bool mZeroValuesExcluded = false;
  bool mStepHandling = false;
  uint16_t mThresholdStep = 0;

 protected:
  uint32_t getOutputWidth(uint32_t width) const override { return 2 * width; }
  void computeRows(const uint16_t* in, uint32_t width, uint32_t height, uint16_t* out) override;

 private:
  int32_t mMinValue = INT_MIN;
  int32_t mMaxValue = INT_MAX;
  // Where a row has its zeros and its steps, one bit a value (see upsampleRow).
  std::vector<uint64_t> mBreaks;
};

}  // namespace zq
