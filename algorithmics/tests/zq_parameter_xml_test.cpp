// Parameter sets: the document the writer renders, reading it back plain and enciphered, the
// reader's line and element rules, and the listing.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zq/algorithmics/zq_algorithmicsCodes.h"
#include "zq/algorithmics/zq_encryptionManager.h"
#include "zq/algorithmics/zq_parameterSet.h"
#include "zq/algorithmics/zq_parameterSetReader.h"
#include "zq/algorithmics/zq_string.h"
#include "zq/algorithmics/zq_xmlWriter.h"
#include "zq_test_keys.h"

namespace zq {
namespace algorithmics {
namespace {

using Reader = ZQParameterSetReader;

// Makes a descriptor in which only tag, value, group and type vary. The label is derived from the
// tag ("Name" gives "Name label"), both limits are empty, there are no enumeration labels, and
// both flags are set.
ParameterProperty property(const std::string& tag, const std::string& value, int group = 0,
                           ParameterProperty::DataType type = ParameterProperty::eString) {
  return ParameterProperty(tag, type, value, tag + " label", "tip", "", "", group, {}, true, true);
}

// Keeps the order of the pairs and any repeated tags, since each pair is appended as its own
// string descriptor. All land in group 0, the index of the one group name set here.
ParameterSet presetOf(const Reader::TParameters& values) {
  ParameterSet set;
  set.groupNames = {"Filter info"};
  for (const auto& entry : values) set.parameters.push_back(property(entry.first, entry.second));
  return set;
}

// A text that ends in a line feed gives one more piece than it has lines, and that last piece is
// empty. The line counts below include it.
std::vector<std::string> linesOf(const std::string& text) {
  return ZQString::splitAnyChar(text, "\n");
}

// The values cover what could break a round trip: markup characters, a line feed inside a value, a
// whole element as text, and an empty value. FilterType has to be present, because the reader
// answers eAlgNotFound without it.
const Reader::TParameters sPreset = {
    {"Name", "Set <one> & co"},
    {"ToolTip", "Tip\nover two lines"},
    {"Author", "Mr. Y"},
    {"Comment", "holds <param>2</param> as text"},
    {"FilterType", "2"},
    {"FilterMode", "3"},
    {"FilterVersion", "1"},
    {"UsePrefilter", "1"},
    {"PrefilterMinIntensity", "10"},
    {"PrefilterMaxLLT", "200"},
    {"Empty", ""},
};

TEST(ParameterSetXmlTest, DocumentHasTheFixedLinesAroundOneLinePerParameter) {
  for (size_t n : {size_t(0), size_t(3)}) {
    ParameterSet set;
    if (n == 3) {
      // The repeated tag checks that the writer neither merges nor reorders parameters: the empty
      // Twice and the one holding "b" each get their own line.
      set.parameters = {property("FilterType", "2"), property("Twice", ""), property("Twice", "b")};
    }
    const std::string xml = set.getParameterSetAsXML(false);
    std::vector<std::string> lines = linesOf(xml);
    // Ten fixed lines, n parameter lines and the empty last piece: 11 pieces for n = 0, 14 for n =
    // 3. This is an ASSERT because the checks below index up to 9 + n.
    ASSERT_EQ(lines.size(), 11 + n) << xml;  // the last line feed leaves an empty piece
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(lines[1], "<KorvaneAlgorithmics>");
    // The date is the time of writing, so its shape is checked rather than its value.
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex("\t<DateTime>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d</DateTime>")))
        << lines[2];
    EXPECT_EQ(lines[3], "\t<Version>2018/15</Version>");
    EXPECT_EQ(lines[4], "\t<Clarivo>");
    EXPECT_EQ(lines[5], "\t\t<Version>1</Version>");
    EXPECT_EQ(lines[6], "\t\t<ParameterSet Idx=\"0\">");
    if (n == 3) {
      EXPECT_EQ(lines[7], "\t\t\t<FilterType>2</FilterType>");
      EXPECT_EQ(lines[8], "\t\t\t<Twice></Twice>");
      EXPECT_EQ(lines[9], "\t\t\t<Twice>b</Twice>");
    }
    // The closing lines move down by one for each parameter; with n = 3 they are at indexes 10, 11
    // and 12.
    EXPECT_EQ(lines[7 + n], "\t\t</ParameterSet>");
    EXPECT_EQ(lines[8 + n], "\t</Clarivo>");
    EXPECT_EQ(lines[9 + n], "</KorvaneAlgorithmics>");
  }
}

TEST(ParameterSetXmlTest, MarkupInValuesIsEscapedAndReadBackAsText) {
  const std::string xml = presetOf(sPreset).getParameterSetAsXML(false);
  EXPECT_NE(xml.find("<Name>Set &lt;one&gt; &amp; co</Name>"), std::string::npos) << xml;
  // The Comment value contains this very element, so finding it raw would mean that the value had
  // been written unescaped.
  EXPECT_EQ(xml.find("<param>"), std::string::npos);
  Reader::TParameters read;
  ASSERT_EQ(Reader::readParameters(xml, read), 0);
  // TParameters is compared as an ordered list, so this also covers the order, the empty value and
  // the line feed in ToolTip.
  EXPECT_EQ(read, sPreset);
  ZQXMLWriter writer;
  // The writer escapes tag and value alike, and does not recognise text that is already escaped:
  // the ampersand of "&amp;" is escaped once more, giving "&amp;amp;".
  writer.pushValue("a<b", "&amp;");
  EXPECT_EQ(linesOf(writer.text())[1], "<a&lt;b>&amp;amp;</a&lt;b>");
}

TEST(ParameterSetXmlTest, PresetRoundTripsPlainEncipheredAndWithCrlf) {
  // Has to stand before the enciphered form is asked for, which comes out empty when there is no
  // key.
  test::CTestKeys keys;
  const ParameterSet set = presetOf(sPreset);
  const std::string plain = set.getParameterSetAsXML(false);
  const std::string container = set.getParameterSetAsXML(true);
  ASSERT_GE(container.size(), 67u);
  // The length is passed explicitly because the literal begins with a zero byte; without it the
  // string would end there and be empty.
  EXPECT_EQ(container.substr(0, 3), std::string("\0\1\1", 3));
  // The whole document goes into the container: only its date may differ.
  EXPECT_EQ(container.size(), plain.size() + 67);
  std::string crlf;
  // Every line feed becomes a CRLF pair, the one inside the ToolTip value included, which is why
  // the expected list further down differs from sPreset.
  for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Both forms go through the same call with no hint about which is which; the reader has to tell
  // them apart from the content.
  for (const std::string* preset : std::vector<const std::string*>{&plain, &container}) {
    Reader::TParameters read;
    ASSERT_EQ(Reader::readParameters(*preset, read), 0);
    EXPECT_EQ(read, sPreset);
  }
  // Line ends inside a value stay as the file has them.
  Reader::TParameters expected = sPreset;
  // Index 1 is ToolTip, the one value with a line feed. The other values must come back without a
  // carriage return, although each of their lines now ends in one.
  expected[1].second = "Tip\r\nover two lines";
  Reader::TParameters read;
  ASSERT_EQ(Reader::readParameters(crlf, read), 0);
  EXPECT_EQ(read, expected);
  // Without a key there is no enciphered form.
  ZQKeys::setKeyFilePath(keys.directory() + "/missing.json");
  // Stands last because the key file path has just been pointed at a file that is not there. The
  // failure shows as an empty string, so callers have to test for that.
  EXPECT_EQ(set.getParameterSetAsXML(true), "");
}

TEST(ParameterSetXmlTest, ReaderRefusesWhatIsNotAParameterSet) {
  const std::string good =
      presetOf({{"FilterType", "2"}, {"Name", "n"}}).getParameterSetAsXML(false);
  // Removes the first occurrence of a piece from a copy of the good document. The piece must occur
  // in it, since erase throws when it is given the position of a failed search.
  const auto without = [&](const std::string& piece) {
    std::string text = good;
    text.erase(text.find(piece), piece.size());
    return text;
  };
  test::CTestKeys keys;
  ZQEncryptionManager dumpWriter(ZQEncryptionManager::eV2);
  // The same good document, enciphered for another application type. The parameter reader does not
  // open it, and finds no parameter set in its bytes.
  dumpWriter.appType(ZQAppKeyTypes::eClarivoDump);
  std::string foreignType;
  ASSERT_EQ(dumpWriter.encryptString(good, foreignType), 0);
  struct SCase {
    const char* what;
    std::string preset;
    int code;
  };
  // The empty FilterType case takes two steps: removing "2</FilterType>" leaves the bare opening
  // tag, then the closing tag is inserted 12 characters on, the length of "<FilterType>". The
  // position found in the good text still holds because the removed piece lies behind it.
  const SCase cases[] = {
      {"empty", "", eAlgTooShort},
      {"no Clarivo line", without("\t<Clarivo>\n"), eAlgNotFound},
      {"no FilterType line", without("\t\t\t<FilterType>2</FilterType>\n"), eAlgNotFound},
      {"empty FilterType",
       without("2</FilterType>").insert(good.find("<FilterType>") + 12, "</FilterType>"),
       eAlgNotFound},
      {"no closing ParameterSet", without("</ParameterSet>"), eAlgNotFound},
      {"a dump container, read as plain text", foreignType, eAlgNotFound},
      {"container too short", std::string("\0\0\1", 3), eAlgTooShort},
      {"container version 7", std::string("\0\7\1", 3) + std::string(60, 'x'), eAlgNotFound},
  };
  for (const SCase& c : cases) {
    // The list starts with a leftover pair, so finding it empty proves that a refused preset also
    // clears what the caller had in it.
    Reader::TParameters read{{"stale", "pair"}};
    EXPECT_EQ(Reader::readParameters(c.preset, read), c.code) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
  }
  // A malformed element ends the list; what came before it stands.
  std::string broken = good;
  // Name is written after FilterType, so the mismatched closing tag leaves exactly one complete
  // pair in front of it. The answer is still 0: a caller cannot tell from the code that the list
  // was cut short.
  broken.replace(broken.find("</Name>"), 7, "</Nome>");
  Reader::TParameters read;
  EXPECT_EQ(Reader::readParameters(broken, read), 0);
  EXPECT_EQ(read, (Reader::TParameters{{"FilterType", "2"}}));
}

TEST(ParameterSetReaderTest, LineRules) {
  // The tag begins after the opening bracket, skipping a slash, and runs to the next space or
  // closing bracket. Without an opening bracket it begins at the start of the line, so "no
  // brackets" gives "no". A tab does not end it.
  const std::pair<std::string, std::string> tags[] = {
      {"\t\t<ParameterSet Idx=\"0\">", "ParameterSet"},
      {"\t\t\t</Name>", "Name"},
      {"\t\t\t<FilterType>2</FilterType>", "FilterType"},
      {">starts with a bracket", ""},
      {"no brackets", "no"},
      {"a>b<c", "c"},
      {"<Tab\tName>", "Tab\tName"},
  };
  for (const auto& c : tags) EXPECT_EQ(Reader::getTagFromLine(c.first), c.second) << c.first;
  // The value lies between the first closing bracket and the next opening one, so a trailing
  // carriage return is left out while inner spaces stay. A line with no brackets is a value as a
  // whole; an opening bracket that is not closed gives an empty one.
  const std::pair<std::string, std::string> values[] = {
      {"\t\t\t<FilterType>2</FilterType>", "2"},
      {"\t\t\t<FilterType>2</FilterType>\r", "2"},
      {"<FilterType>", ""},
      {"<a> x </a>", " x "},
      {"<text", ""},
      {"plain", "plain"},
  };
  for (const auto& c : values) EXPECT_EQ(Reader::getValueFromLine(c.first), c.second) << c.first;
}

TEST(ParameterSetReaderTest, ElementRules) {
  // Each call takes one element off the front of content, so the loop walks the list by calling
  // again with the same string. White space between elements is skipped, and a value may span
  // lines.
  std::string content = "\n<a>1</a>\n\t<b>two\nlines</b><c>&lt;x&gt;</c>\n";
  std::string key, value;
  const std::pair<std::string, std::string> expected[] = {
      {"a", "1"}, {"b", "two\nlines"}, {"c", "<x>"}};
  for (const auto& pair : expected) {
    ASSERT_EQ(Reader::getKeyValuePair(content, key, value), 0);
    EXPECT_EQ(key, pair.first);
    EXPECT_EQ(value, pair.second);
  }
  // Just a line feed is left by now. The end of the list is reported with the same code as a
  // broken element.
  EXPECT_EQ(Reader::getKeyValuePair(content, key, value), eAlgMalformedKeyValue);
  std::string attributed = "<e Idx=\"1\">v</e>";
  EXPECT_EQ(Reader::getKeyValuePair(attributed, key, value), eAlgMalformedKeyValue);
  // An element that is refused stays in the string; here it is refused for the attribute in its
  // opening tag.
  EXPECT_EQ(attributed, "<e Idx=\"1\">v</e>");
  std::string unclosed = "<open";
  EXPECT_EQ(Reader::getKeyValuePair(unclosed, key, value), eAlgMalformedKeyValue);

  std::string inner = "keep";
  // Unlike getKeyValuePair, this one accepts an attribute in the opening tag, as the ParameterSet
  // line with its Idx needs.
  EXPECT_EQ(Reader::getInternalXMLContent("<P x>in</P>", "P", inner), 0);
  EXPECT_EQ(inner, "in");
  // Opening and closing tag are both required. In "<P</P>" the opening tag has no closing bracket
  // of its own, so it does not count as one. The output keeps its old text on each failure.
  for (const char* xml : {"<P>in", "in</P>", "<P</P>", ""}) {
    inner = "keep";
    EXPECT_EQ(Reader::getInternalXMLContent(xml, "P", inner), eAlgNotFound) << xml;
    EXPECT_EQ(inner, "keep");
  }
}

TEST(ParameterSetReaderTest, NumbersParseLikeTheStandardConversionWithoutThrowing) {
  // Leading space and a sign are accepted, reading stops at the first character that is not a
  // digit, and leading zeros do not mean octal. The smallest int is spelled as a subtraction
  // because 2147483648 by itself does not fit in a 32-bit int.
  const std::pair<const char*, int> good[] = {{"12abc", 12},
                                              {" -5", -5},
                                              {"+7", 7},
                                              {"2147483647", 2147483647},
                                              {"-2147483648", -2147483647 - 1},
                                              {"0012", 12}};
  for (const auto& c : good) {
    int value = 99;
    EXPECT_EQ(Reader::parseDecimalInt(c.first, value), 0) << c.first;
    EXPECT_EQ(value, c.second) << c.first;
  }
  // No digits, a gap between sign and digits, or a value one past either end of the int range is
  // refused, and the caller's variable keeps its 99.
  for (const char* bad :
       {"", "abc", "-", " + 1", "2147483648", "-2147483649", "99999999999999999999999"}) {
    int value = 99;
    EXPECT_EQ(Reader::parseDecimalInt(bad, value), eAlgMalformedKeyValue) << bad;
    EXPECT_EQ(value, 99) << bad;
  }
}

TEST(ZQStringTest, SplitAnyChar) {
  // Each character of the delimiter string separates on its own. The number of pieces is the
  // number of delimiters found plus one, so ",," gives three empty pieces and an empty text gives
  // one.
  const struct {
    std::string text;
    const char* delimiters;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a\nb\n", "\n", {"a", "b", ""}},
      {"a,b;c", ",;", {"a", "b", "c"}},
      {"", "\n", {""}},
      {"a,b", "", {"a,b"}},
      {",,", ",", {"", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ZQString::splitAnyChar(c.text, c.delimiters), c.pieces);
}

TEST(ParameterSetTest, AppendedSetsKeepTheirGroups) {
  ParameterSet base;
  base.groupNames = {"g0"};
  // Four parameters in a single group make the two counts differ: appended group numbers must move
  // up by the number of groups (1), not of parameters (4). Groups 0, 1, 1 thus become 1, 2, 2.
  for (int i = 0; i < 4; ++i) base.parameters.push_back(property("b" + std::to_string(i), "", 0));
  ParameterSet other;
  other.groupNames = {"h0", "h1"};
  for (int group : {0, 1, 1}) other.parameters.push_back(property("o", "", group));
  EXPECT_EQ(base.addParameterSetBack(ParameterSet()), 0);
  EXPECT_EQ(base.parameters.size(), 4u);
  EXPECT_EQ(base.addParameterSetBack(other), 0);
  EXPECT_EQ(base.groupNames, (std::vector<std::string>{"g0", "h0", "h1"}));
  std::vector<int> groups;
  for (const auto& p : base.parameters) groups.push_back(p.groupID);
  EXPECT_EQ(groups, (std::vector<int>{0, 0, 0, 0, 1, 2, 2}));
}

TEST(ParameterSetTest, ListingColumns) {
  ParameterSet set;
  set.groupNames = {"Filter info"};
  set.parameters.push_back(ParameterProperty("Mode", ParameterProperty::eEnum, "1", "Mode label",
                                             "the mode", "0", "4", 0, {"off", "on"}, true, true));
  // Covers two edges of the listing: a tag longer than its column, and a type number outside the
  // enumeration, which is listed with an empty type name.
  set.parameters.push_back(ParameterProperty(std::string(40, 'T'),
                                             static_cast<ParameterProperty::DataType>(9), "v", "L",
                                             "t", "", "", 0, {}, false, false));
  std::ostringstream out;
  set.print(out, "> ");
  const std::string pad28(28, ' ');
  // Tag and label are padded to 32 characters (Mode is 4 + 28, its label 10 + 22), the other
  // columns are separated by tabs alone. The 40 character tag is listed whole and pushes its row
  // to the right.
  EXPECT_EQ(out.str(), "> groupID\txmlTag" + std::string(26, ' ') +
                           "\tisEditable\ttype\tvalue\tvalueMin\tvalueMax\tlabel" +
                           std::string(27, ' ') +
                           "\ttooltip\tenumLabels...\n"
                           "> 0\tMode" +
                           pad28 + "\t1\tEnum\t1\t0\t4\tMode label" + std::string(22, ' ') +
                           "\tthe mode\toff\ton\n"
                           "> 0\t" +
                           std::string(40, 'T') + "\t0\t\tv\t\t\tL" + std::string(31, ' ') +
                           "\tt\n"
                           "> ID groups:\n"
                           ">   0\tFilter info\n");
  EXPECT_EQ(ParameterProperty::dataTypeToString(ParameterProperty::eLongString), "LongString");
}

}  // namespace
}  // namespace algorithmics
}  // namespace zq
