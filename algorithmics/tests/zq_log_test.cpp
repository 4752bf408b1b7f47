// The algorithmics log: switches, sinks and its text helpers.

#include "zq/algorithmics/zq_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace zq {
namespace algorithmics {
namespace {

// Level 0 turns both switches off and level 3 turns both on.
TEST(ZQLogTest, LevelSwitchesAndBufferSink) {
  ZQLog log;
  EXPECT_FALSE(log.isOn());
  log.setLevel(3);
  EXPECT_TRUE(log.isOn() && log.getLogWarnings() && log.getLogErrors());
  EXPECT_EQ(log.getLevel(), 3u);
  log.setLevel(0);
  EXPECT_FALSE(log.isOn() || log.getLogWarnings() || log.getLogErrors());

  log.logToBuffer(false);
  log.out() << "first";
  log.logToCout();
  // Passing true keeps what was buffered before the detour to cout, so the next output is appended
  // to it.
  log.logToBuffer(true);
  log.out() << " second";
  EXPECT_EQ(log.getBufferedLog(), "first second");
  // A copy writes to a buffer of its own.
  ZQLog copy(log);
  copy.out() << "copy";
  EXPECT_EQ(copy.getBufferedLog(), "copy");
  EXPECT_EQ(log.getBufferedLog(), "first second");
  ZQLog& itself = copy;  // self-assignment, past the compiler's warning
  copy = itself;
  // Assignment carries no buffered text: log loses its own and does not receive the text held by
  // copy.
  log = copy;
  EXPECT_EQ(log.getBufferedLog(), "");
  log.logToBuffer(false);
  EXPECT_EQ(log.getBufferedLog(), "");
}

// The description goes to standard output even when the sink is the buffer, which is why the
// second line is captured too.
TEST(ZQLogTest, PrintDescribesLevelSwitchesAndSink) {
  ZQLog log;
  testing::internal::CaptureStdout();
  log.print("");
  log.setLevel(2);
  log.logToBuffer(false);
  log.print("buf: ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "level=0, logWarnings=0, logErrors=0, out=<std::cout>\n"
            "buf: level=2, logWarnings=1, logErrors=1, out=<buffer>\n");
}

// Seconds go in and milliseconds come out: 0.0125 s is 12.5 ms, printed with two decimals as
// 12.50.
TEST(ZQLogTest, FormattedDurations) {
  const struct {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {
      {1.5, 3, "  Time: wall=1500.000ms"},
      {0.0125, 2, "  Time: wall=12.50ms"},
      {2.0, 0, "  Time: wall=2000ms"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZQLog::getFormattedChronoTime(c.seconds, c.decimals), c.text);
  }
}

// Backslashes become slashes and the drive C: becomes /C. Arguments are joined by single spaces
// without quotes, so the one argument "x y" looks like two.
TEST(ZQLogTest, CommandLineAsOneText) {
  const char* windows[] = {"C:\\tools\\run.exe", "-a", "x y"};
  EXPECT_EQ(ZQLog::getAllCommandLineArgumentsFormatted(3, windows), "/C/tools/run.exe -a x y");
  const char* unix[] = {"/usr/bin/tool"};
  EXPECT_EQ(ZQLog::getAllCommandLineArgumentsFormatted(1, unix), "/usr/bin/tool");
  EXPECT_EQ(ZQLog::getAllCommandLineArgumentsFormatted(0, nullptr), "");
}

TEST(ZQLogTest, DateTimeIsLocalWholeSecondsIn19Characters) {
  using TNanoseconds = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
  // Nanoseconds since 1970 in 64 bits reach from 1677 to 2262.
  for (long long seconds : {0LL, 1577934245LL, -5364662400LL, 9000000000LL}) {
    // Whole seconds are the nanoseconds truncated toward zero.
    const TNanoseconds time{
        std::chrono::nanoseconds(seconds * 1000000000LL + (seconds >= 0 ? 999999999LL : 0))};
    // The added 999999999 ns must not round the time up to the next second. The largest case,
    // 9000000000 s, is 9.0e18 ns and still fits below the 64-bit limit of about 9.22e18.
    const std::string text = ZQLog::getDateTimeInternationalFormat(time);
    EXPECT_EQ(text.size(), 19u) << text;
    std::tm local{};
    const std::time_t whole = static_cast<std::time_t>(seconds);
    // The expected text uses the machine's own time zone, so the test holds in any zone.
    ASSERT_NE(localtime_r(&whole, &local), nullptr);
    char expected[32];
    std::strftime(expected, sizeof(expected), "%Y-%m-%dT%H:%M:%S", &local);
    EXPECT_EQ(text, expected);
  }
  // The clock moves on between calls, so only the length is compared.
  EXPECT_EQ(ZQLog::getCurrentDateTimeInternationalFormat().size(), 19u);
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
