#include "log/zq_log_writer.h"

#include "log/zq_log_config.h"

namespace zq {

namespace {
thread_local bool tInBatch = false;
}  // namespace

ALogWriter::~ALogWriter() = default;

bool ALogWriter::isInBatch() { return tInBatch; }

void ALogWriter::setInBatch(bool inBatch) { tInBatch = inBatch; }

TStatus ALogWriter::init(const ALogWriterConfig& config) {
  return init(config.mLevel, config.mFormatString, config.mEnabled);
}

TStatus ALogWriter::init(ELogLevel level, std::string_view formatString, bool enabled) {
  mLevel = level;
  mEnabled = enabled;
  return mFormatter.init(formatString);
}

}  // namespace zq
