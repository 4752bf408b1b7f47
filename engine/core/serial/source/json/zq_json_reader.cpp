/*
 * Parses one JSON value from a stream and reports it to an event handler as it goes, without
 * building a tree. mCurrent holds the one byte under examination: a parse function starts with it
 * on the first byte of its value and leaves it on the first byte after. parseValue picks the
 * function from mDispatch by that byte, and objects and arrays call parseValue again for what they
 * contain. mEnded marks the end of the data, where mCurrent is 0. The first failing step or
 * handler call ends the parse with its status.
 */
#include "zq/serial/json/zq_json_reader.h"

#include "zq/base/zq_number_text.h"

namespace zq {

// A failing step ends the parse with its status.
#define ZQ_JSON_STEP(expr)                            \
  do {                                                \
    const TStatus zqJsonStatus = (expr);              \
    if (ZQ_FAILED(zqJsonStatus)) return zqJsonStatus; \
  } while (0)

// The null check has to precede the constructor, which already asks the stream whether it can
// seek.
TStatus CJsonReader::parse(AStream* stream, IEventHandler* handler) {
  if (stream == nullptr || handler == nullptr) return StatusInvalidArgument;
  CJsonReader reader(stream, handler);
  return reader.parse();
}

// Read-ahead is used only on streams that can seek, because unread bytes must be handed back
// afterwards; others are read byte by byte. Bytes without an entry in mDispatch cannot start a
// value.
CJsonReader::CJsonReader(AStream* stream, IEventHandler* handler)
    : mStream(stream), mHandler(handler), mReadAhead(stream->canSeek()) {
  for (TParseFunction& entry : mDispatch) entry = nullptr;
  mDispatch[static_cast<unsigned char>('"')] = &CJsonReader::parseString;
  mDispatch[static_cast<unsigned char>('{')] = &CJsonReader::parseObject;
  mDispatch[static_cast<unsigned char>('[')] = &CJsonReader::parseArray;
  mDispatch[static_cast<unsigned char>('-')] = &CJsonReader::parseNumber;
  for (char digit = '0'; digit <= '9'; ++digit) {
    mDispatch[static_cast<unsigned char>(digit)] = &CJsonReader::parseNumber;
  }
  mDispatch[static_cast<unsigned char>('t')] = &CJsonReader::parseBoolean;
  mDispatch[static_cast<unsigned char>('f')] = &CJsonReader::parseBoolean;
  mDispatch[static_cast<unsigned char>('n')] = &CJsonReader::parseNull;
}

TStatus CJsonReader::parse() {
  TStatus status = readNextChar();
  if (ZQ_SUCCEEDED(status)) status = parseValue();
  // Runs after failures too, so the stream does not stay behind bytes the parser never looked at.
  returnReadAhead();
  return status;
}

TStatus CJsonReader::readNextChar() {
  if (mBufferPosition < mBufferLength) {
    mCurrent = mBuffer[mBufferPosition++];
    return StatusOk;
  }
  return refill();
}

// Loads the next block, or a single byte without read-ahead, and makes its first byte current.
// Getting no bytes is fine only at the end of the stream; otherwise it is an error even if the
// read reported success.
TStatus CJsonReader::refill() {
  unsigned read = 0;
  const TStatus status = mStream->readData(mBuffer, mReadAhead ? sReadAheadSize : 1, read);
  if (ZQ_SUCCEEDED(status) && read > 0) {
    mBufferLength = read;
    // Byte 0 has just become mCurrent, so the next one to hand out is byte 1.
    mBufferPosition = 1;
    mCurrent = mBuffer[0];
    return StatusOk;
  }
  mBufferLength = mBufferPosition = 0;
  // The end of the data: the current byte becomes 0 and reading succeeds.
  bool eof = false;
  if (ZQ_FAILED(mStream->isEOF(eof)) || !eof)
    return ZQ_FAILED(status) ? status : StatusUnknownError;
  mCurrent = 0;
  // A zero byte in the data also gives mCurrent 0; only this flag tells the two apart.
  mEnded = true;
  return StatusOk;
}

void CJsonReader::returnReadAhead() {
  const unsigned unread = mBufferLength - mBufferPosition;
  // A stream that cannot seek back stays behind the read-ahead; nothing better can be done here.
  if (unread > 0) (void)mStream->seek(AStream::SeekCurrent, -static_cast<long long>(unread));
  mBufferLength = mBufferPosition = 0;
}

TStatus CJsonReader::parseWhitespace() {
  while (!mEnded && (mCurrent == '\t' || mCurrent == '\n' || mCurrent == '\r' || mCurrent == ' ')) {
    ZQ_JSON_STEP(readNextChar());
  }
  return StatusOk;
}

TStatus CJsonReader::parseValue() {
  ZQ_JSON_STEP(parseWhitespace());
  // At the end of the data there is no function, so an empty or blank document is a syntax error.
  const TParseFunction function = mEnded ? nullptr : mDispatch[mCurrent];
  if (function == nullptr) return notifyAboutParseError(sSyntaxErrorErrorMessage);
  ZQ_JSON_STEP((this->*function)());
  return parseWhitespace();
}

TStatus CJsonReader::parseObject() {
  // Crafted documents must not exhaust the stack.
  if (mDepth >= sMaxDepth) return StatusTooLong;
  // Objects and arrays share this counter. It is lowered only on success, which suffices because a
  // failure abandons the whole parse.
  ++mDepth;
  ZQ_JSON_STEP(mHandler->onStartObject());
  ZQ_JSON_STEP(readNextChar());
  ZQ_JSON_STEP(parseWhitespace());
  if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
  if (mCurrent != '}') {
    for (;;) {
      // Also reached after a comma, so {"a":1,} fails here: a key must follow.
      if (mEnded || mCurrent != '"') return notifyAboutParseError(sSyntaxErrorErrorMessage);
      mParsingKey = true;
      const TStatus keyStatus = parseString();
      // Reset before the status is examined, so that a string in the value is not reported as a
      // key.
      mParsingKey = false;
      ZQ_JSON_STEP(keyStatus);
      ZQ_JSON_STEP(parseWhitespace());
      if (mEnded || mCurrent != ':') return notifyAboutParseError(sSyntaxErrorErrorMessage);
      ZQ_JSON_STEP(readNextChar());
      ZQ_JSON_STEP(parseValue());
      if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
      if (mCurrent == '}') break;
      if (mCurrent != ',') return notifyAboutParseError(sSyntaxErrorErrorMessage);
      ZQ_JSON_STEP(readNextChar());
      ZQ_JSON_STEP(parseWhitespace());
    }
  }
  ZQ_JSON_STEP(mHandler->onEndObject());
  --mDepth;
  if (!mEnded) ZQ_JSON_STEP(readNextChar());
  return StatusOk;
}

TStatus CJsonReader::parseArray() {
  if (mDepth >= sMaxDepth) return StatusTooLong;
  ++mDepth;
  ZQ_JSON_STEP(mHandler->onStartArray());
  ZQ_JSON_STEP(readNextChar());
  ZQ_JSON_STEP(parseWhitespace());
  if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
  if (mCurrent != ']') {
    for (;;) {
      // After a comma a value is required: in [1,] the bracket has no entry in mDispatch and the
      // parse fails.
      ZQ_JSON_STEP(parseValue());
      if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
      if (mCurrent == ']') break;
      if (mCurrent != ',') return notifyAboutParseError(sSyntaxErrorErrorMessage);
      ZQ_JSON_STEP(readNextChar());
      ZQ_JSON_STEP(parseWhitespace());
    }
  }
  ZQ_JSON_STEP(mHandler->onEndArray());
  --mDepth;
  return readNextChar();
}

// Starts on the opening quote and decodes escapes into a local buffer. A value reaches the handler
// as onStartStringValue, any number of parts and onEndStringValue; an empty one has no part. A key
// gets onStartStringValue and then a single onKey, so it must fit the buffer and is limited to
// sMaxKeyLength.
TStatus CJsonReader::parseString() {
  const bool isKey = mParsingKey;
  char buffer[sStringBufferSize + 1];
  unsigned length = 0;
  ZQ_JSON_STEP(mHandler->onStartStringValue());
  for (;;) {
    if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
    ZQ_JSON_STEP(readNextChar());
    if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
    char character = static_cast<char>(mCurrent);
    // Tested before escapes are decoded, so an escaped quote does not end the string.
    if (character == '"') break;
    if (character == '\\') {
      ZQ_JSON_STEP(readNextChar());
      if (mEnded) return notifyAboutParseError(sSyntaxErrorErrorMessage);
      switch (mCurrent) {
        case '"':
        case '\'':
        case '/':
        case '\\':
          character = static_cast<char>(mCurrent);
          break;
        case 'b':
          character = '\b';
          break;
        case 'f':
          character = '\f';
          break;
        case 'n':
          character = '\n';
          break;
        case 'r':
          character = '\r';
          break;
        case 't':
          character = '\t';
          break;
        case 'u':
          return StatusNotSupported;
        default:
          return notifyAboutParseError(sUnknownEscapeCharacterErrorMessage);
      }
    }
    // The buffer is flushed only when one more character arrives. A value of exactly
    // sStringBufferSize characters is one part, one character more makes two.
    if (length == sStringBufferSize) {
      if (isKey) return StatusTooLong;
      buffer[length] = '\0';
      ZQ_JSON_STEP(mHandler->onStringValuePart(buffer, length));
      length = 0;
    }
    buffer[length++] = character;
    if (isKey && length > sMaxKeyLength) return StatusTooLong;
  }
  buffer[length] = '\0';
  if (isKey) {
    ZQ_JSON_STEP(mHandler->onKey(buffer, length));
  } else {
    if (length > 0) ZQ_JSON_STEP(mHandler->onStringValuePart(buffer, length));
    ZQ_JSON_STEP(mHandler->onEndStringValue());
  }
  ZQ_JSON_STEP(readNextChar());
  return StatusOk;
}

TStatus CJsonReader::appendNumberChar(char* text, unsigned& length) {
  // Exactly sMaxNumberLength characters are accepted, the next one is refused. The caller's array
  // has one more place for the terminator.
  if (length == sMaxNumberLength) return StatusTooLong;
  text[length++] = static_cast<char>(mCurrent);
  return readNextChar();
}

TStatus CJsonReader::parseDigits(char* text, unsigned& length) {
  while (!mEnded && mCurrent >= '0' && mCurrent <= '9')
    ZQ_JSON_STEP(appendNumberChar(text, length));
  return StatusOk;
}

// Collects sign, digits, fraction and exponent as text and converts it in one go: -12.5e+3 is
// gathered as "-12", ".", "5", "e", "+" and "3". What follows is left to the caller, so in [12x]
// the number 12 is reported before parseArray rejects the x.
TStatus CJsonReader::parseNumber() {
  char text[sMaxNumberLength + 1];
  unsigned length = 0;
  ZQ_JSON_STEP(appendNumberChar(text, length));
  ZQ_JSON_STEP(parseDigits(text, length));
  if (!mEnded && mCurrent == '.') {
    ZQ_JSON_STEP(appendNumberChar(text, length));
    ZQ_JSON_STEP(parseDigits(text, length));
  }
  if (!mEnded && (mCurrent == 'e' || mCurrent == 'E')) {
    ZQ_JSON_STEP(appendNumberChar(text, length));
    if (mEnded || !(mCurrent == '+' || mCurrent == '-' || (mCurrent >= '0' && mCurrent <= '9'))) {
      return notifyAboutParseError(sSyntaxErrorErrorMessage);
    }
    ZQ_JSON_STEP(appendNumberChar(text, length));
    ZQ_JSON_STEP(parseDigits(text, length));
  }
  text[length] = '\0';
  return mHandler->onNumericValue(CNumberText::parseJsonNumber(text, length));
}

TStatus CJsonReader::parseAgainstString(const char* literal) {
  for (const char* expected = literal; *expected != '\0'; ++expected) {
    if (mEnded || mCurrent != static_cast<unsigned char>(*expected)) {
      return notifyAboutParseError(sSyntaxErrorErrorMessage);
    }
    ZQ_JSON_STEP(readNextChar());
  }
  return StatusOk;
}

TStatus CJsonReader::parseBoolean() {
  // Kept now, because matching the literal moves mCurrent past it.
  const bool value = mCurrent == 't';
  ZQ_JSON_STEP(parseAgainstString(value ? sTrueValue : sFalseValue));
  return mHandler->onBooleanValue(value);
}

TStatus CJsonReader::parseNull() {
  ZQ_JSON_STEP(parseAgainstString(sNullValue));
  return mHandler->onNullValue();
}

// The stream's position lies behind the read-ahead, so the unread bytes are subtracted: position
// 100 with 30 unread bytes is reported as 70. If the position is unknown the handler is not told,
// but the parse still fails.
TStatus CJsonReader::notifyAboutParseError(const char* message) {
  unsigned long long position = 0;
  if (ZQ_SUCCEEDED(mStream->getPosition(position))) {
    // The bytes consumed so far: what was read ahead does not count.
    mHandler->onParseError(position - (mBufferLength - mBufferPosition), message);
  }
  return StatusSyntaxError;
}

#undef ZQ_JSON_STEP

}  // namespace zq
