/*
 * Writes an XML document to a stream piece by piece, without building a tree in memory. mDepth
 * counts the open elements and mState records what was written last; together they decide which
 * calls are allowed and which punctuation is still owed. A start tag is left without its ">" so
 * that attributes can follow, and the next child, content or close call completes it. Output
 * passes through writeString, and a negative status stops the call that met it.
 */
#include "zq/serial/xml/zq_xml_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zq/base/io/zq_stream.h"
#include "zq/base/zq_status.h"

namespace zq {

CXmlWriter::CXmlWriter(AStream* stream, bool indentByTabs, unsigned int spacesPerLevel)
    : mStream(stream), mIndentByTabs(indentByTabs), mSpacesPerLevel(spacesPerLevel) {}

// An empty piece succeeds without touching the stream, which lets callers pass empty runs. A short
// write counts as a failure, even if the stream reported success.
int CXmlWriter::writeString(const char* text, unsigned int length) {
  if (length == 0) return StatusOk;
  unsigned written = 0;
  const int status = mStream->writeData(text, length, written);
  if (status < 0) return status;
  return written == length ? status : StatusUnknownError;
}

// Only the characters that matter in the given place are replaced: the double quote would end an
// attribute value, while ">" is escaped in content, where "]]>" is not allowed. For "a<b" the loop
// writes "a" and "&lt;" and sets runStart to 2, then the last line writes "b".
int CXmlWriter::writeEscaped(const char* text, unsigned int length, bool inAttribute) {
  // Runs without special characters go out in one write.
  unsigned int runStart = 0;
  for (unsigned int i = 0; i < length; ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '<':
        entity = "&lt;";
        break;
      case '&':
        entity = "&amp;";
        break;
      case '>':
        if (!inAttribute) entity = "&gt;";
        break;
      case '"':
        if (inAttribute) entity = "&quot;";
        break;
      default:
        break;
    }
    if (entity == nullptr) continue;
    int status = writeString(text + runStart, i - runStart);
    if (status < 0) return status;
    status = writeString(entity, static_cast<unsigned int>(std::strlen(entity)));
    if (status < 0) return status;
    runStart = i + 1;
  }
  return writeString(text + runStart, length - runStart);
}

int CXmlWriter::writeXmlProlog() {
  static const char sXmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  return writeString(sXmlHeader, sizeof(sXmlHeader) - 1);
}

