/*
 * The tests drive the logging macros from the call site to the text a writer receives. Most log
 * through the fixture's mLogger, call flush() so that the consumer has handled the records, then
 * compare the lines collected in mLines with the expected ones in order. Tests that depend on
 * per-thread buffer state log from a fresh thread and join it before checking. Two cases stand
 * apart: one runs with no log manager at all, and one feeds bytes straight to
 * CLogStream::dataToStream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zq/log/zq_log.h"
#include "zq_test/zq_log_test_support.h"

namespace zq {
namespace {

using test::CCaptureWriter;
using test::CLogTestBase;
using test::SCapturedRecord;

// Unscoped, so it converts to its integer value when streamed: PlainRed prints as 3.
enum EPlainColour { PlainRed = 3 };

// Has nothing but a standard operator<<, which must be enough for a type to be logged.
struct SPrintable {
  int mValue;
};
std::ostream& operator<<(std::ostream& out, const SPrintable& printable) {
  return out << "printable(" << printable.mValue << ")";
}

// How a pointer prints is up to the standard library, so the expected text is made by a standard
// stream instead of being written out.
std::string pointerText(const void* pointer) {
  std::ostringstream out;
  out << pointer;
  return out.str();
}

using LogStreamTest = CLogTestBase;

// All cases share one logger and thread, so a format left over from one case would show in the
// next: 255 is logged again right after the std::hex case and must print as 255, not ff. Each case
// must produce exactly one record, even the one that streams nothing.
TEST_F(LogStreamTest, ValuesPrintAsOnAStandardStreamAndFormatsEndWithTheRecord) {
  // Only the address is printed; it is never dereferenced.
  const void* somewhere = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1234));
  // std::function lets the lambda that captures the pointer stand beside those that capture
  // nothing.
  const struct {
    std::function<void(CLogger*)> log;
    std::string expected;
  } cases[] = {
      {[](CLogger* l) { ZQ_LOG_INFO(l) << "x=" << 1; }, "x=1"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << std::string("abc") << std::string_view("de"); }, "abcde"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << static_cast<const char*>(nullptr); }, "<null>"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << 'c' << int8_t(-5) << ' ' << uint8_t(200); }, "c-5 200"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << short(-3) << ' ' << static_cast<unsigned short>(65535); },
       "-3 65535"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << -7LL << ' ' << 18446744073709551615ULL; },
       "-7 18446744073709551615"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << 4294967295u << ' ' << size_t(7) << ' ' << -1L; },
       "4294967295 7 -1"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << 1.5f << ' ' << 2.25 << ' ' << 1.0 / 3; },
       "1.5 2.25 0.333333"},
      {[](CLogger* l) {
         // The manipulators act between values: 1, then true, then 0 once boolalpha is off again.
         ZQ_LOG_INFO(l) << true << std::boolalpha << true << std::noboolalpha << false;
       },
       "1true0"},
      {[](CLogger* l) {
         // The two 10s at the end differ: the first is decimal ten, the second is eight in octal.
         ZQ_LOG_INFO(l) << std::hex << 255 << ' ' << std::showbase << 255 << std::noshowbase
                        << std::dec << ' ' << 10 << ' ' << std::oct << 8;
       },
       "ff 0xff 10 10"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << 255; }, "255"},  // no std::hex left over
      {[](CLogger* l) { ZQ_LOG_INFO(l) << std::setw(5) << std::setfill('*') << 42; }, "***42"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << std::left << std::setw(4) << 7 << '|'; }, "7   |"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << std::internal << std::setw(5) << -3; }, "-   3"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << std::fixed << std::setprecision(2) << 3.14159; }, "3.14"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << std::scientific << 1500.0; }, "1.500000e+03"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << PlainRed << ' ' << CLogLiteral("static"); }, "3 static"},
      {[somewhere](CLogger* l) { ZQ_LOG_INFO(l) << somewhere; }, pointerText(somewhere)},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << SPrintable{5}; }, "printable(5)"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << ELogLevel(ELogLevel::Warning) << ' ' << ELogLevel(); },
       "Warning -808464433"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << CTimestamp(12, 3456); }, "12.000003456"},
      {[](CLogger* l) { ZQ_LOG_INFO(l) << "t=" << CTimespan(1, 5) << ' ' << std::setw(3) << 7; },
       "t=1.000000005 007"},  // the fill stays '0' within the record
      {[](CLogger* l) { ZQ_LOG_INFO(l); }, ""},
  };
  for (const auto& c : cases) c.log(mLogger);
  mManager->flush();
  const std::vector<std::string> lines = mLines->get();
  // Stops the test on a mismatch, because the loop below pairs lines and cases by index.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].expected) << "case " << i;
}

// The consumer reads the record long after these buffers are gone.
void logLocalBuffer(CLogger* logger) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "local %d", 17);
  ZQ_LOG_INFO(logger) << buffer;
  // A record holding only the pointer would no longer find "local 17" here.
  std::memset(buffer, 'X', sizeof(buffer) - 1);
}

// Gives an array that is a class member, reached below through a const reference.
struct SNamed {
  char mName[16];
};

TEST_F(LogStreamTest, CharacterArraysAreCopiedIntoTheRecord) {
  logLocalBuffer(mLogger);
  {
    auto named = std::make_unique<SNamed>();
    std::strcpy(named->mName, "member");
    const SNamed& constNamed = *named;
    ZQ_LOG_INFO(mLogger) << constNamed.mName;
    // The text changes and the object is freed at the end of the block, both before the flush, so
    // only a copy taken while logging can still read "member".
    std::strcpy(named->mName, "changed");
  }
  // There is no terminating zero; the copy has to stop at the array's four characters.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  ZQ_LOG_INFO(mLogger) << unterminated;  // bounded by the array
  mManager->flush();
  EXPECT_EQ(mLines->get(), (std::vector<std::string>{"local 17", "member", "abcd"}));
}

// The first record loses the end of its 100000 characters and the number after them; the second
// keeps "x" and part of the b's but not "tail". The third shows that a cut does not disturb what
// follows.
TEST_F(LogStreamTest, RecordsOverThePacketLimitAreCutAndLaterRecordsStayIntact) {
  const std::string huge(100000, 'a');
  ZQ_LOG_INFO(mLogger) << huge << 12345;
  ZQ_LOG_INFO(mLogger) << "x" << std::string(70000, 'b') << "tail";
  ZQ_LOG_INFO(mLogger) << "next " << 1;
  mManager->flush();
  const std::vector<std::string> lines = mLines->get();
  ASSERT_EQ(lines.size(), 3u);
  // The exact cut is left open; it only has to fall between 65000 and 65535 characters.
  EXPECT_GT(lines[0].size(), 65000u);
  EXPECT_LT(lines[0].size(), 65535u);
  EXPECT_EQ(lines[0], std::string(lines[0].size(), 'a'));  // the number after the cut is dropped
  EXPECT_EQ(lines[1].substr(0, 2), "xb");
  EXPECT_EQ(lines[1].find("tail"), std::string::npos);
  EXPECT_EQ(lines[2], "next 1");
}

// Each record consumed before the next keeps a 1024-byte ring from growing:
// heads and values start at every offset before its end, in place or not.
TEST_F(LogStreamTest, RecordsMeetingTheEndOfTheRingKeepTheirHeadAndValues) {
  mManager->setLogBufferSize(1024);
  std::vector<SCapturedRecord> records;
  CLogger* wrapping = mManager->getOrCreateLogger("Wrapping");
  wrapping->setLevel(ELogLevel::Trace);
  wrapping->addWriter(std::make_unique<CCaptureWriter>(
      [&records](const SCapturedRecord& record) { records.push_back(record); },
      "${logger}|${id}|${logdata}"));
  // The padding runs from 0 to 36 characters, so record sizes vary and their starts move around
  // the ring. For i = 40 it is 40 % 37 = 3, giving "xxx40 2.5c".
  constexpr int sRecords = 300;
  unsigned line = 0;
  unsigned capacity = 0;
  std::thread fresh([&] {
    for (int i = 0; i < sRecords; ++i) {
      // Holds the line number of the logging statement directly below, which the records are
      // checked against. Keep the two lines adjacent: even a comment between them makes the mLine
      // check fail.
      line = __LINE__ + 1;
      ZQ_LOG_WARNING(wrapping) << std::string(i % 37, 'x') << i << ' ' << 2.5 << 'c';
      mManager->flush();
    }
    // Read inside the thread, since the buffer data belongs to the thread that logged.
    capacity = tLoggerThreadLocals.getBufferData()->mBuffer.getCapacity();
  });
  fresh.join();
  EXPECT_EQ(capacity, 1024u);
  ASSERT_EQ(records.size(), static_cast<size_t>(sRecords));
  // Starts below zero so that a first id of 0 passes; ids must rise but may have gaps.
  long previousId = -1;
  for (int i = 0; i < sRecords; ++i) {
    const SCapturedRecord& record = records[i];
    EXPECT_EQ(record.mText, std::string(i % 37, 'x') + std::to_string(i) + " 2.5c") << i;
    EXPECT_EQ(record.mLevel, ELogLevel::Warning) << i;
    EXPECT_EQ(record.mLine, line) << i;
    // The statement sits in a lambda, so the enclosing function is its operator().
    EXPECT_EQ(record.mFunction, "operator()") << i;
    ASSERT_EQ(record.mFormatted.rfind("Wrapping|", 0), 0u) << record.mFormatted;
    // "Wrapping|" is 9 characters long, so the id starts at offset 9, and stol stops at the next
    // '|'.
    const long id = std::stol(record.mFormatted.substr(9));
    EXPECT_GT(id, previousId) << i;
    previousId = id;
  }
}

// inner() runs while the outer record is still open. Its own line is lost, yet its result 7
// reaches the outer record, and "after" shows that the thread can log again.
TEST_F(LogStreamTest, NestedRecordOnTheSameThreadIsDroppedWithoutHarmingTheOuterOne) {
  auto inner = [this] {
    ZQ_LOG_INFO(mLogger) << "inner";
    return 7;
  };
  ZQ_LOG_INFO(mLogger) << "outer " << inner();
  ZQ_LOG_INFO(mLogger) << "after";
  mManager->flush();
  EXPECT_EQ(mLines->get(), (std::vector<std::string>{"outer 7", "after"}));
}

TEST_F(LogStreamTest, BelowTheLevelNoSequenceNumberIsUsedButTheThreadRegisters) {
  CLogger* numbered = attach("Numbered", "${id} ${logdata}", ELogLevel::Info);
  bool registered = false;
  std::thread fresh([&] {
    ZQ_LOG_DEBUG(numbered) << "dropped";
    // Must be read before the Info statement, which could otherwise be what registered the thread.
    registered = tLoggerThreadLocals.getBufferData() != nullptr;
    ZQ_LOG_INFO(numbered) << "kept";
  });
  fresh.join();
  mManager->flush();
  EXPECT_TRUE(registered);
  EXPECT_EQ(mLines->get(), (std::vector<std::string>{"0 kept"}));
}

TEST(LogStreamNoManagerTest, WithoutALogManagerLoggersAreNullAndSitesDoNothing) {
  ASSERT_EQ(CLogManager::getInstance(), nullptr);
  EXPECT_EQ(getLogger("Gev"), nullptr);
  int evaluated = 0;
  // The null logger does not short-circuit the expression, so side effects in streamed values
  // still happen.
  ZQ_LOG_ERROR(getLogger("Gev")) << "value " << ++evaluated;
  EXPECT_EQ(evaluated, 1);  // an ordinary expression, evaluated as written
  EXPECT_EQ(tLoggerThreadLocals.getBufferData(), nullptr);
}

TEST(LogDecodingTest, UnknownTagsAreSkippedAndACutFragmentEndsTheData) {
  // The bytes that are no known tag, before and after the integer, are passed over. The integer's
  // lowest byte comes first, so 42, 0, 0, 0 reads as 42.
  std::vector<unsigned char> data = {0x05, LogTagInt32, 42, 0, 0, 0, 0xFF, 0x7F, LogTagChar, '!'};
  std::stringstream out;
  CLogStream::dataToStream(out, data.data(), static_cast<unsigned>(data.size()));
  EXPECT_EQ(out.str(), "42!");

  // The 64-bit tag calls for eight bytes but only two follow, so output ends after "a".
  const unsigned char cut[] = {LogTagChar, 'a', LogTagInt64, 1, 2};
  std::stringstream partial;
  CLogStream::dataToStream(partial, cut, sizeof(cut));
  EXPECT_EQ(partial.str(), "a");
}

// Writes its line, then tries to log and flush from the consumer thread.
class CReenteringWriter : public CCaptureWriter {
 public:
  using CCaptureWriter::CCaptureWriter;
  TStatus writeLine(const SLogRecordHeader& header, std::stringstream& data) override {
    // The line is captured first, so the attempts below cannot keep it from being recorded.
    CCaptureWriter::writeLine(header, data);
    CLogger* logger = CLogger::getOrCreate("Reentering");
    ZQ_LOG_PANIC(logger) << "from the consumer";
    // Runs on the thread that a flush waits for, so it has to return without waiting.
    CLogManager::getInstance()->flush();
    return StatusOk;
  }
};

TEST_F(LogStreamTest, TheConsumersOwnLoggingIsSilent) {
  CLogger* reentering = mManager->getOrCreateLogger("Reentering");
  // At Trace the level would let the writer's Panic record through, so its absence is not due to
  // filtering. If it were accepted, each line would cause another.
  reentering->setLevel(ELogLevel::Trace);
  reentering->addWriter(std::make_unique<CReenteringWriter>(mLines, "${logger} ${logdata}"));
  ZQ_LOG_INFO(reentering) << "one";
  ZQ_LOG_INFO(reentering) << "two";
  mManager->flush();
  EXPECT_EQ(mLines->get(), (std::vector<std::string>{"Reentering one", "Reentering two"}));
}

}  // namespace
}  // namespace zq
