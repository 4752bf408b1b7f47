/*
 * Converts between XML number text and floating-point values with the charconv functions, so the
 * process's locale has no influence. Both scan entry points share one template, which adds what
 * from_chars lacks: leading white space, a plus sign, the 0x prefix and a value for numbers out of
 * range. Formatting goes straight to to_chars, apart from NaN, which is written by hand.
 */
#include "base/rtti/serialization/xml/zq_xml_number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace zq {

namespace {

bool isScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a number that does not fit its type is too large (else it is too small).
bool isHugeMagnitude(const char* first, const char* last, bool hexadecimal) {
  const char exponentMark = hexadecimal ? 'p' : 'e';
  long long magnitude = 0;  // digits before the point, or minus the zeros after it
  bool seenDigit = false;
  bool afterPoint = false;
  const char* p = first;
  for (; p < last && (*p | 0x20) != exponentMark; ++p) {
    if (*p == '.') {
      afterPoint = true;
    } else if (!seenDigit && *p == '0') {
      if (afterPoint) --magnitude;
    } else {
      seenDigit = true;
      if (!afterPoint) ++magnitude;
    }
  }
  long long exponent = 0;
  if (p < last) {
    ++p;
    const bool negative = p < last && *p == '-';
    if (p < last && (*p == '-' || *p == '+')) ++p;
    // Stops once the exponent has reached a million, so a long run of digits cannot overflow it.
    for (; p < last && exponent < 1000000; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  // A hexadecimal digit is worth four binary places, and the p exponent counts powers of two. For
  // 1e400 the sum is 1 + 400, so the number is too large; for 0.001e-400 it is -2 - 400, so it is
  // too small.
  return (hexadecimal ? magnitude * 4 : magnitude) + exponent > 0;
}

template <typename T>
bool scanReal(const char* text, T& value) {
  const char* p = text;
  while (isScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const char* last = p + std::strlen(p);
  T result{};
  std::from_chars_result parsed;
  bool hexadecimal = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // The C library's scan refuses a hexadecimal prefix without digits.
    if (!isHexDigit(p[2]) && !(p[2] == '.' && isHexDigit(p[3]))) return false;
    hexadecimal = true;
    parsed = std::from_chars(p + 2, last, result, std::chars_format::hex);
  } else {
    // from_chars accepts a minus sign itself, so a second sign, as in "+-5", has to be refused
    // here.
    if (*p == '+' || *p == '-') return false;
    parsed = std::from_chars(p, last, result);
  }
  if (parsed.ec == std::errc::result_out_of_range) {
    // from_chars leaves the result untouched when the number is out of range, so infinity or zero
    // is chosen here; the sign follows below.
    result = isHugeMagnitude(hexadecimal ? p + 2 : p, parsed.ptr, hexadecimal)
                 ? std::numeric_limits<T>::infinity()
                 : T(0);
  } else if (parsed.ec != std::errc()) {
    return false;
  }
  value = negative ? -result : result;
  return true;
}

}  // namespace

bool CXmlNumberText::scanFloat(const char* text, float& value) { return scanReal(text, value); }

bool CXmlNumberText::scanDouble(const char* text, double& value) { return scanReal(text, value); }

unsigned CXmlNumberText::formatFixed(double value, char (&buffer)[sFixedCapacity]) {
  if (std::isnan(value)) {
    std::strcpy(buffer, std::signbit(value) ? "-nan" : "nan");
    return static_cast<unsigned>(std::strlen(buffer));
  }
  // to_chars writes no terminator; one byte is held back for it.
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sFixedCapacity - 1, value, std::chars_format::fixed, 6);
  if (written.ec != std::errc()) {
    buffer[0] = 0;
    return 0;
  }
  *written.ptr = 0;
  return static_cast<unsigned>(written.ptr - buffer);
}

}  // namespace zq
