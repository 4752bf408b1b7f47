/*
 * Builds up and tears down the one platform object of a Windows process. createPlatform() fetches
 * the instance and runs initialize(), which installs the managers in numbered steps, later ones
 * using what earlier ones set up. The first step that fails returns false and leaves in place what
 * was built so far. destroyPlatform() is the counterpart: it unsets the application, puts the old
 * SIGINT handler back and deletes the instance, whose destructor drops the managers.
 */
#include "zq/windows/platform/zq_platform_windows.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "zq/platform/config/zq_cli_configurator.h"
#include "zq/platform/memory/zq_memory_manager.h"
#include "zq/platform/zq_platform_config.h"
#include "zq/windows/base/io/zq_console_windows.h"
#include "zq/windows/base/io/zq_cprompt.h"
#include "zq/windows/base/io/zq_file_manager_windows.h"
#include "zq/windows/concurrency/zq_concurrency_manager_windows.h"
#include "zq/windows/diagnostics/zq_diagnostics_manager_windows.h"
#include "zq/windows/network/zq_network_manager_windows.h"
#include "zq/windows/platform/zq_library_windows.h"
#include "zq/windows/time/zq_time_manager_windows.h"
#include "zq_windows_system.h"

namespace zq {

CPlatformWindows::TSignalHandler CPlatformWindows::sPreviousSigInt = nullptr;

// Repeated calls return the same object, which stays owned by sInstance until destroy() runs.
CPlatformWindows* CPlatformWindows::create() {
  if (sInstance == nullptr) sInstance = new CPlatformWindows();
  return static_cast<CPlatformWindows*>(sInstance);
}

// Deleting null does nothing, so a second call has no effect. The reset to null lets a later
// create() build a new instance.
void CPlatformWindows::destroy() {
  delete sInstance;
  sInstance = nullptr;
}

CPlatformWindows::~CPlatformWindows() {
  // The application may still use every manager.
  mApplication.reset();
  destroyManagers();
}

// Gives each instance one attempt: the flag is set before the first step, so a second call returns
// false whether the first one succeeded or not. Trying again takes a destroy() and a new create().
bool CPlatformWindows::initialize() {
  if (mInitializeStarted) return false;
  mInitializeStarted = true;

  // 1. SIGINT (Windows has no SIGPIPE).
  clearPendingInterrupts();
  const TSignalHandler previous = std::signal(SIGINT, &CPlatformWindows::handleSignals);
  if (previous == SIG_ERR) return false;
  sPreviousSigInt = previous;
  // Set as soon as the handler is in, so deinitialize() can undo it even when a later step fails.
  mSignalHandlerInstalled = true;

  // 2. Console.
  setConsole(std::make_unique<CConsoleWindows>());
  if (getConsole()->init() < 0) {
    // The console did not come up, so the message goes through C stdio and is flushed at once.
    fputs("Failed to initialize console\n", stdout);
    fflush(stdout);
    return false;
  }

  // 3. Executable path.
  if (ZQ_FAILED(initExecutablePath())) return false;

  // 4. Diagnostics manager.
  if (getDiagnosticsManager() != nullptr) return false;
  setDiagnosticsManager(std::make_unique<CDiagnosticsManagerWindows>());

  // 5. Time manager with its clock.
  if (getTimeManager() != nullptr) return false;
  setTimeManager(std::make_unique<CTimeManagerWindows>());

  // 6. File manager.
  if (getFileManager() != nullptr) return false;
  setFileManager(std::make_unique<CFileManagerWindows>());

  // 7. Log manager on the platform's clock.
  if (getLogManager() != nullptr || getTimeManager()->getClock() == nullptr ||
      getConsole() == nullptr) {
    return false;
  }
  // The clock is dereferenced here, so the check above covers the clock as well as the time
  // manager.
  setLogManager(std::make_unique<CLogManager>(*getTimeManager()->getClock()));

  // 8. Allocator loggers.
  if (!CMemoryManager::initializeLoggers()) return false;

  // 9. Concurrency manager; the caller's thread is the main thread from now on.
  const CConfig& config = CCliConfigBase<CConfig>::getOrCreateInstance();
  // A manager that is already set counts as a failure and is not replaced.
  if (getConcurrencyManager() != nullptr) return false;
  setConcurrencyManager(std::make_unique<CConcurrencyManagerWindows>());
  if (!getConcurrencyManager()->initialize(config.mWorkerThreads)) return false;
  getConcurrencyManager()->setCurrentThreadName(sMainThreadName);

  // 10. Network manager: Winsock, the address-change notifier and the selector.
  if (getNetworkManager() != nullptr) return false;
  setNetworkManager(std::make_unique<CNetworkManagerWindows>());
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

  // 13. Prompt.
  setPrompt(std::make_unique<CPrompt>());
  return true;
}

// Puts back the handler that initialize() replaced. The flag makes a repeated call, or one after a
// failed installation, do nothing. The managers are not touched.
void CPlatformWindows::deinitialize() {
  if (!mSignalHandlerInstalled) return;
  std::signal(SIGINT, sPreviousSigInt);
  sPreviousSigInt = nullptr;
  mSignalHandlerInstalled = false;
}

// Windows runs a SIGINT handler on a thread of its own, so this can overlap with the main thread.
void CPlatformWindows::handleSignals(int signal) {
  if (signal != SIGINT) return;
  // The C run time puts the default action back before it calls a handler: the next Ctrl+C
  // would end the host.
  std::signal(SIGINT, &CPlatformWindows::handleSignals);
  countInterrupt();
  const TSignalHandler previous = sPreviousSigInt;
  // The excluded values are markers, not functions; calling one would crash. A real earlier
  // handler still gets its turn after the interrupt is counted.
  if (previous != nullptr && previous != SIG_DFL && previous != SIG_IGN && previous != SIG_ERR) {
    previous(signal);
  }
}

std::unique_ptr<ILibrary> CPlatformWindows::loadLibrary(const char* name) const {
  return CLibraryWindows::load(name);
}

// An unset or empty USERPROFILE gives StatusOk with an empty path, so callers must look at the
// path too. A value of 300 characters does not fit the first 260: the call returns 301, the buffer
// grows to 301, and the next call returns 300.
TStatus CPlatformWindows::getHomeDir(std::filesystem::path& path) const {
  path.clear();
  // mingw's C run time has no _dupenv_s: the process environment, read by the system.
  std::string value(MAX_PATH, '\0');
  for (;;) {
    // A length of 0 can mean an error or an empty value. Clearing the last error first keeps a
    // stale code from passing for a failure.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableA("USERPROFILE", value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      const DWORD error = GetLastError();
      // Unset, or set to nothing.
      return error == ERROR_ENVVAR_NOT_FOUND || error == ERROR_SUCCESS ? StatusOk
                                                                       : StatusUnknownError;
    }
    // On success the length leaves out the terminator; for a short buffer it is the size needed
    // with it. Only a smaller length therefore means the value fitted.
    if (length < value.size()) {
      value.resize(length);
      path = std::filesystem::path(value);
      return StatusOk;
    }
    // The variable may grow between two calls, hence a loop and not a single retry.
    value.assign(length, '\0');
  }
}

TStatus CPlatformWindows::initExecutablePath() {
  char buffer[MAX_PATH] = {};
  // A null module stands for the executable of the process.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0) return StatusUnknownError;
  setExecutablePath(std::filesystem::path(std::string(buffer, length)));
  return StatusOk;
}

// After false the instance still exists, so destroyPlatform() is needed to free it.
bool createPlatform() {
  CPlatformWindows* platform = CPlatformWindows::create();
  return platform != nullptr && platform->initialize();
}

void destroyPlatform() {
  if (CPlatform::sInstance == nullptr) return;
  auto* platform = static_cast<CPlatformWindows*>(CPlatform::sInstance);
  // The application is unset while the managers still exist, the same order the destructor keeps.
  platform->setApplication(nullptr);
  platform->deinitialize();
  CPlatformWindows::destroy();
}

}  // namespace zq
