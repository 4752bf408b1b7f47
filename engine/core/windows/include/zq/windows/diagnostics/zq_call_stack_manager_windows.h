#pragma once
// Captures call stacks with RtlCaptureStackBackTrace and describes frames through DbgHelp,
// loaded from the system directory on first use and released at process exit. One instance
// per process; thread-safe (DbgHelp's own calls are not serialised here).

#include "zq/platform/diagnostics/zq_call_stack_manager.h"

namespace zq {

class CCallStackManagerWindows : public ICallStackManager {
 public:
  ZQ_NODISCARD TStatus saveCallStackOfCurrentThreadContext(void** frames, unsigned framesToSkip,
                                                           unsigned maxFrames,
                                                           unsigned& count) const override;
  // StatusInvalidArgument for null; StatusUnknownError when DbgHelp is missing or cannot
  // describe the address (the address is stored all the same).
  ZQ_NODISCARD TStatus getFrameInformation(void* address, SFrameInfo& info) const override;
};

}  // namespace zq
