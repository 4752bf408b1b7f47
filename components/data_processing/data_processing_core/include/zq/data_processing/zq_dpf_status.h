#pragma once
// Result codes of the operator graph: 0 success; failures carry 0xF2B0 in the upper half and
// the negated code number in the lower half. Stateless.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

constexpr TStatus dpfStatus(uint32_t code) { return static_cast<TStatus>(code); }

enum EDPFStatus : TStatus {
  DPFStatusOk = 0,
  DPFStatusInvalidArgument = dpfStatus(0xF2B0FFFEu),
  DPFStatusWrongState = dpfStatus(0xF2B0FFFDu),
  DPFStatusNotSupported = dpfStatus(0xF2B0FFFCu),
  // A node's task did not take a requested state change within the context's time limit.
  DPFStatusTimeout = dpfStatus(0xF2B0FFF8u),
  DPFStatusUnknownType = dpfStatus(0xF2B0FFF0u),
  DPFStatusTypeRegistered = dpfStatus(0xF2B0FFEFu),
  DPFStatusOperatorRegistered = dpfStatus(0xF2B0FFEEu),
  DPFStatusNoSuchPort = dpfStatus(0xF2B0FFE0u),
  DPFStatusTypeNotAccepted = dpfStatus(0xF2B0FFDFu),
  DPFStatusNoOperator = dpfStatus(0xF2B0FFDEu),
  DPFStatusOtherContext = dpfStatus(0xF2B0FFDDu),
  DPFStatusOtherTopology = dpfStatus(0xF2B0FFDCu),
  DPFStatusOtherSession = dpfStatus(0xF2B0FFDBu),
  DPFStatusInputConnected = dpfStatus(0xF2B0FFDAu),
  DPFStatusTypeIndexPastEnd = dpfStatus(0xF2B0FFC0u),
  DPFStatusNoCommonType = dpfStatus(0xF2B0FFBFu),
  DPFStatusNoOutput = dpfStatus(0xF2B0FFA0u),
};

}  // namespace zq
