/*
 * Feeds logging configurations to a log manager, as JSON files, as objects and through memory
 * streams, and checks the loggers, writers and log files that result. The fixture gives each test
 * its own executable and home directories below a temporary one, and starts the manager once the
 * platform knows both. File tests write a configuration, call configure, log through the macros
 * and flush before they read a log back. The saving tests skip the manager and send configuration
 * objects through a stream, rewinding it between save and load.
 */
#include "zq/log_writers/zq_log_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/linux/time/zq_clock_linux.h"
#include "zq/log/zq_log.h"
#include "zq/log_writers/zq_log_console_writer.h"
#include "zq/log_writers/zq_log_file_writer.h"
#include "zq_log_linux_test_support.h"

namespace zq {
namespace {

using test::CLoggingPlatform;
using test::CTemporaryDirectory;
using test::readFile;
using test::writeFile;

class LogConfigTest : public ::testing::Test {
 protected:
  // Both paths must be set before any test calls configure with null, since that search depends on
  // them. The program file itself is never created; only its directory exists.
  void SetUp() override {
    std::filesystem::create_directories(exeDir());
    std::filesystem::create_directories(homeDir());
    mPlatform.setExecutablePath(exeDir() + "/program");
    mPlatform.mHome = homeDir();
    ASSERT_EQ(mManager.start(), StatusOk);
  }

  std::string exeDir() const { return mDirectory.path("bin"); }
  std::string homeDir() const { return mDirectory.path("home"); }

  // One logger entry for the root with one file writer.
  static std::string fileConfig(const std::string& path, const std::string& extra = "") {
    // The extra text goes straight after the opening brace, so it must be empty or end with a
    // comma. The entry names the root logger, so records of loggers such as Gev arrive through
    // their parent. The logger passes Trace while the writer starts at Info, so a missing Debug
    // line was stopped by the writer.
    return "{" + extra + "\"loggers\": [{\"name\": \"\", \"level\": \"Trace\", \"writers\": [" +
           "{\"_meta\": {\"class\": \"CFileWriterConfig\"}, \"level\": \"Info\"," +
           " \"formatString\": \"${level} ${logger}: ${logdata}\", \"path\": \"" + path + "\"}]}]}";
  }

  CLoggingPlatform mPlatform;
  CTemporaryDirectory mDirectory;
  CClockLinux mClock;
  // Declared last so that it is destroyed first, while the clock it refers to, the temporary
  // directory and the platform still exist.
  CLogManager mManager{mClock};
};

TEST_F(LogConfigTest, WithoutAConfigurationFileNothingIsConfiguredAndNothingWritten) {
  // A null path means a search, and a search that finds no file still succeeds.
  EXPECT_EQ(mManager.configure(nullptr), StatusOk);
  CLogger* logger = mManager.getOrCreateLogger("Gev.GevDeviceClient");
  // NumberOfLevels is not a real level; it is the minimal level of a logger that has no writer to
  // reach, neither its own nor the root's.
  EXPECT_EQ(logger->getMinimalLevel(), ELogLevel::NumberOfLevels);
  EXPECT_EQ(mManager.getLogger("")->getMinimalLevel(), ELogLevel::NumberOfLevels);
  EXPECT_TRUE(mManager.getLogFiles().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDirectory.get()),
                          std::filesystem::directory_iterator()),
            2);  // bin and home, nothing else
}

TEST_F(LogConfigTest, TheExecutablesDirectoryWinsOverTheHomeDirectory) {
  const std::string nextToProgram = mDirectory.path("program.log");
  const std::string inHome = mDirectory.path("home.log");
  // The two files differ only in the log path they name, so the log that appears shows which one
  // was read.
  writeFile(homeDir() + "/_zq_logger.cfg", fileConfig(inHome));
  writeFile(exeDir() + "/_zq_logger.cfg", fileConfig(nextToProgram));
  ASSERT_EQ(mManager.configure(nullptr), StatusOk);
  ZQ_LOG_INFO(mManager.getOrCreateLogger("Gev")) << "x=" << 1;
  ZQ_LOG_DEBUG(mManager.getOrCreateLogger("Gev")) << "below the writer";
  mManager.flush();
  // The whole file is compared: the format expands to "Info Gev: x=1", the line ends with CR LF
  // even on Linux, and the Debug record left nothing.
  EXPECT_EQ(readFile(nextToProgram), "Info Gev: x=1\r\n");
  // The home configuration is ignored altogether, not merged, or its writer could have created
  // this file.
  EXPECT_FALSE(std::filesystem::exists(inHome));
  EXPECT_EQ(mManager.getLogFiles(), std::set<std::string>{nextToProgram});
}

