#include "api_manager/sensor/data_processing/operators/pcog/zq_dpf_sensor_cog_archiver_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorCOGArchiverOperator::sOperatorName = "COGArchiver";

IDPFOperator* CDPFSensorCOGArchiverOperator::create(IDPFContext* context) {
  return new CDPFSensorCOGArchiverOperator(context);
}

CDPFSensorCOGArchiverOperator::CDPFSensorCOGArchiverOperator(IDPFContext* context)
    : ADPFSensorStubOperator(
          context, sOperatorName,
          SPorts{{{CDPFSensorCOGType::getDesc().mId}}, {}, DPFStatusNoSuchPort, false}) {}

}  // namespace zq
