#pragma once
// The one process-wide platform object that owns the runtime managers.
// Created and destroyed by the library's initialise and exit (the caller
// serialises both); the accessors read members that do not change while the
// platform runs and may be called from any thread.

#include <filesystem>
#include <memory>

#include "base/io/zq_console.h"
#include "base/io/zq_file_manager.h"
#include "concurrency/zq_concurrency_manager.h"
#include "log/zq_log_manager.h"
#include "network/zq_network_manager.h"
#include "time/zq_time_manager.h"

namespace zq {

class CPlatform {
 public:
  enum EPlatformType { eUnknown = 0, eWindows = 1, eLinux = 2 };
  // The platform's settings (platform/zq_platform_config.h).
  class CConfig;

  virtual ~CPlatform();
  CPlatform(const CPlatform&) = delete;
  CPlatform& operator=(const CPlatform&) = delete;

  EPlatformType getPlatformType() const { return mPlatformType; }
  AConcurrencyManager* getConcurrencyManager() const { return mConcurrencyManager.get(); }
  CLogManager* getLogManager() const { return mLogManager.get(); }
  CTimeManager* getTimeManager() const { return mTimeManager.get(); }
  AFileManager* getFileManager() const { return mFileManager.get(); }
  AConsole* getConsole() const { return mConsole.get(); }
  // The running executable's full path; "uninitialized " until start-up read it.
  const std::filesystem::path& getExecutablePath() const { return mExecutablePath; }

  // The user's home directory; the base knows none (-4105).
  virtual TStatus getHomeDir(std::filesystem::path& path) const;
  virtual TStatus initExecutablePath();
  ANetworkManager* getNetworkManager() const { return mNetworkManager.get(); }

  static CPlatform* sInstance;
  static constexpr const char* sMainThreadName = "Main Thread";

 protected:
  explicit CPlatform(EPlatformType type) : mPlatformType(type) {}

  void setTimeManager(std::unique_ptr<CTimeManager> manager) { mTimeManager = std::move(manager); }
  void setConcurrencyManager(std::unique_ptr<AConcurrencyManager> manager) {
    mConcurrencyManager = std::move(manager);
  }
  void setLogManager(std::unique_ptr<CLogManager> manager) { mLogManager = std::move(manager); }
  void setFileManager(std::unique_ptr<AFileManager> manager) { mFileManager = std::move(manager); }
  void setConsole(std::unique_ptr<AConsole> console) { mConsole = std::move(console); }
  void setExecutablePath(const std::filesystem::path& path) { mExecutablePath = path; }
  void setNetworkManager(std::unique_ptr<ANetworkManager> manager) {
    mNetworkManager = std::move(manager);
  }
  // Deletes the managers in shut-down order; safe to call more than once.
  void destroyManagers();

 private:
  EPlatformType mPlatformType;
  std::unique_ptr<AConcurrencyManager> mConcurrencyManager;
  std::unique_ptr<CLogManager> mLogManager;
  std::unique_ptr<CTimeManager> mTimeManager;
  std::unique_ptr<AFileManager> mFileManager;
  std::unique_ptr<AConsole> mConsole;
  std::filesystem::path mExecutablePath{"uninitialized "};
  std::unique_ptr<ANetworkManager> mNetworkManager;
};

// Creates the platform singleton and runs its start-up; false when a step
// failed (destroyPlatform() must still be called). Both calls are serialised
// by the caller (the C interface's exclusive lock).
bool createPlatform();
// Shuts the platform down in reverse order; does nothing without a platform.
void destroyPlatform();

}  // namespace zq
