#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_laser_line_thickness_multiplexer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFLaserLineThicknessMultiplexerOperator::sOperatorName =
    "Laser Line Thickness Multiplexer";

IDPFOperator* CDPFLaserLineThicknessMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFLaserLineThicknessMultiplexerOperator(context);
}

CDPFLaserLineThicknessMultiplexerOperator::CDPFLaserLineThicknessMultiplexerOperator(
    IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorLaserLineThicknessType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    {{CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
