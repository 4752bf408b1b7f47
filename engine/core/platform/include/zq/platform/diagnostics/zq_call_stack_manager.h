#pragma once
// Captures the current thread's call stack and describes single frames for
// reports. Implementations keep no state: thread-safe.

#include <cstdint>

#include "zq/base/zq_status.h"

namespace zq {

class ICallStackManager {
 public:
  struct SFrameInfo {
    void* mAddress;
    char mModulePath[260];
    // On Linux the symbol text of the C library: module(function+offset) [address].
    char mFilePath[260];
    uint32_t mLine;
    char mFunctionName[252];
  };

  virtual ~ICallStackManager() = default;

  // Stores at most maxFrames return addresses after skipping the innermost
  // framesToSkip; count is the number stored (0 when the stack is shorter).
  ZQ_NODISCARD virtual TStatus saveCallStackOfCurrentThreadContext(void** frames,
                                                                   unsigned framesToSkip,
                                                                   unsigned maxFrames,
                                                                   unsigned& count) const = 0;
  ZQ_NODISCARD virtual TStatus getFrameInformation(void* address, SFrameInfo& info) const = 0;
};

}  // namespace zq
