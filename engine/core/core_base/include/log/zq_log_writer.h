#pragma once
// Base of the log writers: level, enabled flag and line formatter; a writer
// takes a record when it is enabled and the level reaches its own. Owned by
// its logger and called on the log consumer thread only.

#include <sstream>
#include <string_view>

#include "base/zq_status.h"
#include "log/zq_log_formatter.h"
#include "log/zq_log_level.h"
#include "log/zq_log_record.h"

namespace zq {

class ALogWriterConfig;

class ALogWriter {
 public:
  ALogWriter() = default;
  virtual ~ALogWriter();
  ALogWriter(const ALogWriter&) = delete;
  ALogWriter& operator=(const ALogWriter&) = delete;

  virtual TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) = 0;

  TStatus init(const ALogWriterConfig& config);
  // The settings of a writer configuration, given one by one.
  TStatus init(ELogLevel level, std::string_view formatString, bool enabled);

  ELogLevel getLevel() const { return mLevel; }
  bool isEnabled() const { return mEnabled; }
  const CLogFormatter& getFormatter() const { return mFormatter; }

 protected:
  ELogLevel mLevel = ELogLevel::Panic;
  CLogFormatter mFormatter;
  bool mEnabled = true;
};

}  // namespace zq
