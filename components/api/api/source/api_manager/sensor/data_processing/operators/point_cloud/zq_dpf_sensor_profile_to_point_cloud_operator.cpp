#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_profile_to_point_cloud_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorProfileToPointCloudOperator::sOperatorName =
    "ProfileToPointCloudFilter";

IDPFOperator* CDPFSensorProfileToPointCloudOperator::create(IDPFContext* context) {
  return new CDPFSensorProfileToPointCloudOperator(context);
}

CDPFSensorProfileToPointCloudOperator::CDPFSensorProfileToPointCloudOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorProfileType::getDesc().mId}},
                                    {{CDPFSensorPointCloudType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
