/*
 * Exercises the TCP listener and client over loopback, with both ends in one process. Tests start
 * the fixture's listener on a fixed port and arm one accept; onAccepted then stores the new socket
 * in SAccepted and arms the next, while the test thread polls the count because accepts complete
 * asynchronously. connectPair builds on that to give the transfer tests two initialised clients.
 * The rest pins down status codes: which calls are refused in which state, and what the output
 * parameters hold afterwards.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/network/tcp/zq_tcp_client.h"
#include "zq/network/tcp/zq_tcp_listener.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

// Fixed, so two runs in the same network namespace would collide. The refused-connection check
// also needs the next port, 40124, to have no listener.
constexpr unsigned short sPort = 40123;

// Accepted sockets, collected by an accept callback that always re-arms.
struct SAccepted {
  // Must be set before the first beginAccept, because onAccepted re-arms through it.
  CTcpListener* mListener = nullptr;
  std::mutex mMutex;
  std::vector<std::unique_ptr<ASocket>> mSockets;
  size_t count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSockets.size();
  }
  // Hands out sockets in the order they were accepted, or null when none is waiting, so callers
  // wait on count() first.
  std::unique_ptr<ASocket> take() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSockets.empty()) return nullptr;
    std::unique_ptr<ASocket> socket = std::move(mSockets.front());
    mSockets.erase(mSockets.begin());
    return socket;
  }
};

// Takes the SAccepted from the user data. A failed endAccept returns without re-arming, which ends
// the chain of accepts.
void onAccepted(CAsyncResult* result) {
  auto* accepted = static_cast<SAccepted*>(result->getUserData());
  std::unique_ptr<ASocket> socket;
  if (ZQ_FAILED(CTcpListener::endAccept(result, socket))) return;
  {
    // The lock covers only the push. It is released before beginAccept, so that an accept
    // completing at once can take this non-recursive mutex.
    std::lock_guard<std::mutex> lock(accepted->mMutex);
    accepted->mSockets.push_back(std::move(socket));
  }
  // Expecting StatusOk here requires that the finished accept no longer counts as pending while
  // its callback runs; otherwise this call would answer StatusWrongState.
  EXPECT_EQ(accepted->mListener->beginAccept(&onAccepted, accepted), StatusOk);
}

class TcpTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    mPlatform = std::make_unique<CTestPlatform>(true, 2);
    ASSERT_TRUE(mPlatform->isInitialized());
    mAccepted.mListener = &mListener;
  }
  void TearDown() override {
    // Stop comes first, since onAccepted pushes into mSockets; the stored sockets then go while
    // the platform still exists.
    EXPECT_EQ(mListener.stop(), StatusOk);
    mAccepted.mSockets.clear();
    mPlatform.reset();
  }

  // A connected pair: the test's client and the accepted server side, both initialised.
  void connectPair(std::unique_ptr<CTcpClient>& client, std::unique_ptr<CTcpClient>& server) {
    ASSERT_EQ(StatusOk, mListener.start(sPort, 16));
    ASSERT_EQ(StatusOk, mListener.beginAccept(&onAccepted, &mAccepted));
    ASSERT_EQ(StatusOk,
              CTcpClient::connect(CIpEndPoint(test::address("127.0.0.1"), sPort), client));
    ASSERT_EQ(StatusOk, client->initialize());
    // connect() can return as soon as the kernel has queued the connection, before onAccepted has
    // run. Without this wait take() could return null.
    ASSERT_TRUE(test::waitFor([this] { return mAccepted.count() == 1; }));
    server = std::make_unique<CTcpClient>(mAccepted.take());
    ASSERT_EQ(StatusOk, server->initialize());
  }

  // Created in SetUp, after mListener has been constructed, and reset at the end of TearDown.
  std::unique_ptr<CTestPlatform> mPlatform;
  CTcpListener mListener;
  SAccepted mAccepted;
};

TEST_F(TcpTest, ListenerRefusesBadStartsUntilStopped) {
  EXPECT_EQ(StatusUnknownError, mListener.beginAccept(&onAccepted, &mAccepted));
  EXPECT_EQ(StatusInvalidArgument, mListener.start(0, 16));
  // The refused start with port 0 still leaves the listener in a state that only stop() clears, so
  // even valid arguments now get StatusWrongState.
  EXPECT_EQ(StatusWrongState, mListener.start(23, 16));
  EXPECT_EQ(StatusWrongState, mListener.start(sPort, 16));
  EXPECT_EQ(StatusOk, mListener.stop());
  ASSERT_EQ(StatusOk, mListener.start(sPort, 16));
  EXPECT_EQ(sPort, mListener.getEndPoint().mPort);

  // A refused null callback does not occupy the single pending accept, as the next call succeeds.
  EXPECT_EQ(StatusInvalidArgument, mListener.beginAccept(nullptr, &mAccepted));
  EXPECT_EQ(StatusOk, mListener.beginAccept(&onAccepted, &mAccepted));
  // Only one accept may be outstanding. No client connects in this test, so the first is still
  // pending here.
  EXPECT_EQ(StatusWrongState, mListener.beginAccept(&onAccepted, &mAccepted));

  // A stopped listener can start again on the same port at once.
  EXPECT_EQ(StatusOk, mListener.stop());
  EXPECT_EQ(StatusOk, mListener.start(sPort, 16));

  std::unique_ptr<ASocket> socket;
  EXPECT_EQ(StatusInvalidArgument, CTcpListener::endAccept(nullptr, socket));
  EXPECT_EQ(nullptr, socket);
}

TEST_F(TcpTest, ConnectionsInQuickSuccessionAreAllAccepted) {
  ASSERT_EQ(StatusOk, mListener.start(sPort, 16));
  ASSERT_EQ(StatusOk, mListener.beginAccept(&onAccepted, &mAccepted));
  std::vector<std::unique_ptr<CTcpClient>> clients;
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<CTcpClient> client;
    ASSERT_EQ(StatusOk,
              CTcpClient::connect(CIpEndPoint(test::address("127.0.0.1"), sPort), client));
    clients.push_back(std::move(client));
  }
  // Five connections against one armed accept at a time: the count reaches 5 only if each callback
  // re-arms and queued connections are picked up afterwards.
  EXPECT_TRUE(test::waitFor([this] { return mAccepted.count() == 5; })) << mAccepted.count();

  CIpEndPoint local;
  CIpEndPoint remote;
  // The end points are readable although this test never calls initialize() on the client.
  ASSERT_EQ(StatusOk, clients[0]->getLocaleEndPoint(local));
  ASSERT_EQ(StatusOk, clients[0]->getRemoteEndPoint(remote));
  EXPECT_EQ(sPort, remote.mPort);
  // The system picks the client's local port, so only its being set can be checked.
  EXPECT_NE(0, local.mPort);

  std::unique_ptr<CTcpClient> refused;
  EXPECT_TRUE(
      ZQ_FAILED(CTcpClient::connect(CIpEndPoint(test::address("127.0.0.1"), sPort + 1), refused)));
  EXPECT_EQ(nullptr, refused);
}

TEST_F(TcpTest, AConnectionThatArrivedWhileDescriptorsRanOutIsAcceptedOnceTheyAreBack) {
  ASSERT_EQ(StatusOk, mListener.start(sPort, 16));
  ASSERT_EQ(StatusOk, mListener.beginAccept(&onAccepted, &mAccepted));
  // One accept first: UBSan's first check of a type needs a descriptor of its own.
  std::unique_ptr<CTcpClient> firstClient;
  ASSERT_EQ(StatusOk,
            CTcpClient::connect(CIpEndPoint(test::address("127.0.0.1"), sPort), firstClient));
  ASSERT_TRUE(test::waitFor([this] { return mAccepted.count() == 1; }));
  // Opened before the descriptors run out, because socket() would fail afterwards.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  rlimit saved{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  rlimit lowered = saved;
  // Lowers the soft limit only, so it can be raised back later. min() keeps a limit that is
  // already smaller: 256 stays 256, while 65536 becomes 1024.
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &lowered));
  std::vector<int> spare;
  // Uses up the remaining descriptors. At a limit of 1024 some are already open, so dup() fails
  // before spare holds 1024 entries.
  for (int fd = ::dup(client); fd >= 0 && spare.size() < 1024; fd = ::dup(client))
    spare.push_back(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Succeeds without a free descriptor: the kernel completes the handshake in the listen backlog,
  // and only accept() needs a new one.
  const bool connected =
      ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the accept fails meanwhile
  // Kept in a local, like connected, and checked after the descriptors and the limit are restored,
  // so that a failure cannot leave later tests short of them.
  const size_t acceptedWithoutDescriptors = mAccepted.count();
  for (const int fd : spare) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(connected);
  EXPECT_EQ(1u, acceptedWithoutDescriptors);
  // No further connection comes to wake the listener: it must try again by itself.
  EXPECT_TRUE(test::waitFor([this] { return mAccepted.count() == 2; }));
  ::close(client);
}

TEST_F(TcpTest, BlockingSendToASlowReaderDeliversEveryByteInOrder) {
  std::unique_ptr<CTcpClient> client;
  std::unique_ptr<CTcpClient> server;
  ASSERT_NO_FATAL_FAILURE(connectPair(client, server));
  // Small buffers force many partial sends and writable reports.
  EXPECT_GE(client->setSendBufferSize(65536), 0);
  EXPECT_GE(server->setReceiveBufferSize(65536), 0);

  const unsigned size = 1u << 20;
  std::vector<unsigned char> data(size);
  // The second term changes every 512 bytes, so that blocks lost or swapped nearby show up: byte 0
  // is 0, but byte 512 is 3584 ^ 1, which truncates to 1.
  for (unsigned i = 0; i < size; ++i) data[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));

  std::vector<unsigned char> received;
  // Reads on its own thread, because send() blocks once the buffers are full and needs someone to
  // empty them. received needs no lock, since the test thread looks at it only after join().
  std::thread reader([&] {
    unsigned char chunk[3000];
    // Checked between reads only; it does not interrupt a receive() that is blocking.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received.size() < size && std::chrono::steady_clock::now() < deadline) {
      unsigned count = 0;
      if (ZQ_FAILED(server->receive(chunk, sizeof(chunk), count)) || count == 0) break;
      received.insert(received.end(), chunk, chunk + count);
      // Pauses about once per 64 KiB. A read adds at most 3000 bytes, so no boundary is skipped:
      // 63000 + 3000 = 66000 leaves 464, which is below 3000.
      if (received.size() % (64 * 1024) < sizeof(chunk)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  unsigned sent = 0;
  EXPECT_EQ(StatusOk, client->send(data.data(), size, sent));
  EXPECT_EQ(size, sent);
  reader.join();
  ASSERT_EQ(size, received.size());
  EXPECT_TRUE(received == data);
}

TEST_F(TcpTest, ReceiveCompletesWithTheFirstReadAndWithZeroBytesWhenThePeerCloses) {
  // Outlives the clients, whose destructors wait for the task that fires it.
  CEvent completed;
  std::unique_ptr<CTcpClient> client;
  std::unique_ptr<CTcpClient> server;
  ASSERT_NO_FATAL_FAILURE(connectPair(client, server));

  const char hello[] = "hello";
  unsigned sent = 0;
  ASSERT_EQ(StatusOk, client->send(hello, 5, sent));
  unsigned char buffer[100];
  unsigned count = 0;
  // Returns with the 5 bytes at hand instead of waiting to fill all 100.
  EXPECT_EQ(StatusOk, server->receive(buffer, sizeof(buffer), count));
  EXPECT_EQ(5u, count);

  TStatus status = StatusUnknownError;
  // A value the close cannot produce, so the 0 checked below must come from endReceive.
  unsigned bytes = 99;
  // Nothing is left to read, so this stays pending until the client goes away.
  ASSERT_EQ(StatusOk, server->beginReceive(
                          buffer, sizeof(buffer),
                          [&](CAsyncResult* result) {
                            EXPECT_EQ(CTcpClient::endReceive(result, status, bytes), StatusOk);
                            completed.fire();
                          },
                          nullptr));
  // A second receive is refused, not queued, while the first is pending.
  EXPECT_EQ(StatusWrongState, server->beginReceive(
                                  buffer, sizeof(buffer), [](CAsyncResult*) {}, nullptr));
  // Closing the peer completes the pending receive as a success with 0 bytes, not as an error.
  client.reset();
  ASSERT_TRUE(completed.wait(CTimespan::fromMilliseconds(5000)));
  EXPECT_EQ(StatusOk, status);
  EXPECT_EQ(0u, bytes);
}

TEST_F(TcpTest, SecondSendWaitsForTheFirstAndBadArgumentsAreRefused) {
  // Outlives the clients, whose destructors wait for the task that fires it.
  CEvent completed;
  std::unique_ptr<CTcpClient> client;
  std::unique_ptr<CTcpClient> server;
  ASSERT_NO_FATAL_FAILURE(connectPair(client, server));
  EXPECT_GE(client->setSendBufferSize(65536), 0);
  EXPECT_GE(server->setReceiveBufferSize(65536), 0);

  const auto ignore = [](CAsyncResult*) {};
  unsigned char byte = 1;
  // None of these refusals may leave a send pending, or the large beginSend below would get
  // StatusWrongState.
  EXPECT_EQ(StatusInvalidArgument, client->beginSend(&byte, 0, ignore, nullptr));
  EXPECT_EQ(StatusInvalidArgument, client->beginSend(nullptr, 1, ignore, nullptr));
  EXPECT_EQ(StatusInvalidArgument, client->beginSend(&byte, 1, nullptr, nullptr));
  // Starts non-zero to show that a refused send() still clears the count.
  unsigned count = 7;
  EXPECT_EQ(StatusInvalidArgument, client->send(nullptr, 1, count));
  EXPECT_EQ(0u, count);

  // Far more than the socket buffers hold: stays pending until the peer reads.
  std::vector<unsigned char> data(4u << 20, 0x5A);
  TStatus status = StatusUnknownError;
  unsigned total = 0;
  // Only its address matters: the callback must get the same pointer back.
  int userData = 0;
  void* seenUserData = nullptr;
  ASSERT_EQ(StatusOk, client->beginSend(
                          data.data(), static_cast<unsigned>(data.size()),
                          [&](CAsyncResult* result) {
                            seenUserData = result->getUserData();
                            EXPECT_EQ(CTcpClient::endSend(result, status, total), StatusOk);
                            completed.fire();
                          },
                          &userData));
  // The first send cannot finish before the peer reads, so this one is certain to meet it and is
  // refused, not queued.
  EXPECT_EQ(StatusWrongState, client->beginSend(&byte, 1, ignore, nullptr));

  std::vector<unsigned char> buffer(65536);
  size_t drained = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // beginSend does not block, so the test thread itself can drain the 4194304 bytes that let the
  // send finish.
  while (drained < data.size() && std::chrono::steady_clock::now() < deadline) {
    unsigned got = 0;
    if (ZQ_FAILED(server->receive(buffer.data(), static_cast<unsigned>(buffer.size()), got)) ||
        got == 0)
      break;
    drained += got;
  }
  // The last byte can arrive before the sender's callback has run, so status and total are read
  // only after this wait.
  ASSERT_TRUE(completed.wait(CTimespan::fromMilliseconds(5000)));
  EXPECT_EQ(StatusOk, status);
  EXPECT_EQ(data.size(), total);
  EXPECT_EQ(&userData, seenUserData);
  EXPECT_EQ(data.size(), drained);

  // The completion leaves the client ready for the next send at once.
  unsigned sent = 0;
  EXPECT_EQ(StatusOk, client->send(&byte, 1, sent));
  EXPECT_EQ(1u, sent);
}

// Uses no fixture: these calls must answer without a platform or a connection.
TEST(TcpResultTest, EndingWithoutAResultAnswersInvalidArgument) {
  // Both outputs start at values that differ from the expected ones, which proves that endSend
  // overwrites them even when it refuses.
  TStatus status = 0;
  unsigned count = 5;
  EXPECT_EQ(StatusInvalidArgument, CTcpClient::endSend(nullptr, status, count));
  EXPECT_EQ(StatusUnknownError, status);
  EXPECT_EQ(0u, count);
  status = 0;
  count = 5;
  EXPECT_EQ(StatusInvalidArgument, CTcpClient::endReceive(nullptr, status, count));
  EXPECT_EQ(StatusUnknownError, status);
  EXPECT_EQ(0u, count);

  // A client without a socket refuses calls with StatusWrongState instead of dereferencing null.
  CTcpClient orphan(nullptr);
  EXPECT_EQ(StatusWrongState, orphan.initialize());
  unsigned char byte = 0;
  EXPECT_EQ(StatusWrongState, orphan.beginSend(
                                  &byte, 1, [](CAsyncResult*) {}, nullptr));
  EXPECT_EQ(StatusWrongState, orphan.receive(&byte, 1, count));
  unsigned size = 0;
  EXPECT_EQ(StatusWrongState, orphan.getSendBufferSize(size));
}

}  // namespace
}  // namespace zq
