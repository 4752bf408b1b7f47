#pragma once
// Joins the PIL and the candidate path's laser-line-thickness samples into one stream (see
// ADPFSensorMultiplexerOperator). Threading: the node's task; canInputAcceptData from any.

#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_sensor_multiplexer_operator.h"

namespace zq {

class CDPFLaserLineThicknessMultiplexerOperator
    : public ADPFSensorMultiplexerOperator<CDPFSensorLaserLineThicknessType> {
 public:
  static const char* const sOperatorName;
  static IDPFOperator* create(IDPFContext* context);

  explicit CDPFLaserLineThicknessMultiplexerOperator(IDPFContext* context);
  const char* getName() const override { return sOperatorName; }
};

}  // namespace zq
