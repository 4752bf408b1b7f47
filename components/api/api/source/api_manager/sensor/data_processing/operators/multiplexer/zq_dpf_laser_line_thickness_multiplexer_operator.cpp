/*
 * Gives the laser-line-thickness multiplexer its name, factory and constructor; the template base
 * does the work, with one slot shared by two inputs and one output.
 */
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_laser_line_thickness_multiplexer_operator.h"

namespace zq {

const char* const CDPFLaserLineThicknessMultiplexerOperator::sOperatorName =
    "Laser Line Thickness Multiplexer";

IDPFOperator* CDPFLaserLineThicknessMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFLaserLineThicknessMultiplexerOperator(context);
}

CDPFLaserLineThicknessMultiplexerOperator::CDPFLaserLineThicknessMultiplexerOperator(
    IDPFContext* context)
    : ADPFSensorMultiplexerOperator(context, sOperatorName) {}

}  // namespace zq
