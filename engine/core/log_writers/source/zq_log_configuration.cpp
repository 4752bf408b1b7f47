// The configuration half of the log manager, its loggers and writers: it
// creates the concrete writers and reads files through the platform, both
// above the log layer.

#include <filesystem>
#include <memory>
#include <vector>

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_writer.h"
#include "zq/log/zq_logger.h"
#include "zq/log_writers/zq_log_config.h"
#include "zq/log_writers/zq_log_file_writer.h"
#include "zq/platform/zq_platform.h"

namespace zq {

TStatus ALogWriter::init(const ALogWriterConfig& config) {
  return init(config.mLevel, config.mFormatString, config.mEnabled);
}

TStatus CLogger::init(const SLoggerConfig& config, CLogManager& manager) {
  // The writers are replaced outside the logger lock: creating one may wait
  // for workers that log (a telnet writer waiting for its first client), and
  // the old ones must be gone first so that a new writer can take their port.
  std::vector<std::unique_ptr<ALogWriter>> replaced;
  {
    CMutexGuard<CRecursiveMutex> guard(manager.getLoggerLock());
    // Log sites read the manager without the lock; write it only when it changes.
    if (mLogManager != &manager) mLogManager = &manager;
    replaced.swap(mWriters);
    recalculateMinimalLevel();
  }
  replaced.clear();

  std::vector<std::unique_ptr<ALogWriter>> created;
  TStatus status = StatusOk;
  for (const CObject* entry : config.mWriters) {
    const auto* writerConfig = dynamic_cast<const ALogWriterConfig*>(entry);
    if (writerConfig == nullptr) {
      status = StatusSyntaxError;
      break;
    }
    std::unique_ptr<ALogWriter> writer;
    status = writerConfig->createWriter(writer);
    if (ZQ_FAILED(status)) break;
    created.push_back(std::move(writer));
  }
  CMutexGuard<CRecursiveMutex> guard(manager.getLoggerLock());
  mLevel = config.mLevel;
  mCallParentLogger = config.mCallParentLogger;
  // Also after a failure: the writers created before it stay attached and
  // must be reachable.
  for (auto& writer : created) mWriters.push_back(std::move(writer));
  recalculateMinimalLevel();
  return status;
}

namespace {

// Far beyond any real configuration; the file is read whole.
constexpr unsigned long long sMaxConfigFileSize = 1u << 20;

}  // namespace

TStatus CLogManager::configure(const char* path) {
  const CPlatform* platform = CPlatform::sInstance;
  AFileManager* fileManager = platform != nullptr ? platform->getFileManager() : nullptr;
  if (fileManager == nullptr) return path != nullptr ? StatusWrongState : StatusOk;

  // Regular files only: a FIFO of that name would block the start for ever.
  AFileStream* stream = nullptr;
  if (path != nullptr) {
    const TStatus status = fileManager->openRegularFile(path, sMaxConfigFileSize, stream);
    if (ZQ_FAILED(status)) return status;
  } else {
    // An executable path not read yet must not turn into the working directory.
    const std::filesystem::path& executable = platform->getExecutablePath();
    std::filesystem::path candidate;
    if (executable.is_absolute()) candidate = executable.parent_path() / sDefaultConfigFileName;
    std::filesystem::path home;
    if (!fileManager->doesFileExist(candidate.string()) &&
        ZQ_SUCCEEDED(platform->getHomeDir(home)) && !home.empty()) {
      candidate = home / sDefaultConfigFileName;
    }
    if (candidate.empty()) return StatusOk;
    // A missing default file leaves logging unconfigured; that is no error. One that is there
    // but no regular file, or too large, is: the start fails and says so.
    const TStatus status =
        fileManager->openRegularFile(candidate.string(), sMaxConfigFileSize, stream);
    if (status == StatusFailedToOpenFile || status == StatusTooLong) return status;
    if (ZQ_FAILED(status)) return StatusOk;
  }
  std::unique_ptr<AStream> file(stream);
  SLogManagerConfig config;
  TStatus status = config.load(*file);
  if (ZQ_SUCCEEDED(status)) status = configure(config);
  return status;
}

TStatus CLogManager::configure(const SLogManagerConfig& config) {
  if (config.mLogBufferSize != 0) setLogBufferSize(config.mLogBufferSize);
  // Each logger takes the logger lock itself, but not while it creates its
  // writers (see CLogger::init).
  TStatus status = StatusOk;
  for (const CObject* entry : config.mLoggers) {
    const auto* loggerConfig = dynamic_cast<const SLoggerConfig*>(entry);
    if (loggerConfig == nullptr) continue;
    status = getOrCreateLogger(loggerConfig->mName)->init(*loggerConfig, *this);
    if (ZQ_FAILED(status)) return status;
  }
  return status;
}

std::set<std::string> CLogManager::getLogFiles() const {
  CMutexGuard<CRecursiveMutex> guard(mLoggerLock);
  std::set<std::string> files;
  for (const CLogger* logger : mLoggers) {
    for (const auto& writer : logger->getWriters()) {
      if (const auto* fileWriter = dynamic_cast<const CLogFileWriter*>(writer.get())) {
        const std::set<std::string> names = fileWriter->getLogFiles();
        files.insert(names.begin(), names.end());
      }
    }
  }
  return files;
}

}  // namespace zq
