/*
 * Builds the platform singleton and its managers in order of dependency. createPlatform makes or
 * reuses the object and runs initialize, which sets up the console, time, file, log and
 * concurrency managers and then starts the log. The first failing step returns false.
 */
#include "platform/zq_platform_linux.h"

#include <cstdio>
#include <memory>

#include "base/io/zq_console_linux.h"
#include "base/io/zq_file_manager_linux.h"

#include "concurrency/zq_concurrency_manager_linux.h"
#include "time/zq_time_manager_linux.h"

namespace zq {

CPlatformLinux* CPlatformLinux::create() {
  if (sInstance == nullptr) sInstance = new CPlatformLinux();
  return static_cast<CPlatformLinux*>(sInstance);
}

void CPlatformLinux::destroy() {
  delete sInstance;
  sInstance = nullptr;
}

bool CPlatformLinux::initialize() {
  if (getConsole() == nullptr) {
    setConsole(std::make_unique<CConsoleLinux>());
    if (getConsole()->init() < 0) {
      std::fputs("Failed to initialize console\n", stdout);
      return false;
    }
  }
  // After a complete start a second call stops here, so managers already in use are not replaced.
  if (getTimeManager() != nullptr) return false;
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  if (getFileManager() != nullptr) return false;
  setFileManager(std::make_unique<CFileManagerLinux>());
  // The log manager is constructed from the time manager's clock, so the clock must exist before
  // it is dereferenced below.
  if (getLogManager() != nullptr || getTimeManager()->getClock() == nullptr) return false;
  setLogManager(std::make_unique<CLogManager>(*getTimeManager()->getClock()));
  if (getConcurrencyManager() != nullptr) return false;
  setConcurrencyManager(std::make_unique<CConcurrencyManagerLinux>());
  if (!getConcurrencyManager()->initialize(0)) return false;
  getConcurrencyManager()->setCurrentThreadName(sMainThreadName);
  const TStatus status = getLogManager()->start();
  if (ZQ_FAILED(status)) {
    // Written to the console directly, since the log has just failed to start.
    getConsole()->write(AConsole::EColor::Red, "Failed to start log system, status: %d \n", status);
    return false;
  }
  return true;
}

void CPlatformLinux::deinitialize() {}

bool createPlatform() {
  CPlatformLinux* platform = CPlatformLinux::create();
  // On false the object stays stored in sInstance; destroyPlatform is still needed to delete it.
  return platform != nullptr && platform->initialize();
}

void destroyPlatform() {
  if (CPlatform::sInstance == nullptr) return;
  static_cast<CPlatformLinux*>(CPlatform::sInstance)->deinitialize();
  CPlatformLinux::destroy();
}

}  // namespace zq
