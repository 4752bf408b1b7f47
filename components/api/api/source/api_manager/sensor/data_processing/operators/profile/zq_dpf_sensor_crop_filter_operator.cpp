#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_crop_filter_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorCropFilterOperator::sOperatorName = "CropFilter";

IDPFOperator* CDPFSensorCropFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorCropFilterOperator(context);
}

CDPFSensorCropFilterOperator::CDPFSensorCropFilterOperator(IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{{CDPFSensorProfileType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
                   CDPFSensorLaserLineThicknessType::getDesc().mId}},
                 {{CDPFSensorProfileType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
                   CDPFSensorLaserLineThicknessType::getDesc().mId}},
                 StatusInvalidArgument,
                 true}) {}

}  // namespace zq
