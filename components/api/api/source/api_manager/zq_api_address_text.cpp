/*
 * Turns dotted address text into one 32-bit number in a single pass from left to right, one field
 * per loop turn, and hands the number over only once the text has ended right after the fourth
 * field.
 */
#include "api_manager/zq_api_address_text.h"

namespace zq {

bool parseDottedQuad(const char* text, uint32_t& address) {
  if (text == nullptr) return false;
  uint32_t result = 0;
  const char* c = text;
  for (int field = 0; field < 4; ++field) {
    // Fields after the first must start with a dot. If the text has ended, the zero byte fails
    // this comparison and the function returns before anything behind it is read.
    if (field > 0 && *c++ != '.') return false;
    const char* begin = c;
    uint32_t value = 0;
    while (*c >= '0' && *c <= '9' && c - begin < 3) value = value * 10 + uint32_t(*c++ - '0');
    // The digit loop stops after three, so value is at most 999 and cannot overflow. A fourth
    // digit stays unread and then fails the check for the dot or for the end.
    const long digits = c - begin;
    // No digits covers "1..2.3". A single "0" passes because the leading-zero test needs more than
    // one digit, while "00" and "01" fail.
    if (digits == 0 || value > 255 || (digits > 1 && *begin == '0')) return false;
    // value is at most 255 here, so it fills just the eight bits freed by the shift and leaves the
    // earlier fields intact.
    result = (result << 8) | value;
  }
  // Rejects anything after the fourth field, such as a fifth field, a port or a trailing blank.
  if (*c != '\0') return false;
  // The only write to the output, placed after the last check so that a failed call leaves the
  // caller's value alone.
  address = result;
  return true;
}

}  // namespace zq
