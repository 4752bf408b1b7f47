#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorPILPacketDecoderOperator::sOperatorName = "PILPacketDecoder";

IDPFOperator* CDPFSensorPILPacketDecoderOperator::create(IDPFContext* context) {
  return new CDPFSensorPILPacketDecoderOperator(context);
}

CDPFSensorPILPacketDecoderOperator::CDPFSensorPILPacketDecoderOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorStreamPacketType::getDesc().mId}},
                                    {{CDPFSensorProfileType::getDesc().mId},
                                     {CDPFSensorIntensityType::getDesc().mId},
                                     {CDPFSensorLaserLineThicknessType::getDesc().mId},
                                     {CDPFSensorExtendedDataType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
