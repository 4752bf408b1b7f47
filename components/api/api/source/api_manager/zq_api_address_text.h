#pragma once
// The one reading of an IPv4 address text that every export taking an address uses: exactly
// four decimal fields of 0 to 255, separated by dots, nothing before or after. Stateless.

#include <cstdint>

namespace zq {

// False (address untouched) for anything else: fewer or more fields, blanks, signs, empty
// fields, a field above 255, or a field with a leading zero (read as octal elsewhere, so
// ambiguous). The address comes in host byte order.
bool parseDottedQuad(const char* text, uint32_t& address);

}  // namespace zq
