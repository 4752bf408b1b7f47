/*
 * Checks the Linux sockets against the real network stack over loopback: error mapping, options,
 * blocking modes, UDP and TCP traffic, and sending several datagrams as one batch. A test usually
 * binds a receiver to a port the system picks, reads that port back and sends to it from a second
 * socket. Results come back as a status plus output arguments, so many outputs start with a wrong
 * value to prove that the call wrote them. The batch container is first tested alone for its
 * capacity rules and then passed to send().
 */
#include "network/selectable/socket/zq_socket_linux.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "network/zq_message_buffer_array_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

constexpr uint32_t sLoopback = 0x7F000001u;

class SocketLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_ENTER_TEST_NETWORK();
    mPlatform = std::make_unique<CTestPlatform>();
    ASSERT_TRUE(mPlatform->isInitialized());
  }

  // A UDP socket bound to loopback on a port of the system's choice.
  std::unique_ptr<ASocket> boundUdpSocket(CIpEndPoint& local) {
    std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
    EXPECT_NE(socket, nullptr);
    // EXPECT does not end the helper, so it returns early instead of using a null socket; callers
    // check the result themselves.
    if (socket == nullptr) return socket;
    EXPECT_EQ(socket->bind(sLoopback, 0), StatusOk);
    EXPECT_EQ(socket->getLocalEndPoint(local), StatusOk);
    return socket;
  }

  // A TCP socket listening on loopback on a port of the system's choice.
  std::unique_ptr<ASocket> tcpListener(CIpEndPoint& local) {
    std::unique_ptr<ASocket> socket(ASocket::createTcpSocket());
    EXPECT_NE(socket, nullptr);
    if (socket == nullptr) return socket;
    EXPECT_EQ(socket->bind(sLoopback, 0), StatusOk);
    EXPECT_EQ(socket->listen(4), StatusOk);
    EXPECT_EQ(socket->getLocalEndPoint(local), StatusOk);
    return socket;
  }

  // Gives tests the raw descriptor so that they can ask the system directly. It stays at -1 if the
  // socket does not hand it out.
  static int descriptorOf(const ASocket& socket) {
    int descriptor = -1;
    EXPECT_TRUE(socket.getNativeHandle(&descriptor, sizeof(descriptor)));
    return descriptor;
  }

  // Besides being set up for each test, it supplies the network manager that creates the message
  // arrays in the batch tests.
  std::unique_ptr<CTestPlatform> mPlatform;
};

