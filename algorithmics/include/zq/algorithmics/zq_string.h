#pragma once
// Text helpers of the algorithmics. Thread-safe (no state).

#include <string>
#include <vector>

namespace zq {
namespace algorithmics {

class ZQString {
 public:
  // The pieces between any of the delimiter characters, empty ones included: n delimiters give
  // n + 1 pieces; no delimiters give the whole text.
  static std::vector<std::string> splitAnyChar(const std::string& text, const char* delimiters);
};

}  // namespace algorithmics
}  // namespace zq
