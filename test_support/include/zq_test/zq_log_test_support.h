#pragma once
// Helpers of the logging tests: a settable clock, a writer that keeps its
// lines, and a log manager with one capturing logger.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"
#include "zq/base/time/zq_clock.h"

namespace zq {
namespace test {

class CSettableClock : public IClock {
 public:
  CTimestamp now() const override { return fromNanoseconds(mWallNs.load()); }
  CTimestamp getTimestamp() const override { return fromNanoseconds(mMonotonicNs.load()); }

  static CTimestamp fromNanoseconds(int64_t ns) {
    return CTimestamp(static_cast<time_t>(ns / 1000000000LL), static_cast<int32_t>(ns % 1000000000LL));
  }

  std::atomic<int64_t> mWallNs{1700000000LL * 1000000000LL};
  std::atomic<int64_t> mMonotonicNs{5000000000LL};
};

// Lines written on the consumer thread, read by the test.
class CLines {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.push_back(std::move(line));
  }
  std::vector<std::string> get() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines.size();
  }
  // Polls for up to five seconds.
  bool waitFor(size_t count) const {
    for (int i = 0; i < 5000; ++i) {
      if (size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return size() >= count;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
};

class CCaptureWriter : public ALogWriter {
 public:
  CCaptureWriter(std::shared_ptr<CLines> lines, std::string_view format,
                 ELogLevel level = ELogLevel::Trace)
      : mLines(std::move(lines)) {
    init(level, format, true);
  }
  TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override {
    std::stringstream line;
    mFormatter.recordToStream(line, header, data);
    mLines->add(line.str());
    return StatusOk;
  }

 private:
  std::shared_ptr<CLines> mLines;
};

// A started log manager whose logger "Test" writes "${logdata}" at Trace.
class CLogTestBase : public ::testing::Test {
 protected:
  void SetUp() override { makeManager(); }
  void TearDown() override { mManager.reset(); }

  void makeManager(bool start = true) {
    mManager = std::make_unique<CLogManager>(mClock);
    mLogger = attach("Test", "${logdata}");
    if (start) {
      ASSERT_EQ(mManager->start(), StatusOk);
    }
  }

  CLogger* attach(const std::string& name, std::string_view format,
                  ELogLevel level = ELogLevel::Trace, std::shared_ptr<CLines> lines = nullptr) {
    CLogger* logger = mManager->getOrCreateLogger(name);
    logger->setLevel(level);
    logger->addWriter(new CCaptureWriter(lines != nullptr ? lines : mLines, format, level));
    return logger;
  }

  CSettableClock mClock;
  std::shared_ptr<CLines> mLines = std::make_shared<CLines>();
  std::unique_ptr<CLogManager> mManager;
  CLogger* mLogger = nullptr;
};

}  // namespace test
}  // namespace zq
