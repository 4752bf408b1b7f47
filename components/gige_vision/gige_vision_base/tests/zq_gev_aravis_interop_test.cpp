/*
 * Checks the control channel against an independent GigE Vision device: it starts the camera,
 * connects over loopback, then reads one register and the first URL block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"
#include "zq_channel_test_support.h"
#include "zq_fake_camera.h"
#include "zq_test/zq_test_peers.h"

namespace zq {
namespace {

class AravisInteropTest : public test::CChannelTest {};

TEST_F(AravisInteropTest, ReadsTheFakeCamerasRegistersAndFirstUrl) {
  ZQ_REQUIRE_PEER(zq_test::CFakeCamera::isInstalled(),
                  std::string(zq_test::CFakeCamera::sProgram) + " (aravis-tools)");
  ASSERT_TRUE(test::enterFreshNetworkNamespace());
  // In this test's own namespace, on 127.0.0.1:3956.
  zq_test::CFakeCamera camera;
  ASSERT_TRUE(camera.start());
  CGEVRequestProducerControlChannel channel("aravis_gvcp", nullptr);
  channel.setRetryCount(3);
  channel.setTimeout(200);
  ASSERT_EQ(channel.initialize(), 0);
  ASSERT_GE(channel.startListening(), 0);
  ASSERT_GE(channel.connect(test::loopback(zq_test::CFakeCamera::sPort)), 0);

  // The camera needs a moment before it answers.
  unsigned value = 0;
  EGigEVisionStatus status = EGigEVisionStatus::Error;
  // Each attempt also has the channel's own 200 ms time-out and retry count of 3 behind it.
  for (int attempt = 0; attempt < 10 && status != EGigEVisionStatus::Success; ++attempt)
    status = channel.readReg(0x0938, value, true);
  ASSERT_EQ(status, EGigEVisionStatus::Success);
  // The bytes are compared as they lie in memory, thus in network order: 0x0B * 256 + 0xB8 = 2816
  // + 184 = 3000.
  unsigned char image[4];
  std::memcpy(image, &value, 4);
  EXPECT_EQ(image[0], 0x00);
  EXPECT_EQ(image[1], 0x00);
  EXPECT_EQ(image[2], 0x0B);
  EXPECT_EQ(image[3], 0xB8);  // 3000 ms heartbeat time-out

  // One byte more than is read, so the text ends in a zero even if all 512 bytes are used.
  char url[513] = {};
  unsigned count = 0;
  ASSERT_EQ(channel.readMem(0x0200, url, 512, count, true), EGigEVisionStatus::Success);
  EXPECT_EQ(count, 512u);
  // rfind with position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(std::string(url).rfind("Local:arv-fake-camera.xml;10000;3e67", 0), 0u) << url;
}

}  // namespace
}  // namespace zq
