#pragma once
// Turns one log record into one line through a template such as
// "${datetime} ${level} ${logger}: ${logdata}", parsed once into resolvers.
// Built and initialised by its writer; used by the log consumer thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zq/base/zq_status.h"
#include "zq/log/zq_log_record.h"

namespace zq {

class CLogFormatter {
 public:
  using TResolver = std::function<void(std::stringstream& out, const SLogRecordHeader& header,
                                       std::stringstream& data)>;
  using TTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

  // Unknown variables and an unterminated "${" stay literal text. Always 0.
  ZQ_NODISCARD TStatus init(std::string_view format);
  void recordToStream(std::stringstream& out, const SLogRecordHeader& header,
                      std::stringstream& data) const;
  const std::string& getFormat() const { return mFormat; }

  // Local calendar time of t (whole seconds) in a strftime format.
  static void putTimePoint(std::stringstream& out, const TTimePoint& t, const char* format);
  // The nanoseconds within the second, nine digits.
  static void putNanoSecs(std::stringstream& out, const TTimePoint& t);

  static void idResolver(std::stringstream& out, const SLogRecordHeader& header,
                         std::stringstream& data);
  static void datetimeResolver(std::stringstream& out, const SLogRecordHeader& header,
                               std::stringstream& data);
  static void timeResolver(std::stringstream& out, const SLogRecordHeader& header,
                           std::stringstream& data);
  static void nanosecsResolver(std::stringstream& out, const SLogRecordHeader& header,
                               std::stringstream& data);
  static void levelResolver(std::stringstream& out, const SLogRecordHeader& header,
                            std::stringstream& data);
  static void loggerResolver(std::stringstream& out, const SLogRecordHeader& header,
                             std::stringstream& data);
  static void pathResolver(std::stringstream& out, const SLogRecordHeader& header,
                           std::stringstream& data);
  static void filenameResolver(std::stringstream& out, const SLogRecordHeader& header,
                               std::stringstream& data);
  static void lineResolver(std::stringstream& out, const SLogRecordHeader& header,
                           std::stringstream& data);
  static void functionResolver(std::stringstream& out, const SLogRecordHeader& header,
                               std::stringstream& data);
  static void threadResolver(std::stringstream& out, const SLogRecordHeader& header,
                             std::stringstream& data);
  static void logdataResolver(std::stringstream& out, const SLogRecordHeader& header,
                              std::stringstream& data);

  static const std::unordered_map<std::string, TResolver> sVariableResolvers;

 private:
  std::string mFormat;
  std::vector<TResolver> mResolvers;
};

}  // namespace zq
