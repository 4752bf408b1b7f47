/*
 * Tests the life of the Linux platform object: start-up, messages, the run loop and shutdown, and
 * then applicationExec(), which wraps these steps for a program. The platform is a process-wide
 * singleton, and signal handlers and command-line settings are shared by the process too, so each
 * test has to put back what it changed. PlatformLinuxTest installs a known host handler before a
 * test and destroys the platform after it. Small application classes end the loop from onIdle(),
 * either through quit() or by raising SIGINT.
 */
#include "zq/linux/platform/zq_platform_linux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zq/platform/config/zq_cli_configurator.h"
#include "zq/platform/zq_platform_config.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

std::string currentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

using THandler = void (*)(int);

THandler currentHandler(int signal) {
  struct sigaction action;
  // A null new action makes sigaction report the current one without changing it.
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

void hostHandler(int) {}

// Installs a host handler for SIGINT and SIGPIPE for the test's duration.
class PlatformLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    // The network manager opens its selector and netlink sockets.
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // A platform left over from an earlier test would make create() return the old object.
    ASSERT_EQ(nullptr, CPlatform::sInstance);
    struct sigaction host;
    // Zeroed flags leave SA_SIGINFO off, so sa_handler is the member in use and can be compared
    // later.
    memset(&host, 0, sizeof(host));
    host.sa_handler = hostHandler;
    sigaction(SIGINT, &host, &mSavedInt);
    sigaction(SIGPIPE, &host, &mSavedPipe);
  }
  void TearDown() override {
    // Destroying the platform restores the handlers it found, which are the test's own. Doing this
    // last would overwrite the originals put back below.
    destroyPlatform();
    sigaction(SIGINT, &mSavedInt, nullptr);
    sigaction(SIGPIPE, &mSavedPipe, nullptr);
  }

  struct sigaction mSavedInt {};
  struct sigaction mSavedPipe {};
};

TEST_F(PlatformLinuxTest, StartsAllManagersAndStopsThemAgainRepeatedly) {
  // The second round shows that destroyPlatform() leaves nothing behind that would stop a new
  // start.
  for (int round = 0; round < 2; ++round) {
    CPlatformLinux* platform = CPlatformLinux::create();
    ASSERT_NE(nullptr, platform);
    // While a platform exists, create() returns it instead of making another.
    EXPECT_EQ(platform, CPlatformLinux::create());
    EXPECT_EQ(std::filesystem::path("uninitialized "), platform->getExecutablePath());
    EXPECT_EQ(nullptr, platform->getLogManager());

    ASSERT_TRUE(platform->initialize());
    EXPECT_EQ(CPlatform::eLinux, platform->getPlatformType());
    EXPECT_NE(nullptr, platform->getDiagnosticsManager());
    EXPECT_NE(nullptr, platform->getTimeManager());
    EXPECT_NE(nullptr, platform->getFileManager());
    EXPECT_NE(nullptr, platform->getConsole());
    EXPECT_NE(nullptr, platform->getNetworkManager());
    EXPECT_NE(nullptr, platform->getNetworkManager()->getSelector());
    EXPECT_NE(nullptr, platform->getPrompt());
    ASSERT_NE(nullptr, platform->getLogManager());
    EXPECT_TRUE(platform->getLogManager()->isStarted());
    ASSERT_NE(nullptr, platform->getConcurrencyManager());
    EXPECT_NE(nullptr, platform->getConcurrencyManager()->getWorkQueue());
    EXPECT_EQ("Main Thread", currentThreadName());
    // This is the name of the test binary, so renaming the build target breaks this check.
    EXPECT_EQ("core_linux_tests", platform->getExecutablePath().filename());
    EXPECT_TRUE(platform->getExecutablePath().is_absolute());

    // Start-up runs once per platform object.
    EXPECT_FALSE(platform->initialize());
    EXPECT_FALSE(createPlatform());

    destroyPlatform();
    EXPECT_EQ(nullptr, CPlatform::sInstance);
    // Destroying with no platform present must do nothing.
    destroyPlatform();
  }
  ASSERT_TRUE(createPlatform());
}

TEST_F(PlatformLinuxTest, AMissingConfiguredLogFileFailsStartUpBeforeTheConsumerAndThePrompt) {
  CPlatform::CConfig& config = CCliConfigBase<CPlatform::CConfig>::getOrCreateInstance();
  config.mLogConfigFile = "/nonexistent/zq_log.json";
  testing::internal::CaptureStdout();
  const bool started = createPlatform();
  const std::string printed = testing::internal::GetCapturedStdout();
  // Cleared before the first assertion, because one that fails leaves the test early and would
  // hand the bad path to later tests in this process.
  config.mLogConfigFile.clear();
  EXPECT_FALSE(started);
  // A failed start leaves the platform object in place, so its state can be examined, and it must
  // still be destroyed before the next start.
  ASSERT_NE(nullptr, CPlatform::sInstance);
  ASSERT_NE(nullptr, CPlatform::sInstance->getLogManager());
  EXPECT_FALSE(CPlatform::sInstance->getLogManager()->isStarted());
  EXPECT_EQ(nullptr, CPlatform::sInstance->getPrompt());
  EXPECT_THAT(printed, testing::HasSubstr("\033[31mFailed to initialize log system, status: -"));
  destroyPlatform();
  // Without the setting the same process starts cleanly.
  ASSERT_TRUE(createPlatform());
}

