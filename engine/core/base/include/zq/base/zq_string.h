#pragma once
// printf-style formatting into std::string, bounded to 1023 characters.
// Stateless; usable from any thread.

#include <string>

namespace zq {

class CString {
 public:
  static std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static std::wstring formatString(const wchar_t* format, ...);

  static constexpr int sBufferSize = 1024;
};

}  // namespace zq
