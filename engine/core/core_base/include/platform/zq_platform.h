#pragma once
// The one process-wide platform object that owns the runtime managers.
// Created and destroyed by the library's initialise and exit (the caller
// serialises both); the accessors read members that do not change while the
// platform runs and may be called from any thread.

#include <memory>

#include "base/io/zq_console.h"
#include "base/io/zq_file_manager.h"
#include "concurrency/zq_concurrency_manager.h"
#include "diagnostics/zq_diagnostics_manager.h"
#include "log/zq_log_manager.h"
#include "network/zq_network_manager.h"
#include "time/zq_time_manager.h"

namespace zq {

class CPlatform {
 public:
  enum EPlatformType { eUnknown = 0, eWindows = 1, eLinux = 2 };

  virtual ~CPlatform();
  CPlatform(const CPlatform&) = delete;
  CPlatform& operator=(const CPlatform&) = delete;

  EPlatformType getPlatformType() const { return mPlatformType; }
  CDiagnosticsManager* getDiagnosticsManager() const { return mDiagnosticsManager.get(); }
  AConcurrencyManager* getConcurrencyManager() const { return mConcurrencyManager.get(); }
  CLogManager* getLogManager() const { return mLogManager.get(); }
  CTimeManager* getTimeManager() const { return mTimeManager.get(); }
  AFileManager* getFileManager() const { return mFileManager.get(); }
  AConsole* getConsole() const { return mConsole.get(); }
  ANetworkManager* getNetworkManager() const { return mNetworkManager.get(); }

  // Writes out every pending log record; nothing without a log manager.
  void flushLog();

  static CPlatform* sInstance;
  static constexpr const char* sMainThreadName = "Main Thread";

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
  // Deletes the managers in shut-down order; safe to call more than once.
  void destroyManagers();

 private:
  EPlatformType mPlatformType;
  std::unique_ptr<CDiagnosticsManager> mDiagnosticsManager;
  std::unique_ptr<AConcurrencyManager> mConcurrencyManager;
  std::unique_ptr<CLogManager> mLogManager;
  std::unique_ptr<CTimeManager> mTimeManager;
  std::unique_ptr<AFileManager> mFileManager;
  std::unique_ptr<AConsole> mConsole;
  std::unique_ptr<ANetworkManager> mNetworkManager;
};

// Creates the platform singleton and runs its start-up; false when a step
// failed (destroyPlatform() must still be called). Both calls are serialised
// by the caller (the C interface's exclusive lock).
bool createPlatform();
// Shuts the platform down in reverse order; does nothing without a platform.
void destroyPlatform();

}  // namespace zq
