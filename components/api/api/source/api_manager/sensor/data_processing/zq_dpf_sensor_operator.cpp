#include "api_manager/sensor/data_processing/zq_dpf_sensor_operator.h"

#include <string>
#include <vector>

#include "zq/log/zq_log.h"

namespace zq {

ADPFSensorOperator::ADPFSensorOperator(IDPFContext* context, const char* name)
    : mContext(context), mLogger(CLogger::getOrCreate(std::string(sLoggerNamePrefix) + name)) {}

CWorkQueue* ADPFSensorOperator::getContextWorkQueue(IDPFContext* context) {
  const auto* own = dynamic_cast<const CDPFContext*>(context);
  return own != nullptr ? own->getEnvironment().mWorkQueue : nullptr;
}

void ADPFSensorOperator::reserveBuffers(CDPFRefObjectPool<CDPFSimpleBuffer>& pool, uint32_t count,
                                        uint32_t size) {
  // Taken all at once, each is made or grown to size; then all go back to the pool.
  std::vector<CDPFSharedPtr<CDPFSimpleBuffer>> taken;
  taken.reserve(count);
  for (uint32_t i = 0; i < count; ++i) taken.push_back(pool.allocate(size));
}

}  // namespace zq
