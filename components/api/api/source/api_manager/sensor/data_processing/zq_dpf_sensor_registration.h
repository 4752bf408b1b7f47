#pragma once
// Registers the sensor's thirteen sample types and twenty-seven operators in a context, in the
// order of the sensor's set-up; each stops at the first refused registration and returns its
// code. Set-up thread only, as every registration.

#include <cstdint>

#include "zq/data_processing/zq_dpf_context.h"

namespace zq {

int32_t registerDPFSensorTypes(IDPFContext& context);
int32_t registerDPFSensorOperators(IDPFContext& context);
// The registered names, in registration order.
const char* const* getDPFSensorOperatorNames(uint32_t& count);

}  // namespace zq
