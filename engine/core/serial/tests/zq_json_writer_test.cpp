/*
 * Writes test objects as JSON and checks the text, first against fixed layouts and then by reading
 * it back. writeJson is the common path: it serializes into a memory stream, checks the status and
 * returns what was written, also after a failure. The round trip sends that text through the
 * reader and the deserializer into a second object, writes it again, and lets Python parse the
 * same text for comparison. Further tests cover numbers that are refused before any output and a
 * locale with a decimal comma.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_object_writer.h"
#include "zq/serial/json/zq_json_value_object_deserializer.h"
#include "zq_json_test_support.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test_classes.h"
#include "zq_test_locale.h"

namespace zq {
namespace {

using namespace zq::test;

// The status is checked here, so callers that pass a failure status can still examine the partial
// text. Without a name function the keys lose their m prefix, as in u8 for mU8.
std::string writeJson(const CObject* object, TStatus expected = StatusOk,
                      CJsonObjectWriter::TNameFunction names = nullptr) {
  CMemoryStream stream(0u);
  CJsonObjectWriter writer(&stream, names);
  EXPECT_EQ(writer.serialize(object), expected);
  unsigned long long length = 0;
  EXPECT_GE(stream.getLength(length), 0);
  // The explicit length means the buffer needs no terminator.
  return std::string(reinterpret_cast<const char*>(stream.getBuffer()), length);
}

// Many values sit at or near the limits of their type, such as 65535 and 2^64 - 1. Members left
// alone show the empty forms: a null pointer and two empty arrays.
void fill(STestAll& all) {
  all.mFlag = true;
  all.mU8 = 200;
  all.mI8 = -5;
  all.mU16 = 65535;
  all.mI16 = -300;
  all.mU32 = 4000000000u;
  all.mHex = 255;
  all.mI32 = -7;
  all.mU64 = 18446744073709551615ull;
  all.mI64 = -9000000000ll;
  all.mF32 = 0.1f;
  all.mF64 = 1e20;
  all.mText = "q\"a\\b";
  all.mLevel = ETestLevel::Warning;
  all.mItem.mId = 3;
  all.mItem.mWeight = 0.5;
  all.mBits = {true, false};
  // A single element, because this property is written without brackets when it holds just one.
  all.mNumbers = {7};
  all.mWords = {"x"};
  all.mLevels.push_back(ETestLevel(ETestLevel::Debug));
  STestItem* first = new STestItem;
  first->mId = 1;
  first->mWeight = 2;
  STestSpecialItem* special = new STestSpecialItem;
  special->mId = 4;
  special->mLabel = "special";
  // The list takes raw pointers to three cases: the element class itself, null, and a derived
  // class. Whoever replaces the list must first delete the items, as the round trip does.
  all.mItems = {first, nullptr, special};
}

// Compared byte for byte, with no line break after the last brace. The lone 7 has no brackets and
// stands on its own line. Floating-point values have six decimals and no exponent, so 1e20 is
// written out in full. Only the special item gets a _meta entry, since its class is not the
// element class of the list.
const char* const sGolden = R"({
  "flag": true,
  "u8": 200,
  "i8": -5,
  "u16": 65535,
  "i16": -300,
  "u32": 4000000000,
  "hex": "#FF",
  "i32": -7,
  "u64": 18446744073709551615,
  "i64": -9000000000,
  "f32": 0.100000,
  "f64": 100000000000000000000.000000,
  "text": "q\"a\\b",
  "level": "Warning",
  "item": {
    "id": 3,
    "weight": 0.500000
  },
  "pointer": null,
  "bits": [
    true,
    false
  ],
  "numbers":
  7,
  "hexList": [],
  "values": [],
  "words": [
    "x"
  ],
  "levels": [
    "Debug"
  ],
  "items": [
    {
      "id": 1,
      "weight": 2.000000
    },
    null,
    {
      "_meta": {
        "class": "STestSpecialItem"
      },
      "id": 4,
      "weight": 0.000000,
      "label": "special"
    }
  ]
})";

TEST(JsonWriterTest, WritesTheSpecifiedLayout) {
  STestAll all;
  fill(all);
  EXPECT_EQ(writeJson(&all), sGolden);
  // With this name function the keys are the member names, unchanged.
  EXPECT_EQ(writeJson(&all.mItem, StatusOk, &CJsonObjectWriter::keepPropertyName),
            "{\n  \"mId\": 3,\n  \"mWeight\": 0.500000\n}");
  // This class adds no properties, so the five of its base are written. As the top-level object it
  // gets no _meta entry either.
  STestEmptyDerived base;
  base.mLevel = ETestLevel::Trace;
  EXPECT_EQ(writeJson(&base),
            "{\n  \"enabled\": false,\n  \"small\": 0,\n  \"tiny\": 0,\n"
            "  \"name\": \"\",\n  \"level\": \"Trace\"\n}");
  EXPECT_EQ(writeJson(nullptr, StatusInvalidArgument), "");
}

TEST(JsonWriterTest, ValuesAreFormattedAndEscapedByType) {
  STestAll all;
  // Hexadecimal values use capitals and no padding: 0 is #0.
  all.mHexList = {0, 0xABCDEF};
  // With two elements the brackets come back, unlike the single 7 in the golden text.
  all.mNumbers = {1, -2};
  all.mText = "it's \"q\" \\ a\nb";
  // Six decimals cannot show 1e-7, so it is written as zero.
  all.mF64 = 0.0000001;
  all.mLevel = ETestLevel::Info;
  const std::string text = writeJson(&all);
  EXPECT_NE(text.find("\"hexList\": [\n    \"#0\",\n    \"#ABCDEF\"\n  ]"), std::string::npos);
  EXPECT_NE(text.find("\"numbers\": [\n    1,\n    -2\n  ]"), std::string::npos);
  EXPECT_NE(text.find("\"text\": \"it\\'s \\\"q\\\" \\\\ a\nb\""), std::string::npos);
  EXPECT_NE(text.find("\"f64\": 0.000000,"), std::string::npos);

  // An enum value without a name cannot be written; the document ends there.
  all.mLevel = ETestLevel();
  // This failure shows up only during writing, so the text up to the value stays in the stream,
  // unlike with the refused numbers below.
  const std::string cut = writeJson(&all, StatusUnknownError);
  const std::string tail = "\n  \"level\": ";
  // Guards the subtraction in the next line, which would wrap around for a shorter text.
  ASSERT_GE(cut.size(), tail.size());
  EXPECT_EQ(cut.substr(cut.size() - tail.size()), tail);
}

TEST(JsonWriterTest, RefusesNumbersItsReaderCannotReadWithoutWritingAnything) {
  // 1e58 takes 66 characters as "%f", more than the reader takes for a number.
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e58, -1e57};
  // Each value is tried as a direct member, in an array, in an embedded object and in an object
  // behind a pointer. The empty output shows that all four places are checked before the first
  // byte is written.
  for (double value : values) {
    STestAll all;
    all.mF64 = value;
    EXPECT_EQ(writeJson(&all, StatusInvalidArgument), "");
    STestAll inArray;
    inArray.mValues = {1.0, value};
    EXPECT_EQ(writeJson(&inArray, StatusInvalidArgument), "");
    STestAll nested;
    nested.mItem.mWeight = value;
    EXPECT_EQ(writeJson(&nested, StatusInvalidArgument), "");
    STestAll inItem;
    inItem.mItems.push_back(new STestItem);
    static_cast<STestItem*>(inItem.mItems[0])->mWeight = value;
    EXPECT_EQ(writeJson(&inItem, StatusInvalidArgument), "");
  }
  STestAll single;
  single.mF32 = std::numeric_limits<float>::infinity();
  EXPECT_EQ(writeJson(&single, StatusInvalidArgument), "");
  STestAll largest;
  // The largest case that fits: 57 digits, the point and six decimals make exactly 64 characters.
  // -1e57 above needs 66 with its sign.
  largest.mF64 = 9.99e56;
  // Needed for a successful write, since an enum value without a name would end the document.
  largest.mLevel = ETestLevel::Info;
  largest.mF32 = std::numeric_limits<float>::max();
  const std::string text = writeJson(&largest);
  CJsonValue back;
  EXPECT_EQ(parseJsonText(text, back), StatusOk);
}

// Skips what the reader does not take back: object pointers and the
// hexadecimal strings of unsigned properties.
class CSkippingMapper : public CDefaultPropertyMapper {
 public:
  CPropertyRef getPropertyByKey(CObject* object, const std::string& key) const override {
    // An empty reference makes the deserializer pass over the key without failing.
    if (key == "pointer" || key == "hex" || key == "hexList") return CPropertyRef();
    return CDefaultPropertyMapper::getPropertyByKey(object, key);
  }
};

// The writer's strings escape an apostrophe and leave control characters raw, as its reader
// takes them; everything else must be JSON as Python's strict parser reads it.
TEST(JsonWriterTest, OutputRoundTripsAndIsStandardJsonBarApostropheEscapesAndRawControls) {
  STestAll all;
  fill(all);
  // Items are read back as the element class: no class is written.
  deleteItems(all.mItems);
  // Two plain items, because a null or a derived class would not come back the same.
  all.mItems = {new STestItem, new STestItem};
  static_cast<STestItem*>(all.mItems[1])->mId = 8;
  all.mValues = {-1.5, 1e-3, 123456.25};
  // Covers raw control characters, a two-byte UTF-8 letter and a slash that needs no escape.
  all.mText = "it's \"q\" \\ a\nb\tc\r\x01\x1f\x7f \xc3\xbc /";
  // The second and third words put a backslash next to an apostrophe in both orders, which only
  // comes out right if the escapes are read in pairs.
  all.mWords = {"'", "\\'", "'\\", "\n\n", ""};
  const std::string text = writeJson(&all);
  ASSERT_NE(text.find("it\\'s"), std::string::npos);  // the samples hold what needs the allowance
  ASSERT_NE(text.find('\x01'), std::string::npos);

  CJsonValue value;
  ASSERT_EQ(parseJsonText(text, value), StatusOk);
  STestAll back;
  CSkippingMapper mapper;
  ASSERT_EQ(CJsonValueObjectDeserializer().deserialize(value, &back, &mapper), StatusOk);
  // The mapper skipped this key, so the member is copied by hand; otherwise the second text would
  // differ.
  back.mHex = all.mHex;
  // Equal text covers the members that are not compared one by one below.
  EXPECT_EQ(writeJson(&back), text);
  EXPECT_EQ(back.mText, all.mText);
  EXPECT_EQ(back.mWords, all.mWords);
  // The text holds only 0.100000, yet the nearest float to that is again 0.1f.
  EXPECT_EQ(back.mF32, 0.1f);
  EXPECT_EQ(back.mU64, all.mU64);  // 2^64 as a double stores the maximum
  ASSERT_EQ(back.mItems.size(), 2u);

  // Escapes are taken left to right: \\\' is an escaped backslash, then an escaped apostrophe.
  const std::string script = std::string(sPythonCanonical) + R"PY(
import re
text = open(sys.argv[1], encoding='utf-8', newline='').read()
text = re.sub(r"\\(.)", lambda m: "'" if m.group(1) == "'" else m.group(0), text, flags=re.S)
print(canon(json.loads(text, strict=False)))
)PY";
  // Stands after the C++ checks, so those run even where python3 is missing.
  ZQ_REQUIRE_PEER(pythonAvailable(), "python3");
  std::string output;
  std::string errors;
  ASSERT_TRUE(runPython(script, text, output, &errors)) << "Python rejects the output: " << errors;
  // print() adds the line break.
  EXPECT_EQ(output, canonicalJson(value) + "\n");
}

TEST(JsonLocaleTest, NumbersIgnoreADecimalCommaLocale) {
  CDecimalCommaLocale locale;
  ZQ_REQUIRE_PEER(locale.isActive(), "the de_DE.UTF-8 locale (locales)");
  char printed[32];
  std::snprintf(printed, sizeof(printed), "%f", 2.5);
  ASSERT_STREQ(printed, "2,500000");  // the locale is really in effect

  CJsonValue value;
  ASSERT_EQ(parseJsonText("[2.5, -1.25e2]", value), StatusOk);
  // 2.5 and -125 are exact as doubles, so plain equality works here, as it does for 0.75 below.
  EXPECT_EQ((*value.mArray)[0].mNumber, 2.5);
  EXPECT_EQ((*value.mArray)[1].mNumber, -125);

  STestAll all;
  // Converting text for a property is a separate entry point from the JSON reader, so it is
  // checked under the locale too.
  ASSERT_EQ(all.getProperty("mF64").deserializeValue("2.5"), StatusOk);
  EXPECT_EQ(all.mF64, 2.5);
  ASSERT_EQ(all.getProperty("mF32").deserializeValue("0.75"), StatusOk);
  EXPECT_EQ(all.mF32, 0.75f);
  all.mLevel = ETestLevel::Info;
  const std::string text = writeJson(&all);
  EXPECT_NE(text.find("\"f64\": 2.500000,"), std::string::npos);
  EXPECT_NE(text.find("\"f32\": 0.750000,"), std::string::npos);
}

}  // namespace
}  // namespace zq
