/*
 * Checks CXmlReader from the side of its caller: which handler calls a document produces, which
 * status comes back, and how often an error is reported. CRecordingHandler writes the calls into
 * one string that the tests compare as a whole. Bytes reach the reader in two ways: feed pushes
 * them through parse between beginParse and endParse, while readAll lets CXmlReader::read pull
 * them from a memory stream. CFailingStream takes the place of that stream to show what happens
 * when the source itself fails.
 */
#include "zq/serial/xml/zq_xml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_status.h"

namespace zq {
namespace {

// Records every call; consecutive pieces of one text are merged.
class CRecordingHandler : public CXmlReader::IEventHandler {
 public:
  int onStartElement(const char* element) override {
    return record("start(" + std::string(element) + ")", mFailOnStart);
  }
  int onElementPart(const char* element, const char* data) override {
    return recordPiece("text(" + std::string(element) + ",", data);
  }
  int onEndElement() override { return record("end", 0); }
  int onStartAttribute(const char* element, const char* attribute) override {
    return record("attr(" + std::string(element) + "," + attribute + ")", 0);
  }
  int onAttributePart(const char* element, const char* attribute, const char* data) override {
    return recordPiece("value(" + std::string(element) + "," + attribute + ",", data);
  }
  int onEndAttribute(const char* element, const char* attribute) override {
    return record("attrEnd(" + std::string(element) + "," + attribute + ")", 0);
  }
  void onErrorOccurred() override { ++mErrors; }

  std::string mCalls;
  int mErrors = 0;
  int mFailOnStart = 0;

