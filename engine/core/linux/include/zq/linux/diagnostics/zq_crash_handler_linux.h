#pragma once
// Reports a fatal signal (SIGSEGV, SIGILL, SIGBUS, SIGFPE) with its reason
// and a call stack on standard output, then aborts. Installed by the
// application frame only, never by the library. initialize() and restore()
// are not synchronised (the program's start and end call them); the handler
// runs on the crashing thread.

#include <signal.h>

#include <cstddef>

namespace zq {

class CCrashHandlerLinux {
 public:
  static void initialize();
  // Reinstalls the actions saved by initialize().
  static void restore();

  [[noreturn]] static void handleCrash(int signal, siginfo_t* info, void* context);
  // The reason text of a signal code; nothing for a null info.
  static void logSignalCode(int signal, const siginfo_t* info);
  static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

  static constexpr int sSignals[] = {SIGSEGV, SIGILL, SIGBUS, SIGFPE};
  static constexpr size_t sSignalCount = sizeof(sSignals) / sizeof(sSignals[0]);

 private:
  static struct sigaction sSavedActions[sSignalCount];
  static bool sInstalled;
};

}  // namespace zq
