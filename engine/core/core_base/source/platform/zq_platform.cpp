#include "platform/zq_platform.h"

#include <chrono>

#include "concurrency/zq_event_task.h"

namespace zq {

CPlatform* CPlatform::sInstance = nullptr;

CPlatform::~CPlatform() { destroyManagers(); }

void CPlatform::destroyManagers() {
  // Whatever was logged before shut-down reaches the writers; workers stop
  // before anything they might use goes away; the log manager goes after
  // them (they log) and before the clock it reads.
  if (mLogManager != nullptr) mLogManager->flush();
  mConcurrencyManager.reset();
  mLogManager.reset();  // its writers use the file manager and the console
  // Stops the selector thread; every socket owner ran on the workers.
  mNetworkManager.reset();
  mFileManager.reset();
  mConsole.reset();
  mTimeManager.reset();
  mDiagnosticsManager.reset();
}

void CPlatform::flushLog() {}

namespace {

// Stands in for the platform's clock while no platform exists.
class CStandardClock : public IClock {
 public:
  CTimestamp now() const override { return fromDuration(std::chrono::system_clock::now().time_since_epoch()); }
  CTimestamp getTimestamp() const override {
    return fromDuration(std::chrono::steady_clock::now().time_since_epoch());
  }

 private:
  template <typename D>
  static CTimestamp fromDuration(D duration) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    return CTimestamp(static_cast<time_t>(ns / 1000000000LL), static_cast<int32_t>(ns % 1000000000LL));
  }
};

}  // namespace

const IClock& getPlatformClock() {
  static const CStandardClock sFallback;
  const CPlatform* platform = CPlatform::sInstance;
  if (platform != nullptr && platform->getTimeManager() != nullptr &&
      platform->getTimeManager()->getClock() != nullptr) {
    return *platform->getTimeManager()->getClock();
  }
  return sFallback;
}

CWorkQueue* getPlatformWorkQueue() {
  const CPlatform* platform = CPlatform::sInstance;
  if (platform == nullptr || platform->getConcurrencyManager() == nullptr) return nullptr;
  return platform->getConcurrencyManager()->getWorkQueue();
}

}  // namespace zq
