#pragma once
// Status codes of the runtime core: 0 success, negative failure.
// Stateless; usable from any thread.

#include <cstdint>

namespace zq {

using TStatus = int32_t;

enum ECoreStatus : TStatus {
  StatusOk = 0,
  StatusUnknownError = -4096,
  StatusInvalidArgument = -4097,
  StatusWrongState = -4098,
  StatusSyntaxError = -4099,
  StatusNoRoom = -4101,
  StatusTooLong = -4102,
  StatusTimeout = -4103,
  StatusAccessDenied = -4104,
  StatusNotSupported = -4105,
  // Streams and files
  StatusStreamNotWritable = -4352,
  StatusFailedToOpenFile = -4353,
  StatusShortWrite = -4356,
  StatusEndOfStream = -4357,
  StatusSeekFailed = -4358,
  StatusOsInvalidArgument = -4360,
  StatusTooManyOpenFiles = -4362,
  StatusUnknownOpenMode = -4363,
  StatusUnknownAccessMode = -4364,
  StatusFileExists = -4365,
  // Object model and its readers
  StatusClassNotRegistered = -8192,
  StatusNoObjectConstructed = -8193,
  StatusNoSuchProperty = -8194,
  StatusTypeMismatch = -8195,
};

}  // namespace zq

#define ZQ_FAILED(status) ((status) < 0)
#define ZQ_SUCCEEDED(status) ((status) >= 0)
