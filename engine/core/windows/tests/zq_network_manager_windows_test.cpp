/*
 * Runs the network manager, its sockets and its message batches against the real Winsock, with the
 * traffic kept on loopback. The fixture holds a Winsock session, which sockets need before they
 * can be created. Output variables often start with odd values such as 7 or 9, so a test can tell
 * an output that was reset from one that was left alone.
 */
#include "zq/windows/network/zq_network_manager_windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "network/zq_message_buffer_array_windows.h"
#include "zq_winsock_test_support.h"

namespace zq {
namespace {

using test::boundUdpSocket;
using test::sWinLoopback;

class NetworkManagerWindowsTest : public testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body.
  void SetUp() override { ASSERT_TRUE(mWinsock.isStarted()); }

  // Declared before mManager, so the session ends only after the manager is destroyed.
  test::CWinsockSession mWinsock;
  CNetworkManagerWindows mManager;
};

TEST_F(NetworkManagerWindowsTest, ConvertsOnlyTheFullDottedForm) {
  struct SCase {
    const char* mText;
    TStatus mStatus;
    unsigned mAddress;
  };
  // Short forms such as "10.1", which some parsers accept, are refused, as is a trailing space.
  // Failed conversions must leave the 7 in place.
  for (const SCase& c :
       {SCase{"192.168.0.1", StatusOk, 0xC0A80001u},
        SCase{"255.255.255.255", StatusOk, 0xFFFFFFFFu}, SCase{"10.1", StatusUnknownError, 7u},
        SCase{"", StatusInvalidArgument, 7u}, SCase{"1.2.3.256", StatusUnknownError, 7u},
        SCase{"1.2.3.4 ", StatusUnknownError, 7u}}) {
    unsigned address = 7;
    EXPECT_EQ(mManager.convertAddress(std::string_view(c.mText), address), c.mStatus) << c.mText;
    EXPECT_EQ(address, c.mAddress) << c.mText;
  }
  // The view ends where its length says, not at the next terminator.
  unsigned address = 0;
  ASSERT_EQ(mManager.convertAddress(std::string_view("10.0.0.12", 8), address), StatusOk);
  EXPECT_EQ(address, 0x0A000001u);
}

TEST_F(NetworkManagerWindowsTest, WritesAnAddressOnlyIntoSixteenBytes) {
  char buffer[16];
  std::memset(buffer, '#', sizeof(buffer));
  // The longest address has 15 characters and needs a 16th byte for the terminator. With less room
  // nothing is written, yet the status is StatusOk, so callers must check the size themselves.
  EXPECT_EQ(mManager.convertAddress(0xFFFFFFFFu, 15, buffer), StatusOk);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(mManager.convertAddress(0xFFFFFFFFu, 16, buffer), StatusOk);
  EXPECT_STREQ(buffer, "255.255.255.255");
  EXPECT_EQ(mManager.convertAddress(0xC0A80001u, 16, nullptr), StatusOk);
}

TEST_F(NetworkManagerWindowsTest, RoutesAreNotSupported) {
  // Starts with two entries to show that the list is emptied even though the call is not
  // supported.
  std::vector<CNetworkRoute> routes(2);
  EXPECT_EQ(mManager.getRoutes(CNetworkRoute(), routes), StatusNotSupported);
  EXPECT_TRUE(routes.empty());
  CNetworkRoute route;
  EXPECT_EQ(mManager.addRoute(route), StatusNotSupported);
  EXPECT_EQ(mManager.delRoute(route), StatusNotSupported);
  EXPECT_EQ(mManager.getAllRoutes(routes), StatusNotSupported);
  EXPECT_EQ(mManager.getDefaultRoute(route), StatusNotSupported);
}

TEST_F(NetworkManagerWindowsTest, ListsNoLoopbackInterface) {
  std::vector<SNetworkInterfaceInfo> interfaces(1);
  ASSERT_EQ(mManager.getIPv4Interfaces(interfaces), StatusOk);
  for (const SNetworkInterfaceInfo& info : interfaces) {
    // Addresses are in host order, so the top byte is the first number and 127 marks loopback. On
    // a machine without a network the list may be empty and the test still passes.
    EXPECT_NE(info.mIpAddress >> 24, 127u);
    EXPECT_NE(info.mSubnetMask, 0u);
  }
}

TEST(SocketWindowsErrors, WinsockErrorsMapToSocketStatuses) {
  struct SCase {
    int mError;
    TStatus mStatus;
  };
  // 997 is a general Windows code outside the Winsock range and still has a status of its own, as
  // do the others here except 10022, which gets -4096.
  for (const SCase& c :
       {SCase{0, 0}, SCase{10035, -20484}, SCase{997, -20485}, SCase{10038, -20481},
        SCase{10048, -20486}, SCase{10049, -20493}, SCase{10053, -20482}, SCase{10054, -20491},
        SCase{10056, -20483}, SCase{10057, -20487}, SCase{10022, -4096}}) {
    EXPECT_EQ(CSocketWindows::convertWSAError(c.mError), c.mStatus) << c.mError;
  }
}

TEST_F(NetworkManagerWindowsTest, DatagramsTravelSingleAndInBatches) {
  CIpEndPoint receiverEnd;
  CIpEndPoint senderEnd;
  auto receiver = boundUdpSocket(receiverEnd);
  auto sender = boundUdpSocket(senderEnd, true);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(sender, nullptr);
  char buffer[64] = {};
  unsigned received = 9;
  // Nothing has been sent yet, so the receive must return at once and set the count to 0.
  EXPECT_EQ(receiver->receive(buffer, sizeof(buffer), received, nullptr, nullptr),
            StatusWouldBlock);
  EXPECT_EQ(received, 0u);

  unsigned sent = 0;
  ASSERT_EQ(sender->send("ping", 4, receiverEnd, sent), StatusOk);
  EXPECT_EQ(sent, 4u);

  // Room for two messages and three buffers in all, which the two messages below use up exactly.
  auto batch = mManager.createMessageBufferArray(2, 3);
  char head[] = "ab";
  char tail[] = "cd";
  char alone[] = "e";
  ASSERT_TRUE(batch->beginMessage(2));
  ASSERT_TRUE(batch->addBuffer(head, 2));
  ASSERT_TRUE(batch->addBuffer(tail, 2));
  batch->endMessage(true);
  ASSERT_TRUE(batch->beginMessage(1));
  ASSERT_TRUE(batch->addBuffer(alone, 1));
  batch->endMessage(true);
  // For a batch, sent counts messages and not bytes: 2 here, where the single send above gave 4.
  ASSERT_EQ(sender->send(batch.get(), receiverEnd, ASocket::sSendFlagZeroCopy, sent), StatusOk);
  EXPECT_EQ(sent, 2u);

  // The two buffers of the first batch message arrive joined as one datagram, "abcd".
  const char* expected[] = {"ping", "abcd", "e"};
  for (const char* text : expected) {
    unsigned address = 0;
    unsigned short port = 0;
    bool readable = false;
    // The socket does not block, so receiving without this wait could give StatusWouldBlock.
    ASSERT_EQ(receiver->waitUntilReadable(CTimespan(10, 0), readable), StatusOk);
    ASSERT_TRUE(readable);
    ASSERT_EQ(receiver->receive(buffer, sizeof(buffer), received, &address, &port), StatusOk);
    EXPECT_EQ(std::string(buffer, received), text);
    EXPECT_EQ(address, sWinLoopback);
    EXPECT_EQ(port, senderEnd.mPort);
  }
}

TEST_F(NetworkManagerWindowsTest, BuffersOfABatchFollowTheOpenMessage) {
  CMessageBufferArrayWindows batch(2, 2);
  char byte = 0;
  // Without an open message there is nothing to add a buffer to, and a second message cannot begin
  // inside an open one.
  EXPECT_FALSE(batch.addBuffer(&byte, 1));
  ASSERT_TRUE(batch.beginMessage(1));
  EXPECT_FALSE(batch.beginMessage(1));
  ASSERT_TRUE(batch.addBuffer(&byte, 1));
  // False discards the message: the count stays 0, but its buffer slot is not given back. Of two
  // slots one is left, so a message of two is refused and a message of one fits.
  batch.endMessage(false);
  EXPECT_EQ(batch.getMessageCount(), 0u);
  // The discarded message still holds its buffer.
  EXPECT_FALSE(batch.beginMessage(2));
  ASSERT_TRUE(batch.beginMessage(1));
  ASSERT_TRUE(batch.addBuffer(&byte, 1));
  // The open message asked for one buffer and has it, and both slots of the batch are used.
  EXPECT_FALSE(batch.addBuffer(&byte, 1));
  batch.endMessage(true);
  EXPECT_EQ(batch.getMessageCount(), 1u);
  batch.clear();
  EXPECT_EQ(batch.getMessageCount(), 0u);
  // The message table bounds the batch as well.
  for (int i = 0; i < 2; ++i) {
    // A message may ask for no buffers. Two of these fill the message table, so the third is
    // refused although every buffer slot is free.
    ASSERT_TRUE(batch.beginMessage(0));
    batch.endMessage(true);
  }
  EXPECT_FALSE(batch.beginMessage(0));
}

TEST_F(NetworkManagerWindowsTest, TcpRulesAndClosedSockets) {
  std::unique_ptr<ASocket> listener(
      mManager.createSocket(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
  ASSERT_NE(listener, nullptr);
  // Port 0 lets the system pick a free port, which getLocalEndPoint() reads back below.
  ASSERT_EQ(listener->bind(sWinLoopback, 0), StatusOk);
  ASSERT_EQ(listener->listen(4), StatusOk);
  ASSERT_EQ(listener->setBlockingModeEnabled(false), StatusOk);
  std::unique_ptr<ASocket> accepted;
  // With no connection waiting, a non-blocking accept gives the general error and not
  // StatusWouldBlock.
  EXPECT_EQ(listener->accept(accepted), StatusUnknownError);
  // Blocking mode again, so the accept after the connect waits for the connection.
  ASSERT_EQ(listener->setBlockingModeEnabled(true), StatusOk);
  CIpEndPoint listening;
  ASSERT_EQ(listener->getLocalEndPoint(listening), StatusOk);

  std::unique_ptr<ASocket> client(
      mManager.createSocket(ASocket::DomainIPv4, ASocket::TypeStream, ASocket::PrototypeTCP));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->disconnect(), StatusWrongConnectionState);
  // This completes before anyone accepts, because the system queues the connection for the
  // listener. One thread can therefore play both sides.
  ASSERT_EQ(client->connect(listening), StatusOk);
  EXPECT_EQ(client->connect(listening), StatusWrongConnectionState);
  ASSERT_EQ(listener->accept(accepted), StatusOk);
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(accepted->isConnected());
  CIpEndPoint clientEnd;
  CIpEndPoint peer;
  ASSERT_EQ(client->getLocalEndPoint(clientEnd), StatusOk);
  ASSERT_EQ(accepted->getRemoteEndPoint(peer), StatusOk);
  EXPECT_EQ(peer.mPort, clientEnd.mPort);

  unsigned sent = 9;
  // A stream socket refuses a send that names a target, and sets the count to 0.
  EXPECT_EQ(client->send("x", 1, sWinLoopback, 80, sent), StatusWrongState);
  EXPECT_EQ(sent, 0u);
  std::unique_ptr<ASocket> datagram(
      mManager.createSocket(ASocket::DomainIPv4, ASocket::TypeDatagram, ASocket::PrototypeUDP));
  ASSERT_NE(datagram, nullptr);
  EXPECT_EQ(datagram->listen(1), StatusWrongState);

  ASSERT_EQ(client->close(), StatusOk);
  char byte = 0;
  unsigned received = 0;
  bool flag = false;
  // After close() these calls give StatusSocketInvalid, even a second close(). Asking for the
  // blocking mode still succeeds.
  EXPECT_EQ(client->send("x", 1, sent), StatusSocketInvalid);
  EXPECT_EQ(client->receive(&byte, 1, received, nullptr, nullptr), StatusSocketInvalid);
  EXPECT_EQ(client->setBlockingModeEnabled(true), StatusSocketInvalid);
  EXPECT_EQ(client->shutdown(ASocket::ShutdownBoth), StatusSocketInvalid);
  EXPECT_EQ(client->close(), StatusSocketInvalid);
  EXPECT_EQ(client->getBlockingModeEnabled(flag), StatusOk);
  // The peer's end reads as a closed stream.
  ASSERT_EQ(accepted->receive(&byte, 1, received, nullptr, nullptr), StatusOk);
  // StatusOk with 0 bytes is how a caller recognizes the end of the stream.
  EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace zq
