#pragma once
// Reads the parameter-set XML document that ParameterSet writes, plain or enciphered as a
// Clarivo configuration container: a small line- and text-based reader of exactly that layout,
// no general XML parser. Values come back with the writer's entities decoded. Nothing throws:
// numbers that do not parse answer -11010. Thread-safe (no state).

#include <string>
#include <utility>
#include <vector>

namespace zq {
namespace algorithmics {

class ZQParameterSetReader {
 public:
  using TParameters = std::vector<std::pair<std::string, std::string>>;

  // The parameter elements of the document's ParameterSet, in document order, up to the first
  // element that cannot be read. 0; -11008 for an empty preset; the container reader's code
  // for an enciphered one that does not open; -11009 when the Clarivo, ParameterSet and
  // FilterType lines are not found in that order, the filter type is empty, or the ParameterSet
  // element is incomplete.
  static int readParameters(const std::string& preset, TParameters& parameters);

  // The plain document: an enciphered Clarivo configuration (first byte 0, third byte 1) is
  // deciphered, any other text copied. 0, -11008 for an empty preset, or the reader's code.
  static int getPlainPreset(const std::string& preset, std::string& plain);
  // The filter type's value text, found on the first FilterType line after the first
  // ParameterSet line after the first Clarivo line; 0 or -11009 (also for an empty value).
  static int findFilterType(const std::string& xml, std::string& value);

  static std::string getTagFromLine(const std::string& line);
  static std::string getValueFromLine(const std::string& line);
  // The content of the first element tag; 0, or -11009 leaving content unchanged.
  static int getInternalXMLContent(const std::string& xml, const std::string& tag,
                                   std::string& content);
  // Takes the first element off the front of text; 0, or -11010 when none is complete.
  static int getKeyValuePair(std::string& text, std::string& key, std::string& value);
  // A decimal int as the standard conversion reads it (leading blanks, a sign, digits; the rest
  // ignored); 0, or -11010 for no digits or a value out of range, value then unchanged.
  static int parseDecimalInt(const std::string& text, int& value);
  // &lt; &gt; &amp; back to the characters the writer escaped.
  static std::string unescape(const std::string& text);
};

}  // namespace algorithmics
}  // namespace zq
