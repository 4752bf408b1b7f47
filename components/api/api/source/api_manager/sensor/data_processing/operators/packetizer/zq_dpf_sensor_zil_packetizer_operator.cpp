#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_zil_packetizer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorZILPacketizerOperator::sOperatorName = "ZILPacketizer";

IDPFOperator* CDPFSensorZILPacketizerOperator::create(IDPFContext* context) {
  return new CDPFSensorZILPacketizerOperator(context);
}

CDPFSensorZILPacketizerOperator::CDPFSensorZILPacketizerOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorZMapType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId}},
                                    {{CDPFSensorZILPacketType::getDesc().mId}},
                                    DPFStatusNoSuchPort,
                                    false}) {}

}  // namespace zq
