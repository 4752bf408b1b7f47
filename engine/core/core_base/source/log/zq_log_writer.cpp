/*
 * Sets a log writer's level and enabled flag; init returns the formatter's status for the format
 * string.
 */
#include "log/zq_log_writer.h"

namespace zq {

ALogWriter::~ALogWriter() = default;

TStatus ALogWriter::init(ELogLevel level, std::string_view formatString, bool enabled) {
  mLevel = level;
  mEnabled = enabled;
  return mFormatter.init(formatString);
}

}  // namespace zq
