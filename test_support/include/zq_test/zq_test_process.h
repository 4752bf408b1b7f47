#pragma once
// Helpers for tests that set up their own network namespace and shell out to
// ip(8): a fresh namespace, commands, their output, bounded polling.
// Thread-safe; the namespace applies to the calling thread.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace zq {
namespace test {

// Moves the calling thread into a new network namespace with only lo up, so
// that tests running side by side never see each other's links. Threads and
// commands started afterwards by this thread live there too.
testing::AssertionResult enterFreshNetworkNamespace();

// Runs a shell command quietly; its exit code (-1 when it could not run).
int run(const std::string& command);
// Its standard output and error.
std::string capture(const std::string& command);

// Polls until the predicate holds or the time-out passes. The default is
// generous: a loaded machine may hold a thread back for seconds, and only a
// fault waits it out.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Kills and reaps a started child on every way out of a test, so that a
// failed assertion never leaves it running (it would hold the test runner's
// output pipe open until the runner's time-out). release() once it ended.
class CChildReaper {
 public:
  explicit CChildReaper(pid_t pid) : mPid(pid) {}
  ~CChildReaper();
  CChildReaper(const CChildReaper&) = delete;
  CChildReaper& operator=(const CChildReaper&) = delete;
  void release() { mPid = 0; }

 private:
  pid_t mPid;
};

}  // namespace test
}  // namespace zq

// First statement of a test that raises a signal while threads run: qemu-user mishandles
// that (the process aborts afterwards), so under an emulator the test skips itself.
#if defined(ZQ_TEST_UNDER_EMULATOR)
#define ZQ_SKIP_SIGNALS_WITH_THREADS() \
  GTEST_SKIP() << "qemu-user aborts after a signal in a threaded process"
#else
#define ZQ_SKIP_SIGNALS_WITH_THREADS() static_cast<void>(0)
#endif
