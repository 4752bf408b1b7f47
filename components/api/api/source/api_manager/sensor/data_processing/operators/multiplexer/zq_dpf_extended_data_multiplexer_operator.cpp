#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_extended_data_multiplexer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFExtendedDataMultiplexerOperator::sOperatorName = "Extended Data Multiplexer";

IDPFOperator* CDPFExtendedDataMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFExtendedDataMultiplexerOperator(context);
}

CDPFExtendedDataMultiplexerOperator::CDPFExtendedDataMultiplexerOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorExtendedDataType::getDesc().mId},
                                     {CDPFSensorExtendedDataType::getDesc().mId}},
                                    {{CDPFSensorExtendedDataType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