TEST_F(PlatformLinuxTest, InterruptIsQueuedOnceAndTheHostsHandlersComeBack) {
  ZQ_SKIP_SIGNALS_WITH_THREADS();
  ASSERT_TRUE(createPlatform());
  CPlatform* platform = CPlatform::sInstance;
  EXPECT_EQ(&CPlatformLinux::handleSignals, currentHandler(SIGINT));
  EXPECT_EQ(SIG_IGN, currentHandler(SIGPIPE));

  // raise() returns after the handler has run on this thread, so the message is already in the
  // queue. The ignored SIGPIPE adds none, which is why the second getMessage() finds nothing.
  ASSERT_EQ(0, raise(SIGINT));
  ASSERT_EQ(0, raise(SIGPIPE));
  CMessage message;
  ASSERT_TRUE(platform->getMessage(message));
  EXPECT_EQ(CMessage::eInterrupt, message.mType);
  EXPECT_FALSE(platform->getMessage(message));

  // A failed second start-up must not save the platform's own handler as the host's.
  EXPECT_FALSE(createPlatform());
  destroyPlatform();
  EXPECT_EQ(&hostHandler, currentHandler(SIGINT));
  EXPECT_EQ(&hostHandler, currentHandler(SIGPIPE));
}

TEST_F(PlatformLinuxTest, MessagesComeOutOldestFirstWithInterruptsInArrivalOrder) {
  CPlatformLinux* platform = CPlatformLinux::create();
  // Only the signal handler is installed, without a full start, so messages are queued while no
  // manager exists.
  platform->initializeSignalHandler();
  platform->pushMessage(CMessage(CMessage::eQuit));
  raise(SIGINT);
  platform->quit();
  std::vector<int> types;
  CMessage message;
  while (platform->getMessage(message)) types.push_back(message.mType);
  // eQuit is 2 and eInterrupt is 3: the pushed message, the signal and then quit().
  EXPECT_EQ((std::vector<int>{2, 3, 2}), types);
  EXPECT_EQ(-1, CMessage().mType);
}

// Quits from onIdle after a number of idle calls, or runs until interrupted.
class CCountingApplication : public CApplicationBase {
 public:
  CCountingApplication(int idleCallsBeforeQuit, bool interrupt)
      : mIdleCallsBeforeQuit(idleCallsBeforeQuit), mInterrupt(interrupt) {
    mExitCode = 7;
  }
  bool processMessage(const CMessage& message) override {
    ++mMessages;
    return CApplicationBase::processMessage(message);
  }
  bool onIdle() override {
    // Tests for equality, so the request to end goes out once even if the loop keeps calling.
    if (++mIdleCalls == mIdleCallsBeforeQuit) {
      if (mInterrupt) {
        raise(SIGINT);
      } else {
        CPlatform::sInstance->quit();
      }
    }
    return mIdleCalls < 1000;  // a bound in case nothing ends the loop
  }
  int mIdleCallsBeforeQuit;
  bool mInterrupt;
  int mIdleCalls = 0;
  int mMessages = 0;
};

TEST_F(PlatformLinuxTest, RunLoopEndsOnQuitOrInterruptWithTheApplicationsExitCode) {
  ZQ_SKIP_SIGNALS_WITH_THREADS();
  for (const bool interrupt : {false, true}) {
    CPlatformLinux* platform = CPlatformLinux::create();
    ASSERT_TRUE(platform->initialize());
    // Without an application the loop does not start and the exit code is 0.
    EXPECT_EQ(0, platform->run());  // no application yet
    auto* application = new CCountingApplication(3, interrupt);
    platform->setApplication(application);
    EXPECT_EQ(7, platform->run());
    // The third idle call posts the message, and the loop handles it and ends before a fourth. One
    // message and three idle calls are therefore exact values, with 7 coming from mExitCode.
    EXPECT_EQ(3, application->mIdleCalls);
    EXPECT_EQ(1, application->mMessages);
    destroyPlatform();
  }
}

