#pragma once
// Turns profiles into point clouds through the calibration table. Until its processing is built it
// keeps the port contract only: samples pass to an output of their type or are dropped (see
// ADPFSensorStubOperator). Threading: the node's task.

#include "api_manager/sensor/data_processing/zq_dpf_sensor_stub_operator.h"

namespace zq {

class CDPFSensorProfileToPointCloudOperator : public ADPFSensorStubOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorProfileToPointCloudOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
};

}  // namespace zq
