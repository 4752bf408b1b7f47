#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"

#include <string>

#include "zq/log/zq_log.h"

namespace zq {

ADPFSensorOperator::ADPFSensorOperator(IDPFContext* context, const char* name)
    : mContext(context), mLogger(CLogger::getOrCreate(std::string(sLoggerNamePrefix) + name)) {}

}  // namespace zq