TEST_F(LogConfigTest, TheHomeDirectoryServesWhenTheExecutablesHasNone) {
  const std::string inHome = mDirectory.path("home.log");
  writeFile(homeDir() + "/_zq_logger.cfg", fileConfig(inHome));
  ASSERT_EQ(mManager.configure(nullptr), StatusOk);
  ZQ_LOG_WARNING(mManager.getOrCreateLogger("Core")) << "from home";
  mManager.flush();
  EXPECT_EQ(readFile(inHome), "Warning Core: from home\r\n");
}

TEST_F(LogConfigTest, AnExplicitPathMustOpen) {
  // Unlike the search with null, a path given by the caller must exist; a negative status reports
  // the failure.
  EXPECT_LT(mManager.configure(mDirectory.path("missing.cfg").c_str()), 0);
  const std::string path = mDirectory.path("explicit.cfg");
  writeFile(path, fileConfig(mDirectory.path("explicit.log")));
  EXPECT_EQ(mManager.configure(path.c_str()), StatusOk);
}

TEST_F(LogConfigTest, BrokenFilesAndWritersFailAndLaterEntriesAreNotApplied) {
  // The texts fail for different reasons: JSON that is cut off, a level name that does not exist,
  // a writer entry without a class to create, and a class name that is not known. The check below
  // looks only at the sign of the status, so the codes may differ.
  const struct {
    const char* name;
    std::string text;
  } broken[] = {
      {"not json", "{\"loggers\": ["},
      {"unknown level", "{\"loggers\": [{\"name\": \"A\", \"level\": \"Verbose\"}]}"},
      {"abstract writer",
       "{\"loggers\": [{\"name\": \"A\", \"writers\": [{\"level\": \"Info\"}]}]}"},
      {"unknown class",
       "{\"loggers\": [{\"name\": \"A\", \"writers\": [{\"_meta\": {\"class\": \"CNope\"}}]}]}"},
  };
  for (const auto& b : broken) {
    const std::string path = mDirectory.path("broken.cfg");
    writeFile(path, b.text);
    EXPECT_LT(mManager.configure(path.c_str()), 0) << b.name;
  }

  // The rotating writer without a file count fails; the entry before it
  // keeps its settings, the one after it is not applied.
  const std::string path = mDirectory.path("partial.cfg");
  // The failure is placed in the middle of an entry: Second has a valid file writer first, then a
  // rotating one that gives maxFileSize but no number of files.
  writeFile(path,
            "{\"loggers\": ["
            " {\"name\": \"First\", \"level\": \"Debug\"},"
            " {\"name\": \"Second\", \"level\": \"Error\", \"writers\": ["
            "  {\"_meta\": {\"class\": \"CFileWriterConfig\"}, \"path\": \"" +
                mDirectory.path("kept.log") +
                "\"},"
                "  {\"_meta\": {\"class\": \"CRotatingFileWriterConfig\"}, \"path\": \"" +
                mDirectory.path("rotating.log") +
                "\", \"maxFileSize\": 100}]},"
                " {\"name\": \"Third\", \"level\": \"Trace\"}]}");
  EXPECT_EQ(mManager.configure(path.c_str()), StatusInvalidArgument);
  EXPECT_EQ(mManager.getLogger("First")->getLevel(), ELogLevel::Debug);
  CLogger* second = mManager.getLogger("Second");
  // A failing entry is not rolled back. The level and the first writer of Second were applied
  // before the rotating writer failed, so one writer remains.
  EXPECT_EQ(second->getLevel(), ELogLevel::Error);
  EXPECT_EQ(second->getWriters().size(), 1u);
  // The stricter of the two levels counts: the logger passes Error, but its writer takes only
  // Panic.
  EXPECT_EQ(second->getMinimalLevel(), ELogLevel::Panic);  // the file writer's default level
  // The lookup does not create loggers, so null shows that the third entry was never reached.
  EXPECT_EQ(mManager.getLogger("Third"), nullptr);
}

