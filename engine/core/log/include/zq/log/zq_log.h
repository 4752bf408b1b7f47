#pragma once
// Log sites: loggers by dotted name and the ZQ_LOG_* macros. A record is
// filed by the calling thread and ends at the end of the full expression:
//   ZQ_LOG_ERROR(mLogger) << "Network error (code: " << code << ")";
// Without a log manager every logger is null and a log site costs a test.
// Thread-safe.

#include <string>

#include "zq/base/zq_status.h"
#include "zq/log/zq_log_level.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_stream.h"
#include "zq/log/zq_log_time.h"
#include "zq/log/zq_logger.h"

namespace zq {

// The logger of that name from the log manager, created on first use; null
// while no log manager exists.
CLogger* getLogger(const std::string& name);

// A failed check: logs "<condition>, returning <status>" at level Error on "Core".
void reportFailedCheck(const char* condition, const char* status, const char* file,
                       const char* function, unsigned line);

}  // namespace zq

#define ZQ_LOG(logger, level)                                                     \
  ::zq::CLogger::openStream((logger), ::zq::ELogLevel::level, __FILE__, __func__, \
                            static_cast<unsigned short>(__LINE__))                \
      .self()
#define ZQ_LOG_TRACE(logger) ZQ_LOG(logger, Trace)
#define ZQ_LOG_DEBUG(logger) ZQ_LOG(logger, Debug)
#define ZQ_LOG_INFO(logger) ZQ_LOG(logger, Info)
#define ZQ_LOG_WARNING(logger) ZQ_LOG(logger, Warning)
#define ZQ_LOG_ERROR(logger) ZQ_LOG(logger, Error)
#define ZQ_LOG_PANIC(logger) ZQ_LOG(logger, Panic)

// Returns status from the calling function when condition holds, logging it.
#define ZQ_CHECK_RETURN(condition, status)                                        \
  do {                                                                            \
    if (condition) {                                                              \
      ::zq::reportFailedCheck(#condition, #status, __FILE__, __func__, __LINE__); \
      return (status);                                                            \
    }                                                                             \
  } while (0)

// Returns a failing status of expr from the calling function, logging it.
#define ZQ_RETURN_IF_FAILED(expr)                                                             \
  do {                                                                                        \
    const ::zq::TStatus zqCheckedStatus = (expr);                                             \
    if (ZQ_FAILED(zqCheckedStatus)) {                                                         \
      ::zq::reportFailedCheck("ZQ_FAILED( status )", "status", __FILE__, __func__, __LINE__); \
      return zqCheckedStatus;                                                                 \
    }                                                                                         \
  } while (0)
