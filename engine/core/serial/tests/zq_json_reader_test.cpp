/*
 * Feeds JSON texts to the event reader and checks the events, the returned status, the reported
 * errors and the final stream position. parseEvents wraps a text in a memory stream and hands it
 * to CJsonReader::parse with a CEventRecorder, which keeps each event as a string. parseJsonText
 * takes a text through the value reader instead and yields a tree. The dialect table sends each
 * text down both paths, so the two must agree on the status. A recorder keeps its lists between
 * parses, so a test that reuses one clears what it compares again.
 */
#include "zq/serial/json/zq_json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/serial/json/zq_json_value_reader.h"
#include "zq_json_test_support.h"

namespace zq {
namespace {

using test::canonicalJson;
using test::parseJsonText;

// Records the events of one parse as short texts.
class CEventRecorder : public CJsonReader::IEventHandler {
 public:
  TStatus onStartObject() override { return record("{"); }
  TStatus onEndObject() override { return record("}"); }
  TStatus onStartArray() override { return record("["); }
  TStatus onEndArray() override { return record("]"); }
  TStatus onKey(const char* text, unsigned int length) override {
    // The text must be zero-terminated at length, although the length is passed as well;
    // onStringValuePart asks the same of the parts.
    EXPECT_EQ(text[length], '\0');
    return record("key:" + std::string(text, length));
  }
  TStatus onStartStringValue() override { return record("("); }
  TStatus onStringValuePart(const char* text, unsigned int length) override {
    EXPECT_EQ(text[length], '\0');
    // Only the length is kept, which is enough to show where a long value was cut.
    return record("part:" + std::to_string(length));
  }
  TStatus onEndStringValue() override { return record(")"); }
  TStatus onNumericValue(double value) override {
    return record("num:" + (testing::Message() << value).GetString());
  }
  TStatus onBooleanValue(bool value) override { return record(value ? "true" : "false"); }
  TStatus onNullValue() override { return record("null"); }
  void onParseError(unsigned long long position, const char* message) override {
    // Errors go to a list of their own, so they do not count towards mFailAt.
    mErrors.push_back(std::to_string(position) + ":" + message);
  }

  TStatus record(const std::string& event) {
    mEvents.push_back(event);
    // The event is stored before the comparison, so the failing event is itself in the list. -7 is
    // merely a value the test can recognise when parse() returns it.
    return mFailAt == mEvents.size() ? -7 : StatusOk;
  }

  std::vector<std::string> mEvents;
  std::vector<std::string> mErrors;
  // Counts events from 1. The list is never empty when record() compares, so 0 means no failure.
  size_t mFailAt = 0;
};

TStatus parseEvents(const std::string& text, CEventRecorder& recorder) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  CMemoryStream stream(bytes, static_cast<unsigned>(text.size()));
  return CJsonReader::parse(&stream, &recorder);
}

// A depth of 2 gives [[]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string nestedObjects(int depth) {
  // A depth of 2 gives {"k":{"k":1}}.
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"k\":";
  return text + "1" + std::string(depth, '}');
}
// Objects in arrays in objects...: both kinds count towards one bound.
std::string nestedMixed(int depth) {
  // Closers are inserted at the front because the innermost level must close first: a depth of 3
  // gives {"k":[{"k":1}]}.
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "{\"k\":" : "[";
    close.insert(0, i % 2 == 0 ? "}" : "]");
  }
  return open + "1" + close;
}

