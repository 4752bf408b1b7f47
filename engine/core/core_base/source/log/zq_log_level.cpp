/*
 * Maps a log level to its name, NumberOfLevels included, and values outside the range to null.
 */
#include "log/zq_log_level.h"

namespace zq {

const char* ELogLevel::toString() const {
  static const char* const sNames[] = {"Trace", "Debug",  "Info",          "Warning",
                                       "Error", "Panic", "NumberOfLevels"};
  if (mValue < 0 || mValue > NumberOfLevels) return nullptr;
  return sNames[mValue];
}

}  // namespace zq
