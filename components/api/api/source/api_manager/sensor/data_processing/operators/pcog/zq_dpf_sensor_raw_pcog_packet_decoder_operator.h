#pragma once
// Decodes raw-candidate blocks into raw candidates and extended data. Until its processing is built
// it keeps the port contract only: samples pass to an output of their type or are dropped (see
// ADPFSensorStubOperator). Threading: the node's task.

#include "api_manager/sensor/data_processing/zq_dpf_sensor_stub_operator.h"

namespace zq {

class CDPFSensorRawPCOGPacketDecoderOperator : public ADPFSensorStubOperator {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFSensorRawPCOGPacketDecoderOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
};

}  // namespace zq
