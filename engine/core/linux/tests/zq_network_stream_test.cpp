/*
 * Sends a number through one CNetworkStream and reads it back through another, each laid over a
 * UDP socket on loopback. It then checks the answers for empty transfers, for positioning, which a
 * socket cannot offer, and for a missing socket.
 */
#include "zq/network/zq_network_stream.h"

#include <gtest/gtest.h>

#include <memory>

#include "zq/network/selectable/socket/zq_socket.h"
#include "zq_network_test_support.h"

namespace zq {
namespace {

constexpr uint32_t sLoopback = 0x7F000001u;

TEST(NetworkStreamTest, WritesAndReadsDatagramsThroughTheSocket) {
  ZQ_ENTER_TEST_NETWORK();
  CTestPlatform platform;
  ASSERT_TRUE(platform.isInitialized());
  std::unique_ptr<ASocket> receiver(ASocket::createUdpSocket());
  std::unique_ptr<ASocket> sender(ASocket::createUdpSocket());
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(sender, nullptr);
  CIpEndPoint local;
  // Port 0 lets the kernel pick a free port, so the end point has to be read back before the
  // sender can connect to it.
  ASSERT_EQ(receiver->bind(sLoopback, 0), StatusOk);
  ASSERT_EQ(receiver->getLocalEndPoint(local), StatusOk);
  ASSERT_EQ(sender->connect(local), StatusOk);

  CNetworkStream out(sender.get());
  CNetworkStream in(receiver.get());
  EXPECT_TRUE(out.canWrite() && out.canRead());
  EXPECT_FALSE(out.canSeek() || out.hasLength());
  ASSERT_EQ(out.writeUInt32BigEndian(0xCAFEF00D), StatusOk);
  uint32_t value = 0;
  ASSERT_EQ(in.readUInt32BigEndian(value), StatusOk);  // blocking socket
  EXPECT_EQ(value, 0xCAFEF00Du);

  // Starts at 7 to show that an empty write resets the count to 0. An empty read, by contrast, is
  // an invalid argument.
  unsigned count = 7;
  uint8_t byte = 0;
  EXPECT_EQ(out.writeData(&byte, 0, count), StatusOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(out.writeData(nullptr, 1, count), StatusInvalidArgument);
  EXPECT_EQ(in.readData(&byte, 0, count), StatusInvalidArgument);
  bool eof = true;
  EXPECT_EQ(in.isEOF(eof), StatusOk);
  EXPECT_FALSE(eof);
  unsigned long long position = 0;
  EXPECT_EQ(in.getPosition(position), StatusWrongState);
  EXPECT_EQ(in.getLength(position), StatusWrongState);
  EXPECT_EQ(in.seek(AStream::SeekBegin, 0), StatusWrongState);

  // Nothing waiting on a non-blocking socket: the socket's would-block.
  ASSERT_EQ(receiver->setBlockingModeEnabled(false), StatusOk);
  EXPECT_EQ(in.readData(&byte, 1, count), StatusWouldBlock);
  EXPECT_EQ(CNetworkStream(nullptr).readData(&byte, 1, count), StatusWrongState);
}

}  // namespace
}  // namespace zq