TEST_F(LogConfigTest, ConsoleStylesFollowTheOutputEntriesAndAMissingFormatWritesEmptyLines) {
  const std::string plain = mDirectory.path("plain.log");
  const std::string text =
      "{\"loggers\": [{\"name\": \"Gev\", \"level\": \"Trace\", \"callParentLogger\": false, "
      "\"writers\": ["
      " {\"_meta\": {\"class\": \"CConsoleWriterConfig\"}, \"level\": \"Trace\", \"enabled\": "
      "false,"
      "  \"output\": [{\"level\": \"Error\", \"color\": \"White\", \"options\": [\"Bold\", "
      "\"Underline\"]}]},"
      " {\"_meta\": {\"class\": \"CFileWriterConfig\"}, \"level\": \"Trace\", \"path\": \"" +
      plain + "\", \"append\": false}]}]}";
  const std::string path = mDirectory.path("styles.cfg");
  writeFile(path, text);
  ASSERT_EQ(mManager.configure(path.c_str()), StatusOk);
  CLogger* gev = mManager.getLogger("Gev");
  ASSERT_EQ(gev->getWriters().size(), 2u);
  EXPECT_FALSE(gev->getCallParentLogger());
  // Writers keep the order of the configuration, so index 0 is the console and index 1 the file.
  const auto* console = dynamic_cast<const CLogConsoleWriter*>(gev->getWriters()[0].get());
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->isEnabled());
  EXPECT_EQ(console->getStyle(ELogLevel::Error).mColor, AConsole::EColor::White);
  // The option names in the list are combined as bit flags.
  EXPECT_EQ(console->getStyle(ELogLevel::Error).mOptions,
            static_cast<unsigned>(AConsole::EOption::Bold | AConsole::EOption::Underline));
  // Panic and Info have no output entry, so they keep their built-in styles; only the Error style
  // was replaced.
  EXPECT_EQ(console->getStyle(ELogLevel::Panic).mColor, AConsole::EColor::Magenta);
  EXPECT_EQ(console->getStyle(ELogLevel::Panic).mOptions,
            static_cast<unsigned>(AConsole::EOption::Underline));
  EXPECT_EQ(console->getStyle(ELogLevel::Info).mColor, AConsole::EColor::Green);

  ZQ_LOG_INFO(gev) << "one";
  ZQ_LOG_TRACE(gev) << "two";
  mManager.flush();
  // Without a format string a record adds only its line end, so two records give two CR LF pairs
  // and neither "one" nor "two" appears.
  EXPECT_EQ(readFile(plain), "\r\n\r\n");
}

TEST_F(LogConfigTest, TheBufferSizeAppliesToThreadsRegisteredAfterwards) {
  SLogManagerConfig config;
  config.mLogBufferSize = 100000;
  ASSERT_EQ(mManager.configure(config), StatusOk);
  unsigned capacity = 0;
  // Each thread has its own buffer, and an existing one need not follow a new size, so a thread
  // started after configure is used. The capacity has to be read inside it, because the variable
  // is thread-local.
  std::thread fresh([&] {
    ZQ_LOG_INFO(mManager.getOrCreateLogger("Any")) << "registers";
    capacity = tLoggerThreadLocals.getBufferData()->mBuffer.getCapacity();
  });
  fresh.join();
  // The size is rounded up to a power of two: 65536 is too small for 100000, so 131072 is used.
  EXPECT_EQ(capacity, 131072u);
}

