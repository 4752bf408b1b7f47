#include "platform/zq_platform.h"

#include <chrono>
#include <system_error>

#include "concurrency/zq_event_task.h"
#include "concurrency/zq_mutex_guard.h"
#include "memory/zq_memory_manager.h"

namespace zq {

CPlatform* CPlatform::sInstance = nullptr;
std::atomic<unsigned> CPlatform::sPendingInterrupts{0};

CPlatform::~CPlatform() { destroyManagers(); }

TStatus CPlatform::getHomeDir(std::filesystem::path& path) const {
  path.clear();
  return StatusNotSupported;
}

TStatus CPlatform::initExecutablePath() {
  mExecutablePath.clear();
  return StatusNotSupported;
}

void CPlatform::destroyManagers() {
  // Whatever was logged before shut-down reaches the writers; workers stop
  // before anything they might use goes away; the log manager goes after
  // them (they log) and before the clock it reads.
  flushLog();
  mPrompt.reset();
  mConcurrencyManager.reset();
  CMemoryManager::deinitializeLoggers();
  mLogManager.reset();  // its writers use the file manager and the console
  // Stops the selector thread; every socket owner ran on the workers.
  mNetworkManager.reset();
  mFileManager.reset();
  mConsole.reset();
  mTimeManager.reset();
  mDiagnosticsManager.reset();
}

void CPlatform::flushLog() {
  if (mLogManager != nullptr) mLogManager->flush();
}

ILibrary* CPlatform::loadLibrary(const char* /*name*/) const { return nullptr; }

TStatus CPlatform::getWorkingDirectory(std::filesystem::path& path) const {
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return StatusUnknownError;
  path = std::move(current);
  return StatusOk;
}

void CPlatform::queuePendingInterrupts() {
  for (unsigned pending = sPendingInterrupts.exchange(0, std::memory_order_relaxed); pending > 0;
       --pending) {
    mMessages.emplace_back(CMessage::eInterrupt);
  }
}

void CPlatform::pushMessage(const CMessage& message) {
  CMutexGuard<CMutex> guard(mMessageLock);
  // An interrupt that came first is queued first.
  queuePendingInterrupts();
  mMessages.push_back(message);
}

bool CPlatform::getMessage(CMessage& message) {
  CMutexGuard<CMutex> guard(mMessageLock);
  queuePendingInterrupts();
  if (mMessages.empty()) return false;
  message = mMessages.front();
  mMessages.pop_front();
  return true;
}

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
