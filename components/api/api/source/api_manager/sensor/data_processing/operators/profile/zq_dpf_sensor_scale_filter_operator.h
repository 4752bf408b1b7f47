#pragma once
// Multiplies every value of a profile, intensity or thickness row by a constant factor,
// saturating at 65535. Threading: the node's task (see ADPFSensorRowFilterOperator).

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_row_filter_operator.h"

namespace zq {

class CDPFSensorScaleFilterOperator : public ADPFSensorRowFilterOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorScaleFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }

  uint16_t mFactor = 1;

 protected:
  void computeRows(const uint16_t* in, uint32_t width, uint32_t height, uint16_t* out) override;
};

}  // namespace zq