TEST_F(LogConfigTest, SavingWritesTheKeysThatLoadingReads) {
  SLogManagerConfig config;
  config.mLogBufferSize = 4096;
  auto* logger = new SLoggerConfig();
  logger->mName = "Gev";
  logger->mLevel = ELogLevel::Warning;
  config.mLoggers.push_back(logger);
  CMemoryStream saved(256);
  ASSERT_EQ(config.save(saved), StatusOk);
  // Saving leaves the position behind the written text, so without this step loading would find
  // nothing to read.
  ASSERT_EQ(saved.seek(AStream::SeekBegin, 0), StatusOk);
  SLogManagerConfig again;
  ASSERT_EQ(again.load(saved), StatusOk);
  EXPECT_EQ(again.mLogBufferSize, 4096u);
  ASSERT_EQ(again.mLoggers.size(), 1u);
  const auto* loaded = dynamic_cast<const SLoggerConfig*>(again.mLoggers[0]);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->mName, "Gev");
  EXPECT_EQ(loaded->mLevel, ELogLevel::Warning);
  // The test never set this member, so the default of true has to survive the round trip.
  EXPECT_TRUE(loaded->mCallParentLogger);
}

TEST_F(LogConfigTest, AConfigurationWithEveryWriterSavesLoadsAndSavesTheSameBytes) {
  SLogManagerConfig config;
  auto* logger = new SLoggerConfig();
  logger->mName = "Gev";
  logger->mLevel = ELogLevel::Debug;
  config.mLoggers.push_back(logger);
  auto* console = new CConsoleWriterConfig();
  console->mFormatString = "${logdata}";
  auto* style = new STerminalLogLevelConfig();
  style->mLevel = ELogLevel::Error;
  style->mColor = AConsole::EColor::Red;
  console->mOutput.push_back(style);
  auto* file = new CFileWriterConfig();
  file->mPath = mDirectory.path("plain.log");
  auto* rotating = new CRotatingFileWriterConfig();
  rotating->mPath = mDirectory.path("rotating.log");
  rotating->mMaxFileSize = 4096;
  rotating->mMaxNumberOfFiles = 3;
  auto* telnet = new CTelnetWriterConfig();
  telnet->mPort = 2323;
  // The order matters below, where index 2 is expected to be the rotating writer.
  logger->mWriters = {console, file, rotating, telnet};

  CMemoryStream first(4096);
  ASSERT_EQ(config.save(first), StatusOk);
  ASSERT_EQ(first.seek(AStream::SeekBegin, 0), StatusOk);
  SLogManagerConfig again;
  ASSERT_EQ(again.load(first), StatusOk);
  ASSERT_EQ(again.mLoggers.size(), 1u);
  const auto& writers = static_cast<const SLoggerConfig*>(again.mLoggers[0])->mWriters;
  ASSERT_EQ(writers.size(), 4u);
  // Comparing class descriptions shows that the concrete class was restored, not just some writer
  // configuration.
  EXPECT_EQ(writers[2]->getClassDesc(), CRotatingFileWriterConfig::classDesc());
  EXPECT_EQ(static_cast<const CRotatingFileWriterConfig*>(writers[2])->mMaxNumberOfFiles, 3u);
  CMemoryStream second(4096);
  ASSERT_EQ(again.save(second), StatusOk);
  unsigned long long firstLength = 0, secondLength = 0;
  ASSERT_EQ(first.getLength(firstLength), StatusOk);
  ASSERT_EQ(second.getLength(secondLength), StatusOk);
  ASSERT_EQ(firstLength, secondLength);
  // The buffer is raw memory without a terminator, so the stream's length sets the end of the
  // text.
  const std::string a(reinterpret_cast<const char*>(first.getBuffer()), firstLength);
  const std::string b(reinterpret_cast<const char*>(second.getBuffer()), secondLength);
  EXPECT_EQ(a, b);
  // Equal texts alone could both lack the class names; this makes sure they were written.
  EXPECT_NE(a.find("\"_meta\""), std::string::npos);
}

}  // namespace
}  // namespace zq
