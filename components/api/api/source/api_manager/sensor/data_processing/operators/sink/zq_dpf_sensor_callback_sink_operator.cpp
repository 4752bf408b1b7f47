#include "api_manager/sensor/data_processing/operators/sink/zq_dpf_sensor_callback_sink_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorCallbackSinkOperator::sOperatorName = "CallbackSink";

IDPFOperator* CDPFSensorCallbackSinkOperator::create(IDPFContext* context) {
  return new CDPFSensorCallbackSinkOperator(context);
}

CDPFSensorCallbackSinkOperator::CDPFSensorCallbackSinkOperator(IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorBasicPacketType::getDesc().mId},
                                     {CDPFSensorZILPacketType::getDesc().mId}},
                                    {},
                                    DPFStatusNoSuchPort,
                                    false}) {}

}  // namespace zq
