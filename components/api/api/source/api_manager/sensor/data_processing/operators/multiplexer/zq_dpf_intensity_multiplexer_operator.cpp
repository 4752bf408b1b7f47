/*
 * Gives a sensor multiplexer operator its name, factory and constructor; the ports, type checks
 * and single sample slot come from the base that receives the name.
 */
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_intensity_multiplexer_operator.h"

namespace zq {

const char* const CDPFIntensityMultiplexerOperator::sOperatorName = "Intensity Multiplexer";

IDPFOperator* CDPFIntensityMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFIntensityMultiplexerOperator(context);
}

CDPFIntensityMultiplexerOperator::CDPFIntensityMultiplexerOperator(IDPFContext* context)
    : ADPFSensorMultiplexerOperator(context, sOperatorName) {}

}  // namespace zq
