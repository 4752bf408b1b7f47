/*
 * Gives the shared multiplexer base class an operator name for extended data and a factory
 * function; the multiplexing itself is left to ADPFSensorMultiplexerOperator, which receives that
 * name on construction.
 */
#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_extended_data_multiplexer_operator.h"

namespace zq {

const char* const CDPFExtendedDataMultiplexerOperator::sOperatorName = "Extended Data Multiplexer";

IDPFOperator* CDPFExtendedDataMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFExtendedDataMultiplexerOperator(context);
}

CDPFExtendedDataMultiplexerOperator::CDPFExtendedDataMultiplexerOperator(IDPFContext* context)
    : ADPFSensorMultiplexerOperator(context, sOperatorName) {}

}  // namespace zq
