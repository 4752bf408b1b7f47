#include "api_manager/sensor/data_processing/operators/metadata/zq_dpf_sensor_extended_data_to_meta_data_operator.h"

#include "zq/data_processing/zq_dpf_status.h"

namespace zq {

const char* const CDPFSensorExtendedDataToMetaDataOperator::sOperatorName =
    "ExtendedData to MetaData";

IDPFOperator* CDPFSensorExtendedDataToMetaDataOperator::create(IDPFContext* context) {
  return new CDPFSensorExtendedDataToMetaDataOperator(context);
}

CDPFSensorExtendedDataToMetaDataOperator::CDPFSensorExtendedDataToMetaDataOperator(
    IDPFContext* context)
    : ADPFSensorStubOperator(context, sOperatorName,
                             SPorts{{{CDPFSensorExtendedDataType::getDesc().mId}},
                                    {{CDPFSensorMetaDataType::getDesc().mId}},
                                    StatusInvalidArgument,
                                    false}) {}

}  // namespace zq
