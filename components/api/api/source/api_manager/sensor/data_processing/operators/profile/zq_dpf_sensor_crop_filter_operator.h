#pragma once
// Keeps the columns mCropOffset .. mCropOffset + mCropWidth - 1 of every row and marks the
// others invalid (0); the row keeps its width. A width of 0 keeps everything from the offset
// on, so the defaults (0, 0) pass rows unchanged. Threading: the node's task (see
// ADPFSensorRowFilterOperator).

#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_row_filter_operator.h"

namespace zq {

class CDPFSensorCropFilterOperator : public ADPFSensorRowFilterOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorCropFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }

  int32_t mCropOffset = 0;
  int32_t mCropWidth = 0;

 protected:
  void computeRows(const uint16_t* in, uint32_t width, uint32_t height, uint16_t* out) override;
};

}  // namespace zq
