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

#include "zq/log/zq_log_level.h"
#include "zq/platform/zq_platform.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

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
  std::shared_ptr<SStore> mStore;
};

// Host-order address of dotted text.
uint32_t address(const char* dotted);

}  // namespace test

}  // namespace zq

// First statements of a network test: refuse to run outside the private
// namespace, then take a fresh one for this test alone.
#define ZQ_ENTER_TEST_NETWORK()                            \
  do {                                                     \
    ZQ_REQUIRE_ISOLATED_NETWORK();                         \
    ASSERT_TRUE(::zq::test::enterFreshNetworkNamespace()); \
  } while (0)