TEST(JsonReaderTest, DialectCasesGiveTheirStatusAndValue) {
  struct Case {
    std::string text;
    TStatus status;
    // How often onParseError is called. In the table a syntax error is reported once, while
    // StatusTooLong and StatusNotSupported come back without an error event.
    size_t errorEvents;
    std::string value;  // canonical form on success
  };
  const std::string key255(255, 'k');
  // Canonical keys are hex, and 'k' is 6b, so the expected text repeats that pair 255 times.
  std::string key255Hex;
  for (int i = 0; i < 255; ++i) key255Hex += "6b";
  // Limits are tested in pairs: 64 digits pass and 65 do not, a key may have 255 characters but
  // not 256, and nesting may reach 256 levels but not 257. Accepted oddities have their results
  // pinned as well: 007 is 7 (1.75 * 4, hence 0x1.c...p+2), a lone minus is 0, and of two equal
  // keys the first one wins. Text after a complete value does not cause an error.
  const Case cases[] = {
      {"{\"a\": 1}", StatusOk, 0, "{k61:0x1.0000000000000p+0}"},
      {"{\"a\": 1}\n", StatusOk, 0, "{k61:0x1.0000000000000p+0}"},
      {"{}", StatusOk, 0, "{}"},
      {"[]", StatusOk, 0, "[]"},
      {"{\"a\":1} trailing text", StatusOk, 0, "{k61:0x1.0000000000000p+0}"},
      {"{\"k\":1,\"k\":2}", StatusOk, 0, "{k6b:0x1.0000000000000p+0}"},
      {"{\"\":true}", StatusOk, 0, "{k:true}"},
      {"\"it\\'s\"", StatusOk, 0, "s69742773"},
      {"\"a\nb\"", StatusOk, 0, "s610a62"},
      {"1e10", StatusOk, 0, "0x1.2a05f20000000p+33"},
      {"2.5E-3", StatusOk, 0, "0x1.47ae147ae147bp-9"},
      {"007", StatusOk, 0, "0x1.c000000000000p+2"},
      {"1.", StatusOk, 0, "0x1.0000000000000p+0"},
      {"-", StatusOk, 0, "0x0.0p+0"},
      {"1e+", StatusOk, 0, "0x1.0000000000000p+0"},
      {"{\"" + key255 + "\":null}", StatusOk, 0, "{k" + key255Hex + ":null}"},
      {"[" + std::string(64, '1') + "]", StatusOk, 0, ""},
      {nested(256), StatusOk, 0, ""},
      {nestedObjects(256), StatusOk, 0, ""},
      {nestedMixed(256), StatusOk, 0, ""},
      {"", StatusSyntaxError, 1, ""},
      {" \t\r\n", StatusSyntaxError, 1, ""},
      {"[1,]", StatusSyntaxError, 1, ""},
      {"{\"a\":1,}", StatusSyntaxError, 1, ""},
      {"{\"a\" 1}", StatusSyntaxError, 1, ""},
      {"{a:1}", StatusSyntaxError, 1, ""},
      {"[1 2]", StatusSyntaxError, 1, ""},
      {"[truex]", StatusSyntaxError, 1, ""},
      {"\"open", StatusSyntaxError, 1, ""},
      {"\"\\q\"", StatusSyntaxError, 1, ""},
      {"\"\\u0041\"", StatusNotSupported, 0, ""},
      {"1e,", StatusSyntaxError, 1, ""},
      {"\xEF\xBB\xBF{}", StatusSyntaxError, 1, ""},
      {"+1", StatusSyntaxError, 1, ""},
      {".5", StatusSyntaxError, 1, ""},
      {"NaN", StatusSyntaxError, 1, ""},
      {"[" + std::string(65, '1') + "]", StatusTooLong, 0, ""},
      {"{\"" + std::string(256, 'k') + "\":1}", StatusTooLong, 0, ""},
      {nested(257), StatusTooLong, 0, ""},
      {nested(300), StatusTooLong, 0, ""},
      {nestedObjects(257), StatusTooLong, 0, ""},
      {nestedMixed(257), StatusTooLong, 0, ""},
      {"{\"a\":[{\"b\":", StatusSyntaxError, 1, ""},
  };
  for (const Case& c : cases) {
    // Some texts run to hundreds of characters; the trace shows only the start.
    SCOPED_TRACE(c.text.substr(0, 80));
    CEventRecorder recorder;
    EXPECT_EQ(parseEvents(c.text, recorder), c.status);
    EXPECT_EQ(recorder.mErrors.size(), c.errorEvents);
    // Starts from true instead of the default, so that eNull after a failed parse shows that the
    // reader reset the value.
    CJsonValue value(true);
    EXPECT_EQ(parseJsonText(c.text, value), c.status);
    if (c.status != StatusOk) {
      // A failed parse must not leave a half-built tree behind, even where the error comes deep
      // inside the text.
      EXPECT_EQ(value.mType, CJsonValue::eNull);
    } else if (!c.value.empty()) {
      // Rows with an empty value check the status alone; they are the number of 64 digits and the
      // three nestings of 256 levels.
      EXPECT_EQ(canonicalJson(value), c.value);
    }
  }
}

TEST(JsonReaderTest, LongValuesArriveInPartsOf256Characters) {
  CEventRecorder recorder;
  const std::string text = "{\"k\":\"" + std::string(600, 'v') + "\",\"e\":\"\"}";
  ASSERT_EQ(parseEvents(text, recorder), StatusOk);
  // 600 characters arrive as 256 + 256 + 88. Each key is preceded by a start-string event that has
  // no end event of its own, so a handler cannot simply pair starts with ends. The empty value has
  // a start and an end but no part.
  const std::vector<std::string> expected = {
      "{", "(", "key:k", "(", "part:256", "part:256", "part:88", ")", "(", "key:e", "(", ")", "}"};
  EXPECT_EQ(recorder.mEvents, expected);
  CJsonValue value;
  ASSERT_EQ(parseJsonText(text, value), StatusOk);
  // The value reader has to join the three parts again.
  EXPECT_EQ(value.findMember("k")->mString, std::string(600, 'v'));
}

TEST(JsonReaderTest, ErrorEventCarriesThePositionAfterTheOffendingByte) {
  CEventRecorder recorder;
  EXPECT_EQ(parseEvents("[1, x]", recorder), StatusSyntaxError);
  // Positions count the bytes consumed: [, 1, the comma, the blank and x make 5.
  EXPECT_EQ(recorder.mErrors, std::vector<std::string>{"5:Syntax error!"});
  recorder.mErrors.clear();
  EXPECT_EQ(parseEvents("\"\\z\"", recorder), StatusSyntaxError);
  // The quote, the backslash and z make 3.
  EXPECT_EQ(recorder.mErrors, std::vector<std::string>{"3:Undefined escape character!"});
}

