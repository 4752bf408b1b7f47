#include "api_manager/sensor/data_processing/operators/live_image/zq_dpf_sensor_live_image_callback_sink_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorLiveImageCallbackSinkOperator::sOperatorName = "LiveImageCallbackSink";

IDPFOperator* CDPFSensorLiveImageCallbackSinkOperator::create(IDPFContext* context) {
  return new CDPFSensorLiveImageCallbackSinkOperator(context);
}

CDPFSensorLiveImageCallbackSinkOperator::CDPFSensorLiveImageCallbackSinkOperator(
    IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{{CDPFSensorLiveImageType::getDesc().mId}}, {}, DPFStatusNoSuchPort, false}) {}

}  // namespace zq
