#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq/serial/json/zq_json_value.h"
#include "zq_json_test_support.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace {

using test::canonicalJson;
using test::hexOf;
using test::parseJsonText;

// Documents on which the dialect must answer as Python's json module does:
// the same accept or reject, the same values.
const std::vector<std::string>& sharedCorpus() {
  static const std::vector<std::string> sCorpus = {
      "{\"a\": 1, \"b\": [true, false, null], \"c\": \"x\"}",
      "[]",
      "{}",
      "[[]]",
      "[{}]",
      "{\"\": 0}",
      "\"top\"",
      "42",
      "-0.0",
      "1e10",
      "2.5E-3",
      "1E+2",
      "0.1",
      "123456789012345678",
      "-9.875e-300",
      "1.7976931348623157e308",
      "5e-324",
      "1e400",
      "-1e400",
      "1e-400",
      " \t\n\r[1 , 2 ]\n",
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
      "{\"outer\": {\"inner\": {\"deep\": [1, [2, [3, {\"x\": \"y\"}]]]}}}",
      "\"gr\xC3\xBC\xC3\x9F"
      "e\"",
      "{\"gr\xC3\xBC\xC3\x9F"
      "e\": \"\xE2\x82\xAC\"}",
      "[0, -1, 1.5, -2.25e+3, 3E-2]",
      "{\"a\":{\"b\":{\"c\":{}}},\"d\":[[],[[]]]}",
      "",
      "   ",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{'a':1}",
      "[1 2]",
      "tru",
      "nul",
      "falsy",
      "[",
      "{",
      "]",
      "\"abc",
      "+1",
      ".5",
      "[1}",
      "{\"a\":1]",
      "\"\\q\"",
      "\"\\x41\"",
      "1e",
      "1e,",
      "[1e]",
      "[-e]",
      "\xEF\xBB\xBF{}",
      "[true false]",
      "{\"a\":}",
      "{,}",
      "[,1]",
      ":",
      "infinity",
  };
  return sCorpus;
}

struct SDifference {
  std::string document;
  std::string ours;  // canonical value, or "reject"
};

// Where the dialect differs from JSON on purpose; Python must disagree.
const std::vector<SDifference>& deliberateDifferences() {
  static const std::vector<SDifference> sDifferences = {
      {"\"it\\'s\"", "s69742773"},                             // \' is an escape
      {"\"\\u0041\"", "reject"},                               // \u is not supported
      {"{\"k\": 1, \"k\": 2}", "{k6b:0x1.0000000000000p+0}"},  // the first member wins
      {"{} trailing", "{}"},                                   // text after the value is ignored
      {"[1] [2]", "[0x1.0000000000000p+0]"},
      {"007", "0x1.c000000000000p+2"},  // leading zeros
      {"[01]", "[0x1.0000000000000p+0]"},
      {"1.", "0x1.0000000000000p+0"},   // no digits after the point
      {"-", "0x0.0p+0"},                // a lone minus is 0
      {"1e+", "0x1.0000000000000p+0"},  // an exponent without digits
      {"-.5", "-0x1.0000000000000p-1"},
      {"NaN", "reject"},  // no NaN or infinities
      {"Infinity", "reject"},
      {"-Infinity", "0x0.0p+0"},                             // a lone minus, then ignored text
      {"-0", "-0x0.0p+0"},                                   // every number is a double
      {"\"a\tb\"", "s610962"},                               // raw control characters
      {"[" + std::string(65, '1') + "]", "reject"},          // numbers of 64 characters at most
      {"{\"" + std::string(256, 'k') + "\": 1}", "reject"},  // keys of 255 characters at most
      {std::string(300, '[') + std::string(300, ']'), "reject"},  // 256 levels at most
  };
  return sDifferences;
}

std::string ourAnswer(const std::string& document) {
  CJsonValue value;
  return parseJsonText(document, value) == StatusOk ? canonicalJson(value) : "reject";
}

TEST(JsonDifferentialTest, DialectAgreesWithPythonExceptWhereItDiffersOnPurpose) {
  std::vector<std::string> documents = sharedCorpus();
  for (const SDifference& difference : deliberateDifferences()) {
    documents.push_back(difference.document);
  }
  std::string input;
  for (const std::string& document : documents) input += hexOf(document) + "\n";
  const std::string script = std::string(test::sPythonCanonical) + R"PY(
for line in open(sys.argv[1]):
    line = line.strip()
    try:
        value = json.loads(bytes.fromhex(line).decode('utf-8'))
        print(canon(value))
    except Exception:
        print('reject')
)PY";
  std::string output;
  ZQ_REQUIRE_PEER(test::pythonAvailable(), "python3");
  std::string errors;
  ASSERT_TRUE(test::runPython(script, input, output, &errors)) << errors;
  const std::vector<std::string> answers = test::splitLines(output);
  ASSERT_EQ(answers.size(), documents.size());

  const size_t shared = sharedCorpus().size();
  for (size_t i = 0; i < shared; ++i) {
    EXPECT_EQ(ourAnswer(documents[i]), answers[i]) << "document: " << documents[i];
  }
  for (size_t i = shared; i < documents.size(); ++i) {
    const SDifference& difference = deliberateDifferences()[i - shared];
    const std::string ours = ourAnswer(difference.document);
    EXPECT_EQ(ours, difference.ours) << "document: " << difference.document.substr(0, 60);
    EXPECT_NE(ours, answers[i]) << "no longer a difference: " << difference.document.substr(0, 60);
  }
}

}  // namespace
}  // namespace zq
