#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_raw_pcog_packet_decoder_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorRawPCOGPacketDecoderOperator::sOperatorName = "PCOGPacketDecoder";

IDPFOperator* CDPFSensorRawPCOGPacketDecoderOperator::create(IDPFContext* context) {
  return new CDPFSensorRawPCOGPacketDecoderOperator(context);
}

CDPFSensorRawPCOGPacketDecoderOperator::CDPFSensorRawPCOGPacketDecoderOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorStreamPacketType::getDesc().mId}},
                                    {{CDPFSensorRawPCOGType::getDesc().mId},
                                     {CDPFSensorExtendedDataType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
