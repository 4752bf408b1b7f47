#include "log/zq_log_writer.h"

#include "log/zq_log_config.h"

namespace zq {

ALogWriter::~ALogWriter() = default;

TStatus ALogWriter::init(const ALogWriterConfig& config) {
  return init(config.mLevel, config.mFormatString, config.mEnabled);
}

TStatus ALogWriter::init(ELogLevel level, std::string_view formatString, bool enabled) {
  mLevel = level;
  mEnabled = enabled;
  return mFormatter.init(formatString);
}

}  // namespace zq
