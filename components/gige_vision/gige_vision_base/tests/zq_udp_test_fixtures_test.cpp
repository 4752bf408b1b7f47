/*
 * Checks the scripted peer and the fault proxy against real loopback sockets, with a small
 * blocking client at the near end. The first test sends one datagram and follows the two scripted
 * replies back by content and source port. The second chains client, proxy and an echoing peer,
 * and compares the echoes that survive with the proxy's drop counters. Both begin with the network
 * isolation check, before any socket is opened.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zq_scripted_udp_peer.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_udp_fault_proxy.h"

namespace zq_test {
namespace {

using namespace std::chrono_literals;

// A plain blocking client socket on loopback for checking the fixtures.
class CClient {
 public:
  CClient() {
    mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    (void)::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // The bind asked for port 0, so the system chose one; reading the address back tells which.
    socklen_t l = sizeof(a);
    (void)::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &l);
    mPort = ntohs(a.sin_port);
  }
  ~CClient() { ::close(mFd); }
  void send(const TBytes& bytes, unsigned short port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000001);
    to.sin_port = htons(port);
    ::sendto(mFd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  // Empty when nothing came within the time-out.
  TBytes receive(int timeoutMs, unsigned short* fromPort = nullptr) {
    pollfd p = {mFd, POLLIN, 0};
    // The receive below blocks, so it is reached only once poll reports something to read.
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    TBytes b(2048);
    sockaddr_in from{};
    socklen_t l = sizeof(from);
    const ssize_t n =
        ::recvfrom(mFd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &l);
    b.resize(n < 0 ? 0 : static_cast<size_t>(n));
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return b;
  }
  int mFd;
  unsigned short mPort = 0;
};

TEST(UdpTestFixturesTest, ScriptedPeerRecordsAndAnswersDelayedTwiceAndFromAnotherPort) {
  ZQ_REQUIRE_ISOLATED_NETWORK();
  CScriptedUdpPeer peer;
  ASSERT_TRUE(peer.isValid());
  peer.setScript([](const SDatagram& d) {
    std::vector<CScriptedUdpPeer::SReply> replies;
    replies.push_back({d.mBytes, 0ms, false});
    // Delayed so that it arrives after the echo, which the receives below rely on, and sent from
    // the second socket.
    replies.push_back({TBytes{9}, 30ms, true});
    return replies;
  });
  CClient client;
  client.send({1, 2, 3}, peer.getPort());
  unsigned short from = 0;
  EXPECT_EQ(client.receive(1000, &from), (TBytes{1, 2, 3}));
  EXPECT_EQ(from, peer.getPort());
  EXPECT_EQ(client.receive(1000, &from), (TBytes{9}));
  EXPECT_EQ(from, peer.getOtherPort());
  ASSERT_TRUE(peer.waitForReceived(1, 1000ms));
  EXPECT_EQ(peer.getReceived()[0].mPort, client.mPort);
}

TEST(UdpTestFixturesTest, ProxyDropsEveryNthOfEachDirection) {
  ZQ_REQUIRE_ISOLATED_NETWORK();
  CScriptedUdpPeer target;
  target.setScript([](const SDatagram& d) {
    return std::vector<CScriptedUdpPeer::SReply>{{d.mBytes, 0ms, false}};
  });
  CUdpFaultProxy proxy(target.getPort(), CUdpFaultProxy::dropEveryNth(3));
  ASSERT_TRUE(proxy.isValid());
  CClient client;
  int echoed = 0;
  for (unsigned char i = 1; i <= 9; ++i) {
    client.send({i}, proxy.getFrontPort());
    // Sending waits for each answer or its time-out, so the indexes stay predictable. Datagrams 3,
    // 6 and 9 never reach the target and get the short wait. The six echoes belong to 1, 2, 4, 5,
    // 7 and 8; the third and sixth are dropped, so 1, 2, 5 and 7 return.
    if (!client.receive(i % 3 == 0 ? 50 : 300).empty()) ++echoed;
  }
  // 9 out, 3 dropped; 6 back, 2 of those dropped.
  EXPECT_EQ(proxy.getDropped(CUdpFaultProxy::ToTarget), 3u);
  EXPECT_EQ(proxy.getDropped(CUdpFaultProxy::ToClient), 2u);
  EXPECT_EQ(echoed, 4);
  // The target sees the proxy's back port as the sender, not the client's own port.
  EXPECT_EQ(target.getReceived()[0].mPort, proxy.getBackPort());
}

}  // namespace
}  // namespace zq_test
