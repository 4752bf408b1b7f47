/*
 * Checks the text that CLogFormatter makes of a pattern, a record header and a data stream. Tests
 * go through format(), which initialises a new formatter per call and uses the header that SetUp
 * fills with fixed values; a test that needs another path or time changes mHeader first. Expected
 * times come from the C library, so they hold in any time zone.
 */
#include "zq/log/zq_log_formatter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>

#include "zq/log/zq_log.h"
#include "zq_test/zq_log_test_support.h"

namespace zq {
namespace {

class LogFormatterTest : public ::testing::Test {
 protected:
  std::string format(const std::string& pattern, const std::string& data = "x=1") {
    CLogFormatter formatter;
    EXPECT_EQ(formatter.init(pattern), StatusOk);
    std::stringstream dataStream;
    dataStream << data;
    std::stringstream out;
    formatter.recordToStream(out, mHeader, dataStream);
    return out.str();
  }

  void SetUp() override {
    mHeader.mSequenceNumber = 42;
    mHeader.mTimestamp = sSecond * 1000000000LL + 5000000;  // 5 ms after a full second
    mHeader.mLevel = ELogLevel::Info;
    // The header carries an id and no name, so "Gev" must be registered with a manager for
    // ${logger} to print it.
    mHeader.mLoggerId = mManager.getOrCreateLogger("Gev")->getId();
    mHeader.mLine = 321;
    mHeader.mFile = "/src/gev/zq_gev_device_client.cpp";
    mHeader.mFunction = "connect";
  }

  static constexpr int64_t sSecond = 1714563907;
  // Declared before mManager, which takes it in its initialiser, and therefore also destroyed
  // after it.
  test::CSettableClock mClock;
  CLogManager mManager{mClock};
  SLogRecordHeader mHeader;
};

// Unknown, empty, unclosed or wrongly cased names stay as they were written. In "$${level}" the
// first dollar is literal and the second opens the variable. The 5000000 ns of the header print
// padded to nine digits.
TEST_F(LogFormatterTest, TemplatesResolveVariablesAndKeepEverythingElseLiteral) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"${level} ${logger}: ${logdata}", "Info Gev: x=1"},
      {"", ""},
      {"${nosuchname}", "${nosuchname}"},
      {"abc${level", "abc${level"},
      {"$${level}", "$Info"},
      {"$ {level} $", "$ {level} $"},
      {"${LEVEL}", "${LEVEL}"},
      {"${nanosecs}", "005000000"},
      {"#${id} ${line}", "#42 321"},
      {"${path}", "/src/gev/zq_gev_device_client.cpp"},
      {"${filename}", "zq_gev_device_client.cpp"},
      {"${function}()", "connect()"},
      {"${}x", "${}x"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.pattern), c.expected) << c.pattern;
}

// Both separators count on every platform, and the last of either kind decides: "a/b\c.cpp" gives
// "c.cpp".
TEST_F(LogFormatterTest, FilenameTakesThePartAfterTheLastSlashOrBackslash) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {{"C:\\src\\gev\\client.cpp", "client.cpp"},
               {"a/b\\c.cpp", "c.cpp"},
               {"plain.cpp", "plain.cpp"}};
  for (const auto& c : cases) {
    mHeader.mFile = c.path;
    EXPECT_EQ(format("${filename}"), c.expected) << c.path;
  }
}

// The C library's own local calendar time of a second.
std::tm localCalendar(time_t seconds) {
  std::tm calendar{};
#if defined(_WIN32)
  // The Windows function takes the destination first, the POSIX one takes it second. Both fill the
  // caller's struct instead of a shared static one.
  localtime_s(&calendar, &seconds);
#else
  localtime_r(&seconds, &calendar);
#endif
  return calendar;
}

TEST_F(LogFormatterTest, TimesAreLocalCalendarTime) {
  const time_t seconds = static_cast<time_t>(sSecond);
  std::tm calendar = localCalendar(seconds);
  char datetime[32];
  char time[16];
  std::strftime(datetime, sizeof(datetime), "%Y-%m-%d %H:%M:%S", &calendar);
  std::strftime(time, sizeof(time), "%H:%M:%S", &calendar);
  EXPECT_EQ(format("${datetime}.${nanosecs}"), std::string(datetime) + ".005000000");
  EXPECT_EQ(format("${time}"), time);
  mHeader.mTimestamp += 1000000000LL;  // the next second is not served from the cache
  // Seconds go from 07 to 08 here, so a time kept from the previous call would show.
  calendar = localCalendar(seconds + 1);
  std::strftime(time, sizeof(time), "%H:%M:%S", &calendar);
  EXPECT_EQ(format("${time}"), time);
}

TEST_F(LogFormatterTest, EmptyDataPrintsNothingForLogdataAndTheRestAsUsual) {
  EXPECT_EQ(format("[${logdata}] ${level}", ""), "[] Info");
}

}  // namespace
}  // namespace zq
