#include "api_manager/sensor/data_processing/operators/source/zq_dpf_file_block_source_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFFileBlockSourceOperator::sOperatorName = "FileBlockSource";

IDPFOperator* CDPFFileBlockSourceOperator::create(IDPFContext* context) {
  return new CDPFFileBlockSourceOperator(context);
}

CDPFFileBlockSourceOperator::CDPFFileBlockSourceOperator(IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{}, {{CDPFSensorStreamPacketType::getDesc().mId}}, DPFStatusNoSuchPort, false}) {}

}  // namespace zq
