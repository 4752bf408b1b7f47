/*
 * Splits XML into tokens with a state machine that takes one byte at a time and returns at most
 * one token per byte, so input may be cut anywhere. The caller's buffer holds the names of the
 * open elements as a stack of zero-terminated strings, and the space above it serves as scratch
 * for the name being read. Text gathers in a separate small buffer and leaves in pieces. Helpers
 * handle groups of states and share mState, the stack and that text buffer. An error is final
 * until init is called again.
 */
#include "zq/serial/xml/zq_xml_tokenizer.h"

#include <cstring>

namespace zq {

namespace {

// Each class is one bit, so a single table lookup answers any of these questions and a byte can be
// in several classes. The eight flags fill the uint8_t; a ninth needs a wider type.
enum : uint8_t {
  kNameStart = 1,
  kName = 2,
  kSpace = 4,
  kText = 8,            // taken as it is in element content
  kAttributeText = 16,  // taken as it is in an attribute value
  kCommentText = 32,
  kPiText = 64,
  kCDataText = 128,
};

// The array sits in a struct because a function cannot return a plain array.
struct SCharClasses {
  uint8_t mFlags[256];
};

// Runs at compile time. A character is left out of a text class when the state machine has to look
// at it itself. Carriage return is in no class, since parse turns it into a line feed first.
constexpr SCharClasses makeCharClasses() {
  SCharClasses classes{};
  for (int c = 0; c < 256; ++c) {
    uint8_t flags = 0;
    // Bytes from 0x80 are parts of UTF-8 sequences: passed on unchanged, allowed in names.
    const bool allowed = c >= 0x20 || c == '\t' || c == '\n';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // The colon counts as a name character, so a prefixed name is passed on as one name, without
    // namespace handling.
    if (letter || c == '_' || c == ':' || c >= 0x80) flags |= kNameStart | kName;
    if (digit || c == '-' || c == '.') flags |= kName;
    if (c == ' ' || c == '\t' || c == '\n') flags |= kSpace;
    // A bracket is kept out so that "]]>" can be noticed, while a lone '>' is ordinary text.
    if (allowed && c != '<' && c != '&' && c != ']') flags |= kText;
    // Both quotes are left out because either may end the value; tab and line feed because they
    // turn into blanks.
    if (allowed && c != '<' && c != '&' && c != '"' && c != '\'' && c != '\t' && c != '\n') {
      flags |= kAttributeText;
    }
    if (allowed && c != '-') flags |= kCommentText;
    if (allowed && c != '?') flags |= kPiText;
    if (allowed && c != ']') flags |= kCDataText;
    classes.mFlags[c] = flags;
  }
  return classes;
}

constexpr SCharClasses sCharClasses = makeCharClasses();

// The unsigned parameter keeps the index within 0 to 255. Callers holding a plain char must cast
// it first.
inline bool is(unsigned char c, uint8_t flag) { return (sCharClasses.mFlags[c] & flag) != 0; }
inline bool isAllowed(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n'; }

// Applied to numeric references, whose value could be anything. Zero, the surrogates 0xD800 to
// 0xDFFF, 0xFFFE and 0xFFFF are among the values refused.
bool isXmlChar(uint32_t codePoint) {
  return codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD ||
         (codePoint >= 0x20 && codePoint <= 0xD7FF) ||
         (codePoint >= 0xE000 && codePoint <= 0xFFFD) ||
         (codePoint >= 0x10000 && codePoint <= 0x10FFFF);
}

// Writes one to four bytes without a terminator and returns their number. 0x20AC gives E2 82 AC.
// The range is not checked here, so endReference calls isXmlChar first.
unsigned encodeUtf8(uint32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

// The second argument must already be in lower case; only ASCII letters are folded. A shorter text
// stops the loop at its zero byte, which differs from the expected letter.
bool equalsIgnoringCase(const char* text, const char* lowerCase) {
  for (; *lowerCase != 0; ++text, ++lowerCase) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *lowerCase) return false;
  }
  // Both must end together, so "xmlns" does not match "xml".
  return *text == 0;
}

// The text after "<?xml" up to "?>": version, then optional encoding and standalone.
class CDeclarationChecker {
 public:
  // The text is borrowed and need not be zero-terminated; reads are bounded by the length.
  CDeclarationChecker(const char* text, size_t length) : mText(text), mLength(length) {}

  // The order is fixed. An encoding placed after standalone is left unread, so the final position
  // test fails.
  bool check() {
    if (skipSpace() == 0 || !readPseudoAttribute("version", &isVersionValue)) return false;
    // The count is kept: if encoding is absent, the same blanks separate version from standalone.
    size_t spaces = skipSpace();
    if (spaces != 0 && lookingAt("encoding")) {
      if (!readPseudoAttribute("encoding", &isEncodingValue)) return false;
      spaces = skipSpace();
    }
    if (spaces != 0 && lookingAt("standalone")) {
      if (!readPseudoAttribute("standalone", &isStandaloneValue)) return false;
      skipSpace();
    }
    return mPosition == mLength;
  }

