/*
 * Drives a request producer control channel over loopback against a scripted UDP peer and checks
 * the commands it puts on the wire, the outcomes it hands back and the lines it logs. The fixture
 * owns the peer, a test device that answers for it, a loss counter and the channel, which open()
 * rebuilds with the retries and time-out a test needs. A test calls the channel, the peer records
 * each datagram on its own thread and replies by its script, and the completion or the waiting
 * call yields the result. Time-outs run either in real time or on a clock that a test moves by
 * hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "zq/concurrency/zq_work_queue.h"
#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"
#include "zq_channel_test_support.h"
#include "zq_gev_transmitter_test_support.h"
#include "zq_gvcp_test_device.h"
#include "zq_scripted_udp_peer.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using zq_test::CScriptedUdpPeer;
using zq_test::SDatagram;
using zq_test::TBytes;
using TReplies = std::vector<CScriptedUdpPeer::SReply>;
using Clock = std::chrono::steady_clock;

// The counter is atomic because the notification may come on another thread than the one on which
// the test reads it.
class CCountingHandler : public CGEVRequestProducerControlChannel::IEventHandler {
 public:
  void onRequestLost() override { ++mLost; }
  std::atomic<int> mLost{0};
};

// One completion's outcome, filled on the channel's task.
struct SOutcome {
  // Stored last in set(), so a thread that sees it true may read the status, value and time, which
  // are plain fields.
  std::atomic<bool> mDone{false};
  std::atomic<int> mCalls{0};
  EGigEVisionStatus mStatus = EGigEVisionStatus::Success;
  unsigned mValue = 0;
  Clock::time_point mTime;

  // The returned function keeps a pointer to this outcome, so the outcome must stay in place until
  // the completion has run or the channel is gone.
  CGEVRequestProducerControlChannel::TReadRegCompletion readReg() {
    return [this](EGigEVisionStatus s, unsigned v) { set(s, v); };
  }
  // Serves readMemAsync and writeMemAsync alike: the 16-bit byte count is widened into mValue.
  CGEVRequestProducerControlChannel::TReadMemCompletion mem() {
    return [this](EGigEVisionStatus s, unsigned short n) { set(s, n); };
  }
  // The results are written first and mDone last. With the flag raised earlier, wait() could
  // return while the status or value is still being written.
  void set(EGigEVisionStatus s, unsigned v) {
    mStatus = s;
    mValue = v;
    mTime = Clock::now();
    ++mCalls;
    mDone.store(true);
  }
  // Polls mDone and gives up after the timeout, so its result must be asserted before the fields
  // are read.
  bool wait(std::chrono::milliseconds timeout = 5000ms) {
    return waitFor([this] { return mDone.load(); }, timeout);
  }
};

// Brings both sides of a comparison to the 16-bit status as a number, which also suits codes such
// as 0x8006 that the cases cast from a number.
unsigned short statusOf(EGigEVisionStatus status) { return static_cast<unsigned short>(status); }

class ControlChannelTest : public test::CChannelTest {
 protected:
  // Leaves an open channel with 3 retries and 200 ms. A test that needs other settings calls
  // open() again, which replaces this channel.
  void SetUp() override {
    test::CChannelTest::SetUp();
    // An ASSERT that fails in the base's SetUp returns only from that function, so the failure has
    // to be checked here before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(mPeer.isValid());
    open(3, 200);
  }
  void TearDown() override {
    // The channel goes first, while the queue that runs its task and the handler it reports to
    // still exist. The queue is there only if a test opened the channel on the clock.
    mChannel.reset();
    if (mClockQueue) mClockQueue->destroyWorkerThreads();
    test::CChannelTest::TearDown();
  }
  // onClock: time-outs on mClock, which only advance() moves; the task on a
  // queue that follows it.
  void open(unsigned retries, unsigned timeoutMs, bool onClock = false) {
    // Without onClock the environment stays as constructed, and the time-outs run in real time.
    SGEVChannelEnvironment environment;
    if (onClock) {
      // The old channel is destroyed before the clock is set back to its start, so that no running
      // request sees the time jump.
      mChannel.reset();
      // The start is 1000 seconds in nanoseconds; its value does not matter, only the steps
      // advance() adds to it.
      mClock.set(1000000000000LL);
      // The queue is made once and kept by later calls of open(), since it follows the same clock.
      if (!mClockQueue) {
        mClockQueue = std::make_unique<CWorkQueue>(2, 0, &mClock);
        ASSERT_TRUE(mClockQueue->initialize());
      }
      environment.mClock = &mClock;
      environment.mWorkQueue = mClockQueue.get();
    }
    // Unless onClock removed it above, the old channel still lives while the new one is
    // constructed, and is destroyed only when reset() takes the new pointer.
    mChannel.reset(new CGEVRequestProducerControlChannel("test_gvcp", &mHandler, environment));
    mChannel->setRetryCount(retries);
    mChannel->setTimeout(timeoutMs);
    // initialize() has to come first: before it, startListening() and connect() are refused. The
    // other two may come in either order.
    ASSERT_EQ(mChannel->initialize(), 0);
    ASSERT_GE(mChannel->startListening(), 0);
    ASSERT_GE(mChannel->connect(test::loopback(mPeer.getPort())), 0);
  }
  // Moves the clock on by milliseconds turned into nanoseconds, 200 becoming 200000000. The signal
  // follows the change so that the queue looks at its due times again with the new time in place.
  // Needs an earlier open() with onClock, since the queue is null otherwise.
  void advance(int ms) {
    mClock.set(mClock.get() + static_cast<int64_t>(ms) * 1000000);
    mClockQueue->signal();
  }
  // A snapshot of what the peer has received so far, in order of arrival. Resends appear as
  // commands of their own with a repeated request id.
  std::vector<zq_test::SGvcpCommand> commands() const {
    std::vector<zq_test::SGvcpCommand> result;
    for (const SDatagram& d : mPeer.getReceived())
      result.push_back(zq_test::parseGvcpCommand(d.mBytes));
    return result;
  }
  // A script that answers every command as the device does, or as override says.
  void answerWith(
      std::function<TReplies(const zq_test::SGvcpCommand&, const SDatagram&)> override) {
    // The script keeps a copy of override and runs on the peer's thread. Whatever override itself
    // captures by reference must outlive the script, or the script must be cleared first.
    mPeer.setScript([this, override](const SDatagram& d) {
      const zq_test::SGvcpCommand c = zq_test::parseGvcpCommand(d.mBytes);
      if (override) {
        TReplies r = override(c, d);
        // An empty list means that override has no opinion and the device answers. An override
        // therefore cannot keep the peer silent; a test that wants silence sets the peer's script
        // directly or sets none.
        if (!r.empty()) return r;
      }
      return mDevice.answer(d);
    });
  }

  // The device outlives the peer whose thread answers with it.
  zq_test::CGvcpTestDevice mDevice{0x10000};
  CScriptedUdpPeer mPeer;
  CCountingHandler mHandler;
  test::CNanosecondClock mClock;
  std::unique_ptr<CWorkQueue> mClockQueue;
  std::unique_ptr<CGEVRequestProducerControlChannel> mChannel;
};

// With 3 retries a request is sent 1 + 3 = 4 times, and only the time-out after the fourth send
// ends it.
TEST_F(ControlChannelTest, SilentPeerGetsFourSendsThenTheRequestIsLostAndTheNextIdFollows) {
  open(3, 200, true);
  SOutcome outcome;
  mChannel->readRegAsync(0x0938, true, outcome.readReg());
  // Each resend waits for its time-out on the clock; the fourth ends the request.
  for (size_t sends = 1; sends <= 4; ++sends) {
    ASSERT_TRUE(mPeer.waitForReceived(sends, 2000ms)) << sends;
    // The count is exact here because the clock stands still between the steps, so no further
    // resend can fall due.
    EXPECT_EQ(mPeer.getReceivedCount(), sends);
    EXPECT_FALSE(outcome.mDone.load()) << sends;
    // Exactly one time-out. After sends 1 to 3 it brings the next send; after the fourth it ends
    // the request.
    advance(200);
  }
  ASSERT_TRUE(outcome.wait(3000ms));
  EXPECT_EQ(outcome.mStatus, EGigEVisionStatus::Error);
  EXPECT_EQ(outcome.mValue, 0u);
  EXPECT_EQ(mHandler.mLost.load(), 1);

  const std::vector<SDatagram> sent = mPeer.getReceived();
  ASSERT_EQ(sent.size(), 4u);
  // The id is read from the first datagram and must be the same in the resends, so that a late
  // answer to an earlier send still fits.
  const unsigned short id = zq_test::parseGvcpCommand(sent[0].mBytes).mRequestId;
  for (size_t i = 1; i < sent.size(); ++i)
    EXPECT_EQ(zq_test::parseGvcpCommand(sent[i].mBytes).mRequestId, id);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(log().count("Trace|Gev.RequestChannel|Request " + std::to_string(id) +
                          " was sent for " + std::to_string(n) + ". time"),
              1u)
        << n;
  }
  EXPECT_EQ(log().count("Warning|Gev.RequestChannel|Request with id: " + std::to_string(id) +
                        " is lost!"),
            1u);

  // From here the device answers. The clock no longer moves, so the read below goes out once and
  // becomes the fifth command.
  answerWith(nullptr);
  unsigned value = 0;
  EXPECT_EQ(mChannel->readReg(0x0938, value, true), EGigEVisionStatus::Success);
  const std::vector<zq_test::SGvcpCommand> all = commands();
  ASSERT_EQ(all.size(), 5u);
  // Four sends used up a single id: the request after the lost one takes the next.
  EXPECT_EQ(all[4].mRequestId, id + 1);
}

// The lower end of the retry range: 0 retries still means one send, and the loss comes after a
// single time-out.
TEST_F(ControlChannelTest, WithoutRetriesARequestIsSentOnce) {
  open(0, 50);
  SOutcome outcome;
  mChannel->readRegAsync(0x0938, true, outcome.readReg());
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.mStatus, EGigEVisionStatus::Error);
  EXPECT_EQ(mPeer.getReceivedCount(), 1u);
}

TEST_F(ControlChannelTest, RequestIdsWrapFrom65535ToOneAndNeverUseZero) {
  open(3, 2000);  // the peer works through the whole flood before it answers
  // The loop makes 65534 writes, which take the ids 1 to 65534 on this new channel. The first read
  // below then gets 65535 and the second wraps to 1.
  answerWith(nullptr);
  // Requests without acknowledge use up ids quickly; only ids matter here.
  for (unsigned i = 1; i < 65535; ++i) mChannel->writeReg(0x0100, i, false);
  unsigned value = 0;
  ASSERT_EQ(mChannel->readReg(0x0100, value, true), EGigEVisionStatus::Success);
  ASSERT_EQ(mChannel->readReg(0x0100, value, true), EGigEVisionStatus::Success);
  const std::vector<zq_test::SGvcpCommand> all = commands();
  // Only the last two commands are needed. Datagrams of the flood may be dropped on the way, so
  // their number is not checked.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].mRequestId, 65535);
  EXPECT_EQ(all.back().mRequestId, 1);
  for (const auto& c : all) ASSERT_NE(c.mRequestId, 0);
}

// Send counts between "Process begins" and "Process ends", per run that sent.
std::vector<size_t> countPerRun(const std::vector<std::string>& lines, const std::string& what) {
  std::vector<size_t> runs;
  size_t current = 0;
  for (const std::string& line : lines) {
    if (line.find("Process begins") != std::string::npos) current = 0;
    if (line.find(what) != std::string::npos) ++current;
    if (line.find("Process ends") != std::string::npos && current != 0) runs.push_back(current);
  }
  return runs;
}

TEST_F(ControlChannelTest, RequestsWithoutAcknowledgeGoOutAtMost32PerRun) {
  open(3, 2000);  // a late answer under load must not look like a loss
  // A held request keeps the 40 queued until its answer comes.
  answerWith([](const zq_test::SGvcpCommand& c, const SDatagram&) {
    TReplies r;
    if (c.mCommand == 0x0080)
      r.push_back({zq_test::makeGvcpAck(0, 0x0081, c.mRequestId, {0, 0, 0, 1}), 100ms, false});
    return r;
  });
  SOutcome first;
  mChannel->readRegAsync(0x0100, true, first.readReg());
  // Waits until the held read is on the wire, so that it has a run to itself and the 40 writes
  // queue up behind it.
  ASSERT_TRUE(waitFor([&] { return mPeer.getReceivedCount() == 1; }));
  for (unsigned i = 0; i < 40; ++i) mChannel->writeReg(0x0200, i, false);
  ASSERT_TRUE(first.wait());
  ASSERT_TRUE(mPeer.waitForReceived(41, 5000ms));
  // The peer may hold the last datagram before the sender has logged its run's end.
  std::vector<size_t> runs;
  // Reads the log afresh at each call and refills runs as well, so the checks below work on the
  // lines of the latest call.
  auto total = [&] {
    runs = countPerRun(log().getLines(), "was sent for 1. time");
    size_t sum = 0;
    for (size_t n : runs) sum += n;
    return sum;
  };
  EXPECT_TRUE(waitFor([&] { return total() >= 41u; }));
  // The sum is 1 + 40: each request was sent once, none skipped or repeated.
  EXPECT_EQ(total(), 41u);
  for (size_t n : runs) EXPECT_LE(n, 32u);
  // 40 writes do not fit in one run of 32, so at least two more runs follow the first, for example
  // {1, 32, 8}.
  ASSERT_GE(runs.size(), 3u);  // the held request, then at least two runs for the 40
  EXPECT_EQ(runs[0], 1u);
}

// The channel gets its socket but does not listen yet, so the ten datagrams pile up and the first
// run finds them all waiting.
TEST_F(ControlChannelTest, TenWaitingDatagramsAreReadEightThenTwo) {
  mChannel.reset(new CGEVRequestProducerControlChannel("test_gvcp", &mHandler));
  ASSERT_EQ(mChannel->initialize(), 0);
  ASSERT_GE(mChannel->connect(test::loopback(mPeer.getPort())), 0);
  CIpEndPoint local;
  // The peer has received nothing from this channel and so has no sender to reply to; the
  // channel's own address has to be asked for.
  ASSERT_EQ(mChannel->getLocalEndPoint(local), 0);
  for (unsigned short i = 0; i < 10; ++i)
    mPeer.sendTo(zq_test::makeGvcpAck(0, 0x0081, static_cast<unsigned short>(1000 + i)),
                 local.mIpAddress, local.mPort);
  std::this_thread::sleep_for(20ms);  // loopback delivers within the send; margin only
  ASSERT_GE(mChannel->startListening(), 0);
  ASSERT_TRUE(waitFor([&] { return log().count("Received 8 bytes") == 10; }));
  const std::vector<size_t> runs = countPerRun(log().getLines(), "Received 8 bytes");
  // A run reads at most eight datagrams and leaves the others to the next run, so that a flood of
  // input cannot hold one run for good. The acknowledges carry no payload, which makes each of
  // them the 8 bytes of the header.
  EXPECT_EQ(runs, (std::vector<size_t>{8, 2}));
}

// The acknowledge is correct in all but its source port. If it were accepted, the read would
// succeed with an image ending in 7; instead it must fail after 1 + 1 sends.
TEST_F(ControlChannelTest, AcknowledgeFromTheRightAddressButAnotherPortIsIgnoredSilently) {
  open(1, 100);
  answerWith([](const zq_test::SGvcpCommand& c, const SDatagram&) {
    return TReplies{{zq_test::makeGvcpAck(0, 0x0081, c.mRequestId, {0, 0, 0, 7}), 0ms, true}};
  });
  // Starts at 1 so that the 0 expected below shows that a failed read clears the caller's value.
  unsigned value = 1;
  EXPECT_EQ(mChannel->readReg(0x0100, value, true), EGigEVisionStatus::Error);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(mPeer.getReceivedCount(), 2u);
  EXPECT_EQ(log().count("Acknowledge header"), 0u);
}

struct SArgumentCase {
  const char* mName;
  std::function<void(CGEVRequestProducerControlChannel&, SOutcome&)> mCall;
  EGigEVisionStatus mExpected;
};

TEST_F(ControlChannelTest, ArgumentsAreCheckedOnTheCallingThreadAndNothingIsSent) {
  unsigned char buffer[600] = {};
  // Each row names the first check that must fail. The row with address 0x1001 and 600 bytes
  // breaks both rules, and BadAlignment shows that the address is checked before the size. 540 is
  // a multiple of 4 but above the limit of 536, so there only the length is wrong.
  const SArgumentCase cases[] = {
      {"readRegAsync misaligned",
       [](auto& c, SOutcome& o) { c.readRegAsync(0x0A02, true, o.readReg()); },
       EGigEVisionStatus::BadAlignment},
      {"writeRegAsync misaligned",
       [](auto& c, SOutcome& o) {
         c.writeRegAsync(0x0A02, 1, true, [&o](EGigEVisionStatus s) { o.set(s, 0); });
       },
       EGigEVisionStatus::BadAlignment},
      {"readMemAsync misaligned address before size",
       [&](auto& c, SOutcome& o) { c.readMemAsync(0x1001, buffer, 600, true, o.mem()); },
       EGigEVisionStatus::BadAlignment},
      {"readMemAsync misaligned count",
       [&](auto& c, SOutcome& o) { c.readMemAsync(0x1000, buffer, 6, true, o.mem()); },
       EGigEVisionStatus::BadAlignment},
      {"readMemAsync too long",
       [&](auto& c, SOutcome& o) { c.readMemAsync(0x1000, buffer, 540, true, o.mem()); },
       EGigEVisionStatus::InvalidParameter},
      {"writeMemAsync too long",
       [&](auto& c, SOutcome& o) { c.writeMemAsync(0x1000, buffer, 540, true, o.mem()); },
       EGigEVisionStatus::InvalidParameter},
  };
  for (const SArgumentCase& testCase : cases) {
    SOutcome outcome;
    testCase.mCall(*mChannel, outcome);
    // There is no wait before this check: the completion must have run inside the call itself.
    EXPECT_TRUE(outcome.mDone.load()) << testCase.mName << ": completed before returning";
    EXPECT_EQ(outcome.mStatus, testCase.mExpected) << testCase.mName;
    EXPECT_EQ(outcome.mValue, 0u) << testCase.mName;
  }
  unsigned value = 5;
  EXPECT_EQ(mChannel->readReg(0x0A02, value, true), EGigEVisionStatus::BadAlignment);
  EXPECT_EQ(value, 0u);

  // readReg without waiting returns at once and asks for no acknowledge.
  value = 5;
  EXPECT_EQ(mChannel->readReg(0x0100, value, false), EGigEVisionStatus::Success);
  EXPECT_EQ(value, 0u);
  ASSERT_TRUE(mPeer.waitForReceived(1, 2000ms));
  // Gives a command that was wrongly sent the time to arrive before the commands are counted.
  std::this_thread::sleep_for(50ms);
  const std::vector<zq_test::SGvcpCommand> all = commands();
  ASSERT_EQ(all.size(), 1u);  // none of the rejected calls was sent
  // Flags of 0 mean that no acknowledge is requested, which is why the call could return without
  // one.
  EXPECT_EQ(all[0].mFlags, 0x00);
  EXPECT_EQ(all[0].mCommand, 0x0080);
}

// Both ends of the allowed sizes reach the wire. Count 0 is not refused locally: InvalidParameter
// comes from the device here, and the total of two commands shows that its refusal was taken as
// the answer, without a resend.
TEST_F(ControlChannelTest, CountsZeroAnd536AreSent) {
  answerWith(nullptr);
  unsigned char buffer[536] = {};
  unsigned count = 1;
  EXPECT_EQ(mChannel->readMem(0x1000, buffer, 536, count, true), EGigEVisionStatus::Success);
  EXPECT_EQ(count, 536u);
  // A device refuses count 0 with an error acknowledge of length 0.
  EXPECT_EQ(mChannel->readMem(0x1000, buffer, 0, count, true), EGigEVisionStatus::InvalidParameter);
  // count still held 536 from the read before, so 0 shows that a refused read resets it.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(commands().size(), 2u);
}

// The command of an acknowledge case, always at 0x100; the memory commands move 16 bytes.
enum class EAckCommand { ReadReg, ReadMem, WriteReg, WriteMem };

// How the peer answers the first command; later ones are answered by the device.
struct SAckCase {
  const char* mName;
  std::function<TBytes(const zq_test::SGvcpCommand&)> mFirstAnswer;
  EAckCommand mCommand;
  EGigEVisionStatus mStatus;
  unsigned mValue;  // value (READREG), bytes read (READMEM) or written (WRITEMEM)
  size_t mSends;    // commands the peer saw
};

TEST_F(ControlChannelTest, AcknowledgesAreAcceptedOrTheRequestIsResent) {
  // A READREG at 0x100 hands back the first four bytes as they lie in memory. On a little-endian
  // machine 11 22 33 44 reads as 0x44332211, the value expected wherever the device answers the
  // second send.
  mDevice.write(0x100, {0x11, 0x22, 0x33, 0x44, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  // The rows fall into two groups. With mSends 1 the first answer ends the request, be it an error
  // or a short read. With mSends 2 the first answer does not complete it, the request is sent
  // again and the device's reply counts.
  const SAckCase cases[] = {
      {"error status with one value",
       [](const auto& c) {
         // The 9 in the payload must not reach the caller: with an error status the value stays 0.
         return zq_test::makeGvcpAck(0x8006, 0x0081, c.mRequestId, {0, 0, 0, 9});
       },
       EAckCommand::ReadReg, static_cast<EGigEVisionStatus>(0x8006), 0, 1},
      {"error acknowledge of length 0",
       [](const auto& c) { return zq_test::makeGvcpAck(0x8003, 0x0081, c.mRequestId); },
       EAckCommand::ReadReg, static_cast<EGigEVisionStatus>(0x8003), 0, 1},
      {"READMEM error of length 0",
       [](const auto& c) { return zq_test::makeGvcpAck(0x8003, 0x0085, c.mRequestId); },
       EAckCommand::ReadMem, static_cast<EGigEVisionStatus>(0x8003), 0, 1},
      // A write the device refused must not complete as done.
      {"WRITEREG error with the index",
       [](const auto& c) {
         return zq_test::makeGvcpAck(0x8006, 0x0083, c.mRequestId, {0, 0, 0, 0});
       },
       EAckCommand::WriteReg, static_cast<EGigEVisionStatus>(0x8006), 0, 1},
      {"WRITEREG error of length 0",
       [](const auto& c) { return zq_test::makeGvcpAck(0x8003, 0x0083, c.mRequestId); },
       EAckCommand::WriteReg, static_cast<EGigEVisionStatus>(0x8003), 0, 1},
      {"WRITEMEM error claiming every byte",
       [](const auto& c) {
         // The device claims 16 bytes, but under an error status the count handed back is 0.
         return zq_test::makeGvcpAck(0x8006, 0x0087, c.mRequestId, {0, 0, 0, 16});
       },
       EAckCommand::WriteMem, static_cast<EGigEVisionStatus>(0x8006), 0, 1},
      {"WRITEMEM error of length 0",
       [](const auto& c) { return zq_test::makeGvcpAck(0x8003, 0x0087, c.mRequestId); },
       EAckCommand::WriteMem, static_cast<EGigEVisionStatus>(0x8003), 0, 1},
      {"READMEM of 16 answered with 8 bytes",
       [](const auto& c) {
         // The payload is the echoed address 0x100 and then 8 bytes of data, so the read succeeds
         // with 8 of the 16 bytes asked for.
         return zq_test::makeGvcpAck(0, 0x0085, c.mRequestId, {0, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8});
       },
       EAckCommand::ReadMem, EGigEVisionStatus::Success, 8, 1},
      {"PENDING_ACK",
       [](const auto& c) {
         // This acknowledge does not complete the read; the value comes from the device's answer
         // to the second send.
         return zq_test::makeGvcpAck(0, 0x0089, c.mRequestId, {0, 0, 0, 100});
       },
       EAckCommand::ReadReg, EGigEVisionStatus::Success, 0x44332211, 2},
      {"wrong answer code",
       [](const auto& c) {
         // The request id fits, but 0x0083 acknowledges a WRITEREG while the request is a READREG.
         return zq_test::makeGvcpAck(0, 0x0083, c.mRequestId, {0, 0, 0, 1});
       },
       EAckCommand::ReadReg, EGigEVisionStatus::Success, 0x44332211, 2},
      {"two register images",
       [](const auto& c) {
         // One register was asked for, so a payload of 8 bytes instead of 4 is refused as a whole
         // and its first image is not used.
         return zq_test::makeGvcpAck(0, 0x0081, c.mRequestId, {0, 0, 0, 1, 0, 0, 0, 2});
       },
       EAckCommand::ReadReg, EGigEVisionStatus::Success, 0x44332211, 2},
      {"READMEM echoing another address",
       [](const auto& c) {
         // The echoed address is 0x200 instead of 0x100, so the nines belong to another place and
         // must not be copied out.
         return zq_test::makeGvcpAck(0, 0x0085, c.mRequestId, {0, 0, 2, 0, 9, 9, 9, 9, 9, 9, 9, 9});
       },
       EAckCommand::ReadMem, EGigEVisionStatus::Success, 16, 2},
      {"another request id",
       [](const auto& c) {
         return zq_test::makeGvcpAck(0, 0x0081, static_cast<unsigned short>(c.mRequestId + 1),
                                     {0, 0, 0, 1});
       },
       EAckCommand::ReadReg, EGigEVisionStatus::Success, 0x44332211, 2},
  };
  for (const SAckCase& testCase : cases) {
    // A time-out far above a loaded machine's round trip: a resend only for the answer refused.
    open(3, 1000);
    // The script left by the case before must be gone before this case's locals take its place.
    mPeer.setScript(nullptr);
    // The peer counts over the whole test, so each case measures from here.
    const size_t before = mPeer.getReceivedCount();
    std::atomic<bool> first{true};
    answerWith([&](const zq_test::SGvcpCommand& c, const SDatagram&) {
      TReplies r;
      // The exchange gives the scripted answer to the first command only. Later ones leave the
      // list empty and go to the device. It is atomic because the script runs on the peer's
      // thread.
      if (first.exchange(false)) r.push_back({testCase.mFirstAnswer(c), 0ms, false});
      return r;
    });
    unsigned value = 0;
    EGigEVisionStatus status = EGigEVisionStatus::Success;
    unsigned char destination[16];
    // The fill pattern shows which bytes a read has written: after a short read the rest must
    // still be 0xAA.
    std::memset(destination, 0xAA, sizeof(destination));
    const unsigned char source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    switch (testCase.mCommand) {
      case EAckCommand::ReadReg:
        status = mChannel->readReg(0x100, value, true);
        break;
      case EAckCommand::ReadMem:
        status = mChannel->readMem(0x100, destination, 16, value, true);
        break;
      case EAckCommand::WriteReg:
        // writeReg reports no count, so value keeps its 0 and the WriteReg rows expect 0.
        status = mChannel->writeReg(0x100, 0x01020304, true);
        break;
      case EAckCommand::WriteMem:
        status = mChannel->writeMem(0x100, source, 16, value, true);
        break;
    }
    EXPECT_EQ(statusOf(status), statusOf(testCase.mStatus)) << testCase.mName;
    EXPECT_EQ(value, testCase.mValue) << testCase.mName;
    EXPECT_EQ(mPeer.getReceivedCount() - before, testCase.mSends) << testCase.mName;
    const bool readMem = testCase.mCommand == EAckCommand::ReadMem;
    if (readMem && testCase.mValue == 8) {
      EXPECT_EQ(destination[0], 1) << testCase.mName;
      EXPECT_EQ(destination[7], 8) << testCase.mName;
      EXPECT_EQ(destination[8], 0xAA) << testCase.mName;
    }
    if (readMem && testCase.mValue == 16) {
      EXPECT_EQ(destination[0], 0x11) << testCase.mName;  // the device's bytes, not the 9s
      EXPECT_EQ(destination[15], 16) << testCase.mName;
    }
    mPeer.setScript(nullptr);  // the script uses this iteration's locals
  }
}

// The peer repeats the wrong echo for both sends, so the read ends in Error. The address must be
// compared before any data is copied, or the nines would show in the destination.
TEST_F(ControlChannelTest, ReadMemWithAWrongAddressNeverTouchesTheDestination) {
  open(1, 50);
  answerWith([](const zq_test::SGvcpCommand& c, const SDatagram&) {
    return TReplies{
        {zq_test::makeGvcpAck(0, 0x0085, c.mRequestId, {0, 0, 2, 0, 9, 9, 9, 9}), 0ms, false}};
  });
  unsigned char destination[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  unsigned count = 3;
  EXPECT_EQ(mChannel->readMem(0x100, destination, 4, count, true), EGigEVisionStatus::Error);
  EXPECT_EQ(count, 0u);
  for (unsigned char b : destination) EXPECT_EQ(b, 0xAA);
}

TEST_F(ControlChannelTest, QueuedCommandsGoOutInCallOrderAndTheQueueGrowsByHalf) {
  answerWith([](const zq_test::SGvcpCommand& c, const SDatagram&) {
    TReplies r;
    if (c.mCommand == 0x0080 && zq_test::readBigEndian32(c.mPayload.data()) == 0xFFFC)
      r.push_back({zq_test::makeGvcpAck(0, 0x0081, c.mRequestId, {0, 0, 0, 0}), 100ms, false});
    return r;
  });
  EXPECT_EQ(mChannel->getQueueCapacity(), 512u);
  SOutcome held;
  mChannel->readRegAsync(0xFFFC, true, held.readReg());
  // The held read must be on its way before the loop starts. Its answer comes 100 ms later, and
  // until then the reads below collect in the queue.
  ASSERT_TRUE(waitFor([&] { return mPeer.getReceivedCount() == 1; }));
  std::atomic<int> completed{0};
  for (unsigned i = 0; i < 600; ++i) {
    mChannel->readRegAsync(i * 4, true, [&](EGigEVisionStatus, unsigned) { ++completed; });
    // At i = 512 the loop has queued 513 reads, one more than the first capacity, and the queue
    // has grown by half: 512 + 256 = 768.
    if (i == 512) {
      EXPECT_EQ(mChannel->getQueueCapacity(), 768u);
    }
  }
  ASSERT_TRUE(waitFor([&] { return completed.load() == 600; }, 20000ms));
  // A loaded machine may delay an answer past the time-out: the resend repeats its request id.
  std::vector<zq_test::SGvcpCommand> all;
  // Keeps the first arrival of each request id, which restores the order in which the commands
  // first went out.
  for (const zq_test::SGvcpCommand& c : commands()) {
    const bool resent = std::any_of(all.begin(), all.end(), [&](const zq_test::SGvcpCommand& s) {
      return s.mRequestId == c.mRequestId;
    });
    if (!resent) all.push_back(c);
  }
  // The held read and the 600 behind it. The loop's highest address is 599 * 4 = 2396, so none of
  // them meets the rule that delays 0xFFFC.
  ASSERT_EQ(all.size(), 601u);
  for (unsigned i = 0; i < 600; ++i) {
    ASSERT_EQ(zq_test::readBigEndian32(all[i + 1].mPayload.data()), i * 4) << i;
    // The cast lets the expected id wrap at 16 bits as the field in the packet does.
    ASSERT_EQ(all[i + 1].mRequestId, static_cast<unsigned short>(all[0].mRequestId + 1 + i));
  }
}

TEST_F(ControlChannelTest, WriteMemWithoutWaitingSendsTheBytesAsTheyWereAtTheCall) {
  answerWith([](const zq_test::SGvcpCommand& c, const SDatagram&) {
    TReplies r;
    if (c.mCommand == 0x0080)
      r.push_back({zq_test::makeGvcpAck(0, 0x0081, c.mRequestId, {0, 0, 0, 0}), 100ms, false});
    return r;
  });
  SOutcome held;
  mChannel->readRegAsync(0x0100, true, held.readReg());
  // With the read outstanding the write has to stay queued, so its packet is built only after the
  // caller's buffer is gone.
  ASSERT_TRUE(waitFor([&] { return mPeer.getReceivedCount() == 1; }));
  auto buffer = std::make_unique<unsigned char[]>(8);
  for (unsigned char i = 0; i < 8; ++i) buffer[i] = i + 1;
  unsigned written = 9;
  EXPECT_EQ(mChannel->writeMem(0x2000, buffer.get(), 8, written, false),
            EGigEVisionStatus::Success);
  // Nothing was acknowledged when the call returned, so the count is 0 even though the status is
  // Success.
  EXPECT_EQ(written, 0u);
  buffer.reset();  // the packet is built after this, once the held request ends
  // Under load the held read may be resent first: look for the write itself.
  auto findWrite = [&] {
    for (const zq_test::SGvcpCommand& command : commands())
      if (command.mCommand == 0x0086) return std::make_unique<zq_test::SGvcpCommand>(command);
    return std::unique_ptr<zq_test::SGvcpCommand>();
  };
  ASSERT_TRUE(waitFor([&] { return findWrite() != nullptr; }));
  const zq_test::SGvcpCommand c = *findWrite();
  EXPECT_EQ(c.mFlags, 0x00);
  // The address 0x2000 in big-endian order, then the eight bytes. They can only come from a copy
  // taken during the call.
  EXPECT_EQ(c.mPayload, (TBytes{0, 0, 0x20, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ControlChannelTest, RegisterImagesTravelUnchangedBothWays) {
  answerWith(nullptr);
  unsigned value = 0;
  const unsigned char image[4] = {0x12, 0x34, 0x56, 0x78};
  // The four bytes are copied into the integer as they are, so its numeric value depends on the
  // machine while the bytes do not. The channel must send them in this order without swapping.
  std::memcpy(&value, image, 4);
  EXPECT_EQ(mChannel->writeReg(0x0100, value, true), EGigEVisionStatus::Success);
  EXPECT_EQ(mDevice.read(0x100, 4), (TBytes{0x12, 0x34, 0x56, 0x78}));
  // 0x0BB8 has different bytes, so a swap on the way back would show in the comparison below.
  mDevice.write(0x104, {0x00, 0x00, 0x0B, 0xB8});
  unsigned read = 0;
  EXPECT_EQ(mChannel->readReg(0x0104, read, true), EGigEVisionStatus::Success);
  unsigned char bytes[4];
  std::memcpy(bytes, &read, 4);
  EXPECT_EQ(TBytes(bytes, bytes + 4), (TBytes{0x00, 0x00, 0x0B, 0xB8}));
  unsigned char out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned count = 0;
  EXPECT_EQ(mChannel->writeMem(0x200, out, 8, count, true), EGigEVisionStatus::Success);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(mDevice.read(0x200, 8), TBytes(out, out + 8));
}

// Several pairs in one WRITEREG, each value image unchanged, the acknowledgement's index handed
// back; counts outside 1 to 67 and misaligned addresses are refused before anything is sent.
TEST_F(ControlChannelTest, RegisterPairsGoInOneWriteRegWithTheirImagesUnchanged) {
  answerWith(nullptr);
  std::vector<uint32_t> pairs;
  // Builds 68 pairs, one more than a command may carry, as address and value in turn. The last
  // byte of each image is its index, so that mixed up pairs would be noticed.
  for (unsigned i = 0; i < 68; ++i) {
    const unsigned char image[4] = {0x12, 0x34, 0x56, static_cast<unsigned char>(i)};
    uint32_t value = 0;
    std::memcpy(&value, image, 4);
    pairs.push_back(0x0100 + 4 * i);
    pairs.push_back(value);
  }
  unsigned index = 99;
  EXPECT_EQ(mChannel->writeRegs(pairs.data(), 0, index), EGigEVisionStatus::InvalidParameter);
  EXPECT_EQ(mChannel->writeRegs(pairs.data(), 68, index), EGigEVisionStatus::InvalidParameter);
  std::vector<uint32_t> misaligned(pairs.begin(), pairs.begin() + 6);
  // Element 4 is the address of the third pair: the addresses after the first must be checked too.
  misaligned[4] = 0x0102;
  EXPECT_EQ(mChannel->writeRegs(misaligned.data(), 3, index), EGigEVisionStatus::BadAlignment);
  EXPECT_EQ(index, 0u);
  // The three refusals happened in the calls themselves, so nothing has reached the peer.
  EXPECT_TRUE(commands().empty());

  EXPECT_EQ(mChannel->writeRegs(pairs.data(), 67, index), EGigEVisionStatus::Success);
  // The index handed back equals the number of pairs when all of them were written.
  EXPECT_EQ(index, 67u);
  const std::vector<zq_test::SGvcpCommand> all = commands();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].mCommand, 0x0082);
  // Each pair takes 4 bytes of address and 4 of value, so 67 pairs make 536 bytes, the same limit
  // as for the memory commands.
  EXPECT_EQ(all[0].mPayload.size(), 67u * 8u);
  for (unsigned i = 0; i < 67; ++i) {
    EXPECT_EQ(mDevice.read(0x100 + 4 * i, 4), (TBytes{0x12, 0x34, 0x56, uint8_t(i)})) << i;
  }
}

// The acknowledge claims 0xFFFF = 65535 bytes for a write of 8. The count is held to the 8 sent,
// so a caller that advances by it stays inside its buffer.
TEST_F(ControlChannelTest, WriteMemReportsNoMoreBytesThanItSentWhateverTheDeviceClaims) {
  answerWith([](const zq_test::SGvcpCommand& c, const SDatagram&) {
    TReplies r;
    if (c.mCommand == 0x0086)
      r.push_back({zq_test::makeGvcpAck(0, 0x0087, c.mRequestId, {0, 0, 0xFF, 0xFF}), 0ms, false});
    return r;
  });
  const unsigned char out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned count = 0;
  EXPECT_EQ(mChannel->writeMem(0x200, out, 8, count, true), EGigEVisionStatus::Success);
  EXPECT_EQ(count, 8u);
}

TEST_F(ControlChannelTest, PacketResendIsSentOnceWithExtendedIdsAndNeverWaitedFor) {
  mChannel->packetResend(0, 7, 3, 5);
  ASSERT_TRUE(mPeer.waitForReceived(1, 2000ms));
  const TBytes bytes = mPeer.getReceived()[0].mBytes;
  // A header of 8 bytes and a payload of 20, which the header states as 0x14.
  ASSERT_EQ(bytes.size(), 28u);
  // Bytes 6 and 7 hold the request id and are left out of both comparisons.
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 6), (TBytes{0x42, 0x10, 0x00, 0x40, 0x00, 0x14}));
  EXPECT_EQ(TBytes(bytes.begin() + 8, bytes.end()),
            (TBytes{0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 7}));
  // Longer than the 200 ms time-out, so a resend or a loss would have shown by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(mPeer.getReceivedCount(), 1u);
  EXPECT_EQ(log().count("is lost!"), 0u);
}

TEST_F(ControlChannelTest, ARequestHeldAcrossDisconnectEndsLostAndNeverReachesTheNextPeer) {
  // The device outlives the peer whose thread answers with it.
  zq_test::CGvcpTestDevice nextDevice(0x1000);
  CScriptedUdpPeer next;
  next.setScript(nextDevice.script());
  // On the clock, which this test never advances: no time-out can end the request, so only the
  // disconnect can.
  open(3, 200, true);
  SOutcome outcome;
  mChannel->readRegAsync(0x0100, true, outcome.readReg());
  ASSERT_TRUE(mPeer.waitForReceived(1, 2000ms));
  mChannel->disconnect();
  // The old request still has retries left here. Were it kept, its next send would go to the new
  // peer.
  ASSERT_GE(mChannel->connect(test::loopback(next.getPort())), 0);
  // The clock stands still: not after the remaining retries.
  ASSERT_TRUE(outcome.wait(2000ms));
  EXPECT_EQ(outcome.mStatus, EGigEVisionStatus::Error);
  EXPECT_EQ(mHandler.mLost.load(), 1);
  unsigned value = 0;
  EXPECT_EQ(mChannel->readReg(0x0100, value, true), EGigEVisionStatus::Success);
  // The new peer has seen the one read made after connecting, and the id that follows shows that
  // the lost request kept its own.
  ASSERT_EQ(next.getReceivedCount(), 1u);
  const unsigned short lostId = zq_test::parseGvcpCommand(mPeer.getReceived()[0].mBytes).mRequestId;
  EXPECT_EQ(zq_test::parseGvcpCommand(next.getReceived()[0].mBytes).mRequestId, lostId + 1);
  EXPECT_EQ(mPeer.getReceivedCount(), 1u);
}

TEST_F(ControlChannelTest, ConnectAndListeningRefuseWhatTheyCannotDo) {
  // Built without open(), so that each call can be tried before and after the step it depends on.
  // It has no handler either, so a loss must pass without one.
  CGEVRequestProducerControlChannel fresh("fresh", nullptr);
  // Without a socket a waiting call still ends, lost after its retries.
  unsigned value = 1;
  EXPECT_EQ(fresh.readReg(0x0100, value, true), EGigEVisionStatus::Error);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(fresh.connect(test::loopback(1)), -4098);
  EXPECT_EQ(fresh.startListening(), -4096);
  ASSERT_EQ(fresh.initialize(), 0);
  EXPECT_EQ(fresh.initialize(), -4098);
  // An empty end point is refused with a code of its own, and the channel stays unconnected: the
  // valid connect() further down succeeds.
  EXPECT_EQ(fresh.connect(CIpEndPoint()), -4097);
  EXPECT_GE(fresh.startListening(), 0);
  EXPECT_EQ(fresh.startListening(), -4098);
  EXPECT_GE(fresh.connect(test::loopback(1)), 0);
  // A connected channel keeps its peer. A second connect() fails and leaves the first address in
  // place until disconnect().
  EXPECT_EQ(fresh.connect(test::loopback(2)), -4098);
  EXPECT_EQ(fresh.getRemoteEndPoint(), test::loopback(1));
  fresh.disconnect();
  EXPECT_GE(fresh.connect(test::loopback(2)), 0);
}

TEST_F(ControlChannelTest, ACompletionMayQueueTheNextCommandOnTheSameChannel) {
  answerWith(nullptr);
  mDevice.write(0x400, {0, 0, 0, 9});
  std::atomic<int> chained{0};
  SOutcome last;
  std::function<void(EGigEVisionStatus, unsigned)> step;
  // Captures itself by reference, so step must live until the last completion has run; waiting for
  // last ensures that.
  step = [&](EGigEVisionStatus, unsigned) {
    // The first read and four chained ones make five completions. The fifth queues nothing and
    // reports the end.
    if (++chained < 5) {
      mChannel->readRegAsync(0x400, true, step);
    } else {
      last.set(EGigEVisionStatus::Success, 0);
    }
  };
  mChannel->readRegAsync(0x400, true, step);
  ASSERT_TRUE(last.wait());
  EXPECT_EQ(chained.load(), 5);
}

// A completion that throws is the host's or a node map user's fault: the process goes on, the
// completions beside it still come and the channel serves the next request.
TEST_F(ControlChannelTest, ACompletionThatThrowsLeavesTheOthersAndTheChannelWorking) {
  answerWith(nullptr);
  std::atomic<int> called{0};
  for (int i = 0; i < 10; ++i) {
    mChannel->readRegAsync(0x400, true, [&called, i](EGigEVisionStatus, unsigned) {
      // Counted before the throw, so that the throwing completions are in the total as well.
      ++called;
      // Of the ten, 0, 4 and 8 throw a standard exception, 2 and 6 throw an int and the other five
      // return normally. A handler for std::exception alone would miss the ints.
      if (i % 4 == 0) throw std::runtime_error("completion");
      if (i % 4 == 2) throw i;  // of no standard type
    });
  }
  ASSERT_TRUE(waitFor([&] { return called.load() == 10; }));
  unsigned value = 0;
  EXPECT_EQ(mChannel->readReg(0x400, value, true), EGigEVisionStatus::Success);
}

TEST_F(ControlChannelTest, DestroyingTheChannelCallsNoQueuedCompletion) {
  std::atomic<int> calls{0};
  for (int i = 0; i < 20; ++i)
    mChannel->readRegAsync(0x100, true, [&](EGigEVisionStatus, unsigned) { ++calls; });
  // The peer has no script, so the first read is still unanswered and the others wait behind it.
  // Its four sends of 200 ms would take 800 ms to end in a loss, and the channel is destroyed well
  // before that.
  mChannel.reset();
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(ControlChannelTest, ConcurrencyEveryWaitEndsUnderLossFromManyThreads) {
  open(2, 20);
  // Every third command stays unanswered: retries and losses mix with answers.
  // The count is shared, since the peer's thread may still answer after this body.
  auto seen = std::make_shared<std::atomic<unsigned>>(0);
  // Set directly and not through answerWith(), where an empty list would let the device answer
  // instead of keeping silent.
  mPeer.setScript([seen, device = &mDevice](const SDatagram& d) {
    // Counts resends too, so a repeated command may be the one that goes unanswered.
    if (++*seen % 3 == 0) return TReplies{};
    return device->answer(d);
  });
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        unsigned value = 0;
        const EGigEVisionStatus s = mChannel->readReg(static_cast<unsigned>(t * 4), value, true);
        // Both outcomes are fine. What matters is that each waiting call returns with one of them;
        // a wait that never ended would keep join() from returning.
        if (s == EGigEVisionStatus::Success || s == EGigEVisionStatus::Error) ++ended;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads with 50 reads each.
  EXPECT_EQ(ended.load(), 200);
}

}  // namespace
}  // namespace zq
