#pragma once
// Upsamples profile, intensity or thickness rows. Until its processing is built it keeps the port
// contract only: samples pass to an output of their type or are dropped (see
// ADPFSensorStubOperator). Threading: the node's task.

#include "api_manager/sensor/data_processing/zq_dpf_sensor_stub_operator.h"

namespace zq {

class CDPFSensorUpsampleFilterOperator : public ADPFSensorStubOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorUpsampleFilterOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
};

}  // namespace zq
