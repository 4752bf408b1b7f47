/*
 * Runs shell commands, polls and cleans up children for tests; the commands inherit the calling
 * thread's network namespace.
 */
#include "zq_test/zq_test_process.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zq {
namespace test {

testing::AssertionResult enterFreshNetworkNamespace() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return testing::AssertionFailure() << "unshare(CLONE_NEWNET): " << std::strerror(errno);
  }
  // Must follow unshare, or ip would act on the namespace the thread came from.
  if (run("ip link set lo up") != 0) return testing::AssertionFailure() << "lo stays down";
  return testing::AssertionSuccess();
}

int run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  // A shell ended by a signal gives -1 too, while a command it cannot find gives 127.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  ::pclose(pipe);
  return output;
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    // One last check catches a predicate that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

CChildReaper::~CChildReaper() {
  // release() leaves 0 here, and kill() with pid 0 would signal the test's own process group.
  if (mPid <= 0) return;
  ::kill(mPid, SIGKILL);
  ::waitpid(mPid, nullptr, 0);
}

}  // namespace test
}  // namespace zq
