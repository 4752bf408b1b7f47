#pragma once
// Adds a constant offset to every valid value of a profile, intensity or thickness row,
// saturating at 65535; 0 (invalid) stays 0. Threading: the node's task (see
// ADPFSensorRowFilterOperator).

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_row_filter_operator.h"

namespace zq {

class CDPFSensorTranslateFilterOperator : public ADPFSensorRowFilterOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorTranslateFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }

  uint16_t mOffset = 0;

 protected:
  void computeRows(const uint16_t* in, uint32_t width, uint32_t height, uint16_t* out) override;
};

}  // namespace zq