// Feeds errno values straight into getErrorCode() instead of provoking each failure. Codes without
// a mapping of their own, such as ECONNREFUSED, must end up as StatusUnknownError.
TEST_F(SocketLinuxTest, MapsSystemErrorsToNetworkCodes) {
  std::unique_ptr<CSocketLinux> socket(
      CSocketLinux::create(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
  ASSERT_NE(socket, nullptr);
  const struct {
    int mErrno;
    TStatus mStatus;
  } cases[] = {
      {EAGAIN, StatusWouldBlock},      {EBADF, StatusSocketInvalid},
      {EINVAL, StatusInvalidArgument}, {EADDRNOTAVAIL, StatusAddressNotAvailable},
      {EINPROGRESS, StatusInProgress}, {ECONNREFUSED, StatusUnknownError},
      {EPIPE, StatusUnknownError},     {EADDRINUSE, StatusUnknownError},
  };
  test::CLogCapture log(ASocket::sLoggerName);
  std::vector<std::string> expectedLines;
  for (const auto& c : cases) {
    // Set immediately before the call, since other library calls in the loop may change errno.
    errno = c.mErrno;
    EXPECT_EQ(socket->getErrorCode(), c.mStatus) << "errno " << c.mErrno;
    // Would-block is a normal answer on a non-blocking socket and must not be logged. Every other
    // code gives one error line; EBADF, which is 9 on Linux, gives "Network error (code: 9, 0x9)".
    if (c.mErrno != EAGAIN) {
      char line[64];
      std::snprintf(line, sizeof(line), "Network error (code: %d, 0x%x)", c.mErrno, c.mErrno);
      expectedLines.push_back(line);
    }
  }
  EXPECT_EQ(log.texts(ELogLevel::Error), expectedLines);
  // The total equals the number of error lines, so nothing was logged at another level either.
  EXPECT_EQ(log.lines().size(), expectedLines.size());
}

TEST_F(SocketLinuxTest, NewSocketBlocksUntilSwitchedAndThenAnswersWouldBlock) {
  CIpEndPoint local;
  std::unique_ptr<ASocket> socket = boundUdpSocket(local);
  ASSERT_NE(socket, nullptr);
  // Starts as the opposite of the expected answer, so the check below fails if the call leaves it
  // alone.
  bool blocking = false;
  EXPECT_EQ(socket->getBlockingModeEnabled(blocking), StatusOk);
  EXPECT_TRUE(blocking);
  EXPECT_EQ(socket->setBlockingModeEnabled(false), StatusOk);
  EXPECT_EQ(socket->getBlockingModeEnabled(blocking), StatusOk);
  EXPECT_FALSE(blocking);

  char buffer[16];
  // Starts at 99 to show that a receive that got nothing still sets the count to 0.
  unsigned received = 99;
  test::CLogCapture log(ASocket::sLoggerName);
  EXPECT_EQ(socket->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusWouldBlock);
  EXPECT_EQ(received, 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SocketLinuxTest, BindingAnAddressThatIsNotLocalAnswersAddressNotAvailable) {
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  ASSERT_NE(socket, nullptr);
  test::CLogCapture log(ASocket::sLoggerName);
  EXPECT_EQ(socket->bind(test::address("10.0.0.1"), 0), StatusAddressNotAvailable);
  const std::vector<test::CLogCapture::SLine> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].mLevel, ELogLevel::Error);
  // 99 is EADDRNOTAVAIL on Linux, and 0x63 is the same number: 6 * 16 + 3.
  EXPECT_EQ(lines[0].mText, "Network error (code: 99, 0x63)");
}

TEST_F(SocketLinuxTest, SetsTheSocketOptionsItNames) {
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  ASSERT_NE(socket, nullptr);
  const int descriptor = descriptorOf(*socket);
  // Reads the option back from the system, so the test does not rely on the socket class to
  // confirm its own setting.
  auto option = [descriptor](int level, int name) {
    int value = -1;
    socklen_t length = sizeof(value);
    EXPECT_EQ(::getsockopt(descriptor, level, name, &value, &length), 0);
    return value;
  };
  EXPECT_EQ(socket->setDoNotFragment(true), StatusOk);
  EXPECT_EQ(option(IPPROTO_IP, IP_MTU_DISCOVER), IP_PMTUDISC_DO);
  EXPECT_EQ(socket->setDoNotFragment(false), StatusOk);
  EXPECT_EQ(option(IPPROTO_IP, IP_MTU_DISCOVER), IP_PMTUDISC_DONT);
  EXPECT_EQ(socket->setBroadcastingEnabled(true), StatusOk);
  EXPECT_EQ(option(SOL_SOCKET, SO_BROADCAST), 1);
  EXPECT_EQ(socket->setReuseAddressEnabled(true), StatusOk);
  EXPECT_EQ(option(SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(socket->setReceiveBufferSize(65536), StatusOk);
  unsigned size = 0;
  EXPECT_EQ(socket->getReceiveBufferSize(size), StatusOk);
  EXPECT_EQ(size, static_cast<unsigned>(option(SOL_SOCKET, SO_RCVBUF)));
  // Linux doubles the requested size to cover its own bookkeeping, so the value read back is
  // larger than 65536 and only a lower bound can be checked.
  EXPECT_GE(size, 65536u);
}

// After close() the object remains but each operation must refuse to work, a second close()
// included. The calls that report a byte count must also set it to 0, hence the 7 stored before
// each of them.
TEST_F(SocketLinuxTest, ClosedSocketAnswersInvalidSocket) {
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->close(), StatusOk);
  EXPECT_TRUE(socket->isClosed());
  char buffer[4] = {};
  unsigned count = 7;
  EXPECT_EQ(socket->close(), StatusSocketInvalid);
  EXPECT_EQ(socket->bind(0u, 0), StatusSocketInvalid);
  EXPECT_EQ(socket->send(buffer, sizeof(buffer), count), StatusSocketInvalid);
  EXPECT_EQ(count, 0u);
  count = 7;
  EXPECT_EQ(socket->receive(buffer, sizeof(buffer), count, nullptr, nullptr), StatusSocketInvalid);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(socket->setSendBufferSize(4096), StatusSocketInvalid);
  EXPECT_EQ(socket->connect(sLoopback, 9), StatusSocketInvalid);
}

TEST_F(SocketLinuxTest, NativeHandleNeedsItsExactSize) {
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  ASSERT_NE(socket, nullptr);
  // A long long is larger than the int descriptor. The call must refuse it and leave the value
  // untouched, not fill just part of it.
  long long handle = 0x1234;
  EXPECT_FALSE(socket->getNativeHandle(&handle, sizeof(handle)));
  EXPECT_EQ(handle, 0x1234);
}

TEST_F(SocketLinuxTest, UdpReceiveReportsTheSender) {
  CIpEndPoint receiverEnd;
  CIpEndPoint senderEnd;
  std::unique_ptr<ASocket> receiver = boundUdpSocket(receiverEnd);
  std::unique_ptr<ASocket> sender = boundUdpSocket(senderEnd);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(sender, nullptr);
  unsigned sent = 0;
  EXPECT_EQ(sender->send("hello", 5, receiverEnd, sent), StatusOk);
  EXPECT_EQ(sent, 5u);

  // Smaller than the five bytes sent, so that only "hel" fits.
  char buffer[3];
  unsigned received = 0;
  unsigned address = 0;
  unsigned short port = 0;
  // A datagram longer than the buffer arrives cut.
  EXPECT_EQ(receiver->receive(buffer, sizeof(buffer), received, &address, &port), StatusOk);
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  // The sender's address and port must come back in the same form that getLocalEndPoint() uses, or
  // the two end points would not compare equal.
  EXPECT_EQ(CIpEndPoint(address, port), senderEnd);
}

// A sender bound to a port of the system's choice is still known by it after a disconnect and a
// connect to another peer (the system would otherwise give it a new port with the connect).
TEST_F(SocketLinuxTest, ABoundUdpSocketKeepsItsPortAcrossDisconnects) {
  CIpEndPoint senderEnd;
  CIpEndPoint firstEnd;
  CIpEndPoint secondEnd;
  std::unique_ptr<ASocket> sender = boundUdpSocket(senderEnd);
  std::unique_ptr<ASocket> first = boundUdpSocket(firstEnd);
  std::unique_ptr<ASocket> second = boundUdpSocket(secondEnd);
  ASSERT_TRUE(sender && first && second);
  ASSERT_NE(senderEnd.mPort, 0);
  // Goes back to the first peer at the end, so returning to an earlier peer is covered as well as
  // moving to a new one.
  for (ASocket* peer : {first.get(), second.get(), first.get()}) {
    CIpEndPoint peerEnd;
    ASSERT_EQ(peer->getLocalEndPoint(peerEnd), StatusOk);
    ASSERT_EQ(sender->connect(peerEnd), StatusOk);
    unsigned sent = 0;
    // Address 0 and port 0 name no destination, so the datagram goes to the peer of the current
    // connect.
    ASSERT_EQ(sender->send("e", 1, 0u, static_cast<unsigned short>(0), sent), StatusOk);
    char buffer[4];
    unsigned received = 0;
    unsigned address = 0;
    unsigned short port = 0;
    // The peer is still in blocking mode, so this waits for the datagram and needs no polling.
    ASSERT_EQ(peer->receive(buffer, sizeof(buffer), received, &address, &port), StatusOk);
    EXPECT_EQ(CIpEndPoint(address, port), senderEnd);
    ASSERT_EQ(sender->disconnect(), StatusOk);
    CIpEndPoint local;
    ASSERT_EQ(sender->getLocalEndPoint(local), StatusOk);
    // Checked after the disconnect, the step at which the port could get lost; the next round then
    // checks it again as the peer sees it.
    EXPECT_EQ(local, senderEnd);
  }
}

// In both modes: a zero wait never blocks, a wait ends with would-block when
// nothing came (a blocking socket's receive time-out must not stay "no limit"),
// and a datagram that came is received with its sender; sends never wait.
TEST_F(SocketLinuxTest, ReceiveWithinWaitsAtMostItsTimeInEitherMode) {
  for (const bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
    CIpEndPoint receiverEnd;
    CIpEndPoint senderEnd;
    std::unique_ptr<ASocket> receiver = boundUdpSocket(receiverEnd);
    std::unique_ptr<ASocket> sender = boundUdpSocket(senderEnd);
    ASSERT_NE(receiver, nullptr);
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(receiver->setBlockingModeEnabled(blocking), StatusOk);
    ASSERT_EQ(sender->setBlockingModeEnabled(blocking), StatusOk);
    // Connected because sendWithoutWaiting() takes no destination.
    ASSERT_EQ(sender->connect(receiverEnd), StatusOk);

    char buffer[8];
    unsigned received = 99;
    unsigned address = 0;
    unsigned short port = 0;
    EXPECT_EQ(
        receiver->receiveWithin(buffer, sizeof(buffer), received, &address, &port, CTimespan()),
        StatusWouldBlock);
    EXPECT_EQ(received, 0u);
    for (int i = 0; i < 2; ++i) {
      // Twice: the second wait reuses the time-out the first one set.
      EXPECT_EQ(receiver->receiveWithin(buffer, sizeof(buffer), received, &address, &port,
                                        CTimespan::fromMilliseconds(5)),
                StatusWouldBlock);
    }

    unsigned sent = 0;
    EXPECT_EQ(sender->sendWithoutWaiting("ping", 4, sent), StatusOk);
    EXPECT_EQ(sent, 4u);
    // The two seconds are only an upper limit: the call returns as soon as the datagram is there.
    EXPECT_EQ(receiver->receiveWithin(buffer, sizeof(buffer), received, &address, &port,
                                      CTimespan::fromMilliseconds(2000)),
              StatusOk);
    EXPECT_EQ(std::string(buffer, received), "ping");
    EXPECT_EQ(CIpEndPoint(address, port), senderEnd);
  }
}

// Uses two receivers to tell where a datagram really went. The sender is connected to one and
// names only the address of the other, so a wrong choice would show up as data at the second
// socket.
TEST_F(SocketLinuxTest, UdpSendWithoutFullDestinationGoesToTheConnectedPeer) {
  CIpEndPoint receiverEnd;
  CIpEndPoint otherEnd;
  std::unique_ptr<ASocket> receiver = boundUdpSocket(receiverEnd);
  std::unique_ptr<ASocket> other = boundUdpSocket(otherEnd);
  std::unique_ptr<ASocket> sender(ASocket::createUdpSocket());
  ASSERT_NE(sender, nullptr);
  unsigned sent = 0;
  // Not connected: nowhere to send to.
  EXPECT_LT(sender->send("x", 1, 0u, static_cast<unsigned short>(0), sent), 0);

  ASSERT_EQ(sender->connect(receiverEnd), StatusOk);
  EXPECT_TRUE(sender->isConnected());
  // The address alone is no destination: port 0 means the connected peer.
  EXPECT_EQ(sender->send("a", 1, otherEnd.mIpAddress, static_cast<unsigned short>(0), sent),
            StatusOk);
  // UDP may connect again at any time.
  EXPECT_EQ(sender->connect(receiverEnd), StatusOk);
  CIpEndPoint remote;
  EXPECT_EQ(sender->getRemoteEndPoint(remote), StatusOk);
  EXPECT_EQ(remote, receiverEnd);

  char buffer[4];
  unsigned received = 0;
  // Non-blocking, so a datagram that went astray makes the test fail instead of hang.
  ASSERT_EQ(receiver->setBlockingModeEnabled(false), StatusOk);
  EXPECT_EQ(receiver->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusOk);
  EXPECT_EQ(received, 1u);
  ASSERT_EQ(other->setBlockingModeEnabled(false), StatusOk);
  EXPECT_EQ(other->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusWouldBlock);

  EXPECT_EQ(sender->disconnect(), StatusOk);
  EXPECT_FALSE(sender->isConnected());
  EXPECT_LT(sender->getRemoteEndPoint(remote), 0);
  // A failed query must reset the end point, which still held the receiver from the successful
  // call above.
  EXPECT_EQ(remote, CIpEndPoint());
}

TEST_F(SocketLinuxTest, TcpConnectsOnceAcceptsAndReportsPeerClose) {
  CIpEndPoint listening;
  std::unique_ptr<ASocket> listener = tcpListener(listening);
  ASSERT_NE(listener, nullptr);

  std::unique_ptr<ASocket> client(ASocket::createTcpSocket());
  ASSERT_NE(client, nullptr);
  // Created after the listener, so that only the client's own lines are captured.
  test::CLogCapture log(ASocket::sLoggerName);
  EXPECT_EQ(client->disconnect(), StatusWrongConnectionState);
  // One thread is enough although accept() comes later: the system completes the handshake and
  // keeps the connection in the listener's queue.
  ASSERT_EQ(client->connect(listening), StatusOk);
  EXPECT_EQ(client->connect(listening), StatusWrongConnectionState);
  // The second connect never reached the system.
  EXPECT_EQ(log.texts(ELogLevel::Debug),
            (std::vector<std::string>{"Connect to " + listening.toString() + ", result: 0"}));

  std::unique_ptr<ASocket> accepted;
  ASSERT_EQ(listener->accept(accepted), StatusOk);
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(accepted->isConnected());
  // Starts false so that the check proves an accepted socket really reports blocking mode.
  bool blocking = false;
  EXPECT_EQ(accepted->getBlockingModeEnabled(blocking), StatusOk);
  EXPECT_TRUE(blocking);
  CIpEndPoint clientLocal;
  CIpEndPoint acceptedRemote;
  EXPECT_EQ(client->getLocalEndPoint(clientLocal), StatusOk);
  EXPECT_EQ(accepted->getRemoteEndPoint(acceptedRemote), StatusOk);
  // Both ends must agree: what the accepted socket calls its remote end is the client's local end.
  EXPECT_EQ(clientLocal, acceptedRemote);

  unsigned sent = 0;
  EXPECT_EQ(client->send("ping", 4, sent), StatusOk);
  EXPECT_EQ(sent, 4u);
  char buffer[8];
  unsigned received = 0;
  unsigned address = 0;
  unsigned short port = 0;
  EXPECT_EQ(accepted->receive(buffer, sizeof(buffer), received, &address, &port), StatusOk);
  EXPECT_EQ(std::string(buffer, received), "ping");
  // For TCP the sender reported by receive() is the connected peer.
  EXPECT_EQ(CIpEndPoint(address, port), clientLocal);

  EXPECT_EQ(client->shutdown(ASocket::ShutdownBoth), StatusOk);
  EXPECT_TRUE(client->isShutDown());
  // The closed direction shows up as a successful receive of 0 bytes, not as an error; readers
  // have to check the count to notice the end of the stream.
  EXPECT_EQ(accepted->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusOk);
  EXPECT_EQ(received, 0u);
}

TEST_F(SocketLinuxTest, ListenIsForTcpOnlyAndAcceptWithoutClientWouldBlock) {
  std::unique_ptr<ASocket> udp(ASocket::createUdpSocket());
  ASSERT_NE(udp, nullptr);
  EXPECT_EQ(udp->listen(5), StatusWrongState);

  CIpEndPoint listening;
  std::unique_ptr<ASocket> listener = tcpListener(listening);
  ASSERT_NE(listener, nullptr);
  ASSERT_EQ(listener->setBlockingModeEnabled(false), StatusOk);
  // Starts as a real socket, so the null check below proves that a failed accept() clears the
  // output pointer.
  std::unique_ptr<ASocket> client = ASocket::createUdpSocket();
  EXPECT_EQ(listener->accept(client), StatusWouldBlock);
  EXPECT_EQ(client, nullptr);
}

TEST_F(SocketLinuxTest, NonBlockingTcpConnectIsInProgress) {
  CIpEndPoint listening;
  std::unique_ptr<ASocket> listener = tcpListener(listening);
  ASSERT_NE(listener, nullptr);
  // The connect needs a listening port to aim at, but the listener never accepts, as only the
  // immediate answer is tested.
  std::unique_ptr<ASocket> client(ASocket::createTcpSocket());
  ASSERT_EQ(client->setBlockingModeEnabled(false), StatusOk);
  // Linux answers a non-blocking TCP connect with EINPROGRESS even over loopback: the
  // answer to the SYN waits in the locked socket's backlog until connect() has returned.
  EXPECT_EQ(client->connect(listening), StatusInProgress);
  EXPECT_FALSE(client->isConnected());
}

// Tests the batch container without a socket. Its capacity is deliberately tiny, two messages
// sharing five buffer entries, so that either limit can be reached in a few calls.
class MessageBufferArrayTest : public testing::Test {
 protected:
  CMessageBufferArrayLinux mBatch{2, 5};
  char mData[8] = {};
};

// Follows both limits through one fill. The first message uses four of the five entries, so a
// request for two is refused and a request for one fits, which takes the last entry and the last
// message. After clear() a message of five must fit again.
TEST_F(MessageBufferArrayTest, BeginChecksRoomAndOpenMessage) {
  EXPECT_FALSE(mBatch.addBuffer(mData, 1));  // no message open
  ASSERT_TRUE(mBatch.beginMessage(3));
  EXPECT_FALSE(mBatch.beginMessage(1));  // one is open
  // The count only checks room: a fourth buffer fits while entries are left.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(mBatch.addBuffer(mData, 1));
  mBatch.endMessage(true);
  EXPECT_EQ(mBatch.getMessageCount(), 1u);
  EXPECT_FALSE(mBatch.beginMessage(2));  // one buffer entry left
  ASSERT_TRUE(mBatch.beginMessage(1));
  EXPECT_TRUE(mBatch.addBuffer(mData, 1));
  EXPECT_FALSE(mBatch.addBuffer(mData, 1));  // every entry used
  mBatch.endMessage(true);
  // A message of zero buffers needs no entry, so the refusal can only come from the message limit.
  EXPECT_FALSE(mBatch.beginMessage(0));  // message capacity used up
  EXPECT_EQ(mBatch.getMessageCount(), 2u);
  mBatch.clear();
  EXPECT_EQ(mBatch.getMessageCount(), 0u);
  EXPECT_TRUE(mBatch.beginMessage(5));
}

// Dropping a message does not give its entries back: after four used entries one is left, so a
// request for two fails even though no message counts. That refused request also opens nothing,
// which is why the later endMessage(true) has nothing to commit.
TEST_F(MessageBufferArrayTest, UncommittedMessageKeepsItsBuffersUsed) {
  ASSERT_TRUE(mBatch.beginMessage(4));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(mBatch.addBuffer(mData, 1));
  mBatch.endMessage(false);
  EXPECT_EQ(mBatch.getMessageCount(), 0u);
  EXPECT_FALSE(mBatch.beginMessage(2));
  // Ending without a message open commits nothing.
  mBatch.endMessage(true);
  EXPECT_EQ(mBatch.getMessageCount(), 0u);
}

// Builds two messages, one from two buffers and one from a single buffer, and expects two
// datagrams. Buffers of one message are joined in the order they were added, so "ab" and "cde"
// arrive as "abcde".
TEST_F(SocketLinuxTest, BatchArrivesAsOneDatagramPerMessage) {
  CIpEndPoint receiverEnd;
  std::unique_ptr<ASocket> receiver = boundUdpSocket(receiverEnd);
  std::unique_ptr<ASocket> sender(ASocket::createUdpSocket());
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(sender, nullptr);
  std::unique_ptr<AMessageBufferArray> batch(
      mPlatform->getNetworkManager()->createMessageBufferArray(4, 8));
  // The lengths passed below leave out the terminating zero, so it never reaches the wire. The
  // arrays stay alive until the send has returned.
  char head1[] = "ab";
  char tail1[] = "cde";
  char only2[] = "xyz";
  ASSERT_TRUE(batch->beginMessage(2));
  ASSERT_TRUE(batch->addBuffer(head1, 2));
  ASSERT_TRUE(batch->addBuffer(tail1, 3));
  batch->endMessage(true);
  ASSERT_TRUE(batch->beginMessage(1));
  ASSERT_TRUE(batch->addBuffer(only2, 3));
  batch->endMessage(true);

  unsigned sentMessages = 0;
  ASSERT_EQ(sender->send(batch.get(), receiverEnd, ASocket::sSendFlagZeroCopy, sentMessages),
            StatusOk);
  // The output counts messages, not buffers or bytes: three buffers went in, two messages are
  // reported.
  EXPECT_EQ(sentMessages, 2u);

  // Lets the loop below end with would-block after the last datagram; in blocking mode it would
  // wait for a third.
  ASSERT_EQ(receiver->setBlockingModeEnabled(false), StatusOk);
  std::vector<std::string> datagrams;
  char buffer[64];
  unsigned received = 0;
  while (receiver->receive(buffer, sizeof(buffer), received, nullptr, nullptr) == StatusOk) {
    datagrams.emplace_back(buffer, received);
  }
  EXPECT_EQ(datagrams, (std::vector<std::string>{"abcde", "xyz"}));
}

TEST_F(SocketLinuxTest, BatchWithoutDestinationGoesToThePeerAndTcpRefusesOne) {
  CIpEndPoint receiverEnd;
  std::unique_ptr<ASocket> receiver = boundUdpSocket(receiverEnd);
  std::unique_ptr<ASocket> sender(ASocket::createUdpSocket());
  ASSERT_NE(receiver, nullptr);
  std::unique_ptr<AMessageBufferArray> batch(
      mPlatform->getNetworkManager()->createMessageBufferArray(1, 1));
  char data[] = "q";
  ASSERT_TRUE(batch->beginMessage(1));
  ASSERT_TRUE(batch->addBuffer(data, 1));
  batch->endMessage(true);
  // Starts at 9 so that the check below shows the refused call setting the count to 0.
  unsigned sentMessages = 9;
  EXPECT_EQ(sender->send(nullptr, CIpEndPoint(), 0, sentMessages), StatusInvalidArgument);
  EXPECT_EQ(sentMessages, 0u);
  ASSERT_EQ(sender->connect(receiverEnd), StatusOk);
  // A default end point means no destination, so the batch goes to the connected peer, as with a
  // plain send.
  EXPECT_EQ(sender->send(batch.get(), CIpEndPoint(), 0, sentMessages), StatusOk);
  EXPECT_EQ(sentMessages, 1u);
  char buffer[4];
  unsigned received = 0;
  ASSERT_EQ(receiver->setBlockingModeEnabled(false), StatusOk);
  EXPECT_EQ(receiver->receive(buffer, sizeof(buffer), received, nullptr, nullptr), StatusOk);
  EXPECT_EQ(received, 1u);

  std::unique_ptr<ASocket> tcp(ASocket::createTcpSocket());
  ASSERT_NE(tcp, nullptr);
  // Same batch with a full destination, so the refusal comes from the socket being TCP or
  // unconnected and not from the arguments.
  EXPECT_EQ(tcp->send(batch.get(), receiverEnd, 0, sentMessages), StatusWrongState);
}

}  // namespace
}  // namespace zq