TEST_F(PlatformLinuxTest, HomeAndWorkingDirectoriesComeFromTheProcess) {
  CPlatformLinux* platform = CPlatformLinux::create();
  const char* home = getenv("HOME");
  // Copied, because changing the environment can invalidate the pointer that getenv returned.
  const std::string savedHome = home != nullptr ? home : "";
  setenv("HOME", "/home/zq-test", 1);
  // An old value in the path shows that success replaces it and that failure, further down,
  // empties it.
  std::filesystem::path path = "stale";
  EXPECT_EQ(StatusOk, platform->getHomeDir(path));
  EXPECT_EQ(std::filesystem::path("/home/zq-test"), path);
  unsetenv("HOME");
  EXPECT_EQ(StatusUnknownError, platform->getHomeDir(path));
  EXPECT_TRUE(path.empty());
  if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);

  EXPECT_EQ(StatusOk, platform->getWorkingDirectory(path));
  EXPECT_EQ(std::filesystem::current_path(), path);
}

// The base platform knows no home, executable or library.
class CBarePlatform : public CPlatform {
 public:
  CBarePlatform() : CPlatform(eUnknown) {}
};

TEST(PlatformTest, BaseAnswersNotSupported) {
  CBarePlatform platform;
  std::filesystem::path path = "stale";
  EXPECT_EQ(StatusNotSupported, platform.getHomeDir(path));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(StatusNotSupported, platform.initExecutablePath());
  EXPECT_TRUE(platform.getExecutablePath().empty());
  EXPECT_EQ(nullptr, platform.loadLibrary("m"));
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

class CQuittingApplication : public CApplicationBase {
 public:
  CQuittingApplication() { mExitCode = 5; }
  bool onIdle() override {
    // applicationExec() creates and ends the application itself, so the result goes into a static
    // that the test can read afterwards.
    sSawPlatform =
        CPlatform::sInstance != nullptr && CPlatform::sInstance->getLogManager() != nullptr;
    CPlatform::sInstance->quit();
    // Returning true keeps the loop willing to go on, so it is the queued quit that ends it.
    return true;
  }
  static bool sSawPlatform;
};
bool CQuittingApplication::sSawPlatform = false;

CApplicationBase* makeQuittingApplication(CPlatform*, int, char**) {
  return new CQuittingApplication();
}
CApplicationBase* makeNothing(CPlatform*, int, char**) { return nullptr; }

// Builds an argv as main() would get it: writable pointers into the strings and a closing null
// that argc does not count. With no words, argc is 0 and argv[0] is that null. The words are taken
// by value, so the pointers stay valid throughout the call.
int exec(std::vector<std::string> words, TApplicationFactory factory) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return applicationExec(static_cast<int>(words.size()), argv.data(), factory);
}

TEST(ApplicationExecTest, RunsTheApplicationOnAFreshPlatformAndReturnsItsExitCode) {
  ZQ_REQUIRE_ISOLATED_NETWORK();
  // Statics outlive a test, so the flag is reset to keep a repeated run honest.
  CQuittingApplication::sSawPlatform = false;
  EXPECT_EQ(5, exec({"prog"}, &makeQuittingApplication));
  EXPECT_TRUE(CQuittingApplication::sSawPlatform);
  EXPECT_EQ(nullptr, CPlatform::sInstance);
  // A factory that returns no application, or no factory at all, is not an error: the exit code is
  // 0 and the platform is gone again.
  EXPECT_EQ(0, exec({"prog"}, &makeNothing));
  EXPECT_EQ(0, exec({"prog"}, nullptr));
  EXPECT_EQ(nullptr, CPlatform::sInstance);
}

TEST(ApplicationExecTest, HelpAndBadCommandLinesPrintTheUsageWithoutAPlatform) {
  struct SCase {
    std::vector<std::string> words;
    const char* error;
  };
  const SCase cases[] = {
      {{"/opt/tool", "-h"}, ""},
      // Without even a program name the command line cannot be read.
      {{}, "Failed to parse command line: -4097\n"},
  };
  for (const auto& c : cases) {
    // The settings are process-wide: each case starts from the defaults.
    CCliConfigBase<CCliConfigurator::CConfig>::getOrCreateInstance().mHelp = false;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both a help request and an unreadable command line return 0, not the 5 of the application,
    // which shows that it never ran.
    EXPECT_EQ(0, exec(c.words, &makeQuittingApplication));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nullptr, CPlatform::sInstance);
    EXPECT_THAT(out, testing::HasSubstr("count"));
    EXPECT_THAT(err, testing::StartsWith(c.error));
  }
  // Put back for the tests that follow in the same process, since a parsed command line writes
  // into these shared settings.
  CCliConfigBase<CCliConfigurator::CConfig>::getOrCreateInstance().mHelp = false;
  CCliConfigBase<CPlatform::CConfig>::getOrCreateInstance().mWorkerThreads = 0;
}

}  // namespace
}  // namespace zq
