#pragma once
// The sensor's maximum profile width as the row operators size their buffers by it: 0 without
// a sensor or when the query fails. Called from onStart, on the thread that starts the session.

#include <cstdint>

namespace zq {

class CApiSensor;

int32_t readDPFSensorMaxWidth(CApiSensor* sensor);

}  // namespace zq
