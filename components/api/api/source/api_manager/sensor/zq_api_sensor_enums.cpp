#include "api_manager/sensor/zq_api_sensor_enums.h"

namespace zq {

namespace {

// The parameter-set enumerations are described when the library loads, so that a reader finds
// them by name before any parameter set exists.
[[maybe_unused]] const CEnumDesc* const sParameterSetEnums[] = {
    EApiImageAcquisitionType::getEnumDesc(),
    EApiAcquisitionMode::getEnumDesc(),
    EApiMetaDataLevel::getEnumDesc(),
    EApiOnOff::getEnumDesc(),
    EApiBinningMode::getEnumDesc(),
    EApiMultipleExposureMergeModeType::getEnumDesc(),
    EApiMultiExposureMergeModeOptimalValueType::getEnumDesc(),
    EApiLaserMode::getEnumDesc(),
    EApiStartTriggerSource::getEnumDesc(),
    EApiTriggerEdgeMode::getEnumDesc(),
    EApiDataTriggerMode::getEnumDesc(),
    EApiDataTriggerSource::getEnumDesc(),
    EApiInternalSignal::getEnumDesc(),
    EApiPrecidoMode::getEnumDesc(),
    EApiDataGeneration3DModeType::getEnumDesc(),
    EApiClarivoAlgorithmType::getEnumDesc(),
};

}  // namespace

unsigned int convertImageAcquisitionTypeToFlags(int type) {
  static constexpr unsigned int sFlags[] = {0x1, 0x2, 0x7, 0x3, 0x10, 0x30, 0x70, 0x1000, 0x700};
  if (type < 0 || type >= static_cast<int>(sizeof(sFlags) / sizeof(sFlags[0]))) return 0;
  return sFlags[type];
}

}  // namespace zq
