#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFProfileGuidedFilterOperator::sOperatorName = "ProfileGuidedFilter";

IDPFOperator* CDPFProfileGuidedFilterOperator::create(IDPFContext* context) {
  return new CDPFProfileGuidedFilterOperator(context);
}

CDPFProfileGuidedFilterOperator::CDPFProfileGuidedFilterOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorProfileType::getDesc().mId}},
                                    {{CDPFSensorProfileType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
