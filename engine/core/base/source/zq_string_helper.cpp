/*
 * Changes case, compares and replaces characters, resets string streams and gives views of their
 * contents. Case work goes byte by byte through the C library and its current locale, so
 * multi-byte UTF-8 letters are not folded. The views point straight into the stream's buffer, and
 * writing to, resetting or destroying the stream can make them invalid.
 */
#include "zq/base/zq_string_helper.h"

#include <cctype>

namespace zq {

namespace {

// Names the protected put-area accessors through a derived class; the member
// pointers then apply to any string buffer without a cast.
class CPutAreaAccess : public std::stringbuf {
 public:
  static std::string_view view(const std::stringbuf* buffer) {
    constexpr auto begin = &CPutAreaAccess::pbase;
    constexpr auto current = &CPutAreaAccess::pptr;
    const char* start = (buffer->*begin)();
    // A buffer that was never written to may have no put area yet.
    if (start == nullptr) return std::string_view();
    // The view ends at the put position, so after a seekp backwards the text behind it is left
    // out.
    return std::string_view(start, static_cast<size_t>((buffer->*current)() - start));
  }
};

char lowerC(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upperC(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

bool CStringHelper::iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerC(a[i]) != lowerC(b[i])) return false;
  }
  return true;
}

void CStringHelper::tolower(std::string& text) {
  for (char& c : text) c = lowerC(c);
}

void CStringHelper::toupper(std::string& text) {
  for (char& c : text) c = upperC(c);
}

void CStringHelper::replace(char from, char to, std::string& text) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

// str() empties the text and clear() resets the error state; neither touches the formatting, which
// would otherwise carry over to the next use.
void CStringHelper::clearStream(std::stringstream& stream) {
  stream.str(std::string());
  stream.clear();
  stream.width(0);
  stream.flags(std::ios_base::dec);
  stream.precision(6);
  stream.fill(' ');
}

std::string_view CStringHelper::getView(const std::stringstream& stream) {
  return getView(stream.rdbuf());
}

std::string_view CStringHelper::getView(const std::ostringstream& stream) {
  return getView(stream.rdbuf());
}

std::string_view CStringHelper::getView(const std::stringbuf* buffer) {
  if (buffer == nullptr) return std::string_view();
  return CPutAreaAccess::view(buffer);
}

}  // namespace zq
