#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_sensor_translate_filter_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorTranslateFilterOperator::sOperatorName = "TranslateFilter";

IDPFOperator* CDPFSensorTranslateFilterOperator::create(IDPFContext* context) {
  return new CDPFSensorTranslateFilterOperator(context);
}

CDPFSensorTranslateFilterOperator::CDPFSensorTranslateFilterOperator(IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{{CDPFSensorProfileType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
                   CDPFSensorLaserLineThicknessType::getDesc().mId}},
                 {{CDPFSensorProfileType::getDesc().mId, CDPFSensorIntensityType::getDesc().mId,
                   CDPFSensorLaserLineThicknessType::getDesc().mId}},
                 StatusInvalidArgument,
                 true}) {}

}  // namespace zq
