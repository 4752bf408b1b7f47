#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_to_cog_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorRawPCOGToCOGOperator::sOperatorName = "RawPCOGToCOG";

IDPFOperator* CDPFSensorRawPCOGToCOGOperator::create(IDPFContext* context) {
  return new CDPFSensorRawPCOGToCOGOperator(context);
}

CDPFSensorRawPCOGToCOGOperator::CDPFSensorRawPCOGToCOGOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorRawPCOGType::getDesc().mId}},
                                    {{CDPFSensorCOGType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
