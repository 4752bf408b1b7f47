#pragma once
// Last-resort reports: assertion reports with a short call stack, debug
// output, and the process-wide call-stack manager. No state and no locks:
// any thread; reports of several threads may interleave on standard output.

#include "zq/base/zq_status.h"
#include "zq/platform/diagnostics/zq_call_stack_manager.h"

namespace zq {

class CDiagnosticsManager {
 public:
  enum ENotificationType { eError = 0, eWarning = 1, eInformation = 2 };

  virtual ~CDiagnosticsManager() = default;

  // Writes "<location> <message>\n" and up to six caller frames through
  // showErrorMessage; reports and returns, never stops the program.
  ZQ_NODISCARD virtual TStatus handleAssert(const char* location, const char* message);
  // To standard error: " *** DIAGNOSTICS DEBUG MESSAGE: <text>\n".
  virtual void printDebugMessage(const char* text);
  // The text goes verbatim to standard output (it is no format).
  ZQ_NODISCARD virtual TStatus showErrorMessage(ENotificationType type, const char* text);

  // Built on first use, lives to process exit.
  static const ICallStackManager& getCallStackManager();
  // Installed by the platform's implementation (core_linux).
  static void installCallStackManager(const ICallStackManager* manager);
};

// The file name of a path: after the last '/', else after the last '\\'.
const char* getFileNameOfPath(const char* path);

// printf to standard output, no line feed added.
void writeDbg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<file>(<line>): <message>\n"; nothing when file or function is null.
void debugPrint(const char* file, unsigned line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Prints the message, then reports the failed condition through the
// platform's diagnostics manager (after flushing its log), or plainly
// without one. Returns the report's status; 0 when nothing was reported.
ZQ_NODISCARD TStatus debugAssert(const char* condition, const char* function, unsigned line,
                                 const char* file, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace zq

// Assertions and traces for programs built on the platform; the library itself has none.
#define ZQ_ASSERT(condition, ...)                                                               \
  do {                                                                                          \
    if (!(condition)) ::zq::debugAssert(#condition, __func__, __LINE__, __FILE__, __VA_ARGS__); \
  } while (0)
#define ZQ_DEBUG_PRINT(...) ::zq::debugPrint(__FILE__, __LINE__, __func__, __VA_ARGS__)
