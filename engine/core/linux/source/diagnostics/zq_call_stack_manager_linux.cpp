/*
 * Captures return addresses with backtrace() and turns an address into text with
 * backtrace_symbols(). A static initializer hands one manager to CDiagnosticsManager, which is how
 * code elsewhere reaches it.
 */
#include "zq/linux/diagnostics/zq_call_stack_manager_linux.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zq/platform/diagnostics/zq_diagnostics_manager.h"

namespace zq {

namespace {
// The diagnostics above the platform layer find call stacks through this.
[[maybe_unused]] const bool sInstalled = [] {
  // Static, because its address is handed out and must outlive this initializer.
  static const CCallStackManagerLinux sManager;
  CDiagnosticsManager::installCallStackManager(&sManager);
  return true;
}();
}  // namespace

TStatus CCallStackManagerLinux::saveCallStackOfCurrentThreadContext(void** frames,
                                                                    unsigned framesToSkip,
                                                                    unsigned maxFrames,
                                                                    unsigned& count) const {
  count = 0;
  if (frames == nullptr || maxFrames == 0) return StatusInvalidArgument;
  void* captured[sMaxCapturedFrames];
  // Added in 64 bits so that large arguments cannot wrap. Skipping 2 with maxFrames 10 asks for
  // 12; if the stack is 8 deep, count becomes min(8 - 2, 10) = 6.
  const unsigned wanted = static_cast<unsigned>(
      std::min<uint64_t>(uint64_t{framesToSkip} + maxFrames, sMaxCapturedFrames));
  const int depth = backtrace(captured, static_cast<int>(wanted));
  if (depth > 0 && static_cast<unsigned>(depth) > framesToSkip) {
    count = std::min(static_cast<unsigned>(depth) - framesToSkip, maxFrames);
    std::copy(captured + framesToSkip, captured + framesToSkip + count, frames);
  }
  return StatusOk;
}

TStatus CCallStackManagerLinux::getFrameInformation(void* address, SFrameInfo& info) const {
  memset(&info, 0, sizeof(info));
  info.mAddress = address;
  if (address == nullptr) return StatusInvalidArgument;
  char** symbols = backtrace_symbols(&address, 1);
  if (symbols == nullptr) return StatusUnknownError;
  // The buffer was zeroed and its last two bytes are never written, so even a cut text stays
  // terminated.
  if (symbols[0] != nullptr) strncpy(info.mFilePath, symbols[0], sizeof(info.mFilePath) - 2);
  // The array and its strings are one allocation, so a single free() is enough.
  free(symbols);
  return StatusOk;
}

}  // namespace zq
