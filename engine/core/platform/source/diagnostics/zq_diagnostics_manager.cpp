/*
 * Turns failed assertions and debug messages into text on the standard streams. debugAssert()
 * formats the message, flushes the log and passes it to the platform's diagnostics manager, whose
 * handleAssert() adds a call stack and calls showErrorMessage(). Without a platform or manager it
 * prints through writeDbg() instead. The call stack source is a shared atomic pointer that can be
 * replaced at run time.
 */
#include "zq/platform/diagnostics/zq_diagnostics_manager.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "zq/base/zq_string.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

constexpr unsigned sAssertFrames = 6;
constexpr unsigned sAssertFramesToSkip = 3;
// Formatted messages are cut to 1023 characters plus the terminator; in handleAssert() it is only
// a first reservation, and the text may grow past it.
constexpr size_t sMessageSize = 1024;

}  // namespace

namespace {

// Until a platform installs its own: no call stacks.
class CNoCallStackManager : public ICallStackManager {
 public:
  TStatus saveCallStackOfCurrentThreadContext(void**, unsigned, unsigned,
                                              unsigned& count) const override {
    count = 0;
    return StatusNotSupported;
  }
  TStatus getFrameInformation(void*, SFrameInfo&) const override { return StatusNotSupported; }
};

std::atomic<const ICallStackManager*> sCallStackManager{nullptr};

}  // namespace

void CDiagnosticsManager::installCallStackManager(const ICallStackManager* manager) {
  // Ownership stays with the caller, so the manager must live as long as anyone may use it; null
  // brings back the fallback. The release store pairs with the acquire load in
  // getCallStackManager(), so a thread that sees the pointer also sees the finished object.
  sCallStackManager.store(manager, std::memory_order_release);
}

const ICallStackManager& CDiagnosticsManager::getCallStackManager() {
  static const CNoCallStackManager sNone;
  const ICallStackManager* manager = sCallStackManager.load(std::memory_order_acquire);
  return manager != nullptr ? *manager : sNone;
}

const char* getFileNameOfPath(const char* path) {
  if (path == nullptr) return "";
  // A backslash is looked for only when the path has no forward slash. The result points into the
  // given path and lives no longer than it; a path that ends in a slash gives an empty name.
  const char* slash = strrchr(path, '/');
  if (slash != nullptr) return slash + 1;
  const char* backslash = strrchr(path, '\\');
  return backslash != nullptr ? backslash + 1 : path;
}

TStatus CDiagnosticsManager::handleAssert(const char* location, const char* message) {
  std::string text;
  text.reserve(sMessageSize);
  if (location != nullptr) {
    text += location;
    text += ' ';
  }
  if (message != nullptr) text += message;
  text += '\n';

  const ICallStackManager& callStacks = getCallStackManager();
  void* frames[sAssertFrames] = {};
  unsigned count = 0;
  // If the capture fails, as it does with the fallback manager, the report goes out without a
  // stack.
  if (ZQ_SUCCEEDED(callStacks.saveCallStackOfCurrentThreadContext(frames, sAssertFramesToSkip,
                                                                  sAssertFrames, count))) {
    for (unsigned i = 0; i < count; ++i) {
      ICallStackManager::SFrameInfo info;
      // A frame without information is left out; the numbering counts it.
      if (ZQ_FAILED(callStacks.getFrameInformation(frames[i], info))) continue;
      text += CString::formatString("#%-2u %p %s %s %s:%u\n", i, frames[i],
                                    getFileNameOfPath(info.mModulePath), info.mFunctionName,
                                    getFileNameOfPath(info.mFilePath), info.mLine);
    }
  }
  return showErrorMessage(eError, text.c_str());
}

void CDiagnosticsManager::printDebugMessage(const char* text) {
  fprintf(stderr, " *** DIAGNOSTICS DEBUG MESSAGE: %s\n", text != nullptr ? text : "");
  fflush(stderr);
}

TStatus CDiagnosticsManager::showErrorMessage(ENotificationType /*type*/, const char* text) {
  // Adds no line feed of its own; handleAssert() has already ended its text with one.
  fputs(text != nullptr ? text : "", stdout);
  return StatusOk;
}

void writeDbg(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void debugPrint(const char* file, unsigned line, const char* function, const char* format, ...) {
  char message[sMessageSize] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
  }
  if (file == nullptr || function == nullptr) return;
  // The message is passed as an argument, not as the format, so percent signs left in it after the
  // first formatting are printed as they are.
  writeDbg("%s(%u): %s\n", file, line, message);
}

TStatus debugAssert(const char* condition, const char* function, unsigned line, const char* file,
                    const char* format, ...) {
  // Zero-filled, so that without a format handleAssert() gets an empty string.
  char message[sMessageSize] = {};
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    fputs(message, stdout);
  }
  if (condition == nullptr || function == nullptr || file == nullptr) return StatusOk;

  CPlatform* platform = CPlatform::sInstance;
  if (platform != nullptr) {
    // Log lines written before the assertion come first.
    platform->flushLog();
    CDiagnosticsManager* diagnostics = platform->getDiagnosticsManager();
    if (diagnostics != nullptr) {
      char location[sMessageSize];
      // Gives file, line and condition, such as a.cpp:12: x > 0, cut to the buffer size if longer.
      snprintf(location, sizeof(location), "%s:%d: %s", file, static_cast<int>(line), condition);
      return diagnostics->handleAssert(location, message);
    }
  }
  writeDbg("%s %s[%u]: %s\n%s", condition, function, line, file, message);
  return StatusOk;
}

}  // namespace zq
