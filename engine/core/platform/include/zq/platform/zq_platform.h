#pragma once
// The one process-wide platform object that owns the runtime managers.
// Created and destroyed by the library's initialise and exit (the caller
// serialises both); the accessors read members that do not change while the
// platform runs and may be called from any thread.

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>

#include "zq/base/io/zq_file_manager.h"
#include "zq/base/time/zq_time_manager.h"
#include "zq/log/zq_log_manager.h"
#include "zq/network/zq_network_manager.h"
#include "zq/platform/diagnostics/zq_diagnostics_manager.h"
#include "zq/platform/io/zq_aprompt.h"
#include "zq/platform/io/zq_console.h"
#include "zq/platform/zq_concurrency_manager.h"
#include "zq/platform/zq_library.h"
#include "zq/platform/zq_message.h"

namespace zq {

class CPlatform {
 public:
  enum EPlatformType { eUnknown = 0, eWindows = 1, eLinux = 2 };
  // The platform's settings (platform/zq_platform_config.h).
  class CConfig;

  virtual ~CPlatform();
  CPlatform(const CPlatform&) = delete;
  CPlatform& operator=(const CPlatform&) = delete;

  // A library by its short name; the base loads none.
  virtual std::unique_ptr<ILibrary> loadLibrary(const char* name) const;
  // 0, or StatusUnknownError when the system cannot tell.
  ZQ_NODISCARD virtual TStatus getWorkingDirectory(std::filesystem::path& path) const;
  // The base knows no home directory: StatusNotSupported.
  ZQ_NODISCARD virtual TStatus getHomeDir(std::filesystem::path& path) const;
  // The base cannot find the executable: StatusNotSupported and an empty path.
  ZQ_NODISCARD virtual TStatus initExecutablePath();

  EPlatformType getPlatformType() const { return mPlatformType; }
  CDiagnosticsManager* getDiagnosticsManager() const { return mDiagnosticsManager.get(); }
  AConcurrencyManager* getConcurrencyManager() const { return mConcurrencyManager.get(); }
  CLogManager* getLogManager() const { return mLogManager.get(); }
  CTimeManager* getTimeManager() const { return mTimeManager.get(); }
  AFileManager* getFileManager() const { return mFileManager.get(); }
  AConsole* getConsole() const { return mConsole.get(); }
  ANetworkManager* getNetworkManager() const { return mNetworkManager.get(); }
  APrompt* getPrompt() const { return mPrompt.get(); }
  // "uninitialized " until start-up has read it.
  const std::filesystem::path& getExecutablePath() const { return mExecutablePath; }

  // The process messages, oldest first; any thread.
  void pushMessage(const CMessage& message);
  // Moves the oldest message out; false when there is none.
  bool getMessage(CMessage& message);
  void quit() { pushMessage(CMessage(CMessage::eQuit)); }

  // Writes out every pending log record; nothing without a log manager.
  void flushLog();

  static CPlatform* sInstance;
  static constexpr const char* sMainThreadName = "Main Thread";
  static constexpr const char* sUninitializedPath = "uninitialized ";

 protected:
  explicit CPlatform(EPlatformType type) : mPlatformType(type) {}

  void setDiagnosticsManager(std::unique_ptr<CDiagnosticsManager> manager) {
    mDiagnosticsManager = std::move(manager);
  }
  void setTimeManager(std::unique_ptr<CTimeManager> manager) { mTimeManager = std::move(manager); }
  void setConcurrencyManager(std::unique_ptr<AConcurrencyManager> manager) {
    mConcurrencyManager = std::move(manager);
  }
  void setLogManager(std::unique_ptr<CLogManager> manager) { mLogManager = std::move(manager); }
  void setFileManager(std::unique_ptr<AFileManager> manager) { mFileManager = std::move(manager); }
  void setConsole(std::unique_ptr<AConsole> console) { mConsole = std::move(console); }
  void setNetworkManager(std::unique_ptr<ANetworkManager> manager) {
    mNetworkManager = std::move(manager);
  }
  void setPrompt(std::unique_ptr<APrompt> prompt) { mPrompt = std::move(prompt); }
  void setExecutablePath(const std::filesystem::path& path) { mExecutablePath = path; }

  // Bumped by a signal handler, which may neither lock nor allocate; the next
  // pushMessage or getMessage turns each count into an interrupt message.
  static void countInterrupt() { sPendingInterrupts.fetch_add(1, std::memory_order_relaxed); }
  static void clearPendingInterrupts() { sPendingInterrupts.store(0, std::memory_order_relaxed); }
  // Deletes the managers in shut-down order; safe to call more than once.
  void destroyManagers();

 private:
  // Under mMessageLock.
  void queuePendingInterrupts();

  EPlatformType mPlatformType;
  std::unique_ptr<CDiagnosticsManager> mDiagnosticsManager;
  std::unique_ptr<ANetworkManager> mNetworkManager;
  std::unique_ptr<AConcurrencyManager> mConcurrencyManager;
  std::unique_ptr<CLogManager> mLogManager;
  std::unique_ptr<CTimeManager> mTimeManager;
  std::unique_ptr<AFileManager> mFileManager;
  std::unique_ptr<APrompt> mPrompt;
  std::unique_ptr<AConsole> mConsole;
  CMutex mMessageLock;
  std::deque<CMessage> mMessages;
  std::filesystem::path mExecutablePath{sUninitializedPath};

  static std::atomic<unsigned> sPendingInterrupts;
  static_assert(std::atomic<unsigned>::is_always_lock_free,
                "the signal handler needs a lock-free counter");
};

// Creates the platform singleton and runs its start-up; false when a step
// failed (destroyPlatform() must still be called). Both calls are serialised
// by the caller (the C interface's exclusive lock).
bool createPlatform();
// Shuts the platform down in reverse order; does nothing without a platform.
void destroyPlatform();

}  // namespace zq