 private:
  // Clearing the last piece closes the current text, so a piece that arrives after another call
  // starts a new entry even if its head is the same.
  int record(const std::string& call, int result) {
    if (!mCalls.empty()) mCalls += ' ';
    mCalls += call;
    mLastPiece.clear();
    return result;
  }
  int recordPiece(const std::string& head, const char* data) {
    if (head == mLastPiece) {
      // The entry ends with a closing bracket, so the new data goes in just before it: "text(a,x)"
      // followed by "&" becomes "text(a,x&)".
      mCalls.insert(mCalls.size() - 1, data);
      return 0;
    }
    record(head + data + ")", 0);
    // This has to follow record, which clears mLastPiece; set earlier, it would be lost and no
    // pieces would be merged.
    mLastPiece = head;
    return 0;
  }
  std::string mLastPiece;
};

int feed(CXmlReader& reader, const std::string& bytes) {
  int status = 0;
  // Feeding goes on after a failure and the status of the last byte is returned, so the tests also
  // rely on the error staying set. With no bytes the result is 0.
  for (char c : bytes) status = reader.parse(static_cast<unsigned char>(c));
  return status;
}

int readAll(const std::string& document, CRecordingHandler& handler) {
  CMemoryStream stream(reinterpret_cast<const unsigned char*>(document.data()),
                       static_cast<unsigned int>(document.size()));
  return CXmlReader::read(&stream, &handler);
}

TEST(XmlReaderTest, HandsDecodedEventsToTheHandler) {
  CRecordingHandler handler;
  EXPECT_EQ(readAll("<?xml version=\"1.0\"?><!-- c --><?pi x?><a k=\"&amp;&#65;&#x41;\">"
                    "x&amp;<!-- c --><?pi y?>&#65;&#x41;<b/></a>",
                    handler),
            0);
  // The comment and the processing instruction inside the text cause no calls, so the text on both
  // sides of them joins into one entry: "x&" and "AA" give "x&AA".
  EXPECT_EQ(handler.mCalls,
            "start(a) attr(a,k) value(a,k,&AA) attrEnd(a,k) text(a,x&AA) start(b) end end");
  EXPECT_EQ(handler.mErrors, 0);
}

TEST(XmlReaderTest, IgnoresWhatFollowsTheRoot) {
  CRecordingHandler handler;
  CXmlReader reader(&handler);
  reader.beginParse();
  EXPECT_EQ(feed(reader, "<a>t</a>"), 0);
  // The tokenizer refuses a NUL byte after the root, but the reader still answers 0, so a document
  // may sit in a buffer padded with zeros.
  EXPECT_EQ(feed(reader, std::string(1000, '\0')), 0);
  EXPECT_EQ(feed(reader, "junk<b/>"), 0);
  EXPECT_EQ(reader.endParse(), 0);
  EXPECT_EQ(handler.mCalls, "start(a) text(a,t) end");
  EXPECT_EQ(handler.mErrors, 0);
}

TEST(XmlReaderTest, FailsOnMalformedOrIncompleteDocuments) {
  struct SCase {
    const char* document;
    int parseStatus;
  };
  // The first four documents merely stop too early: parse accepts each of their bytes, and the
  // failure appears at endParse. The others contain a byte that parse itself refuses.
  const SCase cases[] = {
      {"", 0},
      {"   ", 0},
      {"<a>", 0},
      {"<a><b></b>", 0},
      {"<a></b>", StatusUnknownError},
      {"text", StatusUnknownError},
      {"<a>&bad;</a>", StatusUnknownError},
  };
  for (const SCase& testCase : cases) {
    CRecordingHandler handler;
    CXmlReader reader(&handler);
    reader.beginParse();
    EXPECT_EQ(feed(reader, testCase.document), testCase.parseStatus) << testCase.document;
    EXPECT_EQ(reader.endParse(), StatusUnknownError) << testCase.document;
    // Reported once, and the status stays until the next beginParse.
    EXPECT_EQ(handler.mErrors, 1) << testCase.document;
    EXPECT_EQ(reader.parse('<'), StatusUnknownError);
    EXPECT_EQ(reader.beginParse(), 0);
    // The same reader and handler are used again, which shows that beginParse clears the error and
    // the elements left open by the failed document.
    EXPECT_EQ(feed(reader, "<z/>"), 0);
    EXPECT_EQ(reader.endParse(), 0);
  }
}

TEST(XmlReaderTest, EmptyStreamFails) {
  CRecordingHandler handler;
  EXPECT_EQ(readAll("", handler), StatusUnknownError);
  EXPECT_EQ(handler.mCalls, "");
  EXPECT_GE(handler.mErrors, 1);
}

TEST(XmlReaderTest, HandlerFailureStopsTheRead) {
  CRecordingHandler handler;
  handler.mFailOnStart = StatusClassNotRegistered;
  // The handler's own code must come back unchanged, not replaced by StatusUnknownError. The
  // element b is not recorded because reading stops at the first refusal.
  EXPECT_EQ(readAll("<a><b/></a>", handler), StatusClassNotRegistered);
  EXPECT_EQ(handler.mCalls, "start(a)");
  // Once from parse, once more from read.
  EXPECT_EQ(handler.mErrors, 2);
}

// A stream that delivers its bytes and then fails in the way it is told.
class CFailingStream : public AStream {
 public:
  // Both failures take effect once the bytes are used up: readFailure is the answer of readData
  // and eofFailure that of isEOF. Passing StatusOk for one of them isolates the other.
  CFailingStream(const std::string& bytes, TStatus readFailure, TStatus eofFailure)
      : mBytes(bytes), mReadFailure(readFailure), mEofFailure(eofFailure) {}
  bool canWrite() const override { return false; }
  bool canRead() const override { return true; }
  bool canSeek() const override { return false; }
  bool hasLength() const override { return false; }
  TStatus seek(ESeekType, long long) override { return StatusWrongState; }
  TStatus isEOF(bool& eof) const override {
    // The end is never announced, so a caller that has taken the last byte must meet one of the
    // two configured answers.
    eof = false;
    return mPosition == mBytes.size() ? mEofFailure : StatusOk;
  }
  TStatus getPosition(unsigned long long&) const override { return StatusWrongState; }
  TStatus getLength(unsigned long long&) const override { return StatusWrongState; }
  TStatus writeData(const void*, unsigned, unsigned& written) override {
    written = 0;
    return StatusWrongState;
  }
  TStatus readData(void* data, unsigned, unsigned& read) override {
    read = 0;
    // With a readFailure of StatusOk this is a successful read of zero bytes.
    if (mPosition == mBytes.size()) return mReadFailure;
    *static_cast<char*>(data) = mBytes[mPosition++];
    // One byte is delivered per call however many were asked for, so the caller has to rely on the
    // returned count.
    read = 1;
    return StatusOk;
  }

 private:
  std::string mBytes;
  size_t mPosition = 0;
  TStatus mReadFailure;
  TStatus mEofFailure;
};

TEST(XmlReaderTest, PassesStreamFailuresOn) {
  {
    CRecordingHandler handler;
    CFailingStream stream("<a/>", StatusAccessDenied, StatusOk);
    // The document is already complete when the stream fails, yet the stream's status wins over
    // the successful parse.
    EXPECT_EQ(CXmlReader::read(&stream, &handler), StatusAccessDenied);
    EXPECT_EQ(handler.mErrors, 1);
  }
  {
    CRecordingHandler handler;
    // Here reading at the end succeeds with nothing, so the failure can come from isEOF alone.
    CFailingStream stream("<a/>", StatusOk, StatusSeekFailed);
    EXPECT_EQ(CXmlReader::read(&stream, &handler), StatusSeekFailed);
    EXPECT_EQ(handler.mErrors, 1);
  }
  CRecordingHandler handler;
  EXPECT_EQ(CXmlReader::read(nullptr, &handler), StatusInvalidArgument);
}

}  // namespace
}  // namespace zq
