#pragma once
// Conversions between numbers and text that never depend on the process
// locale (a host such as a Qt program may set a decimal comma). Stateless;
// usable from any thread.

#include <cstddef>

namespace zq {

class CNumberText {
 public:
  // strtod in the "C" locale: the longest prefix that forms a number
  // (leading blanks skipped), 0 when there is none. text ends with a zero byte.
  static double parseDouble(const char* text, const char** end = nullptr);
  static float parseFloat(const char* text);
  // strtoull and strtoll in the "C" locale (saturating, as those do).
  static unsigned long long parseUnsigned(const char* text, int base);
  static long long parseSigned(const char* text, int base);
  // A JSON number text (validated by the caller) of length characters; the
  // byte after it is a zero byte.
  static double parseJsonNumber(const char* text, size_t length);
  // As printf "%f": fixed notation, six decimals. 0 for NaN and infinities or
  // when the buffer is too small; otherwise the length (no zero byte added).
  static size_t formatFixed(double value, char* buffer, size_t size);
};

}  // namespace zq
