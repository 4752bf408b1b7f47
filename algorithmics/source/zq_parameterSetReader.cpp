/*
 * Turns a preset, plain or encrypted, into a list of key and value pairs. readParameters drives
 * the steps: getPlainPreset decrypts if needed, findFilterType checks the expected nesting,
 * getInternalXMLContent cuts out the parameter block and getKeyValuePair consumes it pair by pair.
 * The parsing is plain text search and no full XML parser, so it relies on the layout described at
 * the helpers.
 */
#include "zq/algorithmics/zq_parameterSetReader.h"

#include <cctype>
#include <climits>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_decryptionManager.h"
#include "zq/algorithmics/zq_string.h"
#include "zq/algorithmics/zq_xmlKeys.h"

namespace zq {
namespace algorithmics {

int ZQParameterSetReader::readParameters(const std::string& preset, TParameters& parameters) {
  parameters.clear();
  std::string xml;
  int code = getPlainPreset(preset, xml);
  if (code != eAlgSuccess) return code;
  std::string filterType;
  // The type itself is not used here; the call makes a preset without one fail before any
  // parameter is read.
  code = findFilterType(xml, filterType);
  if (code != eAlgSuccess) return code;
  std::string content;
  code = getInternalXMLContent(xml, xmlParameterSet, content);
  if (code != eAlgSuccess) return code;
  // The loop ends at the first piece that is no complete pair, which is also how the end of the
  // block shows. Pairs read before it are kept and the result is success.
  std::string key;
  std::string value;
  while (getKeyValuePair(content, key, value) == eAlgSuccess) parameters.emplace_back(key, value);
  return eAlgSuccess;
}

int ZQParameterSetReader::getPlainPreset(const std::string& preset, std::string& plain) {
  if (preset.empty()) return eAlgTooShort;
  // A text preset does not begin with a zero byte, so these marker bytes tell a container from
  // plain XML.
  if (preset.size() >= 3 && preset[0] == '\0' && preset[2] == '\1') {
    ZQDecryptionManager reader(ZQAppKeyTypes::eClarivoConfiguration);
    std::string text;
    const int code = reader.decryptString(preset, text);
    if (code != eAlgSuccess) return code;
    plain.swap(text);
    return eAlgSuccess;
  }
  plain = preset;
  return eAlgSuccess;
}

// Finds the three tags one after the other, each search going on from where the last one stopped,
// so they must appear in this order. Only the first tag of a line is seen, hence each needs its
// own line.
int ZQParameterSetReader::findFilterType(const std::string& xml, std::string& value) {
  const std::vector<std::string> lines = ZQString::splitAnyChar(xml, "\n");
  const std::string* tags[] = {&xmlClarivo, &xmlParameterSet, &xmlFilterType};
  size_t line = 0;
  for (const std::string* tag : tags) {
    while (line < lines.size() && getTagFromLine(lines[line]) != *tag) ++line;
    if (line == lines.size()) return eAlgNotFound;
  }
  std::string found = getValueFromLine(lines[line]);
  if (found.empty()) return eAlgNotFound;
  value = unescape(found);
  return eAlgSuccess;
}

std::string ZQParameterSetReader::getTagFromLine(const std::string& line) {
  const size_t open = line.find('<');
  const size_t start = open == std::string::npos ? 0 : open + 1;
  const size_t close = line.find('>');
  const size_t end = close == std::string::npos ? line.size() : close;
  if (end == 0) return std::string();
  const std::string inner = end > start ? line.substr(start, end - start) : line.substr(start);
  const size_t blank = inner.find(' ');
  if (blank != std::string::npos) return inner.substr(0, blank);
  // A closing tag gives the same name as its opening one: "</A>" has the inner part "/A", and
  // dropping the slash leaves "A".
  if (inner.find('/') != std::string::npos) return inner.substr(1);
  return inner;
}

// Takes what lies between the first '>' and the last '<', so "<A>12</A>" gives "12". A line with
// just an opening tag gives an empty string, which findFilterType treats as not found.
std::string ZQParameterSetReader::getValueFromLine(const std::string& line) {
  const size_t close = line.find('>');
  const size_t start = close == std::string::npos ? 0 : close + 1;
  const size_t open = line.rfind('<');
  const size_t end = open == std::string::npos ? line.size() : open;
  if (end == 0) return std::string();
  return end < start ? line.substr(start) : line.substr(start, end - start);
}

int ZQParameterSetReader::getInternalXMLContent(const std::string& xml, const std::string& tag,
                                                std::string& content) {
  // The '>' is left out of the search so that an opening tag may carry attributes; p2 then finds
  // where it really ends.
  const size_t p1 = xml.find("<" + tag);
  if (p1 == std::string::npos) return eAlgNotFound;
  const size_t p2 = xml.find('>', p1);
  const size_t p3 = xml.find("</" + tag + ">", p1);
  // A closing tag before the opening tag's end is no element either.
  if (p2 == std::string::npos || p3 == std::string::npos || p3 < p2) return eAlgNotFound;
  content = xml.substr(p2 + 1, p3 - p2 - 1);
  return eAlgSuccess;
}

// Cuts the first pair off the front of text, so repeated calls walk through it: "<A>1</A><B>2</B>"
// gives A and 1 and leaves "<B>2</B>". On failure text stays unchanged, but key may already be
// overwritten.
int ZQParameterSetReader::getKeyValuePair(std::string& text, std::string& key, std::string& value) {
  const size_t p1 = text.find('<');
  if (p1 == std::string::npos) return eAlgMalformedKeyValue;
  size_t p2 = text.find('>', p1 + 1);
  if (p2 == std::string::npos) p2 = text.size();
  key = text.substr(p1 + 1, p2 - p1 - 1);
  const std::string closing = "</" + key + ">";
  const size_t p3 = p2 < text.size() ? text.find(closing, p2) : std::string::npos;
  if (p3 == std::string::npos) return eAlgMalformedKeyValue;
  value = unescape(text.substr(p2 + 1, p3 - p2 - 1));
  text.erase(0, p3 + closing.size());
  return eAlgSuccess;
}

// Accepts leading blanks and one sign and stops at the first non-digit, so "12abc" gives 12.
// Without any digit it fails, and value is written only on success.
int ZQParameterSetReader::parseDecimalInt(const std::string& text, int& value) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const size_t digits = at;
  long long number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    number = number * 10 + (text[at] - '0');
    // Allows one more than INT_MAX because the sign is applied later: -2147483648 is valid, while
    // 2147483648 is rejected by the check after the loop. Stopping here also keeps a long row of
    // digits from overflowing number.
    if (number > static_cast<long long>(INT_MAX) + 1) return eAlgMalformedKeyValue;
  }
  if (at == digits) return eAlgMalformedKeyValue;
  if (negative) number = -number;
  if (number > INT_MAX || number < INT_MIN) return eAlgMalformedKeyValue;
  value = static_cast<int>(number);
  return eAlgSuccess;
}

// Works in a single pass and never looks at its own output, so "&amp;lt;" becomes "&lt;" and not
// "<". An '&' that starts none of the listed entities is copied as it is.
std::string ZQParameterSetReader::unescape(const std::string& text) {
  static const std::pair<const char*, char> sEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string plain;
  plain.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    bool decoded = false;
    if (text[at] == '&') {
      for (const auto& entity : sEntities) {
        const std::string name = entity.first;
        if (text.compare(at, name.size(), name) == 0) {
          plain += entity.second;
          at += name.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) plain += text[at++];
  }
  return plain;
}

}  // namespace algorithmics
}  // namespace zq
