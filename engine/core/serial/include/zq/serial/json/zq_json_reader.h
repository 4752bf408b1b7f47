#pragma once
// Pull tokenizer for the library's JSON dialect over a byte stream, reporting
// what it reads as events; keeps no tree. Differences from JSON: \' is an
// escape, \u is not supported (StatusNotSupported), numbers are at most 64 characters,
// keys at most 255, nesting at most 256 levels (StatusTooLong), and whatever follows
// the first value is ignored. One parse runs on one thread.

#include "zq/base/io/zq_stream.h"
#include "zq/base/zq_status.h"

namespace zq {

class CJsonReader {
 public:
  class IEventHandler {
   public:
    virtual ~IEventHandler() = default;
    // A negative result stops the parse and becomes its result. Texts are
    // valid during the call only and end with a zero byte after length.
    ZQ_NODISCARD virtual TStatus onStartObject() = 0;
    ZQ_NODISCARD virtual TStatus onEndObject() = 0;
    ZQ_NODISCARD virtual TStatus onStartArray() = 0;
    ZQ_NODISCARD virtual TStatus onEndArray() = 0;
    ZQ_NODISCARD virtual TStatus onKey(const char* text, unsigned int length) = 0;
    ZQ_NODISCARD virtual TStatus onStartStringValue() = 0;
    ZQ_NODISCARD virtual TStatus onStringValuePart(const char* text, unsigned int length) = 0;
    ZQ_NODISCARD virtual TStatus onEndStringValue() = 0;
    ZQ_NODISCARD virtual TStatus onNumericValue(double value) = 0;
    ZQ_NODISCARD virtual TStatus onBooleanValue(bool value) = 0;
    ZQ_NODISCARD virtual TStatus onNullValue() = 0;
    virtual void onParseError(unsigned long long position, const char* message) = 0;
  };

  static constexpr const char* sTrueValue = "true";
  static constexpr const char* sFalseValue = "false";
  static constexpr const char* sNullValue = "null";
  static constexpr const char* sSyntaxErrorErrorMessage = "Syntax error!";
  static constexpr const char* sUnknownEscapeCharacterErrorMessage = "Undefined escape character!";
  static constexpr unsigned sStringBufferSize = 256;
  static constexpr unsigned sMaxKeyLength = 255;
  static constexpr unsigned sMaxNumberLength = 64;
  static constexpr unsigned sMaxDepth = 256;
  static constexpr unsigned sReadAheadSize = 4096;

  // Parses one value; StatusInvalidArgument for a null argument.
  ZQ_NODISCARD static TStatus parse(AStream* stream, IEventHandler* handler);

  CJsonReader(AStream* stream, IEventHandler* handler);
  CJsonReader(const CJsonReader&) = delete;
  CJsonReader& operator=(const CJsonReader&) = delete;
  ZQ_NODISCARD TStatus parse();

 private:
  using TParseFunction = TStatus (CJsonReader::*)();

  ZQ_NODISCARD TStatus readNextChar();
  ZQ_NODISCARD TStatus refill();
  // Gives back what was read ahead, so the stream stands after the value.
  void returnReadAhead();
  ZQ_NODISCARD TStatus parseWhitespace();
  ZQ_NODISCARD TStatus parseValue();
  ZQ_NODISCARD TStatus parseObject();
  ZQ_NODISCARD TStatus parseArray();
  ZQ_NODISCARD TStatus parseString();
  ZQ_NODISCARD TStatus parseNumber();
  ZQ_NODISCARD TStatus parseDigits(char* text, unsigned& length);
  ZQ_NODISCARD TStatus appendNumberChar(char* text, unsigned& length);
  ZQ_NODISCARD TStatus parseBoolean();
  ZQ_NODISCARD TStatus parseNull();
  ZQ_NODISCARD TStatus parseAgainstString(const char* literal);
  ZQ_NODISCARD TStatus notifyAboutParseError(const char* message);

  AStream* mStream;
  IEventHandler* mHandler;
  TParseFunction mDispatch[256];
  // Seekable streams are read in blocks and moved back after the parse;
  // others byte by byte, so nothing after the value is taken from them.
  bool mReadAhead;
  unsigned char mBuffer[sReadAheadSize];
  unsigned mBufferPosition = 0;
  unsigned mBufferLength = 0;
  unsigned char mCurrent = 0;
  bool mEnded = false;
  bool mParsingKey = false;
  unsigned mDepth = 0;
};

}  // namespace zq
