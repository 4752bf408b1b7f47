#include "zq/log/zq_log.h"

namespace zq {

CLogger* getLogger(const std::string& name) { return CLogger::getOrCreate(name); }

void reportFailedCheck(const char* condition, const char* status, const char* file,
                       const char* function, unsigned line) {
  CLogger* logger = CLogger::getOrCreate("Core");
  // The texts come from the check macros' stringised arguments: literals.
  CLogger::openStream(logger, ELogLevel::Error, file, function, static_cast<unsigned short>(line))
      << CLogLiteral(condition) << ", returning " << CLogLiteral(status);
}

}  // namespace zq
