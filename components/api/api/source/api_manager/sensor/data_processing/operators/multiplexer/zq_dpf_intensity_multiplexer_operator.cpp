#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_intensity_multiplexer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFIntensityMultiplexerOperator::sOperatorName = "Intensity Multiplexer";

IDPFOperator* CDPFIntensityMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFIntensityMultiplexerOperator(context);
}

CDPFIntensityMultiplexerOperator::CDPFIntensityMultiplexerOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId}},
                                    {{CDPFSensorIntensityType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
