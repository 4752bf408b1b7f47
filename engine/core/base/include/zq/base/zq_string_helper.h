#pragma once
// Case-insensitive comparison, case changes and zero-copy views of string
// streams (the log writers reuse one stream per line). Stateless helpers;
// a stream passed in belongs to the calling thread.

#include <sstream>
#include <string>
#include <string_view>

namespace zq {

class CStringHelper {
 public:
  // A string buffer that exposes the characters written so far.
  class CStringStreamBuffer : public std::stringbuf {
   public:
    std::string_view getView() const {
      return std::string_view(pbase(), static_cast<size_t>(pptr() - pbase()));
    }
  };

  static bool iequals(const std::string& a, const std::string& b);
  static void tolower(std::string& text);
  static void toupper(std::string& text);
  static void replace(char from, char to, std::string& text);
  static void clearStream(std::stringstream& stream);

  static std::string_view getView(const std::stringstream& stream);
  static std::string_view getView(const std::ostringstream& stream);
  static std::string_view getView(const std::stringbuf* buffer);
};

}  // namespace zq
