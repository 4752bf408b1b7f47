#include "api_manager/sensor/data_processing/operators/multiplexer/zq_dpf_profile_multiplexer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFProfileMultiplexerOperator::sOperatorName = "Profile Multiplexer";

IDPFOperator* CDPFProfileMultiplexerOperator::create(IDPFContext* context) {
  return new CDPFProfileMultiplexerOperator(context);
}

CDPFProfileMultiplexerOperator::CDPFProfileMultiplexerOperator(IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{{CDPFSensorProfileType::getDesc().mId}, {CDPFSensorProfileType::getDesc().mId}},
                 {{CDPFSensorProfileType::getDesc().mId}},
                 StatusInvalidArgument,
                 false}) {}

}  // namespace zq
