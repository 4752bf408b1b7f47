#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorStreamSourceOperator::sOperatorName = "SensorStreamSource";

IDPFOperator* CDPFSensorStreamSourceOperator::create(IDPFContext* context) {
  return new CDPFSensorStreamSourceOperator(context);
}

CDPFSensorStreamSourceOperator::CDPFSensorStreamSourceOperator(IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{}, {{CDPFSensorStreamPacketType::getDesc().mId}}, DPFStatusNoSuchPort, false}) {}

}  // namespace zq
