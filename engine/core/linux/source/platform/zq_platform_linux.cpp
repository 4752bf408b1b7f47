/*
 * Brings the platform singleton up, runs an application on it and takes it down again.
 * applicationExec drives the whole path: it parses the command line, creates the platform and its
 * managers, lets the factory build the application and hands control to the message loop in run.
 * The managers are set up in a fixed order because later steps use earlier ones; the log manager,
 * for example, takes the time manager's clock. Teardown puts the signal handlers back first, then
 * deletes the singleton, whose destructor ends the application before the managers.
 */
#include "zq/linux/platform/zq_platform_linux.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zq/linux/base/io/zq_console_linux.h"
#include "zq/linux/base/io/zq_cprompt.h"
#include "zq/linux/base/io/zq_file_manager_linux.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/diagnostics/zq_crash_handler_linux.h"
#include "zq/linux/diagnostics/zq_diagnostics_manager_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/linux/platform/zq_library_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/platform/config/zq_cli_configurator.h"
#include "zq/platform/memory/zq_memory_manager.h"
#include "zq/platform/zq_platform_config.h"

namespace zq {

namespace {

constexpr size_t sExecutablePathBufferSize = 1024;

}  // namespace

// Later calls return the existing object. The cast requires that this instance really is a
// CPlatformLinux. A new object has no managers until initialize has run.
CPlatformLinux* CPlatformLinux::create() {
  if (sInstance == nullptr) sInstance = new CPlatformLinux();
  return static_cast<CPlatformLinux*>(sInstance);
}

// sInstance is cleared after the delete, so code that runs during the teardown can still reach the
// platform through it.
void CPlatformLinux::destroy() {
  delete sInstance;
  sInstance = nullptr;
}

CPlatformLinux::~CPlatformLinux() {
  // The application may still use every manager.
  mApplication.reset();
  // The notifier's reader task runs on the workers: it stops while they still run.
  auto* network = static_cast<CNetworkManagerLinux*>(getNetworkManager());
  // The manager is null when initialize gave up before step 10.
  if (network != nullptr) network->deinitializeIpInterfaceChangeNotifier();
  destroyManagers();
}

// Runs once per object: a second call returns false, even when the first one failed. A failure
// leaves the managers set so far in place for the destructor, and the signal handlers installed
// until deinitialize.
bool CPlatformLinux::initialize() {
  if (mInitializeStarted) return false;
  mInitializeStarted = true;

  // 1. Signal handlers.
  initializeSignalHandler();

  // 2. Console.
  setConsole(std::make_unique<CConsoleLinux>());
  if (getConsole()->init() < 0) {
    // Without a working console the message goes through stdio.
    fputs("Failed to initialize console\n", stdout);
    fflush(stdout);
    return false;
  }

  // 3. Executable path.
  if (ZQ_FAILED(initExecutablePath())) return false;

  // 4. Diagnostics manager.
  if (getDiagnosticsManager() != nullptr) return false;
  setDiagnosticsManager(std::make_unique<CDiagnosticsManagerLinux>());

  // 5. Time manager with its clock.
  if (getTimeManager() != nullptr) return false;
  setTimeManager(std::make_unique<CTimeManagerLinux>());

  // 6. File manager.
  if (getFileManager() != nullptr) return false;
  setFileManager(std::make_unique<CFileManagerLinux>());

  // 7. Log manager on the platform's clock.
  if (getLogManager() != nullptr || getTimeManager()->getClock() == nullptr ||
      getConsole() == nullptr) {
    return false;
  }
  setLogManager(std::make_unique<CLogManager>(*getTimeManager()->getClock()));

  // 8. Allocator loggers.
  if (!CMemoryManager::initializeLoggers()) return false;

  // 9. Concurrency manager: the work queue and its workers; the caller's
  // thread is the main thread from now on.
  const CConfig& config = CCliConfigBase<CConfig>::getOrCreateInstance();
  if (getConcurrencyManager() != nullptr) return false;
  setConcurrencyManager(std::make_unique<CConcurrencyManagerLinux>());
  if (!getConcurrencyManager()->initialize(config.mWorkerThreads)) return false;
  getConcurrencyManager()->setCurrentThreadName(sMainThreadName);

  // 10. Network manager: the selector thread and the address-change notifier.
  if (getNetworkManager() != nullptr) return false;
  setNetworkManager(std::make_unique<CNetworkManagerLinux>());
  if (!getNetworkManager()->initialize()) return false;

  // 11. Log configuration: the configured file, or the default one if present.
  const TStatus configured = getLogManager()->configure(
      config.hasLogConfigFile() ? config.getLogConfigFile().c_str() : nullptr);
  if (ZQ_FAILED(configured)) {
    getConsole()->write(AConsole::EColor::Red, "Failed to initialize log system, status: %d \n",
                        configured);
    return false;
  }

  // 12. Log consumer.
  const TStatus started = getLogManager()->start();
  if (ZQ_FAILED(started)) {
    getConsole()->write(AConsole::EColor::Red, "Failed to start log system, status: %d \n",
                        started);
    return false;
  }

  // 13. Prompt; nothing reads through it until a program does.
  setPrompt(std::make_unique<CPrompt>());
  return true;
}

void CPlatformLinux::deinitialize() { deinitializeSignalHandler(); }

void CPlatformLinux::initializeSignalHandler() {
  // A second pass would save our own handlers as the previous ones, and the host's could then no
  // longer be restored.
  if (mSignalHandlersInstalled) return;
  clearPendingInterrupts();
  struct sigaction interrupt;
  memset(&interrupt, 0, sizeof(interrupt));
  interrupt.sa_handler = &CPlatformLinux::handleSignals;
  sigemptyset(&interrupt.sa_mask);
  // As signal() installs it: interrupted system calls of the host restart.
  interrupt.sa_flags = SA_RESTART;
  sigaction(SIGINT, &interrupt, &mSavedSigInt);

  struct sigaction ignore;
  memset(&ignore, 0, sizeof(ignore));
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
  // the process.
  sigaction(SIGPIPE, &ignore, &mSavedSigPipe);
  mSignalHandlersInstalled = true;
}

void CPlatformLinux::deinitializeSignalHandler() {
  if (!mSignalHandlersInstalled) return;
  sigaction(SIGINT, &mSavedSigInt, nullptr);
  sigaction(SIGPIPE, &mSavedSigPipe, nullptr);
  mSignalHandlersInstalled = false;
}

// This runs in signal context, so it does no more than count the interrupt.
void CPlatformLinux::handleSignals(int signal) {
  if (signal == SIGINT) countInterrupt();
}

std::unique_ptr<ILibrary> CPlatformLinux::loadLibrary(const char* name) const {
  return CLibraryLinux::load(name);
}

// Only an unset HOME fails, and path is then left empty. A HOME that is set but empty gives an
// empty path with StatusOk.
TStatus CPlatformLinux::getHomeDir(std::filesystem::path& path) const {
  path.clear();
  const char* home = getenv("HOME");
  if (home == nullptr) return StatusUnknownError;
  path = home;
  return StatusOk;
}

TStatus CPlatformLinux::initExecutablePath() {
  char buffer[sExecutablePathBufferSize];
  // readlink writes no terminator, so the string is built from the returned length. An error (-1)
  // and an empty result (0) both fail.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length < 1) return StatusUnknownError;
  setExecutablePath(std::filesystem::path(std::string(buffer, static_cast<size_t>(length))));
  return StatusOk;
}

int CPlatformLinux::run() {
  if (mApplication == nullptr) return 0;
  // onIdle is called only when getMessage has nothing to deliver. The loop ends when onIdle or
  // processMessage returns false.
  for (;;) {
    CMessage message;
    if (getMessage(message)) {
      // The application gets to process eQuit too before the loop ends, whatever it returns for
      // it.
      if (!mApplication->processMessage(message) || message.mType == CMessage::eQuit) break;
    } else if (!mApplication->onIdle()) {
      break;
    }
  }
  return mApplication->getExitCode();
}

// The crash handler is installed before anything else and restored on every way out. Only a
// completed run returns the application's exit code; the early exits return 0.
int applicationExec(int argc, char** argv, TApplicationFactory factory) {
  CCrashHandlerLinux::initialize();
  if (factory == nullptr) {
    CCrashHandlerLinux::restore();
    return 0;
  }
  bool help = false;
  const TStatus parsed = CCliConfigurator::parseCommandLine(argc, argv, help);
  if (ZQ_FAILED(parsed)) {
    fprintf(stderr, "Failed to parse command line: %d\n", parsed);
    // A command line that can't be parsed ends like a help request: the usage is printed and no
    // platform is created.
    help = true;
  }
  if (help) {
    const std::string usage =
        CCliConfigurator::getUsage(argc > 0 && argv[0] != nullptr ? argv[0] : "");
    printf("%s\n", usage.c_str());
    fflush(stdout);
    CCrashHandlerLinux::restore();
    return 0;
  }
  if (!createPlatform()) {
    // A failed createPlatform can leave a partly initialized instance behind, which has to be
    // destroyed here.
    destroyPlatform();
    CCrashHandlerLinux::restore();
    return 0;
  }
  auto* platform = static_cast<CPlatformLinux*>(CPlatform::sInstance);
  CApplicationBase* application = factory(platform, argc, argv);
  if (application == nullptr) {
    destroyPlatform();
    CCrashHandlerLinux::restore();
    return 0;
  }
  platform->setApplication(application);
  // The exit code is fetched before destroyPlatform, which destroys the application along with the
  // platform.
  const int exitCode = platform->run();
  destroyPlatform();
  CCrashHandlerLinux::restore();
  return exitCode;
}

bool createPlatform() {
  CPlatformLinux* platform = CPlatformLinux::create();
  return platform != nullptr && platform->initialize();
}

// deinitialize needs the live object, so it comes before destroy. Without an instance nothing
// happens.
void destroyPlatform() {
  if (CPlatform::sInstance == nullptr) return;
  static_cast<CPlatformLinux*>(CPlatform::sInstance)->deinitialize();
  CPlatformLinux::destroy();
}

}  // namespace zq
