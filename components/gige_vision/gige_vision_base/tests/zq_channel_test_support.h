#pragma once
// What the channel tests stand on: a platform with workers, the Linux network
// manager and a started log manager whose channel loggers write at Trace into
// a list the test reads; bounded waits. Used from the test's main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zq/network/zq_ip_end_point.h"
#include "zq/platform/zq_platform.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {

class CLogManager;

namespace test {

// Lines of the channel loggers as "<level>|<logger>|<text>", in log order.
class CCapturedLog {
 public:
  void add(std::string line);
  std::vector<std::string> getLines() const;
  // Lines that contain the text.
  std::vector<std::string> find(const std::string& text) const;
  size_t count(const std::string& text) const { return find(text).size(); }
  // Flushes the log manager first, so that everything filed so far is here.
  void flush() const;
  void setManager(CLogManager* manager) { mManager = manager; }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
  CLogManager* mManager = nullptr;
};

class CChannelTestPlatform : public CPlatform {
 public:
  explicit CChannelTestPlatform(unsigned workers = 4);
  ~CChannelTestPlatform() override;
  bool isInitialized() const { return mInitialized; }
  CCapturedLog& getLog() { return *mLog; }

 private:
  bool mInitialized = false;
  std::shared_ptr<CCapturedLog> mLog;
};

// Fixture base: refuses to run outside a private network namespace, then
// brings the platform up for one test.
class CChannelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CCapturedLog& log() { return mPlatform->getLog(); }

  std::unique_ptr<CChannelTestPlatform> mPlatform;
};

inline CIpEndPoint loopback(unsigned short port) { return CIpEndPoint(0x7F000001, port); }

}  // namespace test
}  // namespace zq