int CXmlWriter::indentingByTabs() {
  static const char sTabs16[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  // Written in pieces of at most 16 tabs, so any depth works: depth 20 gives 16, then 4.
  for (unsigned int left = mDepth; left > 0;) {
    const unsigned int piece = left < 16 ? left : 16;
    const int status = writeString(sTabs16, piece);
    if (status < 0) return status;
    left -= piece;
  }
  return StatusOk;
}

int CXmlWriter::indentingBySpaces() {
  static const char sSpaces128[] =
      "                                                                "
      "                                                                ";
  static_assert(sizeof(sSpaces128) == 129, "128 spaces");
  // The product is widened first so that it cannot wrap in unsigned int. Depth 50 with 4 spaces
  // per level is 200, written as 128 and then 72.
  for (unsigned long long left = static_cast<unsigned long long>(mDepth) * mSpacesPerLevel;
       left > 0;) {
    const unsigned int piece = left < 128 ? static_cast<unsigned int>(left) : 128;
    const int status = writeString(sSpaces128, piece);
    if (status < 0) return status;
    left -= piece;
  }
  return StatusOk;
}

// Indents by the current mDepth, so openElement calls it before raising the depth and closeElement
// after lowering it. That puts both tags of an element in the same column.
int CXmlWriter::breakLine() {
  static const char sLineBreak[] = "\n";
  const int status = writeString(sLineBreak, 1);
  if (status < 0) return status;
  return mIndentByTabs ? indentingByTabs() : indentingBySpaces();
}

int CXmlWriter::openElement(const char* name) {
  if (!isStreamValid()) return StatusWrongState;
  if (name == nullptr) return StatusInvalidArgument;
  int status;
  if (mDepth == 0) {
    // One root per document: only a fresh writer may open it.
    if (mState != StateNothingWritten) return StatusWrongState;
    status = writeXmlProlog();
    if (status < 0) return status;
    mState = StateDeclaration;
  } else if (mState == StateContent) {
    // After text, the line break and indentation before a child would become part of that text, so
    // the child is refused.
    return StatusWrongState;
  } else if (mState == StateStartTagOpen) {
    // The parent's start tag is still open and has to be finished before its first child.
    status = writeString(">", 1);
    if (status < 0) return status;
  }
  status = breakLine();
  if (status < 0) return status;
  status = writeString("<", 1);
  if (status < 0) return status;
  status = writeString(name, static_cast<unsigned int>(std::strlen(name)));
  if (status < 0) return status;
  ++mDepth;
  mState = StateStartTagOpen;
  return status;
}

int CXmlWriter::writeAttribute(const char* name, const char* value) {
  static const char sAttributeSeparatorString[] = "=\"";
  // Attributes fit only while the start tag lacks its ">", so they must come before content and
  // children.
  if (!isStreamValid() || mState != StateStartTagOpen) return StatusWrongState;
  if (name == nullptr || value == nullptr) return StatusInvalidArgument;
  int status = writeString(" ", 1);
  if (status < 0) return status;
  status = writeString(name, static_cast<unsigned int>(std::strlen(name)));
  if (status < 0) return status;
  status = writeString(sAttributeSeparatorString, 2);
  if (status < 0) return status;
  status = writeEscaped(value, static_cast<unsigned int>(std::strlen(value)), true);
  if (status < 0) return status;
  return writeString("\"", 1);
}

int CXmlWriter::writeContent(const char* text, unsigned int length) {
  if (!isStreamValid()) return StatusWrongState;
  if (text == nullptr) return StatusInvalidArgument;
  // Text outside the root would not be XML.
  if (mDepth == 0) return StatusWrongState;
  if (mState == StateStartTagOpen) {
    const int status = writeString(">", 1);
    if (status < 0) return status;
  }
  mState = StateContent;
  // Length 0 means that text is null-terminated and is measured here. An empty string still moves
  // to StateContent, so the element ends as "<a></a>" and not "<a/>".
  if (length == 0) length = static_cast<unsigned int>(std::strlen(text));
  return writeEscaped(text, length, false);
}

int CXmlWriter::writeNumber(const char* format, long long value) {
  // The longest 64-bit values take 20 characters, sign included, so 32 bytes leave room for the
  // terminator. The format must match long long.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return writeContent(buffer, 0);
}

int CXmlWriter::writeNumber(const char* format, unsigned long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return writeContent(buffer, 0);
}

// The character types are written as numbers: the value 65 gives "65", not "A".
int CXmlWriter::writeContent(signed char value) {
  return writeNumber("%lli", static_cast<long long>(value));
}
int CXmlWriter::writeContent(unsigned char value) {
  return writeNumber("%llu", static_cast<unsigned long long>(value));
}
int CXmlWriter::writeContent(short value) {
  return writeNumber("%lli", static_cast<long long>(value));
}
int CXmlWriter::writeContent(unsigned short value) {
  return writeNumber("%llu", static_cast<unsigned long long>(value));
}
int CXmlWriter::writeContent(int value) {
  return writeNumber("%lli", static_cast<long long>(value));
}
int CXmlWriter::writeContent(unsigned int value) {
  return writeNumber("%llu", static_cast<unsigned long long>(value));
}
int CXmlWriter::writeContent(long long value) { return writeNumber("%lli", value); }
int CXmlWriter::writeContent(unsigned long long value) { return writeNumber("%llu", value); }

int CXmlWriter::writeFormattedContent(const char* format, ...) {
  if (!isStreamValid()) return StatusWrongState;
  if (format == nullptr) return StatusInvalidArgument;
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  // vsnprintf returns the full length even when the buffer is too small, so text over 1022
  // characters is refused before anything is written, not cut short.
  if (length < 0 || length > 1022) return StatusUnknownError;
  if (length == 0) return writeContent("", 0);
  return writeContent(buffer, static_cast<unsigned int>(length));
}

// The name is not compared with the one given to openElement, so the caller must pass the same
// name and close elements in reverse order. It must be non-null even when "/>" is written and the
// name goes unused.
int CXmlWriter::closeElement(const char* name) {
  static const char sCloseTagBegin[] = "</";
  static const char sSimpleElementCloseString[] = "/>";
  if (!isStreamValid()) return StatusWrongState;
  if ((mState != StateStartTagOpen && mState != StateContent && mState != StateElementClosed) ||
      mDepth == 0) {
    return StatusWrongState;
  }
  if (name == nullptr) return StatusInvalidArgument;
  --mDepth;
  int status;
  if (mState == StateStartTagOpen) {
    status = writeString(sSimpleElementCloseString, 2);
  } else {
    // Only an element whose last item was a child gets its end tag on a new line; after text, the
    // break would add to the content.
    if (mState == StateElementClosed) {
      status = breakLine();
      if (status < 0) return status;
    }
    status = writeString(sCloseTagBegin, 2);
    if (status < 0) return status;
    status = writeString(name, static_cast<unsigned int>(std::strlen(name)));
    if (status < 0) return status;
    status = writeString(">", 1);
  }
  mState = StateElementClosed;
  return status;
}

}  // namespace zq
