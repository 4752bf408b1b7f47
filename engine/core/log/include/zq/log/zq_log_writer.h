#pragma once
// Base of the log writers: level, enabled flag and line formatter; a writer
// takes a record when it is enabled and the level reaches its own. Owned by
// its logger and called on the log consumer thread only.

#include <sstream>
#include <string_view>

#include "zq/base/zq_status.h"
#include "zq/log/zq_log_formatter.h"
#include "zq/log/zq_log_level.h"
#include "zq/log/zq_log_record.h"

namespace zq {

class ALogWriterConfig;

class ALogWriter {
 public:
  ALogWriter() = default;
  virtual ~ALogWriter();
  ALogWriter(const ALogWriter&) = delete;
  ALogWriter& operator=(const ALogWriter&) = delete;

  ZQ_NODISCARD virtual TStatus writeLine(const SLogRecordHeader& header,
                                         std::stringstream& data) = 0;
  // The consumer's pass ended (or a flush reached it): lines held back during
  // the pass go out now.
  virtual void endBatch() {}

  ZQ_NODISCARD TStatus init(const ALogWriterConfig& config);
  // The settings of a writer configuration, given one by one.
  ZQ_NODISCARD TStatus init(ELogLevel level, std::string_view formatString, bool enabled);

  ELogLevel getLevel() const { return mLevel; }
  bool isEnabled() const { return mEnabled; }
  const CLogFormatter& getFormatter() const { return mFormatter; }

 protected:
  friend class CLogManager;
  // True on the log consumer thread while it runs a pass: a writer may then
  // collect lines and write them together at endBatch().
  static bool isInBatch();
  static void setInBatch(bool inBatch);

  ELogLevel mLevel = ELogLevel::Panic;
  CLogFormatter mFormatter;
  bool mEnabled = true;
};

}  // namespace zq
