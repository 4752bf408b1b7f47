/*
 * Runs a log manager with its consumer thread and checks which lines reach the writers, in which
 * order and under which thread names. Tests log from one or more threads, then flush, stop or
 * wait, and compare what a CLines object collected. Events hand the turn from thread to thread
 * where the order matters, so the outcome does not hang on scheduling. The signal tests first
 * bring the consumer to sleep, so that a later pass must have a known cause.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/log/zq_log.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using test::CLines;
using test::CLogTestBase;

// Bounds the waits on events, so that a lost signal fails the test instead of hanging it.
constexpr CTimespan sBound = CTimespan::fromMilliseconds(5000);

// The consumer sleeps until signalled and the settable clock never makes a
// pass due, so only the outstanding-record count and stop() start passes.
class LogManagerSignalTest : public CLogTestBase {
 protected:
  void SetUp() override {
    makeManager(false);
    mManager->setConsumerWakeInterval(CTimespan());
    ASSERT_EQ(mManager->start(), StatusOk);
    // The first pass runs at start; wait until it is behind us. The flush
    // returns when its packet is handled, and its own signal may still owe
    // a pass: only a sleeping consumer has none outstanding.
    ZQ_LOG_INFO(mLogger) << "first";
    mManager->flush();
    ASSERT_EQ(mLines->size(), 1u);
    ASSERT_TRUE(
        test::waitFor([this] { return mManager->isConsumerSleeping(); }, std::chrono::seconds(5)));
  }
};

TEST_F(LogManagerSignalTest, FourHundredOutstandingRecordsWakeTheConsumer399DoNot) {
  for (int i = 0; i < 399; ++i) ZQ_LOG_INFO(mLogger) << i;
  // Gives a consumer woken too early the time to show itself before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(mLines->size(), 1u);  // nobody woke the consumer
  ZQ_LOG_INFO(mLogger) << 399;
  // The line "first" from SetUp and the 400 records of this test make 401; counting from 0, the
  // last one reads "399".
  EXPECT_TRUE(mLines->waitFor(401));
  EXPECT_EQ(mLines->get().back(), "399");
}

TEST_F(LogManagerSignalTest, StoppingDrainsWhatWasFiledAfterTheLastPass) {
  ZQ_LOG_INFO(mLogger) << "a";
  ZQ_LOG_INFO(mLogger) << "b";
  // There is no flush before this, and two records are far below the 400 that wake the consumer,
  // so stopping is what brings them out. The second call returns false because the manager has
  // stopped already.
  EXPECT_TRUE(mManager->stop());
  EXPECT_EQ(mLines->get(), (std::vector<std::string>{"first", "a", "b"}));
  EXPECT_FALSE(mManager->stop());
}

using LogManagerTest = CLogTestBase;

TEST_F(LogManagerTest, TwoThreadsLoggingAlternatelyAppearInSequenceOrder) {
  auto lines = std::make_shared<CLines>();
  CLogger* logger = attach("Order", "${id} ${logdata}", ELogLevel::Trace, lines);
  CEvent turnA;
  CEvent turnB;
  constexpr int sRounds = 200;
  // Each player waits for its own event and then fires the other's, so exactly one thread logs at
  // a time and the records alternate a0, b0, a1, b1.
  auto player = [&](const char* name, CEvent& mine, CEvent& other) {
    for (int i = 0; i < sRounds; ++i) {
      ASSERT_TRUE(mine.wait(sBound));
      ZQ_LOG_INFO(logger) << name << i;
      other.fire();
    }
  };
  std::thread a(player, "a", std::ref(turnA), std::ref(turnB));
  std::thread b(player, "b", std::ref(turnB), std::ref(turnA));
  // Gives the first turn to a; without it both threads would wait until the bound runs out.
  turnA.fire();
  a.join();
  b.join();
  mManager->flush();
  const std::vector<std::string> got = lines->get();
  ASSERT_EQ(got.size(), 2u * sRounds);
  long previous = -1;
  for (int i = 0; i < 2 * sRounds; ++i) {
    std::ostringstream expected;
    expected << ' ' << (i % 2 == 0 ? 'a' : 'b') << i / 2;
    // stol stops at the space, so "17 b2" yields 17. Ids need only rise, gaps are accepted; the
    // rest from the space on must match exactly, with index 5 expecting " b2".
    const long id = std::stol(got[i]);
    EXPECT_GT(id, previous);
    previous = id;
    ASSERT_EQ(got[i].substr(got[i].find(' ')), expected.str());
  }
}

TEST_F(LogManagerTest, AnOpenRecordHoldsBackEveryLaterRecord) {
  {
    // Takes its sequence number now, ahead of the other thread's records, and stays open until the
    // end of the block.
    CLogStream open = mLogger->getStream(ELogLevel::Info, __FILE__, __func__, __LINE__);
    open << "held";
    std::thread other([this] {
      // At 450 records the wake-up count of 400 is passed, so the consumer has cause to run and
      // still must not write anything.
      for (int i = 0; i < 450; ++i) ZQ_LOG_INFO(mLogger) << "later " << i;
    });
    other.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(mLines->size(), 0u);
  }
  mManager->flush();
  const std::vector<std::string> got = mLines->get();
  // One held record and 450 later ones; the held one comes first, as its number is the lowest.
  ASSERT_EQ(got.size(), 451u);
  EXPECT_EQ(got.front(), "held");
  EXPECT_EQ(got.back(), "later 449");
}

TEST_F(LogManagerTest, FlushReturnsAtOnceBeforeStartAndOnTheConsumer) {
  mManager.reset();
  makeManager(false);
  ZQ_LOG_INFO(mLogger) << "not yet";
  mManager->flush();  // before start: nothing to wait for
  EXPECT_EQ(mLines->size(), 0u);
  ASSERT_EQ(mManager->start(), StatusOk);
  // A second start is refused without disturbing the running consumer: the flush that follows
  // still delivers the record filed before the first start.
  EXPECT_EQ(mManager->start(), StatusUnknownError);
  mManager->flush();
  EXPECT_EQ(mLines->get(), (std::vector<std::string>{"not yet"}));
}

TEST_F(LogManagerTest, ThreadsPrintTheirNamesAlsoAfterTheyExited) {
  auto lines = std::make_shared<CLines>();
  CLogger* logger = attach("Names", "${thread}|${logdata}", ELogLevel::Trace, lines);

  std::thread::id unnamedId;
  std::thread unnamed([&] {
    unnamedId = std::this_thread::get_id();
    ZQ_LOG_INFO(logger) << "unnamed";
  });
  unnamed.join();

  CEvent named;
  std::thread early([&] {
    ASSERT_TRUE(named.wait(sBound));
    ZQ_LOG_INFO(logger) << "early";
  });
  // The thread is blocked on the event, so its name is in place before it logs anything. Linux
  // limits a thread's own name to 15 characters; these 37 must come out whole.
  mManager->setThreadName(early.get_id(), "a name longer than fifteen characters");
  named.fire();
  early.join();

  CEvent logged;
  CEvent renamed;
  std::thread late([&] {
    ZQ_LOG_INFO(logger) << "before rename";
    logged.fire();
    ASSERT_TRUE(renamed.wait(sBound));
    ZQ_LOG_INFO(logger) << "after rename";
  });
  // Makes sure the record exists before the flush, which in turn gets it printed before the name
  // changes.
  ASSERT_TRUE(logged.wait(sBound));
  mManager->flush();
  mManager->setThreadName(late.get_id(), "renamed");
  renamed.fire();
  late.join();
  mManager->flush();

  std::ostringstream defaultName;
  defaultName << "Thread #" << unnamedId;
  const std::vector<std::string> got = lines->get();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], defaultName.str() + "|unnamed");
  EXPECT_EQ(got[1], "a name longer than fifteen characters|early");
  // Just the text from the bar on is compared, because this thread had no name set when it logged
  // the line.
  EXPECT_EQ(got[2].substr(got[2].find('|')), "|before rename");
  EXPECT_EQ(got[3], "renamed|after rename");
}

// The system hands a joined thread's id to the next thread at once; each
// thread must still get its own registration data and name.
TEST_F(LogManagerTest, ConcurrencyCreateLogJoinLoopKeepsEveryThreadApart) {
  mManager->setLogBufferSize(4096);
  auto lines = std::make_shared<CLines>();
  CLogger* logger = attach("Loop", "${thread} ${logdata}", ELogLevel::Trace, lines);
  constexpr int sThreads = 1000;
  for (int i = 0; i < sThreads; ++i) {
    CEvent go;
    std::thread thread([&, i] {
      ASSERT_TRUE(go.wait(sBound));
      ZQ_LOG_INFO(logger) << i;
    });
    // Set while the thread still waits for go, so the first record already finds its name; round 7
    // must print "T7 7".
    mManager->setThreadName(thread.get_id(), "T" + std::to_string(i));
    go.fire();
    // Joining within the round files the records in the order of i, which the comparison by index
    // below relies on.
    thread.join();
  }
  mManager->flush();
  const std::vector<std::string> got = lines->get();
  ASSERT_EQ(got.size(), static_cast<size_t>(sThreads));
  for (int i = 0; i < sThreads; ++i) {
    ASSERT_EQ(got[i], "T" + std::to_string(i) + " " + std::to_string(i));
  }
}

TEST_F(LogManagerTest, ConcurrencyManyThreadsLoggingAtOnceLoseNothing) {
  constexpr int sThreads = 8;
  constexpr int sRecords = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < sThreads; ++t) {
    // t is captured by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([this, t] {
      for (int i = 0; i < sRecords; ++i)
        ZQ_LOG_INFO(mLogger) << t << ':' << i << ' ' << std::string(i % 300, 'p');
    });
  }
  for (std::thread& thread : threads) thread.join();
  mManager->flush();
  // A flush gives up after its bound; on a loaded machine the consumer may
  // still be working through the 40000 records then.
  ASSERT_TRUE(mLines->waitFor(sThreads * sRecords));
  const std::vector<std::string> got = mLines->get();
  ASSERT_EQ(got.size(), static_cast<size_t>(sThreads * sRecords));
  std::vector<int> next(sThreads, 0);
  for (const std::string& line : got) {
    // stoi stops at the colon: "3:17 pp" gives thread 3 and record 17. Lines of different threads
    // may mix, but each thread must count up from 0 without gap or repeat.
    const int t = std::stoi(line);
    const int i = std::stoi(line.substr(line.find(':') + 1));
    ASSERT_EQ(i, next[t]++) << line;  // each thread's records in its own order
  }
}

}  // namespace
}  // namespace zq
