#include "platform/zq_platform_linux.h"

#include <memory>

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
  if (getTimeManager() != nullptr) return false;
  setTimeManager(std::make_unique<CTimeManagerLinux>());
  if (getConcurrencyManager() != nullptr) return false;
  setConcurrencyManager(std::make_unique<CConcurrencyManagerLinux>());
  if (!getConcurrencyManager()->initialize(0)) return false;
  getConcurrencyManager()->setCurrentThreadName(sMainThreadName);
  return true;
}

void CPlatformLinux::deinitialize() {}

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
