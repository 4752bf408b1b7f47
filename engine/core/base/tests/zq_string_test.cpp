/*
 * Covers the text utilities: splitting math expressions into typed tokens, printf-style formatting
 * into strings, and the in-place helpers for case, replacement and stream reuse. Token tests go
 * through a helper that walks the tokenizer's iterators and collects text and type pairs for
 * comparison with a table. The others call static functions directly and concentrate on limits,
 * such as overlong output or a null buffer.
 */
#include "zq/base/zq_string.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "zq/base/zq_math_expression_tokenizer.h"
#include "zq/base/zq_string_helper.h"

namespace zq {
namespace {

using Token = std::pair<std::string, CMathExpressionTokenizer::ETokenType>;

// Copies each token's text into its own std::string, so the returned pairs stay valid after the
// tokenizer is gone.
std::vector<Token> tokenize(const std::string& text) {
  std::vector<Token> tokens;
  CMathExpressionTokenizer tokenizer(text);
  for (auto it = tokenizer.begin(); it != tokenizer.end(); ++it) {
    tokens.emplace_back(std::string(it->mText), it->mType);
  }
  return tokens;
}

TEST(MathExpressionTokenizerTest, SplitsFormulasIntoTypedTokens) {
  using T = CMathExpressionTokenizer;
  struct Case {
    std::string text;
    std::vector<Token> expected;
  };
  // A name becomes eFunction when an opening bracket follows, even after a space, as in "max (". A
  // comma or "$" yields eInvalid without ending the scan. Minus stays a separate operator, so
  // "A--B" gives two of them, while "<=", "==", "&&" and "<<" are taken as one token.
  const std::vector<Case> cases = {
      {"2*(A+1.5)",
       {{"2", T::eNumber},
        {"*", T::eOperator},
        {"(", T::eOpeningBracket},
        {"A", T::eIdentifier},
        {"+", T::eOperator},
        {"1.5", T::eNumber},
        {")", T::eClosingBracket}}},
      {"max (A, B)",
       {{"max", T::eFunction},
        {"(", T::eOpeningBracket},
        {"A", T::eIdentifier},
        {",", T::eInvalid},
        {"B", T::eIdentifier},
        {")", T::eClosingBracket}}},
      {"A*-B",
       {{"A", T::eIdentifier}, {"*", T::eOperator}, {"-", T::eOperator}, {"B", T::eIdentifier}}},
      {"A--B",
       {{"A", T::eIdentifier}, {"-", T::eOperator}, {"-", T::eOperator}, {"B", T::eIdentifier}}},
      {"A + 1  ", {{"A", T::eIdentifier}, {"+", T::eOperator}, {"1", T::eNumber}}},
      {"a<=b==c&&d<<2",
       {{"a", T::eIdentifier},
        {"<=", T::eOperator},
        {"b", T::eIdentifier},
        {"==", T::eOperator},
        {"c", T::eIdentifier},
        {"&&", T::eOperator},
        {"d", T::eIdentifier},
        {"<<", T::eOperator},
        {"2", T::eNumber}}},
      {"Gain.Value_2 12. 7",
       {{"Gain.Value_2", T::eIdentifier}, {"12.", T::eNumber}, {"7", T::eNumber}}},
      {"$", {{"$", T::eInvalid}}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenize(c.text), c.expected) << "'" << c.text << "'";
}

TEST(MathExpressionTokenizerTest, BeginEqualsEndForBlankText) {
  const std::string text = "  \t ";
  CMathExpressionTokenizer blank(text);
  EXPECT_TRUE(blank.begin() == blank.end());
}

TEST(StringTest, FormatStringFormatsAndCutsAt1023Characters) {
  EXPECT_EQ(CString::formatString("worker_%u", 3u), "worker_3");
  const std::string longText(2000, 'x');
  EXPECT_EQ(CString::formatString("%s", longText.c_str()).size(), 1023u);
  EXPECT_EQ(CString::formatString(L"%d-%ls", 7, L"a"), L"7-a");
  // The wide overload treats overlong output differently: 2000 characters give an empty string,
  // not the first 1023.
  EXPECT_EQ(CString::formatString(L"%ls", std::wstring(2000, L'y').c_str()), L"");
}

TEST(StringHelperTest, ComparesAndChangesCaseBytewise) {
  EXPECT_TRUE(CStringHelper::iequals("Gain", "gAIN"));
  EXPECT_FALSE(CStringHelper::iequals("Gain", "Gains"));
  std::string text = "MiXeD_1";
  CStringHelper::tolower(text);
  EXPECT_EQ(text, "mixed_1");
  CStringHelper::toupper(text);
  EXPECT_EQ(text, "MIXED_1");
  CStringHelper::replace('_', '.', text);
  EXPECT_EQ(text, "MIXED.1");
}

TEST(StringHelperTest, ClearStreamResetsContentAndFormatting) {
  std::stringstream stream;
  // Leaves hex, fill and precision changed on the stream; setw applies only to the 255 and then
  // lapses.
  stream << std::hex << std::setw(8) << std::setfill('0') << std::setprecision(2) << 255 << 1.23456;
  stream.setstate(std::ios::failbit);
  CStringHelper::clearStream(stream);
  EXPECT_TRUE(CStringHelper::getView(stream).empty());
  // Output appears only if the failbit was cleared as well. Default precision gives 0.333333, and
  // 255 rather than ff shows that decimal is back.
  stream << 1.0 / 3.0 << ' ' << 255;
  EXPECT_EQ(CStringHelper::getView(stream), "0.333333 255");
  // The cast makes the argument a typed null pointer, which selects the buffer overload; null
  // yields an empty view.
  EXPECT_TRUE(CStringHelper::getView(static_cast<const std::stringbuf*>(nullptr)).empty());
}

}  // namespace
}  // namespace zq
