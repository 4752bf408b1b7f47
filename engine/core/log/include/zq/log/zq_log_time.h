#pragma once
// Time stamps and spans in log records: "12.000003456", rendered by the
// consumer like their string-stream form. Stateless; the stream's thread.

#include <cstdint>

#include "zq/base/time/zq_timespan.h"
#include "zq/base/time/zq_timestamp.h"
#include "zq/log/zq_log_stream.h"

namespace zq {

namespace logdetail {

inline CLogStream& appendSecondsAndNanoseconds(CLogStream& stream, int64_t seconds,
                                               int32_t nanoseconds) {
  if (!stream.isActive()) return stream;
  stream << static_cast<long long>(seconds) << '.';
  stream.appendFixed(LogTagWidth, static_cast<uint8_t>(9));
  stream.appendFixed(LogTagFill, '0');
  return stream << nanoseconds;
}

}  // namespace logdetail

inline CLogStream& operator<<(CLogStream& stream, const CTimestamp& timestamp) {
  return logdetail::appendSecondsAndNanoseconds(stream, static_cast<int64_t>(timestamp.mSeconds),
                                                timestamp.mNanoseconds);
}

inline CLogStream& operator<<(CLogStream& stream, const CTimespan& span) {
  return logdetail::appendSecondsAndNanoseconds(stream, static_cast<int64_t>(span.mSeconds),
                                                span.mNanoseconds);
}

}  // namespace zq
