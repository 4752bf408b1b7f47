#include "zq/linux/diagnostics/zq_crash_handler_linux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace zq {
namespace {

using testing::HasSubstr;

struct SChildResult {
  std::string mOutput;
  int mWaitStatus = 0;
};

// Runs body in a forked child whose standard output is collected; the child
// is killed when it has not ended within ten seconds.
SChildResult runInChild(void (*body)()) {
  SChildResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    body();
    _exit(0);
  }
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    result.mOutput.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (waitpid(pid, &result.mWaitStatus, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &result.mWaitStatus, 0);
  }
  return result;
}

int* volatile sNullTarget = nullptr;
volatile int sZero = 0;
volatile int sSeven = 7;
volatile int sSink = 0;

// The sanitizers would report these before the processor does.
__attribute__((noinline, no_sanitize("undefined"))) void writeThroughNull() { *sNullTarget = 1; }
__attribute__((noinline, no_sanitize("undefined"))) void divideByZero() { sSink = sSeven / sZero; }

TEST(CrashHandlerLinuxTest, CrashesAreReportedWithReasonAndCallStackThenAbort) {
  struct SCase {
    void (*crash)();
    const char* head;
    const char* reason;
  };
  const SCase cases[] = {
      {[] {
         CCrashHandlerLinux::initialize();
         writeThroughNull();
       },
       "crash...\nSignal: 11  si_code: 1  errno: 0\n",
       "\nreason: Address not mapped to object (object is null?)\nCall stack:\n#0   "},
      {[] {
         CCrashHandlerLinux::initialize();
         divideByZero();
       },
#if defined(__arm__)
       // ARM has no divide trap: the run-time library's division raises SIGFPE itself.
       "crash...\nSignal: 8  si_code: -6  errno: 0\n",
       "\nreason: Unknown (si_code: -6)\nCall stack:\n#0   "},
#else
       "crash...\nSignal: 8  si_code: 1  errno: 0\n",
       "\nreason: Integer divide by zer\nCall stack:\n#0   "},
#endif
  };
  for (const auto& c : cases) {
    const SChildResult child = runInChild(c.crash);
    EXPECT_THAT(child.mOutput, testing::StartsWith(c.head));
    EXPECT_THAT(child.mOutput, HasSubstr(c.reason));
    EXPECT_THAT(child.mOutput, HasSubstr("\n#1   "));
    ASSERT_TRUE(WIFSIGNALED(child.mWaitStatus)) << child.mOutput;
    EXPECT_EQ(SIGABRT, WTERMSIG(child.mWaitStatus));
  }
}

TEST(CrashHandlerLinuxTest, SignalCodesMapToTheirReasons) {
  struct SCase {
    int signal;
    int code;
    const char* text;
  };
  const SCase cases[] = {
      {SIGILL, 1, "Illegal opcode"},
      {SIGILL, 8, "Internal stack error"},
      {SIGBUS, 2, "Non-existant physical address"},
      {SIGBUS, 5, "Hardware memory error: action optional"},
      {SIGFPE, 3, "Floating-point divide by zero"},
      {SIGFPE, 8, "Subscript out of range"},
      {SIGSEGV, 2, "Invalid permissions for mapped object"},
      {SIGSEGV, 4, "Access was denied by memory protection keys"},
      {SIGSEGV, 5, "Unknown (si_code: 5)"},
      {SIGILL, 0, "Unknown (si_code: 0)"},
      {SIGFPE, -6, "Unknown (si_code: -6)"},
      {SIGTERM, 1, "Unknown (Signal: 15)"},
  };
  for (const auto& c : cases) {
    siginfo_t info;
    memset(&info, 0, sizeof(info));
    info.si_code = c.code;
    testing::internal::CaptureStdout();
    CCrashHandlerLinux::logSignalCode(c.signal, &info);
    fflush(stdout);
    EXPECT_EQ(c.text, testing::internal::GetCapturedStdout()) << c.signal << "/" << c.code;
  }
  testing::internal::CaptureStdout();
  CCrashHandlerLinux::logSignalCode(SIGSEGV, nullptr);
  fflush(stdout);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

void customHandler(int) {}

TEST(CrashHandlerLinuxTest, RestoreReinstallsThePreviousActions) {
  struct sigaction custom;
  memset(&custom, 0, sizeof(custom));
  custom.sa_handler = customHandler;
  struct sigaction before;
  ASSERT_EQ(0, sigaction(SIGBUS, &custom, &before));

  CCrashHandlerLinux::initialize();
  CCrashHandlerLinux::initialize();  // a second call keeps the first saved actions
  struct sigaction current;
  sigaction(SIGBUS, nullptr, &current);
  EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
  EXPECT_EQ(&CCrashHandlerLinux::handleCrash, current.sa_sigaction);

  CCrashHandlerLinux::restore();
  sigaction(SIGBUS, nullptr, &current);
  EXPECT_FALSE(current.sa_flags & SA_SIGINFO);
  EXPECT_EQ(&customHandler, current.sa_handler);
  sigaction(SIGBUS, &before, nullptr);
}

}  // namespace
}  // namespace zq
