#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_basic_packetizer_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorBasicPacketizerOperator::sOperatorName = "BasicPacketizer";

IDPFOperator* CDPFSensorBasicPacketizerOperator::create(IDPFContext* context) {
  return new CDPFSensorBasicPacketizerOperator(context);
}

CDPFSensorBasicPacketizerOperator::CDPFSensorBasicPacketizerOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorProfileType::getDesc().mId},
                                     {CDPFSensorPointCloudType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId},
                                     {CDPFSensorMetaDataType::getDesc().mId}},
                                    {{CDPFSensorBasicPacketType::getDesc().mId}},
                                    DPFStatusNoSuchPort,
                                    false}) {}

}  // namespace zq
