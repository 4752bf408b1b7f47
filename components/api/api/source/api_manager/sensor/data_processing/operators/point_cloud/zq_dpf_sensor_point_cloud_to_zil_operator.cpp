#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_point_cloud_to_zil_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorPointCloudToZILOperator::sOperatorName = "PointCloudToZILFilter";

IDPFOperator* CDPFSensorPointCloudToZILOperator::create(IDPFContext* context) {
  return new CDPFSensorPointCloudToZILOperator(context);
}

CDPFSensorPointCloudToZILOperator::CDPFSensorPointCloudToZILOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorPointCloudType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    {{CDPFSensorZMapType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
