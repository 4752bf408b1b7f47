#include "log/zq_log.h"

namespace zq {

CLogger* getLogger(const std::string& /*name*/) { return nullptr; }

CLogStream::CLogStream(CLogger* logger, ELogLevelValue /*level*/, const char* /*file*/,
                       const char* /*function*/, unsigned short /*line*/)
    : mActive(logger != nullptr) {}

void reportFailedCheck(const char* /*condition*/, const char* /*status*/, const char* /*file*/,
                       const char* /*function*/, unsigned /*line*/) {}

}  // namespace zq
