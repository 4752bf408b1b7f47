#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_filter_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorCOGFilterOperator::sOperatorName = "COGFilter";

IDPFOperator* CDPFSensorCOGFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorCOGFilterOperator(context);
}

CDPFSensorCOGFilterOperator::CDPFSensorCOGFilterOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorCOGType::getDesc().mId}},
                                    {{CDPFSensorProfileType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
