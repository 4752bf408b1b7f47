/*
 * Splits a math expression into tokens, one per step of the iterator. A token's text is a view
 * into the input, not a copy, so the input must outlive it. The constructor only sets positions,
 * and begin() advances once to stand on the first token. parseNextToken skips blanks, then
 * readToken finds the end and type of the token.
 */
#include "zq/base/zq_math_expression_tokenizer.h"

#include <cctype>
#include <cstring>

namespace zq {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
// strchr also finds the terminating zero of its list, so a zero byte in the input would pass as an
// operator without the first test.
bool isOperatorChar(char c) {
  return c != '\0' &&
         std::strchr(CMathExpressionTokenizer::CConstIterator::sOperatorInitials, c) != nullptr;
}

}  // namespace

CMathExpressionTokenizer::CConstIterator::CConstIterator(const char* position, const char* end)
    : mEnd(end), mTokenStart(position), mPosition(position) {}

CMathExpressionTokenizer::CConstIterator CMathExpressionTokenizer::begin() const {
  CConstIterator it(mBegin, mEnd);
  ++it;
  return it;
}

const char* CMathExpressionTokenizer::CConstIterator::ignoreWhiteSpaces(const char* position,
                                                                        const char* end) {
  while (position < end && isSpace(*position)) ++position;
  return position;
}

const char* CMathExpressionTokenizer::CConstIterator::readToken(const char* p, const char* end,
                                                                ETokenType& type) {
  // Needs p < end, as this character is read unchecked. Each path returns a position past it, so
  // the iterator moves on even after an invalid character.
  const char c = *p;
  if (c == '(') {
    type = eOpeningBracket;
    return p + 1;
  }
  if (c == ')') {
    type = eClosingBracket;
    return p + 1;
  }
  if (isDigit(c)) {
    type = eNumber;
    ++p;
    while (p < end && isDigit(*p)) ++p;
    // One point is taken, with or without digits after it. Exponents are not: "2e3" gives the
    // number 2 and the identifier e3.
    if (p < end && *p == '.') {
      ++p;
      while (p < end && isDigit(*p)) ++p;
    }
    return p;
  }
  if (isAlpha(c)) {
    type = eIdentifier;
    ++p;
    while (p < end && (isAlpha(*p) || isDigit(*p) || *p == '.' || *p == '_')) ++p;
    // Looks past blanks but returns p, so "sin (x)" gives the function "sin" without the blank.
    const char* next = ignoreWhiteSpaces(p, end);
    if (next < end && *next == '(') type = eFunction;
    return p;
  }
  if (isOperatorChar(c)) {
    type = eOperator;
    ++p;
    // A minus always starts a token of its own: "*-" is two operators.
    while (p < end && isOperatorChar(*p) && *p != '-') ++p;
    return p;
  }
  type = eInvalid;
  return p + 1;
}

void CMathExpressionTokenizer::CConstIterator::parseNextToken() {
  mTokenStart = mPosition;
  if (mPosition >= mEnd) {
    mTokenStart = mPosition = mEnd;
    mToken = STokenInfo();
    return;
  }
  mTokenStart = ignoreWhiteSpaces(mPosition, mEnd);
  // Trailing blanks lead to the same end state as no input left: both positions at mEnd and a
  // default token.
  if (mTokenStart >= mEnd) {
    mTokenStart = mPosition = mEnd;
    mToken = STokenInfo();
    return;
  }
  ETokenType type = eInvalid;
  mPosition = readToken(mTokenStart, mEnd, type);
  mToken.mText = std::string_view(mTokenStart, static_cast<size_t>(mPosition - mTokenStart));
  mToken.mType = type;
}

}  // namespace zq
