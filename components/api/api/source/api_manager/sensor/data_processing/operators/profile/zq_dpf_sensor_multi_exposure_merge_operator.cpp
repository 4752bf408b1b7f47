#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_multi_exposure_merge_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorMultiExposureMergeOperator::sOperatorName = "MultiExposureMergeFilter";

IDPFOperator* CDPFSensorMultiExposureMergeOperator::create(IDPFContext* context) {
  return new CDPFSensorMultiExposureMergeOperator(context);
}

CDPFSensorMultiExposureMergeOperator::CDPFSensorMultiExposureMergeOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorProfileType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId},
                                     {CDPFSensorExtendedDataType::getDesc().mId}},
                                    {{CDPFSensorProfileType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId},
                                     {CDPFSensorExtendedDataType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
