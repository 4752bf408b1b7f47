#include "zq/base/zq_string.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace zq {

std::string CString::formatString(const char* format, ...) {
  char buffer[sBufferSize];
  va_list args;
  va_start(args, format);
  const int written = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (written < 0) return std::string();
  // vsnprintf cuts at the buffer and terminates; the result is what fitted.
  return std::string(buffer);
}

std::wstring CString::formatString(const wchar_t* format, ...) {
  wchar_t buffer[sBufferSize];
  va_list args;
  va_start(args, format);
  const int written = vswprintf(buffer, sBufferSize, format, args);
  va_end(args);
  // The wide formatter reports a result that does not fit as an error; the Windows C run
  // time's reports the length it wanted instead, which would read past the buffer.
  if (written < 0 || written >= sBufferSize) return std::wstring();
  return std::wstring(buffer, static_cast<size_t>(written));
}

}  // namespace zq