// Memory that claims it cannot seek: the reader takes it byte by byte.
class CSequentialStream : public AStream {
 public:
  CSequentialStream(const unsigned char* data, unsigned n) : mMemory(data, n) {}
  bool canWrite() const override { return false; }
  bool canRead() const override { return true; }
  // This answer alone presents the stream as sequential; seek() below still forwards to the
  // memory.
  bool canSeek() const override { return false; }
  bool hasLength() const override { return true; }
  TStatus seek(ESeekType type, long long offset) override { return mMemory.seek(type, offset); }
  TStatus isEOF(bool& eof) const override { return mMemory.isEOF(eof); }
  TStatus getPosition(unsigned long long& position) const override {
    return mMemory.getPosition(position);
  }
  TStatus getLength(unsigned long long& length) const override { return mMemory.getLength(length); }
  TStatus writeData(const void* data, unsigned n, unsigned& written) override {
    return mMemory.writeData(data, n, written);
  }
  TStatus readData(void* data, unsigned n, unsigned& read) override {
    return mMemory.readData(data, n, read);
  }

 private:
  CMemoryStream mMemory;
};

TEST(JsonReaderTest, StreamStandsAfterTheValueAndTheByteThatEndedIt) {
  const std::string text = "{\"a\": [1, 2]}  xyz";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  CMemoryStream seekable(bytes, static_cast<unsigned>(text.size()));
  CSequentialStream sequential(bytes, static_cast<unsigned>(text.size()));
  // Both kinds of stream must end at the same position, so a caller can rely on it without knowing
  // how the stream was read. The object takes 13 bytes, the two blanks bring it to 15, and the x
  // that ends the search for more blanks is the 16th.
  for (AStream* stream : {static_cast<AStream*>(&seekable), static_cast<AStream*>(&sequential)}) {
    CJsonValue value;
    ASSERT_EQ(CJsonValueReader::parse(stream, value), StatusOk);
    EXPECT_EQ(canonicalJson(value), "{k61:[0x1.0000000000000p+0,0x1.0000000000000p+1]}");
    unsigned long long position = 0;
    ASSERT_EQ(stream->getPosition(position), StatusOk);
    EXPECT_EQ(position, 16u);  // just past the x
  }
  CEventRecorder recorder;
  const std::string bad = "[1, x]";
  // 6 is the length of bad. The error position must be the same 5 that the memory stream gives for
  // this text.
  CSequentialStream badStream(reinterpret_cast<const unsigned char*>(bad.data()), 6);
  EXPECT_EQ(CJsonReader::parse(&badStream, &recorder), StatusSyntaxError);
  EXPECT_EQ(recorder.mErrors, std::vector<std::string>{"5:Syntax error!"});
}

TEST(JsonReaderTest, HandlerFailureStopsTheParseWithItsStatus) {
  CEventRecorder recorder;
  // The events are [, num:1 and num:2, so the parse stops at the 2 and the 3 is never reported.
  recorder.mFailAt = 3;
  EXPECT_EQ(parseEvents("[1, 2, 3]", recorder), -7);
  EXPECT_EQ(recorder.mEvents.size(), 3u);
  EXPECT_EQ(CJsonReader::parse(nullptr, &recorder), StatusInvalidArgument);
  // The pointer is valid and the length is 0, which leaves the null handler as the reason for the
  // refusal. An empty text alone would give StatusSyntaxError.
  uint8_t empty = 0;
  CMemoryStream stream(&empty, 0);
  EXPECT_EQ(CJsonReader::parse(&stream, nullptr), StatusInvalidArgument);
}

TEST(JsonReaderTest, TopLevelScalarsAndEscapesBuildTheValue) {
  // The same object takes all three results, so each parse must replace the type and content left
  // by the one before.
  CJsonValue value;
  // Holds the eight escapes for quote, backslash, slash, \b, \f, \n, \r and \t in one string.
  ASSERT_EQ(parseJsonText("\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", value), StatusOk);
  EXPECT_EQ(value.mType, CJsonValue::eString);
  EXPECT_EQ(value.mString, "a\"b\\c/d\b\f\n\r\t");
  ASSERT_EQ(parseJsonText("  true ", value), StatusOk);
  EXPECT_EQ(value.mType, CJsonValue::eBoolean);
  EXPECT_TRUE(value.mBoolean);
  ASSERT_EQ(parseJsonText("[null, -2.5, {\"x\": []}]", value), StatusOk);
  // Asserted, not merely expected, because the lines below index the array.
  ASSERT_EQ(value.mArray->size(), 3u);
  EXPECT_EQ((*value.mArray)[0].mType, CJsonValue::eNull);
  EXPECT_EQ((*value.mArray)[1].mNumber, -2.5);
  // An empty array still has an mArray, of size 0; the pointer is not null.
  EXPECT_EQ((*value.mArray)[2].findMember("x")->mArray->size(), 0u);
}

}  // namespace
}  // namespace zq
