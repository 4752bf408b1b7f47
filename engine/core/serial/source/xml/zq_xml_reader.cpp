/*
 * Feeds bytes to the tokenizer and passes the resulting tokens to an event handler as calls for
 * elements, attributes and text. The first negative status, from the syntax or from the handler,
 * is kept and stops the parse. Callers either use beginParse, parse and endParse in that order or
 * let read do all of it for a stream.
 */
#include "zq/serial/xml/zq_xml_reader.h"

#include <cstdint>

#include "zq/base/io/zq_stream.h"
#include "zq/base/zq_status.h"

namespace zq {

// The buffer is working space for the tokenizer, which keeps the names of open elements in it. A
// null handler is allowed; the syntax is then checked without events.
CXmlReader::CXmlReader(IEventHandler* handler) : mHandler(handler), mBuffer(new char[sBufferSize]) {
  beginParse();
}

CXmlReader::~CXmlReader() = default;

int CXmlReader::beginParse() {
  mTokenizer.init(mBuffer.get(), sBufferSize);
  mRootStarted = false;
  mDepth = 0;
  mStatus = StatusOk;
  return StatusOk;
}

int CXmlReader::fail() {
  mStatus = StatusUnknownError;
  if (mHandler != nullptr) mHandler->onErrorOccurred();
  return mStatus;
}

int CXmlReader::parse(unsigned char byte) {
  if (mStatus < 0) return mStatus;
  return handleToken(mTokenizer.parse(byte));
}

// On failure, consumed counts up to and including the byte that failed, which read needs to
// reposition its stream.
int CXmlReader::parse(const unsigned char* data, size_t size, size_t& consumed) {
  consumed = 0;
  while (consumed < size && mStatus >= 0) {
    size_t taken = 0;
    const int token = mTokenizer.parse(data + consumed, size - consumed, taken);
    consumed += taken;
    handleToken(token);
  }
  return mStatus;
}

int CXmlReader::handleToken(int token) {
  if (token == CXmlTokenizer::TokenNone) return mStatus;
  if (token < 0) {
    // After the root element only white space is accepted; the rest (a zero-padded buffer,
    // say) does not make a complete document fail.
    if (!mRootStarted || mDepth > 0) return fail();
    // The tokenizer repeats its error for each later byte, so the rest of the input is swallowed
    // here while mStatus stays good.
    return mStatus;
  }
  // Depth is counted before the handler check, because the test for trailing bytes above needs it
  // without a handler too.
  if (token == CXmlTokenizer::TokenElementStart) {
    ++mDepth;
    mRootStarted = true;
  } else if (token == CXmlTokenizer::TokenElementEnd) {
    --mDepth;
  }
  if (mHandler == nullptr) return mStatus;

  switch (token) {
    case CXmlTokenizer::TokenElementStart:
      mStatus = mHandler->onStartElement(mTokenizer.getElement());
      break;
    case CXmlTokenizer::TokenContent:
      // Long text arrives in several calls, so a handler has to join the parts.
      mStatus = mHandler->onElementPart(mTokenizer.getElement(), mTokenizer.getData());
      break;
    case CXmlTokenizer::TokenElementEnd:
      mStatus = mHandler->onEndElement();
      break;
    case CXmlTokenizer::TokenAttributeStart:
      mStatus = mHandler->onStartAttribute(mTokenizer.getElement(), mTokenizer.getAttribute());
      break;
    case CXmlTokenizer::TokenAttributeValue:
      mStatus = mHandler->onAttributePart(mTokenizer.getElement(), mTokenizer.getAttribute(),
                                          mTokenizer.getData());
      break;
    case CXmlTokenizer::TokenAttributeEnd:
      mStatus = mHandler->onEndAttribute(mTokenizer.getElement(), mTokenizer.getAttribute());
      break;
    default:  // processing instructions
      break;
  }
  if (mStatus < 0) mHandler->onErrorOccurred();
  return mStatus;
}

int CXmlReader::endParse() {
  if (mStatus < 0) return mStatus;
  if (mTokenizer.eof() < 0) return fail();
  return mStatus;
}

// A syntax error reaches onErrorOccurred through the reader and again at the end of this method,
// so handlers must accept repeated calls.
int CXmlReader::read(AStream* stream, IEventHandler* handler) {
  if (handler == nullptr) return StatusInvalidArgument;
  if (stream == nullptr) {
    handler->onErrorOccurred();
    return StatusInvalidArgument;
  }
  CXmlReader reader(handler);
  // Seekable streams in blocks, moved back behind the byte that failed the parse; others byte
  // by byte, so that nothing after it is taken from them.
  const bool inBlocks = stream->canSeek();
  unsigned char block[sReadBlockSize];
  int status = StatusOk;
  for (;;) {
    bool endOfStream = false;
    status = stream->isEOF(endOfStream);
    if (status < 0) break;
    if (endOfStream) break;
    unsigned read = 0;
    status = stream->readData(block, inBlocks ? sReadBlockSize : 1, read);
    if (status < 0 || read == 0) {
      // A stream may tell its end only through the failing read.
      if (stream->isEOF(endOfStream) >= 0 && endOfStream) {
        status = StatusOk;
      } else if (status >= 0) {
        status = StatusUnknownError;
      }
      break;
    }
    size_t consumed = 0;
    status = reader.parse(block, read, consumed);
    // If 100 bytes were read and the 40th failed, the stream moves back by 60. Single-byte reads
    // leave nothing to give back.
    if (status < 0) {
      // Best effort: the failure is reported either way.
      if (consumed < read)
        (void)stream->seek(AStream::SeekCurrent, -static_cast<long long>(read - consumed));
      break;
    }
  }
  // A document that stops too early is noticed here; a failed read skips this check.
  if (status >= 0) status = reader.endParse();
  if (status < 0) handler->onErrorOccurred();
  return status;
}

}  // namespace zq
