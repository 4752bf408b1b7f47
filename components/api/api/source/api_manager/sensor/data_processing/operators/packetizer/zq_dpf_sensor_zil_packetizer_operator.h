#pragma once
// Packs Z-map, intensity and thickness rows into packets. Until its processing is built it keeps
// the port contract only: samples pass to an output of their type or are dropped (see
// ADPFSensorStubOperator). Threading: the node's task.

#include "api_manager/sensor/data_processing/zq_dpf_sensor_stub_operator.h"

namespace zq {

class CDPFSensorZILPacketizerOperator : public ADPFSensorStubOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorZILPacketizerOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
};

}  // namespace zq
