#pragma once
// Helpers of the network tests: a platform with workers and the Linux
// network manager, a fresh network namespace per test (only lo, up), shell
// commands run inside it, and bounded waits. Used by the test's main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/zq_log_level.h"

#include "platform/zq_platform.h"
#include "zq_test/zq_network_isolation.h"

namespace zq {

class CNetworkManagerLinux;

// The platform the network layer expects: clock, two workers and,
// optionally, an initialised network manager.
class CTestPlatform : public CPlatform {
 public:
  explicit CTestPlatform(bool withNetworkManager = true, unsigned workers = 2);
  ~CTestPlatform() override;

  CNetworkManagerLinux* getLinuxNetworkManager() const;
  bool isInitialized() const { return mInitialized; }

 private:
  bool mInitialized = false;
};

namespace test {

// Keeps the level and text of every record of one logger (and its children)
// from construction on; needs the platform's log manager.
class CLogCapture {
 public:
  struct SLine {
    ELogLevel mLevel;
    std::string mText;
  };
  explicit CLogCapture(const std::string& loggerName);
  // Everything logged before the call, once it has reached the writer.
  std::vector<SLine> lines() const;
  // The texts logged at exactly that level.
  std::vector<std::string> texts(ELogLevel level) const;

 private:
  struct SStore {
    std::mutex mMutex;
    std::vector<SLine> mLines;
  };
  class CWriter;
  std::shared_ptr<SStore> mStore;
};

// Moves the calling thread into a new network namespace with only lo up, so
// that tests running side by side never see each other's links. Threads and
// commands started afterwards by this thread live there too.
testing::AssertionResult enterFreshNetworkNamespace();

// Runs a shell command; its exit code (-1 when it could not run).
int run(const std::string& command);
// Its standard output.
std::string capture(const std::string& command);

// Polls until the predicate holds or the time-out passes.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Host-order address of dotted text.
uint32_t address(const char* dotted);

}  // namespace test

}  // namespace zq

// First statements of a network test: refuse to run outside the private
// namespace, then take a fresh one for this test alone.
#define ZQ_ENTER_TEST_NETWORK()                              \
  do {                                                       \
    ZQ_REQUIRE_ISOLATED_NETWORK();                           \
    ASSERT_TRUE(::zq::test::enterFreshNetworkNamespace());   \
  } while (0)
