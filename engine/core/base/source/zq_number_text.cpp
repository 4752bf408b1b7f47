#include "zq/base/zq_number_text.h"

#include <locale.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace zq {

namespace {

#ifdef _WIN32
using TLocale = _locale_t;
TLocale cLocale() {
  static TLocale sLocale = _create_locale(LC_NUMERIC, "C");
  return sLocale;
}
double strtodC(const char* text, char** end) { return _strtod_l(text, end, cLocale()); }
// The C run time has no _strtof_l: through double (rounding twice differs only within a hair
// of a float's halfway points), out-of-range values as strtof gives them.
float strtofC(const char* text, char** end) {
  const double value = _strtod_l(text, end, cLocale());
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(value);
}
unsigned long long strtoullC(const char* text, int base) {
  return _strtoui64_l(text, nullptr, base, cLocale());
}
long long strtollC(const char* text, int base) {
  return _strtoi64_l(text, nullptr, base, cLocale());
}
#else
using TLocale = locale_t;
TLocale cLocale() {
  static TLocale sLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return sLocale;
}
double strtodC(const char* text, char** end) { return strtod_l(text, end, cLocale()); }
float strtofC(const char* text, char** end) { return strtof_l(text, end, cLocale()); }
unsigned long long strtoullC(const char* text, int base) {
  return strtoull_l(text, nullptr, base, cLocale());
}
long long strtollC(const char* text, int base) { return strtoll_l(text, nullptr, base, cLocale()); }
#endif

}  // namespace

double CNumberText::parseDouble(const char* text, const char** end) {
  char* stop = nullptr;
  const double value = strtodC(text, &stop);
  if (end != nullptr) *end = stop;
  return value;
}

float CNumberText::parseFloat(const char* text) { return strtofC(text, nullptr); }

unsigned long long CNumberText::parseUnsigned(const char* text, int base) {
  return strtoullC(text, base);
}

long long CNumberText::parseSigned(const char* text, int base) { return strtollC(text, base); }

double CNumberText::parseJsonNumber(const char* text, size_t length) {
  double value = 0;
  const std::from_chars_result result = std::from_chars(text, text + length, value);
  if (result.ec == std::errc()) return value;
  // Out of range (strtod gives infinity or the nearest tiny value) or no
  // number at all (a lone minus sign gives 0).
  return parseDouble(text);
}

size_t CNumberText::formatFixed(double value, char* buffer, size_t size) {
  if (!std::isfinite(value)) return 0;
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + size, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return 0;
  return static_cast<size_t>(result.ptr - buffer);
}

}  // namespace zq
