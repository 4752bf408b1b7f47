/*
 * Gives one more multiplexer operator its name, factory and constructor; the merging of two inputs
 * into one output happens in the base class.
 */
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_profile_multiplexer_operator.h"

namespace zq {

const char* const CDPFProfileMultiplexerOperator::sOperatorName = "Profile Multiplexer";

IDPFOperator* CDPFProfileMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFProfileMultiplexerOperator(context);
}

CDPFProfileMultiplexerOperator::CDPFProfileMultiplexerOperator(IDPFContext* context)
    : ADPFSensorMultiplexerOperator(context, sOperatorName) {}

}  // namespace zq
