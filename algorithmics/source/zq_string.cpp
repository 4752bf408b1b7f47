/*
 * Splits text at each character of a delimiter set and keeps empty pieces: "a,,b" gives "a", ""
 * and "b", and a null set returns the whole text.
 */
#include "zq/algorithmics/zq_string.h"

namespace zq {
namespace algorithmics {

std::vector<std::string> ZQString::splitAnyChar(const std::string& text, const char* delimiters) {
  std::vector<std::string> pieces;
  const std::string set = delimiters != nullptr ? delimiters : "";
  size_t start = 0;
  if (!set.empty()) {
    for (size_t at = text.find_first_of(set); at != std::string::npos;
         at = text.find_first_of(set, start)) {
      pieces.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  // After a trailing delimiter start equals the text size, and substr gives an empty last piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace algorithmics
}  // namespace zq
