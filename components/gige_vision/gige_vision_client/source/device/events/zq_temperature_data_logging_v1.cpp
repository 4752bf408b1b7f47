/*
 * Carries one temperature measurement through a byte stream as the sensor index followed by a
 * big-endian float; writing and reading keep the same order and stop at the first failing step.
 */
#include "zq/gev/client/events/zq_temperature_data_logging_v1.h"

#include "zq/base/io/zq_memory_stream.h"

namespace zq {

TStatus CTemperatureDataLoggingV1::writeInfo(const SMeasurementInfo& info, CMemoryStream& stream) {
  const TStatus status = stream.writeUInt8(info.mSensorIndex);
  if (ZQ_FAILED(status)) return status;
  return stream.writeFloatBigEndian(info.mTemperature);
}

TStatus CTemperatureDataLoggingV1::readInfo(CMemoryStream& stream, SMeasurementInfo& info) {
  // Cleared first, so a failed read leaves nothing from an earlier measurement.
  info = SMeasurementInfo();
  const TStatus status = stream.readUInt8(info.mSensorIndex);
  if (ZQ_FAILED(status)) return status;
  float value = 0.0f;
  const TStatus valueStatus = stream.readFloatBigEndian(value);
  if (ZQ_FAILED(valueStatus)) return valueStatus;
  info.mTemperature = value;
  return valueStatus;
}

}  // namespace zq