 private:
  // Any non-empty run of ASCII name characters passes, so "1.0" is accepted and so is "2.x".
  static bool isVersionValue(const char* value, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(value[i]);
      if (!(c < 0x80 && is(c, kName))) return false;
    }
    return true;
  }
  // Checks the form of the name only. The bytes of the document are passed on unchanged whatever
  // encoding is named here.
  static bool isEncodingValue(const char* value, size_t length) {
    if (length == 0 ||
        !((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z'))) {
      return false;
    }
    for (size_t i = 1; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(value[i]);
      // kName includes the colon, which an encoding name may not contain, hence the extra test.
      if (!(c < 0x80 && (is(c, kName) || c == '_') && c != ':')) return false;
    }
    return true;
  }
  static bool isStandaloneValue(const char* value, size_t length) {
    return (length == 3 && std::memcmp(value, "yes", 3) == 0) ||
           (length == 2 && std::memcmp(value, "no", 2) == 0);
  }

  // Returns how many blanks were passed, so that check can insist on at least one.
  size_t skipSpace() {
    const size_t start = mPosition;
    while (mPosition < mLength && is(static_cast<unsigned char>(mText[mPosition]), kSpace)) {
      ++mPosition;
    }
    return mPosition - start;
  }
  // Compares a prefix without moving. "versions" would match "version" here, but
  // readPseudoAttribute then finds no equals sign and refuses it.
  bool lookingAt(const char* word) const {
    const size_t length = std::strlen(word);
    return mLength - mPosition >= length && std::memcmp(mText + mPosition, word, length) == 0;
  }
  // Reads name, equals sign and quoted value, with optional blanks around the sign, and hands the
  // value without its quotes to isValue. The position ends behind the closing quote.
  bool readPseudoAttribute(const char* name, bool (*isValue)(const char*, size_t)) {
    if (!lookingAt(name)) return false;
    mPosition += std::strlen(name);
    skipSpace();
    if (mPosition >= mLength || mText[mPosition] != '=') return false;
    ++mPosition;
    skipSpace();
    if (mPosition >= mLength || (mText[mPosition] != '"' && mText[mPosition] != '\'')) return false;
    const char quote = mText[mPosition++];
    const size_t start = mPosition;
    while (mPosition < mLength && mText[mPosition] != quote) ++mPosition;
    // The text ran out before the closing quote.
    if (mPosition >= mLength) return false;
    const size_t length = mPosition - start;
    ++mPosition;
    return isValue(mText + start, length);
  }

  const char* mText;
  size_t mLength;
  size_t mPosition = 0;
};

}  // namespace

// The groups are handled by separate helpers that parse selects. A state added without a case
// there ends in parseProlog and fails as a syntax error.
enum CXmlTokenizer::EState : uint8_t {
  StateStart,
  StateBom1,
  StateBom2,
  StateAfterBom,
  StateProlog,
  StateTagOpen,
  StateMarkupDeclaration,
  StateKeyword,
  StateCommentBody,
  StateCommentDash,
  StateCommentDashDash,
  StateDoctypeSpace,
  StateDoctypeNameStart,
  StateDoctypeName,
  StateDoctypeBody,
  StateDoctypeQuoted,
  StateDoctypeSubset,
  StateDoctypeSubsetQuoted,
  StateDoctypeAfterSubset,
  StatePiTargetStart,
  StatePiTarget,
  StatePiSpace,
  StatePiBody,
  StatePiQuestion,
  StateDeclarationBody,
  StateDeclarationQuestion,
  StateElementName,
  StateInTag,
  StateAttributeName,
  StateAttributeBeforeEquals,
  StateAttributeBeforeValue,
  StateAttributeValue,
  StateAttributeEndPending,
  StateAfterAttributeValue,
  StateEmptyElementEnd,
  StateContent,
  StateContentBracket,
  StateContentBracketBracket,
  StateCData,
  StateCDataBracket,
  StateCDataBracketBracket,
  StateCloseName,
  StateCloseAfterName,
  StateReference,
  StateReferenceName,
  StateReferenceHash,
  StateReferenceDecimal,
  StateReferenceHex,
  StateAfterRoot,
  StateError,
};

// Must run before the first byte and again for each new document. The buffer is borrowed and has
// to stay valid for the whole parse; its size limits nesting depth and name length together.
void CXmlTokenizer::init(char* buffer, size_t size) {
  *this = CXmlTokenizer();
  mStack = buffer;
  mSize = size;
  mState = StateStart;
}

// Records the code so that StateError can repeat it for each later byte.
int CXmlTokenizer::fail(int code) {
  mState = StateError;
  mError = code;
  return code;
}

// Returns false when the buffer is full. With a size of 8 and an empty stack, seven characters fit
// and the eighth byte is left for the terminator, so callers may write that zero without a check.
bool CXmlTokenizer::appendScratch(unsigned char c) {
  // Keep one byte for the terminator.
  if (mStackTop + mScratchLength + 1 >= mSize) return false;
  mStack[mStackTop + mScratchLength++] = static_cast<char>(c);
  return true;
}

// Callers compare the length after appending, so a piece can exceed sDataPieceCapacity by three
// bytes: one short of the limit plus a four-byte UTF-8 sequence. mData needs room for that and the
// terminator.
int CXmlTokenizer::flushData(int token) {
  // The piece stays readable until the next call, which starts a new piece over it.
  mData[mDataLength] = 0;
  mDataLength = 0;
  return token;
}

// Comments and processing instructions may stand inside an element or before the root, and the
// depth tells which. Before the root it goes to StateProlog, where an XML declaration is no longer
// accepted.
int CXmlTokenizer::returnFromMarkup() {
  mState = mDepth > 0 ? StateContent : StateProlog;
  return TokenNone;
}

// The caller has already consumed the first character. The rest must not be empty, because
// StateKeyword compares before it tests for the end.
int CXmlTokenizer::startKeyword(const char* rest, uint8_t next) {
  mKeyword = rest;
  mNextState = next;
  mState = StateKeyword;
  return TokenNone;
}

int CXmlTokenizer::parse(unsigned char c) {
  // The flag lasts for one byte after a carriage return. The sequence CR CR LF gives two line
  // feeds: both CRs are converted and the LF is dropped.
  if (mAfterCarriageReturn || c == '\r') {
    // CR and CRLF both become one LF.
    if (c == '\r') {
      c = '\n';
      mAfterCarriageReturn = true;
    } else {
      mAfterCarriageReturn = false;
      // A dropped line feed must still report an earlier error.
      if (c == '\n') return mState == StateError ? mError : TokenNone;
    }
  }

  switch (mState) {
    case StateContent:
      return parseContent(c);

    case StateElementName:
      if (is(c, kName)) {
        return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
      }
      if (c == '>') {
        mState = StateContent;
      } else if (c == '/') {
        // An empty element yields two tokens: the start now and the end when '>' arrives.
        mState = StateEmptyElementEnd;
      } else if (is(c, kSpace)) {
        mState = StateInTag;
      } else {
        return fail(TokenErrorSyntax);
      }
      // Turns the scratch name into the new top of the stack. With "a" open, the name "bc" makes
      // the buffer "a", zero, "bc", zero; mElementStart becomes 2 and mStackTop 5.
      mStack[mStackTop + mScratchLength] = 0;
      mElementStart = mStackTop;
      mStackTop += mScratchLength + 1;
      mScratchLength = 0;
      ++mDepth;
      return TokenElementStart;

    case StateInTag:
      if (is(c, kSpace)) return TokenNone;
      if (is(c, kNameStart)) {
        mState = StateAttributeName;
        return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
      }
      if (c == '/') {
        mState = StateEmptyElementEnd;
        return TokenNone;
      }
      if (c == '>') {
        mState = StateContent;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);

    case StateAttributeName:
      if (is(c, kName)) {
        return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
      }
      if (c == '=') {
        mState = StateAttributeBeforeValue;
      } else if (is(c, kSpace)) {
        mState = StateAttributeBeforeEquals;
      } else {
        return fail(TokenErrorSyntax);
      }
      // The name is terminated but not pushed: it stays in the scratch space and the stack top
      // does not move.
      mStack[mStackTop + mScratchLength] = 0;
      return TokenAttributeStart;

    case StateAttributeBeforeEquals:
      if (is(c, kSpace)) return TokenNone;
      if (c == '=') {
        mState = StateAttributeBeforeValue;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);

    case StateAttributeBeforeValue:
      if (is(c, kSpace)) return TokenNone;
      if (c == '"' || c == '\'') {
        // Remembered so that the other kind of quote inside the value is plain text.
        mQuote = c;
        mState = StateAttributeValue;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);

    case StateAttributeValue:
      return parseAttributeValue(c);

    // The closing quote has already returned the last piece of the value, and a call can return
    // one token. The end is therefore reported with the following byte, which is also processed
    // here. If that byte is wrong, the error replaces the end token.
    case StateAttributeEndPending: {
      const int result = parseAfterAttributeValue(c);
      return result < 0 ? result : TokenAttributeEnd;
    }

    case StateAfterAttributeValue:
      return parseAfterAttributeValue(c);

    case StateEmptyElementEnd:
      return c == '>' ? closeElement() : fail(TokenErrorSyntax);

    // Brackets in content have already been added as text. These two states just remember how many
    // came directly before.
    case StateContentBracket:
      if (c == ']') {
        appendData(c);
        mState = StateContentBracketBracket;
        return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;
      }
      // The state is reset before the call because parseContent may choose another one.
      mState = StateContent;
      return parseContent(c);

    // A further bracket keeps this state, since the last two may still come before a '>'.
    case StateContentBracketBracket:
      if (c == ']') {
        appendData(c);
        return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;
      }
      // "]]>" may not stand in text.
      if (c == '>') return fail(TokenErrorSyntax);
      mState = StateContent;
      return parseContent(c);

    case StateTagOpen:
      return parseTagOpen(c);

    case StateCloseName:
    case StateCloseAfterName:
      return parseCloseTag(c);

    case StateReference:
    case StateReferenceName:
    case StateReferenceHash:
    case StateReferenceDecimal:
    case StateReferenceHex:
      return parseReference(c);

    // Here brackets are held back instead of added, because they may belong to the end of the
    // section.
    case StateCData:
      if (is(c, kCDataText)) {
        appendData(c);
        return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;
      }
      if (c == ']') {
        mState = StateCDataBracket;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);

    case StateCDataBracket:
      if (c == ']') {
        mState = StateCDataBracketBracket;
        return TokenNone;
      }
      if (!is(c, kCDataText)) return fail(TokenErrorSyntax);
      // The held bracket turned out to be text and has to go in before the current byte.
      appendData(']');
      appendData(c);
      mState = StateCData;
      return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;

    // Two brackets are held. For "a]]]>" the third one releases a single bracket and '>' then
    // closes the section, so the text is "a]". An empty section gives no token.
    case StateCDataBracketBracket:
      if (c == '>') {
        mState = StateContent;
        return mDataLength > 0 ? flushData(TokenContent) : TokenNone;
      }
      if (c == ']') {
        // The first of three brackets is text; the last two may still close the section.
        appendData(']');
      } else if (is(c, kCDataText)) {
        appendData(']');
        appendData(']');
        appendData(c);
        mState = StateCData;
      } else {
        return fail(TokenErrorSyntax);
      }
      return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;

    case StateMarkupDeclaration:
      return parseMarkupDeclaration(c);

    case StateKeyword:
      if (c != static_cast<unsigned char>(*mKeyword)) return fail(TokenErrorSyntax);
      // The next state takes over once the last character of the keyword has matched.
      if (*++mKeyword == 0) mState = mNextState;
      return TokenNone;

    // Comments are checked and dropped without a token. Text before and after one arrives as
    // separate pieces, because the '<' has flushed what came before.
    case StateCommentBody:
      if (is(c, kCommentText)) return TokenNone;
      if (c == '-') {
        mState = StateCommentDash;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);

    case StateCommentDash:
      if (c == '-') {
        mState = StateCommentDashDash;
        return TokenNone;
      }
      if (is(c, kCommentText)) {
        mState = StateCommentBody;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);

    case StateCommentDashDash:
      // "--" may only close a comment.
      return c == '>' ? returnFromMarkup() : fail(TokenErrorSyntax);

    case StatePiTargetStart:
    case StatePiTarget:
    case StatePiSpace:
    case StatePiBody:
    case StatePiQuestion:
    case StateDeclarationBody:
    case StateDeclarationQuestion:
      return parseProcessingInstruction(c);

    case StateDoctypeSpace:
    case StateDoctypeNameStart:
    case StateDoctypeName:
    case StateDoctypeBody:
    case StateDoctypeQuoted:
    case StateDoctypeSubset:
    case StateDoctypeSubsetQuoted:
    case StateDoctypeAfterSubset:
      return parseDoctype(c);

    case StateAfterRoot:
      // Only white space may follow the root; anything else (such as zero padding) is
      // refused for good, while the document stays complete.
      return is(c, kSpace) ? TokenNone : fail(TokenErrorSyntax);

    case StateError:
      return mError;

    default:
      return parseProlog(c);
  }
}

// Stops at the first token and reports the bytes used, so the caller calls again with the rest.
// The inner loops are a short cut for plain runs and must give the same result as the single-byte
// parse.
int CXmlTokenizer::parse(const unsigned char* data, size_t size, size_t& consumed) {
  size_t i = 0;
  while (i < size) {
    // After a CR every byte goes the whole way (a LF there is dropped).
    if (!mAfterCarriageReturn) {
      switch (mState) {
        case StateContent:
          while (i < size && is(data[i], kText)) {
            appendData(data[i++]);
            if (mDataLength >= sDataPieceCapacity) {
              consumed = i;
              return flushData(TokenContent);
            }
          }
          break;
        case StateAttributeValue:
          while (i < size && is(data[i], kAttributeText)) {
            appendData(data[i++]);
            if (mDataLength >= sDataPieceCapacity) {
              consumed = i;
              return flushData(TokenAttributeValue);
            }
          }
          break;
        case StateElementName:
        case StateAttributeName:
          while (i < size && is(data[i], kName)) {
            if (!appendScratch(data[i++])) {
              // The byte that did not fit counts as consumed, as with any other error.
              consumed = i;
              return fail(TokenErrorStack);
            }
          }
          break;
        default:
          break;
      }
      // A run may reach the end of the block; without this the next line would read past it.
      if (i == size) break;
    }
    const int token = parse(data[i++]);
    if (token != TokenNone) {
      consumed = i;
      return token;
    }
  }
  consumed = i;
  return TokenNone;
}

// Accepts an optional byte order mark, EF BB BF, as the very first bytes, then white space and
// markup.
int CXmlTokenizer::parseProlog(unsigned char c) {
  switch (mState) {
    case StateStart:
      if (c == 0xEF) {
        mState = StateBom1;
        return TokenNone;
      }
      // Without a byte order mark the first byte is judged as if one had just ended.
      [[fallthrough]];
    case StateAfterBom:
      if (c == '<') {
        // Only a processing instruction at the very start may be the XML declaration.
        mDeclarationAllowed = true;
        mState = StateTagOpen;
        return TokenNone;
      }
      // Leading white space is fine, but it leads to StateProlog, where the next '<' rules out an
      // XML declaration.
      if (is(c, kSpace)) {
        mState = StateProlog;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);
    case StateBom1:
      if (c != 0xBB) return fail(TokenErrorSyntax);
      mState = StateBom2;
      return TokenNone;
    case StateBom2:
      if (c != 0xBF) return fail(TokenErrorSyntax);
      mState = StateAfterBom;
      return TokenNone;
    case StateProlog:
      if (is(c, kSpace)) return TokenNone;
      if (c == '<') {
        mDeclarationAllowed = false;
        mState = StateTagOpen;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);
    default:
      return fail(TokenErrorSyntax);
  }
}

int CXmlTokenizer::parseContent(unsigned char c) {
  if (is(c, kText)) {
    appendData(c);
    return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;
  }
  switch (c) {
    case '<':
      // If the document began directly with the root element, the flag is still set from there.
      // Clearing it keeps a declaration from being accepted inside an element.
      mDeclarationAllowed = false;
      mState = StateTagOpen;
      return mDataLength > 0 ? flushData(TokenContent) : TokenNone;
    // The text so far is not flushed, so the decoded character joins the same piece.
    case '&':
      mReferenceInAttribute = false;
      mState = StateReference;
      return TokenNone;
    case ']':
      appendData(c);
      mState = StateContentBracket;
      return mDataLength >= sDataPieceCapacity ? flushData(TokenContent) : TokenNone;
    // What remains are control characters that XML does not allow.
    default:
      return fail(TokenErrorSyntax);
  }
}

int CXmlTokenizer::parseAttributeValue(unsigned char c) {
  if (!is(c, kAttributeText)) {
    if (c == mQuote) {
      // The name stays readable until TokenAttributeEnd; the next attribute overwrites it.
      mScratchLength = 0;
      // Value text still waiting goes out first and the end follows with the next byte. With
      // nothing waiting, as for an empty value, the end is returned now and no value token
      // appears.
      if (mDataLength > 0) {
        mState = StateAttributeEndPending;
        return flushData(TokenAttributeValue);
      }
      mState = StateAfterAttributeValue;
      return TokenAttributeEnd;
    }
    if (c == '&') {
      mReferenceInAttribute = true;
      mState = StateReference;
      return TokenNone;
    }
    if (c == '\t' || c == '\n') {
      // Attribute-value normalisation: each white-space character becomes a blank.
      c = ' ';
    } else if (c != '"' && c != '\'') {
      // Refuses '<' and control characters. The quote that does not delimit the value falls
      // through and is added as text.
      return fail(TokenErrorSyntax);
    }
  }
  appendData(c);
  return mDataLength >= sDataPieceCapacity ? flushData(TokenAttributeValue) : TokenNone;
}

// Requires white space, '/' or '>' after the closing quote, so two attributes cannot touch. It is
// shared by both states that follow a value.
int CXmlTokenizer::parseAfterAttributeValue(unsigned char c) {
  if (is(c, kSpace)) {
    mState = StateInTag;
  } else if (c == '/') {
    mState = StateEmptyElementEnd;
  } else if (c == '>') {
    mState = StateContent;
  } else {
    return fail(TokenErrorSyntax);
  }
  return TokenNone;
}

int CXmlTokenizer::parseTagOpen(unsigned char c) {
  if (is(c, kNameStart)) {
    mState = StateElementName;
    return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
  }
  switch (c) {
    case '/':
      if (mDepth == 0) return fail(TokenErrorSyntax);
      // Closing names are compared with the innermost open name, directly on the stack.
      mCompareIndex = mElementStart;
      mState = StateCloseName;
      return TokenNone;
    case '!':
      mState = StateMarkupDeclaration;
      return TokenNone;
    case '?':
      mState = StatePiTargetStart;
      return TokenNone;
    default:
      return fail(TokenErrorSyntax);
  }
}

// Comments are accepted at any depth that reaches here, CDATA sections inside an element, and one
// document type declaration outside of it.
int CXmlTokenizer::parseMarkupDeclaration(unsigned char c) {
  if (c == '-') return startKeyword("-", StateCommentBody);
  if (c == '[' && mDepth > 0) return startKeyword("CDATA[", StateCData);
  if (c == 'D' && mDepth == 0 && !mDoctypeSeen) {
    mDoctypeSeen = true;
    return startKeyword("OCTYPE", StateDoctypeSpace);
  }
  return fail(TokenErrorSyntax);
}

// Matches the closing name byte by byte without storing it. For an open "item", the name "items"
// matches four bytes, then meets the terminator and fails with TokenErrorClose.
int CXmlTokenizer::parseCloseTag(unsigned char c) {
  if (mState == StateCloseAfterName) {
    if (is(c, kSpace)) return TokenNone;
    return c == '>' ? closeElement() : fail(TokenErrorSyntax);
  }
  const char expected = mStack[mCompareIndex];
  // The test for zero keeps a zero byte in the input from matching the terminator and moving past
  // the name.
  if (expected != 0 && c == static_cast<unsigned char>(expected)) {
    ++mCompareIndex;
    return TokenNone;
  }
  if (expected == 0) {
    if (c == '>') return closeElement();
    if (is(c, kSpace)) {
      mState = StateCloseAfterName;
      return TokenNone;
    }
  }
  // A name that differs or stops too early is a mismatch. A first byte that cannot belong to a
  // name is a syntax error.
  return fail(is(c, kName) || mCompareIndex > mElementStart ? TokenErrorClose : TokenErrorSyntax);
}

// Pops the name by moving the stack top back to its start. With "a", zero, "bc", zero and a start
// of 2, the walk begins at 1 and stops at 0, the start of "a". When the token is returned,
// mElementStart already belongs to the parent.
int CXmlTokenizer::closeElement() {
  mStackTop = mElementStart;
  --mDepth;
  if (mDepth == 0) {
    mRootClosed = true;
    mElementStart = 0;
    mState = StateAfterRoot;
  } else {
    // The byte before the closed name ends the parent's name; walk back to its start.
    size_t start = mElementStart - 1;
    while (start > 0 && mStack[start - 1] != 0) --start;
    mElementStart = start;
    mState = StateContent;
  }
  return TokenElementEnd;
}

// Collects either an entity name or a number and leaves decoding to endReference at the semicolon.
int CXmlTokenizer::parseReference(unsigned char c) {
  switch (mState) {
    case StateReference:
      if (c == '#') {
        mReferenceValue = 0;
        mReferenceLength = 0;
        mState = StateReferenceHash;
        return TokenNone;
      }
      if (!is(c, kNameStart)) return fail(TokenErrorReference);
      mReferenceName[0] = static_cast<char>(c);
      mReferenceLength = 1;
      mState = StateReferenceName;
      return TokenNone;
    case StateReferenceName:
      if (c == ';') {
        // At most five characters are stored, so the terminator lands at index 5 at the latest.
        mReferenceName[mReferenceLength] = 0;
        return endReference();
      }
      // No predefined entity name is longer than four characters.
      if (!is(c, kName) || mReferenceLength >= 5) return fail(TokenErrorReference);
      mReferenceName[mReferenceLength++] = static_cast<char>(c);
      return TokenNone;
    case StateReferenceHash:
      // The hexadecimal marker must be a lower-case x. Any other byte is tried as a decimal digit.
      if (c == 'x') {
        mState = StateReferenceHex;
        return TokenNone;
      }
      mState = StateReferenceDecimal;
      [[fallthrough]];
    case StateReferenceDecimal:
      // For numbers mReferenceLength is a mark that a digit was seen, not a count. A semicolon
      // right after '#' is therefore refused.
      if (c == ';' && mReferenceLength > 0) return endReference();
      if (c < '0' || c > '9') return fail(TokenErrorReference);
      // Saturates above the highest code point; leading zeros stay harmless.
      if (mReferenceValue <= 0x10FFFF) mReferenceValue = mReferenceValue * 10 + (c - '0');
      mReferenceLength = 1;
      return TokenNone;
    case StateReferenceHex: {
      if (c == ';' && mReferenceLength > 0) return endReference();
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fail(TokenErrorReference);
      }
      // The value stops growing once it is above 0x10FFFF. The largest result, 0x10FFFF times 16
      // plus 15, fits in 32 bits, and isXmlChar refuses it later.
      if (mReferenceValue <= 0x10FFFF) mReferenceValue = mReferenceValue * 16 + digit;
      mReferenceLength = 1;
      return TokenNone;
    }
    default:
      return fail(TokenErrorReference);
  }
}

// Decodes the reference straight into the text buffer: the digits 6 and 5 give 65, which is 'A'.
// The result is not scanned again, so a decoded '<' opens no tag and a decoded tab in an attribute
// is not turned into a blank.
int CXmlTokenizer::endReference() {
  if (mState == StateReferenceName) {
    char decoded;
    if (std::strcmp(mReferenceName, "lt") == 0) {
      decoded = '<';
    } else if (std::strcmp(mReferenceName, "gt") == 0) {
      decoded = '>';
    } else if (std::strcmp(mReferenceName, "amp") == 0) {
      decoded = '&';
    } else if (std::strcmp(mReferenceName, "apos") == 0) {
      decoded = '\'';
    } else if (std::strcmp(mReferenceName, "quot") == 0) {
      decoded = '"';
    } else {
      return fail(TokenErrorReference);
    }
    appendData(static_cast<unsigned char>(decoded));
  } else {
    if (!isXmlChar(mReferenceValue)) return fail(TokenErrorReference);
    mDataLength += encodeUtf8(mReferenceValue, mData + mDataLength);
  }
  int token;
  // Returns to the text that the reference interrupted; the flag was set when the '&' was met.
  if (mReferenceInAttribute) {
    mState = StateAttributeValue;
    token = TokenAttributeValue;
  } else {
    mState = StateContent;
    token = TokenContent;
  }
  return mDataLength >= sDataPieceCapacity ? flushData(token) : TokenNone;
}

// The target name is kept in the scratch space, while the text after it leaves in pieces. An XML
// declaration instead goes to the scratch space as a whole and produces no tokens.
int CXmlTokenizer::parseProcessingInstruction(unsigned char c) {
  switch (mState) {
    case StatePiTargetStart:
      if (!is(c, kNameStart)) return fail(TokenErrorSyntax);
      mState = StatePiTarget;
      return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
    case StatePiTarget:
      if (is(c, kName)) return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
      if (c == '?') {
        mState = StatePiQuestion;
      } else if (is(c, kSpace)) {
        mState = StatePiSpace;
      } else {
        return fail(TokenErrorSyntax);
      }
      // mState must be set before this call, which reads it to learn how the target ended.
      return endProcessingInstructionTarget();
    case StatePiSpace:
      // Blanks between target and text are not part of the text.
      if (is(c, kSpace)) return TokenNone;
      if (c == '?') {
        mState = StatePiQuestion;
        return TokenNone;
      }
      if (!is(c, kPiText)) return fail(TokenErrorSyntax);
      mState = StatePiBody;
      appendData(c);
      return mDataLength >= sDataPieceCapacity ? flushData(TokenPiContent) : TokenNone;
    case StatePiBody:
      if (is(c, kPiText)) {
        appendData(c);
        return mDataLength >= sDataPieceCapacity ? flushData(TokenPiContent) : TokenNone;
      }
      if (c != '?') return fail(TokenErrorSyntax);
      // Hand over the text now: if '>' follows, its byte reports the end.
      mState = StatePiQuestion;
      return mDataLength > 0 ? flushData(TokenPiContent) : TokenNone;
    case StatePiQuestion:
      if (c == '>') {
        // Releases the target name. The result of returnFromMarkup is not used, because the end
        // token is returned in its place.
        mScratchLength = 0;
        returnFromMarkup();
        return TokenPiEnd;
      }
      // The first '?' was text, and the second may still belong to the end. Flushing now leaves
      // nothing pending if '>' comes next.
      if (c == '?') {
        appendData('?');
        return flushData(TokenPiContent);
      }
      if (!is(c, kPiText)) return fail(TokenErrorSyntax);
      // The held '?' was text after all. For "a?b" the 'a' has already been handed over, and "?b"
      // begins the next piece.
      appendData('?');
      appendData(c);
      mState = StatePiBody;
      return mDataLength >= sDataPieceCapacity ? flushData(TokenPiContent) : TokenNone;
    case StateDeclarationBody:
      if (c == '?') {
        mState = StateDeclarationQuestion;
        return TokenNone;
      }
      if (!isAllowed(c)) return fail(TokenErrorSyntax);
      // The declaration has to fit into the buffer as a whole, blanks included.
      return appendScratch(c) ? TokenNone : fail(TokenErrorStack);
    case StateDeclarationQuestion:
      return c == '>' ? endDeclaration() : fail(TokenErrorSyntax);
    default:
      return fail(TokenErrorSyntax);
  }
}

// Decides by name and position whether this is the XML declaration. The flag is cleared in either
// case, so there is one chance per document.
int CXmlTokenizer::endProcessingInstructionTarget() {
  mStack[mStackTop + mScratchLength] = 0;
  const char* target = mStack + mStackTop;
  const bool declarationAllowed = mDeclarationAllowed;
  mDeclarationAllowed = false;
  if (std::strcmp(target, "xml") == 0 && declarationAllowed) {
    // The declaration is checked as a whole once "?>" is reached.
    mScratchLength = 0;
    if (mState == StatePiSpace) {
      // CDeclarationChecker expects the blank that ended the target. The result needs no test,
      // because "xml" has just fitted into the same space.
      appendScratch(' ');
      mState = StateDeclarationBody;
    } else {
      // A declaration without any text gets here; the check then fails for lack of a version.
      mState = StateDeclarationQuestion;
    }
    return TokenNone;
  }
  // Targets spelling "xml" in any case are reserved.
  if (equalsIgnoringCase(target, "xml")) return fail(TokenErrorSyntax);
  // The scratch length is kept, so the target stays in place until the instruction ends.
  return TokenPiStart;
}

// Passes the length because the collected text has no terminator. A valid declaration is dropped
// without a token.
int CXmlTokenizer::endDeclaration() {
  CDeclarationChecker checker(mStack + mStackTop, mScratchLength);
  mScratchLength = 0;
  if (!checker.check()) return fail(TokenErrorSyntax);
  mState = StateProlog;
  return TokenNone;
}

int CXmlTokenizer::parseDoctype(unsigned char c) {
  // Read for its syntax only: an internal subset is skipped, its declarations are not used.
  switch (mState) {
    case StateDoctypeSpace:
      if (!is(c, kSpace)) return fail(TokenErrorSyntax);
      mState = StateDoctypeNameStart;
      return TokenNone;
    case StateDoctypeNameStart:
      if (is(c, kSpace)) return TokenNone;
      if (!is(c, kNameStart)) return fail(TokenErrorSyntax);
      mState = StateDoctypeName;
      return TokenNone;
    // The name and what follows it share these rules. Keywords such as SYSTEM pass as plain name
    // characters and are not checked, nor is the name compared with the root element. Quoted text
    // is accepted once white space has followed the name.
    case StateDoctypeName:
    case StateDoctypeBody:
      if (is(c, kSpace)) {
        mState = StateDoctypeBody;
        return TokenNone;
      }
      if (is(c, kName)) return TokenNone;
      if (c == '[') {
        mState = StateDoctypeSubset;
        return TokenNone;
      }
      if (c == '>') {
        mState = StateProlog;
        return TokenNone;
      }
      if (mState == StateDoctypeBody && (c == '"' || c == '\'')) {
        mQuote = c;
        mState = StateDoctypeQuoted;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);
    // Inside quotes '>' and '[' have no meaning; the matching quote alone ends this state.
    case StateDoctypeQuoted:
      if (c == mQuote) {
        mState = StateDoctypeBody;
        return TokenNone;
      }
      return isAllowed(c) ? TokenNone : fail(TokenErrorSyntax);
    // Quotes are tracked so that a ']' within a quoted value does not end the subset. Entities
    // declared here stay unknown, and endReference refuses references to them.
    case StateDoctypeSubset:
      if (c == '"' || c == '\'') {
        mQuote = c;
        mState = StateDoctypeSubsetQuoted;
        return TokenNone;
      }
      if (c == ']') {
        mState = StateDoctypeAfterSubset;
        return TokenNone;
      }
      return isAllowed(c) ? TokenNone : fail(TokenErrorSyntax);
    case StateDoctypeSubsetQuoted:
      if (c == mQuote) {
        mState = StateDoctypeSubset;
        return TokenNone;
      }
      return isAllowed(c) ? TokenNone : fail(TokenErrorSyntax);
    // Once the subset is closed, white space and the final '>' are all that may follow.
    case StateDoctypeAfterSubset:
      if (is(c, kSpace)) return TokenNone;
      if (c == '>') {
        mState = StateProlog;
        return TokenNone;
      }
      return fail(TokenErrorSyntax);
    default:
      return fail(TokenErrorSyntax);
  }
}

}  // namespace zq
