#pragma once
// Splits a formula text into numbers, identifiers, functions, operators and
// parentheses, without copying. Not thread-safe: an iterator belongs to one
// thread; the text must outlive the tokenizer and its iterators.

#include <cstddef>
#include <string>
#include <string_view>

namespace zq {

class CMathExpressionTokenizer {
 public:
  enum ETokenType {
    eInvalid = 0,
    eNumber = 1,
    eIdentifier = 2,
    eFunction = 3,
    eOperator = 4,
    eOpeningBracket = 5,
    eClosingBracket = 6,
  };

  struct STokenInfo {
    std::string_view mText;
    ETokenType mType = eInvalid;
  };

  class CConstIterator {
   public:
    CConstIterator(const char* position, const char* end);

    const STokenInfo& operator*() const { return mToken; }
    const STokenInfo* operator->() const { return &mToken; }
    CConstIterator& operator++() {
      parseNextToken();
      return *this;
    }
    bool operator==(const CConstIterator& other) const {
      return mEnd == other.mEnd && mTokenStart == other.mTokenStart && mPosition == other.mPosition;
    }
    bool operator!=(const CConstIterator& other) const { return !(*this == other); }

    static const char* ignoreWhiteSpaces(const char* position, const char* end);
    static const char* readToken(const char* position, const char* end, ETokenType& type);

    static constexpr const char* sOperatorInitials = "+-*/<>=%^&|~?:";

   private:
    void parseNextToken();

    const char* mEnd;
    const char* mTokenStart;
    const char* mPosition;
    STokenInfo mToken;
  };

  CMathExpressionTokenizer(const char* text, size_t length) : mBegin(text), mEnd(text + length) {}
  explicit CMathExpressionTokenizer(const std::string& text)
      : CMathExpressionTokenizer(text.data(), text.size()) {}
  // The tokens point into the text: a temporary would leave them dangling.
  explicit CMathExpressionTokenizer(std::string&&) = delete;

  CConstIterator begin() const;
  CConstIterator end() const { return CConstIterator(mEnd, mEnd); }

 private:
  const char* mBegin;
  const char* mEnd;
};

}  // namespace zq
