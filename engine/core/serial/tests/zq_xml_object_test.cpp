/*
 * Tests the XML writer and reader by sending objects through memory streams and comparing texts,
 * statuses and log records. Writer tests check exact lines, reader tests feed small hand-made
 * documents, and the round trip joins both by writing the copy again and expecting the same text.
 * A result below zero is a failure, and a failed read must hand back a null object. The last test
 * calls the handler's parse overloads directly, to pin down how each value type treats odd text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/xml/zq_xml_object_reader.h"
#include "zq/serial/xml/zq_xml_object_writer.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test_classes.h"
#include "zq_test_locale.h"
#include "zq_xml_test_classes.h"

namespace zq {
namespace {

using namespace zq::test;
using CHandler = CXmlObjectReader::CXmlEventHandler;

// The text is returned even when serialising fails, so a test can check what reached the stream.
// Its length comes from the stream and not from a terminating zero. Pass a status pointer when
// failure is expected, because otherwise the result is dropped.
std::string writeXml(const CObject* object, TStatus* status = nullptr) {
  CMemoryStream stream(0u);
  CXmlObjectWriter writer(&stream);
  const TStatus result = writer.serialize(object);
  if (status != nullptr) *status = result;
  unsigned long long length = 0;
  EXPECT_GE(stream.getLength(length), 0);
  return std::string(reinterpret_cast<const char*>(stream.getBuffer()), length);
}

// Hands the read object to the caller's unique_ptr, which frees the one it held before. A
// reference into the earlier object is therefore dead after a second call with the same pointer.
TStatus readXml(const std::string& text, std::unique_ptr<CObject>& object) {
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<unsigned int>(text.size()));
  CXmlObjectReader reader(&stream);
  // Starts as a bad address on purpose: the reader has to overwrite it even when it fails, or the
  // null checks of the callers would not hold.
  CObject* result = reinterpret_cast<CObject*>(1);
  const TStatus status = reader.deserialize(result);
  object.reset(result);
  return status;
}

// A document of one object whose Properties hold the given text.
std::string document(const char* className, const std::string& properties) {
  // The text goes in unescaped and unchecked, so callers can also build broken documents, such as
  // one with an mText element that is never closed.
  return std::string("<?xml version=\"1.0\"?>\n<") + className + ">\n  <Properties>" + properties +
         "</Properties>\n</" + className + ">";
}

// Matches a whole line, indentation included, by requiring a newline on both sides. The first and
// the last line of a document can therefore never be found this way.
bool contains(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

// Compares the full document, so the order of attributes, the indentation and the absence of a
// final newline all count here. Most other writer tests look for single lines only.
TEST(XmlObjectWriterTest, WritesTheLayoutExample) {
  C object;
  EXPECT_EQ(writeXml(&object),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<C>\n"
            "  <Properties>\n"
            "    <P ContainerType=\"0\" KeyType=\"0\" ValueType=\"7\">42</P>\n"
            "    <Q ContainerType=\"1\" KeyType=\"0\" ValueType=\"4\">\n"
            "      <item index=\"0\">1</item>\n"
            "      <item index=\"1\">2</item>\n"
            "    </Q>\n"
            "  </Properties>\n"
            "</C>");
}

// Uses the limits of several types, where a wrong width or sign would show: 255 for mU8, -128 for
// mI8 and the largest 64-bit number for mU64. A null mPointer gives an empty element, whereas a
// null array item is written as the text nullptr.
TEST(XmlObjectWriterTest, WritesEveryValueType) {
  STestAll all;
  all.mFlag = true;
  all.mU8 = 255;
  all.mI8 = -128;
  all.mU32 = 4294967295u;
  all.mHex = 255;
  // The smallest 64-bit value is built by a subtraction, because 9223372036854775808 without its
  // sign does not fit a long long literal.
  all.mI64 = -9223372036854775807ll - 1;
  all.mU64 = 18446744073709551615ull;
  all.mF32 = 0.1f;
  all.mF64 = 1e20;
  all.mText = "a<b&c>";
  all.mLevel = ETestLevel::Warning;
  all.mItem.mId = 7;
  // Floating-point values are written with six decimals, so 1e-7 comes out as 0.000000 and is lost
  // in the text. Values meant to survive a round trip must fit into six decimals.
  all.mValues = {1e-7, -2.5};
  all.mHexList = {0xABCDEF};
  // The new item belongs to the array from here on; the destructor of STestAll deletes it.
  all.mItems = {new STestItem, nullptr};
  const std::string text = writeXml(&all);
  const char* const lines[] = {
      "    <mFlag ContainerType=\"0\" KeyType=\"0\" ValueType=\"1\">True</mFlag>",
      "    <mU8 ContainerType=\"0\" KeyType=\"0\" ValueType=\"2\">255</mU8>",
      "    <mI8 ContainerType=\"0\" KeyType=\"0\" ValueType=\"3\">-128</mI8>",
      "    <mU32 ContainerType=\"0\" KeyType=\"0\" ValueType=\"6\">4294967295</mU32>",
      "    <mHex ContainerType=\"0\" KeyType=\"0\" ValueType=\"6\">0xff</mHex>",
      "    <mU64 ContainerType=\"0\" KeyType=\"0\" ValueType=\"8\">18446744073709551615</mU64>",
      "    <mI64 ContainerType=\"0\" KeyType=\"0\" ValueType=\"9\">-9223372036854775808</mI64>",
      "    <mF32 ContainerType=\"0\" KeyType=\"0\" ValueType=\"10\">0.100000</mF32>",
      // One line, split for its length.
      ("    <mF64 ContainerType=\"0\" KeyType=\"0\" "
       "ValueType=\"11\">100000000000000000000.000000</mF64>"),
      "    <mText ContainerType=\"0\" KeyType=\"0\" ValueType=\"12\">a&lt;b&amp;c&gt;</mText>",
      "    <mLevel ContainerType=\"0\" KeyType=\"0\" ValueType=\"13\">Warning</mLevel>",
      "    <mItem ContainerType=\"0\" KeyType=\"0\" ValueType=\"14\">",
      "      <STestItem>",
      "          <mId ContainerType=\"0\" KeyType=\"0\" ValueType=\"7\">7</mId>",
      "    </mItem>",
      "    <mPointer ContainerType=\"0\" KeyType=\"0\" ValueType=\"15\"></mPointer>",
      "    <mBits ContainerType=\"1\" KeyType=\"0\" ValueType=\"1\"></mBits>",
      "      <item index=\"0\">0xabcdef</item>",
      "      <item index=\"0\">0.000000</item>",
      "      <item index=\"1\">-2.500000</item>",
      "    <mItems ContainerType=\"1\" KeyType=\"0\" ValueType=\"15\">",
      "      <item index=\"0\">",
      "        <STestItem>",
      "      </item>",
      "      <item index=\"1\">nullptr</item>",
      "    <mLevels ContainerType=\"1\" KeyType=\"0\" ValueType=\"13\"></mLevels>",
  };
  for (const char* line : lines) EXPECT_TRUE(contains(text, line)) << line << "\nin\n" << text;
  // The closing tag has no newline after it, so contains() cannot see it. The 12 characters are
  // the newline and the 11 of the tag.
  EXPECT_EQ(text.substr(text.size() - 12), "\n</STestAll>");
}

// The hexadecimal option takes effect on unsigned values only: 255 in mSmallHex becomes 0xff,
// while -1 in mTinyHex stays -1. The array items show the same for other widths, with 16 written
// as 0x10.
TEST(XmlObjectWriterTest, WritesHexadecimalOnlyForUnsignedTypes) {
  SXmlArrays arrays;
  arrays.mSmallHex = 255;
  arrays.mTinyHex = -1;
  arrays.mU8s = {0, 16};
  arrays.mU64s = {0xFFFFFFFFFFull};
  // The float nearest to 1e20 is 100000002004087734272, and the expected line holds all of its
  // digits.
  arrays.mF32s = {1e20f};
  const std::string text = writeXml(&arrays);
  EXPECT_TRUE(contains(
      text, "    <mSmallHex ContainerType=\"0\" KeyType=\"0\" ValueType=\"2\">0xff</mSmallHex>"));
  EXPECT_TRUE(contains(
      text, "    <mTinyHex ContainerType=\"0\" KeyType=\"0\" ValueType=\"3\">-1</mTinyHex>"));
  EXPECT_TRUE(contains(text, "      <item index=\"1\">0x10</item>"));
  EXPECT_TRUE(contains(text, "      <item index=\"0\">0xffffffffff</item>"));
  EXPECT_TRUE(contains(text, "      <item index=\"0\">100000002004087734272.000000</item>"));
}

TEST(XmlObjectWriterTest, WritesAnObjectWithoutPropertiesOnOneLine) {
  SXmlNoProperties object;
  EXPECT_EQ(writeXml(&object),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SXmlNoProperties>\n"
            "  <Properties></Properties>\n</SXmlNoProperties>");
}

// A null object must leave the stream empty, not half a document. A stream that runs full must end
// the writing with an error status.
TEST(XmlObjectWriterTest, RefusesANullObjectAndStopsAtAStreamFailure) {
  TStatus status = 0;
  EXPECT_EQ(writeXml(nullptr, &status), "");
  EXPECT_EQ(status, StatusInvalidArgument);

  // Too small for the document: the declaration, the root tag and the Properties tag take 65 bytes
  // with their newlines, so the space ends inside the start tag of the first property.
  unsigned char buffer[100];
  CMemoryStream small(buffer, sizeof(buffer));
  CXmlObjectWriter writer(&small);
  STestAll all;
  EXPECT_EQ(writer.serialize(&all), StatusWrongState);
  // The next document starts at the left margin again.
  CMemoryStream stream(0u);
  CXmlObjectWriter second(&stream);
  C example;
  EXPECT_EQ(second.serialize(&example), 0);
  // The second call on the same writer appends to the same stream. The check below expects the new
  // declaration directly after the closing tag, and its Properties indented by two spaces as in a
  // first document.
  EXPECT_EQ(second.serialize(&example), 0);
  unsigned long long length = 0;
  EXPECT_GE(stream.getLength(length), 0);
  const std::string text(reinterpret_cast<const char*>(stream.getBuffer()), length);
  EXPECT_NE(text.find("</C><?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<C>\n  <Properties>"),
            std::string::npos);
}

TEST(XmlObjectTest, NumbersIgnoreADecimalCommaLocale) {
  CDecimalCommaLocale locale;
  // Without a decimal comma in force the checks below would pass for code that depends on the
  // locale too, so the test needs it active.
  ZQ_REQUIRE_PEER(locale.isActive(), "the de_DE.UTF-8 locale (locales)");
  STestAll all;
  // Both 1.5 and -0.25 are exact in binary and fit into six decimals, which allows the plain
  // equality checks after reading.
  all.mF64 = 1.5;
  all.mF32 = -0.25f;
  all.mLevel = ETestLevel::Info;
  const std::string text = writeXml(&all);
  EXPECT_TRUE(contains(
      text, "    <mF64 ContainerType=\"0\" KeyType=\"0\" ValueType=\"11\">1.500000</mF64>"));
  EXPECT_TRUE(contains(
      text, "    <mF32 ContainerType=\"0\" KeyType=\"0\" ValueType=\"10\">-0.250000</mF32>"));
  // The caller's locale is still in force.
  char printed[32];
  // The C library still prints a comma, which shows that writing did not leave another locale
  // behind.
  std::snprintf(printed, sizeof(printed), "%f", 1.5);
  EXPECT_STREQ(printed, "1,500000");

  std::unique_ptr<CObject> back;
  // Reading also runs under the comma locale. A scan that followed it would stop at the point and
  // turn 1.500000 into 1.
  ASSERT_EQ(readXml(text, back), 0);
  EXPECT_EQ(static_cast<STestAll*>(back.get())->mF64, 1.5);
  EXPECT_EQ(static_cast<STestAll*>(back.get())->mF32, -0.25f);
}

// Checks chosen members one by one, then compares the two documents to cover the others. The
// comparison alone would miss a loss that happens while writing, since both texts would lack the
// same data; the direct checks guard against that.
TEST(XmlObjectReaderTest, ReadsBackWhatTheWriterWrote) {
  STestAll all;
  all.mFlag = true;
  all.mU8 = 200;
  all.mI8 = -5;
  all.mU16 = 65535;
  all.mI16 = -32768;
  all.mU32 = 123456;
  all.mHex = 0xDEADBEEF;
  all.mI32 = -42;
  all.mU64 = 18446744073709551615ull;
  all.mI64 = -9223372036854775807ll;
  all.mF32 = 0.5f;
  // Needs three decimals only, so the six that are written keep it exact.
  all.mF64 = -1234.125;
  // Mixes a tab, characters that XML must escape, quotes and a two-byte UTF-8 letter, all of which
  // have to come back unchanged.
  all.mText = "tab\there <&> \"quoted\" \xC3\xA9";
  all.mLevel = ETestLevel::Error;
  all.mItem.mId = 3;
  all.mItem.mWeight = 2.25;
  // A derived object behind a base pointer: the reader has to build the class named in the
  // document, not the declared type of the member. Otherwise mLabel would be gone.
  auto* special = new STestSpecialItem;
  special->mId = 9;
  special->mLabel = "behind the pointer";
  all.mPointer = special;
  all.mBits = {true, false, true};
  all.mNumbers = {-1, 0, 2147483647};
  all.mHexList = {0, 0xFFFFFFFF};
  all.mValues = {0.5, -3};
  // The empty first string must come back as an item of its own and not be skipped, or the later
  // words would move up.
  all.mWords = {"", "two words", "x&y"};
  all.mLevels = {ETestLevel(ETestLevel::Trace), ETestLevel(ETestLevel::Panic)};
  auto* derived = new STestSpecialItem;
  derived->mLabel = "item";
  // The null in the middle has to keep its place, so that the derived item is still found at index
  // 2.
  all.mItems = {new STestItem, nullptr, derived};

  const std::string text = writeXml(&all);
  std::unique_ptr<CObject> object;
  ASSERT_EQ(readXml(text, object), 0);
  // Must come before the cast below, which is unchecked and valid only for this exact class or one
  // derived from it.
  ASSERT_EQ(object->getClassDesc(), STestAll::classDesc());
  const auto& back = static_cast<const STestAll&>(*object);
  EXPECT_EQ(back.mFlag, true);
  EXPECT_EQ(back.mU8, 200);
  EXPECT_EQ(back.mU64, all.mU64);
  EXPECT_EQ(back.mI64, all.mI64);
  EXPECT_EQ(back.mHex, all.mHex);
  EXPECT_EQ(back.mText, all.mText);
  EXPECT_EQ(back.mLevel.getValue(), ETestLevel::Error);
  EXPECT_EQ(back.mItem.mWeight, 2.25);
  ASSERT_NE(back.mPointer, nullptr);
  EXPECT_EQ(back.mPointer->getClassDesc(), STestSpecialItem::classDesc());
  EXPECT_EQ(static_cast<STestSpecialItem*>(back.mPointer)->mLabel, "behind the pointer");
  EXPECT_EQ(back.mBits, all.mBits);
  EXPECT_EQ(back.mWords, all.mWords);
  ASSERT_EQ(back.mItems.size(), 3u);
  EXPECT_EQ(back.mItems[1], nullptr);
  EXPECT_EQ(back.mItems[2]->getClassDesc(), STestSpecialItem::classDesc());
  // Everything else: writing the copy gives the same document.
  EXPECT_EQ(writeXml(object.get()), text);

  SXmlArrays arrays;
  arrays.mSmallHex = 0xAB;
  arrays.mTinyHex = -7;
  arrays.mU8s = {0, 255};
  arrays.mI8s = {-128, 127};
  arrays.mU16s = {65535};
  arrays.mI16s = {-1};
  arrays.mU64s = {0x8000000000000000ull};
  arrays.mI64s = {-1};
  arrays.mF32s = {0.125f, -8};
  const std::string arraysText = writeXml(&arrays);
  // Frees the STestAll copy, so the reference back must not be used from here on.
  ASSERT_EQ(readXml(arraysText, object), 0);
  EXPECT_EQ(writeXml(object.get()), arraysText);
}

// Each case gives one document and the status its first misfit must produce. An embedded mItem
// refuses a STestSpecialItem, although the round trip accepts one behind mPointer: the member has
// room for a STestItem only. Text that is no number gives StatusSyntaxError for mU8 but
// StatusUnknownError for mI32, the same split that the conversion test expects of parse.
TEST(XmlObjectReaderTest, RefusesDocumentsThatDoNotFitTheClasses) {
  struct SCase {
    std::string text;
    TStatus status;
  };
  const std::string p = "ContainerType=\"0\" KeyType=\"0\" ";
  const SCase cases[] = {
      {"<SUnknownClass/>", StatusClassNotRegistered},
      {"<Properties/>", StatusClassNotRegistered},
      {"<STestAbstract/>", StatusNoObjectConstructed},
      {"<STestItem x='1'><Properties/></STestItem>", StatusSyntaxError},
      {"<STestItem><Properties x='1'/></STestItem>", StatusSyntaxError},
      {"<STestItem><Other/></STestItem>", StatusSyntaxError},
      {document("STestItem", "<mMissing ValueType='7'>1</mMissing>"), StatusNoSuchProperty},
      {document("STestAll", "<mU32 ValueType='7'>1</mU32>"), StatusTypeMismatch},
      {document("STestAll", "<mI32 ValueType='x'>1</mI32>"), StatusSyntaxError},
      {document("STestAll", "<mI32 Unit='mm'>1</mI32>"), StatusSyntaxError},
      {document("STestAll", "<mI32><b/></mI32>"), StatusSyntaxError},
      {document("STestAll", "<mNumbers><entry>1</entry></mNumbers>"), StatusSyntaxError},
      {document("STestAll", "<mNumbers><item key='1'>1</item></mNumbers>"), StatusSyntaxError},
      {document("STestAll", "<mNumbers><item>x</item></mNumbers>"), StatusUnknownError},
      {document("STestAll", "<mU8>abc</mU8>"), StatusSyntaxError},
      {document("STestAll", "<mI32>abc</mI32>"), StatusUnknownError},
      {document("STestAll", "<mF64></mF64>"), StatusUnknownError},
      {document("STestAll", "<mLevel>Loud</mLevel>"), StatusTypeMismatch},
      {document("STestAll", "<mLevels><item>Loud</item></mLevels>"), StatusTypeMismatch},
      {document("STestAll", "<mPointer><STestUnrelated><Properties/></STestUnrelated></mPointer>"),
       StatusTypeMismatch},
      {document("STestAll", "<mPointer><SNoSuchClass/></mPointer>"), StatusClassNotRegistered},
      {document("STestAll",
                "<mPointer><STestItem><Properties/></STestItem>"
                "<STestItem><Properties/></STestItem></mPointer>"),
       StatusSyntaxError},
      {document("STestAll", "<mItem><STestSpecialItem><Properties/></STestSpecialItem></mItem>"),
       StatusTypeMismatch},
      {document("STestAll", "<mItems><item><STestUnrelated/></item></mItems>"), StatusTypeMismatch},
      {document("STestAll", "<mI32 " + p + "ValueType=\"7\">1</mI32><mText>"), StatusUnknownError},
  };
  for (const SCase& testCase : cases) {
    std::unique_ptr<CObject> object;
    EXPECT_EQ(readXml(testCase.text, object), testCase.status) << testCase.text;
    // Holds also for the cases that fail deep inside a document, after the outer object has been
    // made: a partly filled object must not reach the caller.
    EXPECT_EQ(object, nullptr) << testCase.text;
  }
}

// The number 65543 is 65536 + 7, so its low 16 bits are 7, the type number that the writer gives
// an int. The mU8 element carries no type attributes at all and is still read, with 0x1f giving
// 31.
TEST(XmlObjectReaderTest, ChecksOnlyTheTypeAttributesGiven) {
  std::unique_ptr<CObject> object;
  // Only the low 16 bits of a type number count.
  ASSERT_EQ(
      readXml(document("STestAll", "<mI32 ValueType='65543'>-7</mI32><mU8>0x1f</mU8>"), object), 0);
  EXPECT_EQ(static_cast<STestAll&>(*object).mI32, -7);
  EXPECT_EQ(static_cast<STestAll&>(*object).mU8, 31);
}

// The index attribute does not place an item: 5, a missing index and 99 simply give the three
// numbers in the order they appear. The item with a blank before nullptr adds nothing, yet the
// read still succeeds, so one entry is left.
TEST(XmlObjectReaderTest, AppendsItemsInDocumentOrder) {
  std::unique_ptr<CObject> object;
  ASSERT_EQ(readXml(document("STestAll",
                             "<mNumbers><item index='5'>1</item><item>2</item>"
                             "<item index='99'>3</item></mNumbers>"
                             "<mItems><item> nullptr</item><item>nullptr</item></mItems>"),
                    object),
            0);
  const auto& all = static_cast<STestAll&>(*object);
  EXPECT_EQ(all.mNumbers, (std::vector<int>{1, 2, 3}));
  // Only the exact text stands for a null item.
  ASSERT_EQ(all.mItems.size(), 1u);
  EXPECT_EQ(all.mItems[0], nullptr);
}

TEST(XmlObjectReaderTest, ARepeatedPointerElementReplacesTheObjectOfTheFirst) {
  const std::string item = "<STestItem><Properties><mId>%</mId></Properties></STestItem>";
  // The percent sign is a placeholder, replaced by a different mId in each copy, so that the final
  // value tells which of the two elements won.
  std::string first = item, second = item;
  first.replace(first.find('%'), 1, "1");
  second.replace(second.find('%'), 1, "2");
  std::unique_ptr<CObject> object;
  // The first object is freed (the leak check of the build sees it otherwise).
  ASSERT_EQ(readXml(document("STestAll", "<mPointer>" + first + "</mPointer><mPointer>" + second +
                                             "</mPointer>"),
                    object),
            0);
  const auto& all = static_cast<STestAll&>(*object);
  ASSERT_NE(all.mPointer, nullptr);
  EXPECT_EQ(all.mPointer->mId, 2);
}

// Text outside a value is ignored, such as the stray word before Properties and the line breaks
// between elements. Inside an item nothing is trimmed: the newline and the two blanks before the a
// belong to the string.
TEST(XmlObjectReaderTest, TakesAnElementsOwnTextOnly) {
  std::unique_ptr<CObject> object;
  ASSERT_EQ(readXml("<STestAll>stray<Properties>\n    <mText>value</mText>\n    "
                    "<mWords><item>\n  a</item></mWords></Properties></STestAll>",
                    object),
            0);
  EXPECT_EQ(static_cast<STestAll&>(*object).mText, "value");
  EXPECT_EQ(static_cast<STestAll&>(*object).mWords, (std::vector<std::string>{"\n  a"}));
}

TEST(XmlObjectReaderTest, ServesSeveralDocuments) {
  // The temporary object lives until the end of this statement, long enough for writeXml to use
  // its raw pointer.
  const std::string text = writeXml(std::make_unique<STestItem>().get());
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<unsigned int>(text.size()));
  CXmlObjectReader reader(&stream);
  CObject* first = nullptr;
  ASSERT_EQ(reader.deserialize(first), 0);
  // Takes ownership before the next ASSERT, which leaves the function when it fails and would
  // otherwise leak the object.
  std::unique_ptr<CObject> firstOwner(first);
  // The first read has moved the stream forward, so it has to be rewound before the same reader
  // can find a document again.
  ASSERT_EQ(stream.seek(AStream::SeekBegin, 0), 0);
  CObject* second = nullptr;
  ASSERT_EQ(reader.deserialize(second), 0);
  std::unique_ptr<CObject> secondOwner(second);
  // Both objects are still alive here, so different addresses prove that the second read built a
  // new one.
  EXPECT_NE(first, second);
  // A failing third document deletes only its own object.
  const std::string bad = document("STestItem", "<mId>x</mId>");
  CMemoryStream badStream(reinterpret_cast<const unsigned char*>(bad.data()),
                          static_cast<unsigned int>(bad.size()));
  CXmlObjectReader badReader(&badStream);
  CObject* third = nullptr;
  EXPECT_EQ(badReader.deserialize(third), StatusUnknownError);
  EXPECT_EQ(third, nullptr);
}

class XmlObjectReaderLogTest : public CLogTestBase {};

// Checks the log records of each failing read, in order and without extras. A case with an empty
// list, such as the unknown property, must log nothing on this logger.
TEST_F(XmlObjectReaderLogTest, NamesWhatDoesNotFit) {
  // The pattern puts the level before the message, so the expected lines check the severity as
  // well.
  attach("Core.Base.Rtti.Serialization.Xml.EventHandler", "${level} ${logdata}");
  struct SCase {
    std::string text;
    std::vector<std::string> lines;
  };
  const SCase cases[] = {
      {document("STestAll", "<mU32 ValueType='7'>1</mU32>"),
       {"Warning Type mismatch at property mU32",
        "Warning Invalid property attribute (property: mU32 attribute: ValueType value: 7)"}},
      {document("STestAll", "<mI32 ValueType='x'>1</mI32>"),
       {"Warning Invalid format",
        "Warning Invalid property attribute (property: mI32 attribute: ValueType value: x)"}},
      {"<STestItem id='3'><Properties/></STestItem>",
       {"Warning Invalid state 1 (property: STestItem attribute: id value: 3)"}},
      {document("STestAll", "<mNumbers><item key='1'>1</item></mNumbers>"),
       {"Trace Invalid array item format at attribute: key"}},
      {document("STestAll", "<mU8>abc</mU8>"),
       {"Error Failed to load property mU8 with value 'abc'"}},
      {document("STestAll", "<mLevel>Loud</mLevel>"),
       {"Error Failed to load property mLevel with value: Loud"}},
      {document("STestAll", "<mLevels><item>Loud</item></mLevels>"),
       {"Warning Failed to add Loud to mLevels enum array property"}},
      {document("STestAll", "<mNumbers><item>x</item></mNumbers>"),
       {"Warning Failed to add item to mNumbers array property"}},
      {document("STestAll", "<mMissing ValueType='7'/>"), {}},
  };
  // Counts the records of the finished cases, because mLines keeps collecting over the whole loop.
  size_t seen = 0;
  for (const SCase& testCase : cases) {
    std::unique_ptr<CObject> object;
    EXPECT_LT(readXml(testCase.text, object), 0) << testCase.text;
    // A marker record ends each case, so that all of the case's records have arrived.
    ZQ_LOG_INFO(mLogger) << "end";
    // Waits for the total so far, the lines of this case and the marker. The first case needs 0 +
    // 2 + 1 = 3 records, and the second, starting at 3, waits for 6.
    ASSERT_TRUE(mLines->waitFor(seen + testCase.lines.size() + 1));
    const std::vector<std::string> lines = mLines->get();
    std::vector<std::string> expected = testCase.lines;
    expected.push_back("end");
    // Only the records after the earlier cases are compared. An unexpected record makes this tail
    // differ from the list, so it is noticed too.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(seen), lines.end()),
              expected)
        << testCase.text;
    seen = lines.size();
  }
}

// Fixes the lenient behaviour of parse: trailing text is ignored, and numbers too large for the
// type wrap round instead of failing. Code that reads documents gets the same results, so a
// stricter parse would change what is accepted.
TEST(XmlValueConversionTest, ConvertsTextsAsTheStandardScan) {
  struct SUnsignedCase {
    const char* text;
    int status;
    unsigned value;
  };
  // For one byte, 256 wraps to 0 and -1 to 255, both reported as success. A blank before 0x10
  // gives 0, as a decimal scan does when it stops at the x. Text without a leading number fails.
  const SUnsignedCase u8Cases[] = {{"0xff", 0, 255},
                                   {"0XFF", 0, 255},
                                   {"255", 0, 255},
                                   {"256", 0, 0},
                                   {"-1", 0, 255},
                                   {"12abc", 0, 12},
                                   {" 0x10", 0, 0},
                                   {"abc", StatusSyntaxError, 77},
                                   {"", StatusSyntaxError, 77}};
  for (const SUnsignedCase& testCase : u8Cases) {
    // No successful case gives 77, so finding it afterwards proves that a failed parse left the
    // value alone.
    unsigned char value = 77;
    EXPECT_EQ(CHandler::parse(testCase.text, value), testCase.status) << testCase.text;
    EXPECT_EQ(value, testCase.value) << testCase.text;
  }
  unsigned long long u64 = 0;
  EXPECT_EQ(CHandler::parse("0xFFFFFFFFFFFFFFFF", u64), 0);
  EXPECT_EQ(u64, 18446744073709551615ull);

  int i32 = 0;
  // A leading zero means octal for int, so 010 is 8, and 0x means hexadecimal.
  EXPECT_EQ(CHandler::parse("010", i32), 0);
  EXPECT_EQ(i32, 8);
  EXPECT_EQ(CHandler::parse("0x10", i32), 0);
  EXPECT_EQ(i32, 16);
  EXPECT_EQ(CHandler::parse("abc", i32), StatusUnknownError);
  // Still the 16 of the call before, since the failed parse must not touch it.
  EXPECT_EQ(i32, 16);
  signed char i8 = 0;
  EXPECT_EQ(CHandler::parse("-128", i8), 0);
  EXPECT_EQ(i8, -128);

  double f64 = 0;
  EXPECT_EQ(CHandler::parse("1.5e3", f64), 0);
  EXPECT_EQ(f64, 1500);
  EXPECT_EQ(CHandler::parse("nan", f64), 0);
  // NaN is not equal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(f64));
  EXPECT_EQ(CHandler::parse("", f64), StatusUnknownError);
  float f32 = 0;
  // A leading blank is skipped and the letters after the number are dropped, so -2.5 remains.
  EXPECT_EQ(CHandler::parse(" -2.5xyz", f32), 0);
  EXPECT_EQ(f32, -2.5f);
  EXPECT_EQ(CHandler::parse("x", f32), StatusUnknownError);

  // Only the word true, in the mixes of case tried here, gives true. Texts such as 1, yes or True
  // after a blank give false and still count as success, so a misspelt flag is not reported.
  const std::pair<const char*, bool> boolCases[] = {
      {"True", true}, {"true", true},   {"TRUE", true}, {"1", false},
      {"yes", false}, {"False", false}, {"", false},    {" True", false}};
  for (const auto& [text, expected] : boolCases) {
    // Starts as the opposite of the expected result, so a parse that returned 0 without storing
    // anything would be caught.
    bool value = !expected;
    EXPECT_EQ(CHandler::parse(text, value), 0);
    EXPECT_EQ(value, expected) << text;
  }
  std::string text = "old";
  // An empty text is a valid string value: it has to replace the old content, whereas the numeric
  // overloads tried above reject it.
  EXPECT_EQ(CHandler::parse("", text), 0);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace zq
