/*
 * Turns a fatal signal into a text report on standard output and then ends the process. initialize
 * installs handleCrash for each entry of sSignals and keeps the previous actions in sSavedActions,
 * from which restore puts them back; sInstalled pairs the two calls. In a crash, handleCrash
 * prints the signal, has logSignalCode choose the reason text, and lists the call stack.
 */
#include "diagnostics/zq_crash_handler_linux.h"

#include <execinfo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zq {

struct sigaction CCrashHandlerLinux::sSavedActions[CCrashHandlerLinux::sSignalCount];
bool CCrashHandlerLinux::sInstalled = false;

namespace {

constexpr int sMaxCrashFrames = 256;

// These tables are indexed by si_code minus 1, as Linux numbers the codes of each signal from 1,
// so their order must follow the system's constants. SIGSEGV with code 2 (SEGV_ACCERR) reads
// sSegvTexts[1], the invalid permissions text.
const char* const sIllTexts[] = {"Illegal opcode",        "Illegal operand",
                                 "Illegal addressing mode", "Illegal trap",
                                 "Privileged opcode",     "Privileged register",
                                 "Coprocessor error",     "Internal stack error"};
const char* const sBusTexts[] = {"Invalid address alignment", "Non-existant physical address",
                                 "Object specific hardware error",
                                 "Hardware memory error: action required",
                                 "Hardware memory error: action optional"};
// "zer" is the text the reports have always shown.
const char* const sFpeTexts[] = {"Integer divide by zer",          "Integer overflow",
                                 "Floating-point divide by zero",  "Floating-point overflow",
                                 "Floating-point underflow",       "Floating-point inexact result",
                                 "Floating-point invalid operation", "Subscript out of range"};
const char* const sSegvTexts[] = {"Address not mapped to object (object is null?)",
                                  "Invalid permissions for mapped object",
                                  "Failed address bound checks",
                                  "Access was denied by memory protection keys"};

template <size_t N>
const char* codeText(const char* const (&texts)[N], int code) {
  // Codes outside 1 to N give null, and the caller prints the number instead. That covers signals
  // sent by kill, whose code is 0, and by raise, whose code is negative.
  return (code >= 1 && static_cast<size_t>(code) <= N) ? texts[code - 1] : nullptr;
}

}  // namespace

void CCrashHandlerLinux::initialize() {
  // A second call would save this handler as the one to restore.
  if (sInstalled) return;
  memset(sSavedActions, 0, sizeof(sSavedActions));
  for (size_t i = 0; i < sSignalCount; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = &CCrashHandlerLinux::handleCrash;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO selects the three-argument handler. SA_ONSTACK uses the thread's alternate signal
    // stack if it has set one up, which lets a stack overflow still be reported.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sSignals[i], &action, &sSavedActions[i]);
  }
  sInstalled = true;
}

void CCrashHandlerLinux::restore() {
  if (!sInstalled) return;
  // Slot i belongs to sSignals[i], the same pairing initialize used when saving.
  for (size_t i = 0; i < sSignalCount; ++i) sigaction(sSignals[i], &sSavedActions[i], nullptr);
  sInstalled = false;
}

void CCrashHandlerLinux::log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // No line end is added; the callers place their own, so one report line can be built from
  // several calls.
  vfprintf(stdout, format, args);
  va_end(args);
}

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
  log("crash...\n");
  log("Signal: %d", signal);
  if (info != nullptr) log("  si_code: %d  errno: %d", info->si_code, info->si_errno);
  log("\nreason: ");
  logSignalCode(signal, info);
  log("\n");
  log("Call stack:\n");
  // Deeper stacks are cut to the innermost 256 frames.
  void* frames[sMaxCrashFrames];
  const int depth = backtrace(frames, sMaxCrashFrames);
  if (depth > 0) {
    char** symbols = backtrace_symbols(frames, depth);
    if (symbols != nullptr) {
      for (int i = 0; i < depth; ++i) log("#%-3d %s\n", i, symbols[i]);
      // The array and its strings are one allocation, so a single free releases them all.
      free(symbols);
    }
  }
  // abort() does not flush: a report going to a pipe or file would be lost.
  fflush(stdout);
  // Returning instead would run the faulting instruction again. SIGABRT is not in sSignals, so
  // this does not re-enter the handler.
  abort();
}

}  // namespace zq
