#pragma once
// Reads lines of "key=value" into a map; control characters are removed,
// lines starting with '#' skipped, the first occurrence of a key wins.
// Stateless; the stream belongs to the calling thread.

#include <istream>
#include <string>
#include <unordered_map>

#include "zq/base/zq_status.h"

namespace zq {

class CIniReader {
 public:
  // Clears values first; never fails.
  ZQ_NODISCARD TStatus parse(std::istream& input,
                             std::unordered_map<std::string, std::string>& values);
};

}  // namespace zq
