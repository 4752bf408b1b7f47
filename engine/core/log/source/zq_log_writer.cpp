/*
 * Keeps the level, the enabled flag and the formatter of a log writer, plus an in-batch flag of
 * which each thread has its own copy.
 */
#include "zq/log/zq_log_writer.h"

namespace zq {

namespace {
thread_local bool tInBatch = false;
}  // namespace

ALogWriter::~ALogWriter() = default;

bool ALogWriter::isInBatch() { return tInBatch; }

void ALogWriter::setInBatch(bool inBatch) { tInBatch = inBatch; }

TStatus ALogWriter::init(ELogLevel level, std::string_view formatString, bool enabled) {
  mLevel = level;
  mEnabled = enabled;
  return mFormatter.init(formatString);
}

}  // namespace zq
