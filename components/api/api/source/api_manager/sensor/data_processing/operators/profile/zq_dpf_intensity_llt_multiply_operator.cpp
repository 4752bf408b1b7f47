#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFIntensityLltMultiplyOperator::sOperatorName =
    "Intensity Laser-Line-Thickness Multiply";

IDPFOperator* CDPFIntensityLltMultiplyOperator::create(IDPFContext* context) {
  return new CDPFIntensityLltMultiplyOperator(context);
}

CDPFIntensityLltMultiplyOperator::CDPFIntensityLltMultiplyOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    {{CDPFSensorIntensityType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
