#pragma once
// Status codes of the runtime core: 0 success, negative failure.
// Stateless; usable from any thread.

#include <cstdint>

namespace zq {

using TStatus = int32_t;

// Marks every function that returns a TStatus: a status dropped without a word is a warning
// (an error with ZQ_WERROR). A caller that means to ignore one casts it to void and says why.
#define ZQ_NODISCARD [[nodiscard]]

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
  // Nothing to take now; try again once the selector or the producer reports more (EAGAIN).
  // In the network's space because sockets answer it most; the log's ring answers it too.
  StatusWouldBlock = -20484,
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
