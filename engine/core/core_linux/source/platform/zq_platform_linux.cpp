#include "platform/zq_platform_linux.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  if (ZQ_FAILED(initExecutablePath())) return false;
  if (getTimeManager() != nullptr) return false;
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  if (getFileManager() != nullptr) return false;
  setFileManager(std::make_unique<CFileManagerLinux>());
  if (getLogManager() != nullptr || getTimeManager()->getClock() == nullptr) return false;
  setLogManager(std::make_unique<CLogManager>(*getTimeManager()->getClock()));
  if (getConcurrencyManager() != nullptr) return false;
  setConcurrencyManager(std::make_unique<CConcurrencyManagerLinux>());
  if (!getConcurrencyManager()->initialize(0)) return false;
  getConcurrencyManager()->setCurrentThreadName(sMainThreadName);
  TStatus status = getLogManager()->configure(nullptr);
  if (ZQ_FAILED(status)) {
    getConsole()->write(AConsole::EColor::Red, "Failed to initialize log system, status: %d \n", status);
    return false;
  }
  status = getLogManager()->start();
  if (ZQ_FAILED(status)) {
    getConsole()->write(AConsole::EColor::Red, "Failed to start log system, status: %d \n", status);
    return false;
  }
  return true;
}

void CPlatformLinux::deinitialize() {}

TStatus CPlatformLinux::getHomeDir(std::filesystem::path& path) const {
  path.clear();
  const char* home = std::getenv("HOME");
  if (home == nullptr) return StatusUnknownError;
  path = home;
  return StatusOk;
}

TStatus CPlatformLinux::initExecutablePath() {
  char buffer[1024];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length < 1) return StatusUnknownError;
  setExecutablePath(std::filesystem::path(std::string(buffer, static_cast<size_t>(length))));
  return StatusOk;
}

bool createPlatform() {
  CPlatformLinux* platform = CPlatformLinux::create();
  return platform != nullptr && platform->initialize();
}

void destroyPlatform() {
  if (CPlatform::sInstance == nullptr) return;
  static_cast<CPlatformLinux*>(CPlatform::sInstance)->deinitialize();
  CPlatformLinux::destroy();
}

}  // namespace zq
