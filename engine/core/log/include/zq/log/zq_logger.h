#pragma once
// A named logger in the dotted hierarchy ("Gev.GevDeviceClient" under "Gev"
// under the root ""): opens records on the calling thread and routes consumed
// records to its writers and its ancestors'. getStream runs lock-free on any
// thread; configuration runs under the log manager's logger lock; routing runs
// on the log consumer thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zq/base/zq_status.h"
#include "zq/log/zq_log_level.h"
#include "zq/log/zq_log_record.h"
#include "zq/log/zq_log_stream.h"
#include "zq/log/zq_logger_thread_locals.h"

namespace zq {

class ALogWriter;
class CLogManager;
class SLoggerConfig;

class CLogger {
 public:
  CLogger(std::string_view name, CLogManager& manager);
  virtual ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // The logger of that name from the log manager, created unconfigured on
  // first request; null while no log manager exists.
  static CLogger* getOrCreate(std::string_view name);
  // A new logger configured with level Info, call-parent and no writers: the
  // logger created on demand for names without configuration.
  static CLogger* getDefault(std::string_view name, CLogManager& manager);
  static std::string getParentName(const std::string& name);

  // Opens a record when the level passes; a null logger gives an inactive stream.
  static CLogStream openStream(CLogger* logger, ELogLevel level, const char* file,
                               const char* function, unsigned short line) {
    if (logger == nullptr) return CLogStream();
    return logger->getStream(level, file, function, line);
  }

  CLogStream getStream(ELogLevel level, const char* file, const char* function,
                       unsigned short line) {
    SLoggerThreadLocals& locals = tLoggerThreadLocals;
    // The level first, but a thread registers at its first site either way.
    if (level.getValue() < mMinimalLevel.load(std::memory_order_relaxed)) {
      if (locals.getBufferData() == nullptr && !locals.mLoggingDisabled) (void)registerThread();
      return CLogStream();
    }
    if (locals.mLoggingDisabled || locals.mStreamOpen) return CLogStream();
    SLoggerThreadLocalBufferData* threadData = locals.getBufferData();
    if (threadData == nullptr) {
      threadData = registerThread();
      if (threadData == nullptr) return CLogStream();
    }
    return openRecord(level, file, function, line, *threadData);
  }

  ZQ_NODISCARD TStatus init(const SLoggerConfig& config, CLogManager& manager);
  void setLevel(ELogLevel level);
  void setCallParentLogger(bool callParent);
  // A null writer is ignored.
  void addWriter(std::unique_ptr<ALogWriter> writer);
  void clearWriters();
  void recalculateMinimalLevel();

  // Consumer thread, under the logger lock.
  void processLogEntry(const SLogRecordHeader& header, const void* data, unsigned size);

  CLogManager* getLogManager() const { return mLogManager; }
  uint16_t getId() const { return mId; }
  const std::string& getName() const { return mName; }
  ELogLevel getLevel() const { return mLevel; }
  ELogLevel getMinimalLevel() const {
    return static_cast<ELogLevel::EValue>(mMinimalLevel.load(std::memory_order_relaxed));
  }
  bool getCallParentLogger() const { return mCallParentLogger; }
  CLogger* getParent() const { return mParent; }
  const std::vector<CLogger*>& getChildren() const { return mChildren; }
  const std::vector<std::unique_ptr<ALogWriter>>& getWriters() const { return mWriters; }

 private:
  friend class CLogManager;

  SLoggerThreadLocalBufferData* registerThread();
  CLogStream openRecord(ELogLevel level, const char* file, const char* function,
                        unsigned short line, SLoggerThreadLocalBufferData& threadData);

  CLogManager* mLogManager;
  uint16_t mId = 0;
  std::string mName;
  ELogLevel mLevel = ELogLevel::Panic;
  bool mCallParentLogger = true;
  CLogger* mParent = nullptr;
  std::vector<CLogger*> mChildren;
  std::vector<std::unique_ptr<ALogWriter>> mWriters;
  std::atomic<int> mMinimalLevel{ELogLevel::Panic};
};

}  // namespace zq
