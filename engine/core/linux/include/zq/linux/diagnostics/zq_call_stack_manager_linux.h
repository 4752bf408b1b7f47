#pragma once
// Call stacks through the C library's backtrace and backtrace_symbols (glibc;
// the Windows build has its own manager behind getCallStackManager()).
// No state: thread-safe.

#include "zq/platform/diagnostics/zq_call_stack_manager.h"

namespace zq {

class CCallStackManagerLinux : public ICallStackManager {
 public:
  ZQ_NODISCARD TStatus saveCallStackOfCurrentThreadContext(void** frames, unsigned framesToSkip,
                                                           unsigned maxFrames,
                                                           unsigned& count) const override;
  // Fills only the file path, with the symbol text; module, function and line stay empty.
  ZQ_NODISCARD TStatus getFrameInformation(void* address, SFrameInfo& info) const override;

  static constexpr unsigned sMaxCapturedFrames = 256;
};

}  // namespace zq
