#include "zq/platform/zq_platform.h"

#include <chrono>
#include <system_error>

#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_worker_thread.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_manager.h"
#include "zq/platform/memory/zq_memory_manager.h"

namespace zq {

CPlatform* CPlatform::sInstance = nullptr;

namespace {

// The layers below reach the platform's managers through hooks.
void setThreadName(std::thread& thread, const std::string& name) {
  const CPlatform* platform = CPlatform::sInstance;
  if (platform != nullptr && platform->getConcurrencyManager() != nullptr) {
    platform->getConcurrencyManager()->setThreadName(thread, name);
  }
}

void setThreadAffinityMask(unsigned mask, unsigned long threadHandle) {
  const CPlatform* platform = CPlatform::sInstance;
  if (platform != nullptr && platform->getConcurrencyManager() != nullptr) {
    platform->getConcurrencyManager()->setThreadAffinityMask(mask, threadHandle);
  }
}

const IClock* getClock() {
  const CPlatform* platform = CPlatform::sInstance;
  if (platform != nullptr && platform->getTimeManager() != nullptr)
    return platform->getTimeManager()->getClock();
  return nullptr;
}

CWorkQueue* getWorkQueue() {
  const CPlatform* platform = CPlatform::sInstance;
  if (platform == nullptr || platform->getConcurrencyManager() == nullptr) return nullptr;
  return platform->getConcurrencyManager()->getWorkQueue();
}

ANetworkManager* getNetworkManager() {
  const CPlatform* platform = CPlatform::sInstance;
  return platform != nullptr ? platform->getNetworkManager() : nullptr;
}

// A worker's first log site would register it and reserve its ring in the middle of a run.
void registerWorkerWithLog() {
  CLogManager* manager = CLogManager::getInstance();
  if (manager != nullptr && tLoggerThreadLocals.getBufferData() == nullptr)
    (void)manager->registerCurrentThread();
}

// A library task or thread whose run threw: the record names it; the run is lost.
bool logRunFailure(const std::string& name, const char* what) {
  CLogger* logger = getLogger("Concurrency");
  if (logger == nullptr) return false;
  ZQ_LOG_ERROR(logger) << name << ": a run failed: " << what;
  return true;
}

[[maybe_unused]] const bool sHooksInstalled = [] {
  AThread::installHooks({&setThreadName, &setThreadAffinityMask});
  installPlatformClockLookup(&getClock);
  installPlatformWorkQueueLookup(&getWorkQueue);
  installWorkerThreadStartHook(&registerWorkerWithLog);
  installRunFailureReporter(&logRunFailure);
  installNetworkManagerLookup(&getNetworkManager);
  return true;
}();

}  // namespace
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

std::unique_ptr<ILibrary> CPlatform::loadLibrary(const char* /*name*/) const { return nullptr; }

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

}  // namespace zq
