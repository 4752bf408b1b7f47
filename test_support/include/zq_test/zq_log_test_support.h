#pragma once
// Helpers of the logging tests: a settable clock, a writer that keeps its
// lines, and a log manager with one capturing logger.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zq/base/time/zq_clock.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"

namespace zq {
namespace test {

class CSettableClock : public IClock {
 public:
  CTimestamp now() const override { return fromNanoseconds(mWallNs.load()); }
  CTimestamp getTimestamp() const override { return fromNanoseconds(mMonotonicNs.load()); }

  static CTimestamp fromNanoseconds(int64_t ns) {
    return CTimestamp(static_cast<time_t>(ns / 1000000000LL),
                      static_cast<int32_t>(ns % 1000000000LL));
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
  // Polls until count lines are in. The bound is generous: a loaded machine
  // may keep the consumer from running for seconds, and only a fault waits it out.
  bool waitFor(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
};

// One record as a capturing writer saw it: its level, function and line, the record's text,
// and the whole line in the writer's format.
struct SCapturedRecord {
  ELogLevel mLevel;
  std::string mFunction;
  unsigned mLine = 0;
  std::string mText;
  std::string mFormatted;
};

// The one capturing writer of the tests: hands each record to a sink on the consumer thread,
// or keeps its formatted line in a CLines.
class CCaptureWriter : public ALogWriter {
 public:
  using TSink = std::function<void(const SCapturedRecord&)>;

  CCaptureWriter(TSink sink, std::string_view format, ELogLevel level = ELogLevel::Trace)
      : mSink(std::move(sink)) {
    EXPECT_EQ(init(level, format, true), StatusOk);
  }
  CCaptureWriter(std::shared_ptr<CLines> lines, std::string_view format,
                 ELogLevel level = ELogLevel::Trace)
      : CCaptureWriter([lines](const SCapturedRecord& record) { lines->add(record.mFormatted); },
                       format, level) {}

  TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override {
    SCapturedRecord record;
    record.mLevel = header.mLevel;
    record.mFunction = header.mFunction != nullptr ? header.mFunction : "";
    record.mLine = header.mLine;
    record.mText = data.str();
    std::stringstream line;
    mFormatter.recordToStream(line, header, data);
    record.mFormatted = line.str();
    mSink(record);
    return StatusOk;
  }

 private:
  TSink mSink;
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
    logger->addWriter(
        std::make_unique<CCaptureWriter>(lines != nullptr ? lines : mLines, format, level));
    return logger;
  }

  CSettableClock mClock;
  std::shared_ptr<CLines> mLines = std::make_shared<CLines>();
  std::unique_ptr<CLogManager> mManager;
  CLogger* mLogger = nullptr;
};

}  // namespace test
}  // namespace zq
