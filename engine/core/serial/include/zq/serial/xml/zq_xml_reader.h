#pragma once
// Push parser: XML bytes fed one at a time become element, attribute and content events for an
// event handler. Not thread-safe: one thread feeds a reader at a time.

#include <cstddef>
#include <memory>

#include "zq/serial/xml/zq_xml_tokenizer.h"

namespace zq {

class AStream;

class CXmlReader {
 public:
  // Receives the events; a negative result stops the parse with that status. All pointers are
  // valid only during the call; text arrives in pieces that concatenate to the decoded text.
  class IEventHandler {
   public:
    virtual ~IEventHandler() = default;
    virtual int onStartElement(const char* element) = 0;
    virtual int onElementPart(const char* element, const char* data) = 0;
    virtual int onEndElement() = 0;
    virtual int onStartAttribute(const char* element, const char* attribute) = 0;
    virtual int onAttributePart(const char* element, const char* attribute, const char* data) = 0;
    virtual int onEndAttribute(const char* element, const char* attribute) = 0;
    // May come more than once for one failure (from parse or endParse, and from read).
    virtual void onErrorOccurred() = 0;
  };

  // Open element names and the current attribute name must fit this many bytes.
  static constexpr unsigned sBufferSize = 8192;
  // read() takes seekable streams in blocks of this size.
  static constexpr unsigned sReadBlockSize = 4096;

  explicit CXmlReader(IEventHandler* handler);
  ~CXmlReader();
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  // Starts a new document on the same buffer.
  int beginParse();
  // Feeds one byte. Once negative, the status stays and further bytes are ignored; whatever
  // the tokenizer refuses after the root element has closed is ignored.
  int parse(unsigned char byte);
  // Feeds a block, as byte by byte; stops behind a byte that makes the status negative.
  // consumed counts the bytes taken.
  int parse(const unsigned char* data, size_t size, size_t& consumed);
  // StatusUnknownError when the document is incomplete.
  int endParse();

  // Parses the whole stream with a reader of its own.
  static int read(AStream* stream, IEventHandler* handler);

 private:
  int fail();
  int handleToken(int token);

  IEventHandler* mHandler;
  std::unique_ptr<char[]> mBuffer;
  bool mRootStarted = false;
  unsigned mDepth = 0;
  int mStatus = 0;
  CXmlTokenizer mTokenizer;
};

}  // namespace zq
