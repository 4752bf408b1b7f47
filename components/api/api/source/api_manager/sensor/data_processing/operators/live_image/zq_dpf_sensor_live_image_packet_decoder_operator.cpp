#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_packet_decoder_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorLiveImagePacketDecoderOperator::sOperatorName =
    "LiveImagePacketDecoder";

IDPFOperator* CDPFSensorLiveImagePacketDecoderOperator::create(IDPFContext* context) {
  return new CDPFSensorLiveImagePacketDecoderOperator(context);
}

CDPFSensorLiveImagePacketDecoderOperator::CDPFSensorLiveImagePacketDecoderOperator(
    IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorStreamPacketType::getDesc().mId}},
                                    {{CDPFSensorLiveImageType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
