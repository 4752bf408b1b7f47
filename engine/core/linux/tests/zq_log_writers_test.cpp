/*
 * Checks the file, rotating file and console log writers by sending them short records and
 * comparing the exact bytes that reach the disk or standard output. The fixture supplies a
 * platform and a temporary directory, and its helper feeds a writer directly. One test goes
 * through a log manager instead, so that batched output is covered too. The later tests cover the
 * layers used alongside: control character replacement, the colour sequences of the console, and
 * the platform's file manager. Console output is captured, and the capture has to be restored
 * before results are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "zq/linux/base/io/zq_console_linux.h"
#include "zq/linux/time/zq_clock_linux.h"
#include "zq/log/zq_log.h"
#include "zq/log_writers/zq_log_console_writer.h"
#include "zq/log_writers/zq_log_file_writer.h"
#include "zq_log_linux_test_support.h"

namespace zq {
namespace {

using test::CLoggingPlatform;
using test::CStdoutCapture;
using test::CTemporaryDirectory;
using test::readFile;

class LogWritersTest : public ::testing::Test {
 protected:
  // Only the level of the header is set, so the layouts used with this helper stick to ${level}
  // and ${logdata}. The status is handed back because a failed rotation shows up only there and in
  // isOpen().
  TStatus write(ALogWriter& writer, const std::string& text, ELogLevel level = ELogLevel::Info) {
    SLogRecordHeader header;
    header.mLevel = level;
    std::stringstream data;
    data << text;
    return writer.writeLine(header, data);
  }

  CLoggingPlatform mPlatform;
  CTemporaryDirectory mDirectory;
};

TEST_F(LogWritersTest, FileLinesEndWithCarriageReturnAndLineFeed) {
  const std::string path = mDirectory.path("plain.log");
  CLogFileWriter writer;
  ASSERT_EQ(writer.init(ELogLevel::Trace, "${level}: ${logdata}", true, path, true), StatusOk);
  EXPECT_EQ(write(writer, "a"), StatusOk);
  EXPECT_EQ(write(writer, "b", ELogLevel::Error), StatusOk);
  // The file is read while the writer is still open, so a line has to be in the file by the time
  // writeLine() returns.
  EXPECT_EQ(readFile(path), "Info: a\r\nError: b\r\n");
  EXPECT_EQ(writer.getLogFiles(), std::set<std::string>{path});

  CLogFileWriter empty;
  const std::string emptyPath = mDirectory.path("empty.log");
  // An empty layout drops the text but not the line ending, so one record leaves exactly two
  // bytes.
  ASSERT_EQ(empty.init(ELogLevel::Trace, "", true, emptyPath, false), StatusOk);
  write(empty, "ignored");
  EXPECT_EQ(readFile(emptyPath), "\r\n");

  // Appending keeps what is there; not appending truncates it.
  CLogFileWriter again;
  ASSERT_EQ(again.init(ELogLevel::Trace, "${logdata}", true, path, true), StatusOk);
  write(again, "c");
  EXPECT_EQ(readFile(path), "Info: a\r\nError: b\r\nc\r\n");
  CLogFileWriter fresh;
  ASSERT_EQ(fresh.init(ELogLevel::Trace, "${logdata}", true, path, false), StatusOk);
  write(fresh, "d");
  EXPECT_EQ(readFile(path), "d\r\n");

  CLogFileWriter missing;
  // init() does not create parent directories: it fails with a negative status and leaves the
  // writer closed.
  EXPECT_LT(missing.init(ELogLevel::Trace, "", true, mDirectory.path("no/such/dir.log"), true), 0);
  EXPECT_FALSE(missing.isOpen());
}

TEST_F(LogWritersTest, RotationKeepsASeriesOfTheNewestFiles) {
  const std::string path = mDirectory.path("series.log");
  CRotatingLogFileWriter writer;
  // A line of three bytes exceeds the limit: every line after the first rotates.
  ASSERT_EQ(writer.init(ELogLevel::Trace, "${logdata}", true, path, true, 1, 3), StatusOk);
  EXPECT_EQ(writer.getLogFiles(), std::set<std::string>{path});
  // With three files in total, the live one included, the names (path, .1, .2) hold a; then b, a;
  // then c, b, a; then d, c, b. The fourth line pushes "a" out.
  for (const char* line : {"a", "b", "c", "d"}) EXPECT_EQ(write(writer, line), StatusOk);
  EXPECT_EQ(readFile(path), "d\r\n");
  EXPECT_EQ(readFile(path + ".1"), "c\r\n");
  EXPECT_EQ(readFile(path + ".2"), "b\r\n");  // "a" was in path.2 before the third rotation
  EXPECT_FALSE(std::filesystem::exists(path + ".3"));
  EXPECT_EQ(writer.getLogFiles(), (std::set<std::string>{path, path + ".1", path + ".2"}));

  const std::string pair = mDirectory.path("pair.log");
  CRotatingLogFileWriter two;
  // Two is the smallest accepted count: the live file and one older one. "x" is therefore gone
  // once "z" arrives.
  ASSERT_EQ(two.init(ELogLevel::Trace, "${logdata}", true, pair, true, 1, 2), StatusOk);
  for (const char* line : {"x", "y", "z"}) write(two, line);
  EXPECT_EQ(readFile(pair), "z\r\n");
  EXPECT_EQ(readFile(pair + ".1"), "y\r\n");
  EXPECT_FALSE(std::filesystem::exists(pair + ".2"));

  const std::string five = mDirectory.path("five.log");
  CRotatingLogFileWriter series;
  ASSERT_EQ(series.init(ELogLevel::Trace, "${logdata}", true, five, true, 1, 5), StatusOk);
  write(series, "1");
  write(series, "2");
  // Only files that exist so far are reported: two lines caused one rotation, so two names come
  // back although five are allowed.
  EXPECT_EQ(series.getLogFiles(), (std::set<std::string>{five, five + ".1"}));
}

TEST_F(LogWritersTest, TheConsumerWritesAPassInOneGoAndRotatesByWhatIsHeldBack) {
  const std::string path = mDirectory.path("batched.log");
  CClockLinux clock;
  CLogManager manager(clock);
  CLogger* logger = manager.getOrCreateLogger("Batched");
  logger->setLevel(ELogLevel::Trace);
  // The raw pointer is kept only to call init(). The logger owns the writer after addWriter(), and
  // the pointer must not be used once clearWriters() has run.
  auto* writer = new CRotatingLogFileWriter();
  ASSERT_EQ(writer->init(ELogLevel::Trace, "${logdata}", true, path, true, 1, 3), StatusOk);
  logger->addWriter(std::unique_ptr<ALogWriter>(writer));
  // The manager has not been started yet, so these lines wait in its queue.
  for (const char* line : {"a", "b", "c", "d"}) ZQ_LOG_INFO(logger) << line;
  ASSERT_EQ(manager.start(), StatusOk);  // all four in the first pass
  manager.flush();
  // The result matches the line-by-line case above. The size check therefore has to count lines
  // that are held back and not yet written, otherwise all four would land in one file.
  EXPECT_EQ(readFile(path), "d\r\n");
  EXPECT_EQ(readFile(path + ".1"), "c\r\n");
  EXPECT_EQ(readFile(path + ".2"), "b\r\n");

  // Takes the rotating writer off, so that the lines below reach only the plain file.
  logger->clearWriters();
  const std::string plain = mDirectory.path("unrotated.log");
  auto* file = new CLogFileWriter();
  ASSERT_EQ(file->init(ELogLevel::Trace, "${logdata}", true, plain, true), StatusOk);
  logger->addWriter(std::unique_ptr<ALogWriter>(file));
  for (int i = 0; i < 3000; ++i) ZQ_LOG_INFO(logger) << "line " << i << std::string(40, '.');
  manager.flush();
  const std::string content = readFile(plain);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3000);
  // The last bytes show that the final line was not cut off, which the count of line feeds alone
  // would not tell apart from a damaged text.
  EXPECT_EQ(content.substr(content.size() - 4), "..\r\n");
}

TEST_F(LogWritersTest, ZeroMaximumSizeStartsANewFileBeforeEveryLine) {
  const std::string path = mDirectory.path("zero.log");
  CRotatingLogFileWriter writer;
  // A limit of zero is already reached by an empty file. "a" moves the empty file to .1, then "b"
  // moves it on to .2 and "a" to .1, which is why .2 is expected to be empty.
  ASSERT_EQ(writer.init(ELogLevel::Trace, "${logdata}", true, path, true, 0, 3), StatusOk);
  write(writer, "a");
  write(writer, "b");
  EXPECT_EQ(readFile(path), "b\r\n");
  EXPECT_EQ(readFile(path + ".1"), "a\r\n");
  EXPECT_EQ(readFile(path + ".2"), "");
}

TEST_F(LogWritersTest, FileCountsOutsideTwoTo255AreRefused) {
  // Zero and one lie below the range and 256 just above it; 255 is accepted further down.
  for (uint64_t count : {0ull, 1ull, 256ull}) {
    CRotatingLogFileWriter writer;
    const std::string path = mDirectory.path("refused.log");
    EXPECT_EQ(writer.init(ELogLevel::Trace, "", true, path, true, 100, count),
              StatusInvalidArgument);
    // The count is refused before the file is opened, so a rejected init() leaves nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(path)) << count;
  }
  CRotatingLogFileWriter most;
  EXPECT_EQ(most.init(ELogLevel::Trace, "", true, mDirectory.path("most.log"), true, 100, 255),
            StatusOk);
}

TEST_F(LogWritersTest, AFailedRotationDropsItsLineAndTheNextLineTriesAgain) {
  const std::string path = mDirectory.path("retry.log");
  CRotatingLogFileWriter writer;
  ASSERT_EQ(writer.init(ELogLevel::Trace, "${logdata}", true, path, true, 1, 2), StatusOk);
  write(writer, "first");
  // The oldest name is taken by a directory that cannot be deleted.
  std::filesystem::create_directories(path + ".1/blocker");
  // The second line needs a rotation, which cannot replace the directory. The line is dropped, and
  // the writer stays closed until a later write succeeds.
  EXPECT_LT(write(writer, "lost"), 0);
  EXPECT_FALSE(writer.isOpen());
  std::filesystem::remove_all(path + ".1");
  // A closed writer is not finished: this write repeats the rotation, moves "first" to .1 and
  // opens a new live file.
  EXPECT_EQ(write(writer, "after"), StatusOk);
  EXPECT_EQ(readFile(path + ".1"), "first\r\n");
  EXPECT_EQ(readFile(path), "after\r\n");
}

TEST_F(LogWritersTest, ConsoleLinesCarryTheirLevelsColourAndOptions) {
  CLogConsoleWriter writer;
  ASSERT_EQ(writer.init(ELogLevel::Trace, "${logdata}", true), StatusOk);
  CStdoutCapture capture;
  ASSERT_TRUE(capture.isValid());
  const struct {
    ELogLevel level;
    const char* expected;
  } cases[] = {
      {ELogLevel::Trace, "\x1b[0;37mtrace\x1b[0;39m\n"},
      {ELogLevel::Debug, "\x1b[0;94mdebug\x1b[0;39m\n"},
      {ELogLevel::Info, "\x1b[0;32minfo\x1b[0;39m\n"},
      {ELogLevel::Warning, "\x1b[0;33mwarning\x1b[0;39m\n"},
      {ELogLevel::Error, "\x1b[0;31merror\x1b[0;39m\n"},
      {ELogLevel::Panic, "\x1b[0;4;95mpanic\x1b[0;39m\n"},
  };
  // Results are collected here and compared only after restore(), so that a failure message from
  // the test framework is not swallowed by the capture.
  std::string got[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string text = cases[i].expected;
    // Cuts the bare text out of the expected line: what follows the first 'm', the end of the
    // colour sequence, up to the next escape. "\x1b[0;32minfo\x1b[0;39m\n" gives "info".
    text = text.substr(text.find('m') + 1);
    text = text.substr(0, text.find('\x1b'));
    write(writer, text, cases[i].level);
    got[i] = capture.take(std::strlen(cases[i].expected));
  }
  // Each control character becomes one question mark, except the tab, which stays. Carriage return
  // and line feed inside the text are replaced as well, so one record cannot spread over several
  // console lines.
  const std::string expectedSanitised = "\x1b[0;32ma?[2J?b\tc??d\x1b[0;39m\n";
  // The literal is split after \x07 because the 'b' that follows is a hexadecimal digit and would
  // be read as part of the escape.
  write(writer,
        "a\x1b[2J\x07"
        "b\tc\r\nd",
        ELogLevel::Info);
  const std::string sanitised = capture.take(expectedSanitised.size());
  capture.restore();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << i;
  EXPECT_EQ(sanitised, expectedSanitised);
}

TEST(ConsoleSanitiserTest, C1ControlsBecomeAQuestionMarkAndOtherUtf8StaysIntact) {
  // A C1 control counts both as a lone byte 0x80 to 0x9F and as its two-byte UTF-8 form, and
  // either becomes a single mark. The same byte values stay when they continue a valid longer
  // character, as 0x82 does in the euro sign. In the cut-off "\xe2\x82" the lead byte stays and
  // 0x82 is replaced; 0xC0 is no valid lead, so the 0x9B after it counts as lone.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\x9b"
       "2J",
       "?2J"},
      {"\xc2\x9b"
       "2J",
       "?2J"},
      {"\xc2\x9d"
       "0;title\x07",
       "?0;title?"},
      {"\xc2\x80\xc2\x9f", "??"},
      {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x85x\xe2\x82", "?x\xe2?"},
      {"\xc0\x9b\xed\x9f\xbf", "\xc0?\xed\x9f\xbf"},
      {"\xff\xfe", "\xff\xfe"},
  };
  for (const auto& c : cases) {
    std::string line = c.text;
    CLogConsoleWriter::replaceControlCharacters(line);
    EXPECT_EQ(line, c.expected) << c.text;
  }
}

TEST(ConsoleTest, SequencesFollowTheCurrentColourAndOptions) {
  CConsoleLinux console;
  CStdoutCapture capture;
  ASSERT_TRUE(capture.isValid());
  // Before init() the console writes the text without any colour sequence.
  console.write(AConsole::EColor::Red, "x");
  const std::string beforeInit = capture.take(1);
  console.init();
  console.write(AConsole::EColor::Red, std::string_view("x"));
  // Eleven bytes are five for the colour, one for the text and five for the return to the default
  // colour.
  const std::string red = capture.take(11);
  console.writeOptionsAnsiCodes(AConsole::EOption::Bold | AConsole::EOption::Underline);
  const std::string options = capture.take(8);
  console.writeOptionsAnsiCodes(0);
  const std::string noOptions = capture.take(4);
  console.writeLine(AConsole::EColor::Green, AConsole::EOption::Bold, "ok");
  const std::string styledLine = capture.take(18);
  // Without options the line feed comes before the closing sequence; in the styled form above it
  // comes after.
  console.writeLine(AConsole::EColor::Green, "ok");
  const std::string colourLine = capture.take(13);
  console.setColor(AConsole::EColor::Cyan);
  capture.take(5);
  // The console remembers the colour from setColor(), so this write ends by going back to cyan
  // (96) and not to the default (39).
  console.write(AConsole::EColor::Red, "%d", 5);
  const std::string restored = capture.take(11);
  console.setColor(AConsole::EColor::Default);
  capture.take(5);
  capture.restore();

  EXPECT_EQ(beforeInit, "x");
  EXPECT_EQ(red, "\x1b[31mx\x1b[39m");
  EXPECT_EQ(options, "\x1b[0;1;4m");
  EXPECT_EQ(noOptions, "\x1b[0m");
  EXPECT_EQ(styledLine, "\x1b[0;1;32mok\x1b[0;39m\n");
  EXPECT_EQ(colourLine, "\x1b[32mok\n\x1b[39m");
  EXPECT_EQ(restored, "\x1b[31m5\x1b[96m");
}

TEST_F(LogWritersTest, FileManagerOperations) {
  AFileManager& files = *mPlatform.getFileManager();
  const std::string a = mDirectory.path("a");
  const std::string b = mDirectory.path("b");
  EXPECT_TRUE(files.doesFileExist(mDirectory.get()));  // a directory counts
  EXPECT_FALSE(files.doesFileExist(""));
  EXPECT_FALSE(files.doesFileExist(a));
  EXPECT_EQ(files.deleteFile(a), StatusUnknownError);
  test::writeFile(a, "new");
  test::writeFile(b, "old");
  EXPECT_EQ(files.renameFile(a, b), StatusOk);  // replaces the target
  EXPECT_EQ(readFile(b), "new");
  // The first rename moved "a" away, so this one fails for want of a source.
  EXPECT_EQ(files.renameFile(a, b), StatusUnknownError);
  std::filesystem::create_symlink(mDirectory.path("gone"), mDirectory.path("dangling"));
  // The check follows the link, so a link whose target is absent counts as not existing.
  EXPECT_FALSE(files.doesFileExist(mDirectory.path("dangling")));

  // Starts as a non-null dummy to prove that a failing openFile() sets the pointer to null itself.
  AStream* stream = reinterpret_cast<AStream*>(1);
  EXPECT_LT(files.openFile(mDirectory.path("missing"), AFileStream::OpenExisting, AFileStream::Read,
                           0, stream),
            0);
  EXPECT_EQ(stream, nullptr);
  ASSERT_EQ(files.openFile(b, AFileStream::OpenExisting, AFileStream::Read, 0, stream), StatusOk);
  ASSERT_NE(stream, nullptr);
  // The caller owns the stream that openFile() hands out.
  delete stream;
  EXPECT_EQ(files.deleteFile(b), StatusOk);
}

}  // namespace
}  // namespace zq
