/*
 * Catches the signals in sSignals, prints the signal, its reason and the call stack to standard
 * output, and ends the process with abort(). initialize() saves the previous actions and restore()
 * puts them back; sInstalled keeps the two in step. The handler does not pass the signal on to the
 * saved actions. Neither initialize() nor restore() takes a lock, so they must not run at the same
 * time.
 */
#include "zq/linux/diagnostics/zq_crash_handler_linux.h"

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zq {

struct sigaction CCrashHandlerLinux::sSavedActions[CCrashHandlerLinux::sSignalCount];
bool CCrashHandlerLinux::sInstalled = false;

namespace {

constexpr int sMaxCrashFrames = 256;

// The texts stand in the order of the si_code values, which start at 1, so a new text belongs at
// its code's place.
const char* const sIllTexts[] = {
    "Illegal opcode",    "Illegal operand",     "Illegal addressing mode", "Illegal trap",
    "Privileged opcode", "Privileged register", "Coprocessor error",       "Internal stack error"};
const char* const sBusTexts[] = {
    "Invalid address alignment", "Non-existant physical address", "Object specific hardware error",
    "Hardware memory error: action required", "Hardware memory error: action optional"};
// "zer" is the text the reports have always shown.
const char* const sFpeTexts[] = {"Integer divide by zer",
                                 "Integer overflow",
                                 "Floating-point divide by zero",
                                 "Floating-point overflow",
                                 "Floating-point underflow",
                                 "Floating-point inexact result",
                                 "Floating-point invalid operation",
                                 "Subscript out of range"};
const char* const sSegvTexts[] = {
    "Address not mapped to object (object is null?)", "Invalid permissions for mapped object",
    "Failed address bound checks", "Access was denied by memory protection keys"};

// Code 1 gives the first text. Zero, negative codes and codes above N give null; kill(), for one,
// sends 0.
template <size_t N>
const char* codeText(const char* const (&texts)[N], int code) {
  return (code >= 1 && static_cast<size_t>(code) <= N) ? texts[code - 1] : nullptr;
}

}  // namespace

void CCrashHandlerLinux::initialize() {
  // A second call would save this handler as the one to restore.
  if (sInstalled) return;
  memset(sSavedActions, 0, sizeof(sSavedActions));
  // The first backtrace() loads the unwinder, which allocates: not in the handler.
  void* warmUp[1];
  backtrace(warmUp, 1);
  for (size_t i = 0; i < sSignalCount; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = &CCrashHandlerLinux::handleCrash;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO selects the three-argument handler. SA_ONSTACK uses an alternate stack where the
    // thread has set one up, which a stack overflow needs in order to be reported.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sSignals[i], &action, &sSavedActions[i]);
  }
  sInstalled = true;
}

// Does nothing unless installed; otherwise the zeroed or outdated table would replace the current
// actions.
void CCrashHandlerLinux::restore() {
  if (!sInstalled) return;
  for (size_t i = 0; i < sSignalCount; ++i) sigaction(sSignals[i], &sSavedActions[i], nullptr);
  sInstalled = false;
}

// Output longer than 511 bytes is cut, because vsnprintf returns the full length and the buffer
// also holds the terminator.
void CCrashHandlerLinux::log(const char* format, ...) {
  // Formatted on the stack and written straight to standard output: the
  // crash may have happened inside the allocator or with a stream locked.
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (length <= 0) return;
  size_t remaining = std::min(static_cast<size_t>(length), sizeof(text) - 1);
  const char* position = text;
  while (remaining > 0) {
    // A write may take part of the text, so the loop goes on from where it stopped and gives up on
    // an error.
    const ssize_t written = write(STDOUT_FILENO, position, remaining);
    if (written <= 0) return;
    position += written;
    remaining -= static_cast<size_t>(written);
  }
}

// The same si_code means different things for different signals, so the signal picks the table
// first. SIGFPE with code 3 prints "Floating-point divide by zero".
void CCrashHandlerLinux::logSignalCode(int signal, const siginfo_t* info) {
  if (info == nullptr) return;
  const int code = info->si_code;
  const char* text = nullptr;
  switch (signal) {
    case SIGILL:
      text = codeText(sIllTexts, code);
      break;
    case SIGBUS:
      text = codeText(sBusTexts, code);
      break;
    case SIGFPE:
      text = codeText(sFpeTexts, code);
      break;
    case SIGSEGV:
      text = codeText(sSegvTexts, code);
      break;
    default:
      log("Unknown (Signal: %d)", signal);
      return;
  }
  if (text != nullptr) {
    log("%s", text);
  } else {
    log("Unknown (si_code: %d)", code);
  }
}

void CCrashHandlerLinux::handleCrash(int signal, siginfo_t* info, void* /*context*/) {
  // What the program printed before the crash comes first.
  fflush(stdout);
  log("crash...\n");
  log("Signal: %d", signal);
  if (info != nullptr) log("  si_code: %d  errno: %d", info->si_code, info->si_errno);
  log("\nreason: ");
  logSignalCode(signal, info);
  log("\n");
  log("Call stack:\n");
  void* frames[sMaxCrashFrames];
  const int depth = backtrace(frames, sMaxCrashFrames);
  // One frame at a time through the descriptor form, which does not allocate.
  for (int i = 0; i < depth; ++i) {
    log("#%-3d ", i);
    backtrace_symbols_fd(&frames[i], 1, STDOUT_FILENO);
  }
  // Returning from a hardware fault would run the faulting instruction again.
  abort();
}

}  // namespace zq
