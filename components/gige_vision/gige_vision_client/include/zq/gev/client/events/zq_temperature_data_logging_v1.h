#pragma once
// Codec of one temperature measurement in a sensor's event data: the
// temperature-sensor index (one byte) and the value (IEEE single, big-endian),
// records back to back. Stateless; any thread.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

class CMemoryStream;

class CTemperatureDataLoggingV1 {
 public:
  struct SMeasurementInfo {
    uint8_t mSensorIndex = 0;
    float mTemperature = 0.0f;
  };

  CTemperatureDataLoggingV1() = delete;

  // The first negative status, else the last one.
  static TStatus writeInfo(const SMeasurementInfo& info, CMemoryStream& stream);
  // Both fields start at 0; a stream that ends inside the record gives its
  // short-read status and the fields not read stay 0.
  static TStatus readInfo(CMemoryStream& stream, SMeasurementInfo& info);
};

}  // namespace zq
