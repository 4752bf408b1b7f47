#pragma once
// Streaming XML tokenizer: consumes one byte per call and reports element, attribute, content and
// processing-instruction events without allocating. Not thread-safe (the owner serialises).

#include <cstddef>
#include <cstdint>

namespace zq {

class CXmlTokenizer {
 public:
  // Answers of parse(); negative answers are errors and stay in force (sticky).
  enum : int {
    TokenNone = 0,
    TokenElementStart = 1,  // getElement() is the new element's name
    TokenContent = 2,       // getData() is the next piece of the element's text
    TokenElementEnd = 3,    // getElement() is the parent's name again
    TokenAttributeStart = 4,
    TokenAttributeValue = 5,  // getData() is the next piece of the value
    TokenAttributeEnd = 6,
    TokenPiStart = 7,  // getTarget() is the instruction's target
    TokenPiContent = 8,
    TokenPiEnd = 9,
    TokenErrorSyntax = -1,
    TokenErrorReference = -2,
    TokenErrorClose = -3,
    TokenErrorStack = -4,
    TokenErrorEof = -5,
  };

  // Pieces of text are cut at this length, so one handler call covers many bytes.
  static constexpr unsigned sDataPieceCapacity = 64;

  // Starts a document. The buffer (not owned) holds the open element names, the attribute
  // name and the instruction target, NUL-separated; it must outlive the parse.
  void init(char* buffer, size_t size);

  int parse(unsigned char byte);
  // The same as feeding the bytes one by one up to the first that gives a token (whose answer
  // is returned, consumed counting it), or all of them (TokenNone); runs of text and names are
  // taken without a call per byte.
  int parse(const unsigned char* data, size_t size, size_t& consumed);

  // 0 once the root element was closed (whatever came after it), else TokenErrorEof.
  int eof() const { return mRootClosed ? TokenNone : TokenErrorEof; }

  // Name of the innermost open element ("" outside the root).
  const char* getElement() const { return mDepth == 0 ? "" : mStack + mElementStart; }
  // Name of the attribute between TokenAttributeStart and TokenAttributeEnd.
  const char* getAttribute() const { return mStack + mStackTop; }
  // Target of the instruction between TokenPiStart and TokenPiEnd.
  const char* getTarget() const { return mStack + mStackTop; }
  // NUL-terminated piece of text; valid until the next call of parse().
  const char* getData() const { return mData; }
  unsigned getDepth() const { return mDepth; }

 private:
  enum EState : uint8_t;

  int parseContent(unsigned char c);
  int parseAttributeValue(unsigned char c);
  int parseAfterAttributeValue(unsigned char c);
  int parseTagOpen(unsigned char c);
  int parseMarkupDeclaration(unsigned char c);
  int parseReference(unsigned char c);
  int parseProcessingInstruction(unsigned char c);
  int parseDoctype(unsigned char c);
  int parseCloseTag(unsigned char c);
  int parseProlog(unsigned char c);
  int endReference();
  int endProcessingInstructionTarget();
  int endDeclaration();
  int closeElement();
  int startKeyword(const char* rest, uint8_t next);

  int fail(int code);
  bool appendScratch(unsigned char c);
  void appendData(unsigned char c) { mData[mDataLength++] = static_cast<char>(c); }
  int flushData(int token);
  int returnFromMarkup();

  char* mStack = nullptr;
  size_t mSize = 0;
  size_t mStackTop = 0;       // end of the open element names
  size_t mElementStart = 0;   // start of the innermost name
  size_t mScratchLength = 0;  // name or text being collected at mStackTop
  size_t mCompareIndex = 0;   // position in the innermost name while a closing tag is read
  unsigned mDepth = 0;
  uint32_t mReferenceValue = 0;
  uint8_t mState = 0;
  uint8_t mNextState = 0;        // after a keyword or a reference
  uint8_t mReferenceLength = 0;  // characters of a named reference, digits of a numeric one
  unsigned char mQuote = 0;
  bool mAfterCarriageReturn = false;
  bool mDeclarationAllowed = false;
  bool mRootClosed = false;
  bool mDoctypeSeen = false;
  bool mReferenceInAttribute = false;
  int mError = 0;
  const char* mKeyword = nullptr;
  char mReferenceName[8] = {};
  unsigned mDataLength = 0;
  // Room for a piece, a decoded reference or pending brackets, and the terminator.
  char mData[sDataPieceCapacity + 8] = {};
};

}  // namespace zq
