#pragma once
// Writes one XML document element by element to a byte stream: declaration, indentation by tabs
// or spaces, attributes, text and empty-element tags. Not thread-safe (the owner serialises).

namespace zq {

class AStream;

class CXmlWriter {
 public:
  // The stream is not owned; without one every operation answers StatusWrongState.
  CXmlWriter(AStream* stream, bool indentByTabs, unsigned int spacesPerLevel);

  // The first root element writes the declaration; no element may follow text or a closed root.
  int openElement(const char* name);
  // The name is written as given; the writer keeps no record of open names.
  int closeElement(const char* name);
  // Only while a start tag is open. '<', '&' and '"' in the value are escaped.
  int writeAttribute(const char* name, const char* value);
  // Length 0 means up to the terminating zero. '<', '&' and '>' are escaped.
  int writeContent(const char* text, unsigned int length);
  int writeContent(signed char value);
  int writeContent(unsigned char value);
  int writeContent(short value);
  int writeContent(unsigned short value);
  int writeContent(int value);
  int writeContent(unsigned int value);
  int writeContent(long long value);
  int writeContent(unsigned long long value);
  // At most 1022 characters after formatting, else StatusUnknownError.
  int writeFormattedContent(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  enum EWriterState {
    StateNothingWritten,
    StateDeclaration,
    StateStartTagOpen,
    StateContent,
    StateElementClosed
  };

  bool isStreamValid() const { return mStream != nullptr; }
  int writeString(const char* text, unsigned int length);
  int writeEscaped(const char* text, unsigned int length, bool inAttribute);
  int writeXmlProlog();
  int breakLine();
  int indentingByTabs();
  int indentingBySpaces();
  int writeNumber(const char* format, long long value);
  int writeNumber(const char* format, unsigned long long value);

  AStream* mStream;
  bool mIndentByTabs;
  unsigned int mSpacesPerLevel;
  EWriterState mState = StateNothingWritten;
  unsigned int mDepth = 0;
};

}  // namespace zq
