#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFProfileOutlierRemovalFilterOperator::sOperatorName =
    "ProfileOutlierRemovalFilter";

IDPFOperator* CDPFProfileOutlierRemovalFilterOperator::create(IDPFContext* context) {
  return new CDPFProfileOutlierRemovalFilterOperator(context);
}

CDPFProfileOutlierRemovalFilterOperator::CDPFProfileOutlierRemovalFilterOperator(
    IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorProfileType::getDesc().mId}},
                                    {{CDPFSensorProfileType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
