// The control channel on the platform's own sockets and selector (Winsock's and the Windows
// selector's path in the Windows build, run under wine), against a device on a socket of the
// same platform in the test's own thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq_channel_test_support.h"

namespace zq {
namespace {

// Answers every READREG (its address bytes as the value), after the delay set last; counts the
// commands it got by request id.
class CDelayedRegisterDevice {
 public:
  CDelayedRegisterDevice() {
    mSocket = ASocket::createUdpSocket();
    if (!mSocket || mSocket->bind(test::loopback(0)) != 0 ||
        mSocket->getLocalEndPoint(mEndPoint) != 0) {
      mSocket.reset();
      return;
    }
    mThread = std::thread([this] { serve(); });
  }
  ~CDelayedRegisterDevice() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  bool isValid() const { return mSocket != nullptr; }
  const CIpEndPoint& getEndPoint() const { return mEndPoint; }
  void setDelay(std::chrono::milliseconds delay) { mDelayMs = delay.count(); }
  size_t countOf(unsigned short requestId) const {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mCommands.find(requestId);
    return found == mCommands.end() ? 0 : found->second;
  }

 private:
  void serve() {
    unsigned char datagram[600];
    while (!mStop) {
      unsigned received = 0;
      unsigned address = 0;
      unsigned short port = 0;
      if (mSocket->receiveWithin(datagram, sizeof(datagram), received, &address, &port,
                                 CTimespan::fromMilliseconds(20)) != 0 ||
          received < 12 || datagram[0] != 0x42 || datagram[2] != 0x00 || datagram[3] != 0x80) {
        continue;
      }
      const unsigned short id = static_cast<unsigned short>(datagram[6] << 8 | datagram[7]);
      {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mCommands[id];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(mDelayMs.load()));
      // READREG_ACK: status 0, acknowledge 0x0081, 4 bytes, the request's id, the value.
      const unsigned char ack[12] = {0,           0,           0x00,         0x81,
                                     0,           4,           datagram[6],  datagram[7],
                                     datagram[8], datagram[9], datagram[10], datagram[11]};
      unsigned sent = 0;
      (void)mSocket->send(ack, sizeof(ack), address, port, sent);
    }
  }

  std::unique_ptr<ASocket> mSocket;
  CIpEndPoint mEndPoint;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<long long> mDelayMs{0};
  mutable std::mutex mMutex;
  std::map<unsigned short, size_t> mCommands;
};

class ControlChannelPlatformTest : public test::CChannelTest {};

// An answer that comes after the channel's run stopped waiting for it is reported by the
// selector and read at once, also right after a synchronous exchange, whose answer the
// selector reported too: the Windows selector suspends read reports once it made one, and the
// synchronous caller, done with its answer, never made the receive that would block and re-arm
// them. Unreported, the next answer waited for the request's time-out and its retry, and every
// command queued behind it (packet resends among them) waited as long.
TEST_F(ControlChannelPlatformTest, AnAnswerAfterASynchronousExchangeIsReadWithoutARetry) {
  CDelayedRegisterDevice device;
  ASSERT_TRUE(device.isValid());
  CGEVRequestProducerControlChannel channel("test_gvcp", nullptr);
  // One send only: an answer left unread ends the request lost, not answered by a retry.
  channel.setRetryCount(0);
  channel.setTimeout(5000);
  ASSERT_EQ(channel.initialize(), 0);
  ASSERT_GE(channel.startListening(), 0);
  ASSERT_GE(channel.connect(device.getEndPoint()), 0);
  // Ids from 1: a synchronous read, then an asynchronous one, each round.
  unsigned short id = 0;
  for (unsigned round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    device.setDelay(std::chrono::milliseconds(0));
    unsigned value = 0;
    ASSERT_EQ(channel.readReg(0x0A00, value, true), EGigEVisionStatus::Success);
    ++id;
    // Well past the millisecond a run waits for its answer.
    device.setDelay(std::chrono::milliseconds(30));
    std::atomic<bool> done{false};
    std::atomic<int> status{-1};
    channel.readRegAsync(0x0B04, true, [&](EGigEVisionStatus s, unsigned) {
      status = static_cast<int>(s);
      done = true;
    });
    ++id;
    ASSERT_TRUE(test::waitFor([&] { return done.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(status.load(), static_cast<int>(EGigEVisionStatus::Success));
    EXPECT_EQ(device.countOf(id), 1u);
  }
}

}  // namespace
}  // namespace zq
