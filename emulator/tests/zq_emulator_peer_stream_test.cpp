// The stream as independent peers see it: an Aravis host receiving live
// images, and Wireshark's dissector decoding every block kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <cctype>
#include <sstream>
#include <string>

#include "emulator/zq_emulator.h"
#include "zq_emulator_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

constexpr uint32_t sSensor = 0x7F000002;

// "name = value" lines of arv-camera-test's summary.
std::map<std::string, long> counters(const std::string& text) {
  // Scanned by hand: g++ 12 warns inside <regex> at -O2 with the sanitizers.
  std::map<std::string, long> out;
  for (size_t at = text.find("n_"); at != std::string::npos; at = text.find("n_", at + 1)) {
    size_t end = at;
    while (end < text.size() && (std::isalnum(uint8_t(text[end])) || text[end] == '_')) ++end;
    size_t value = text.find_first_not_of(" \t", end);
    if (value == std::string::npos || text[value] != '=') continue;
    value = text.find_first_not_of(" \t", value + 1);
    if (value == std::string::npos || !std::isdigit(uint8_t(text[value]))) continue;
    out[text.substr(at, end - at)] = std::stol(text.substr(value));
  }
  return out;
}

class EmulatorPeerStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
  }
  void start(const SEmulatorStreamFaults& faults, uint32_t linkSpeedMbps) {
    SEmulatorModel model;
    model.mLinkSpeedMbps = linkSpeedMbps;
    SEmulatorFaults all;
    all.mStream = faults;
    mEmulator.addSensor(model, all, sSensor);
    std::string error;
    ASSERT_TRUE(mEmulator.start({3956}, error)) << error;
  }
  CEmulator mEmulator;
};

TEST_F(EmulatorPeerStreamTest, AravisReceivesEveryLiveImageAlsoWithLossAndResends) {
  ZQ_REQUIRE_PEER(test::haveTool("arv-camera-test-0.8"), "arv-camera-test-0.8 (aravis-tools)");
  struct SCase {
    int mPacketSize;
    uint32_t mDropPercent;
    int mSeconds;
  };
  const SCase cases[] = {{1500, 0, 10}, {3800, 0, 10}, {1500, 1, 5}, {3800, 1, 5}};
  SEmulatorStreamFaults faults;
  // A shared, loaded host: a 320x240 frame fits whole into Aravis's default
  // receive buffer, so that its reader may pause for up to a frame time, and
  // frames wait 500 ms for their resends (Aravis's default is 100).
  start(faults, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE("packet size " + std::to_string(c.mPacketSize) + ", drop " +
                 std::to_string(c.mDropPercent) + " %");
    faults.mDropPercent = c.mDropPercent;
    faults.mSeed = 7;
    mEmulator.getSensor(0).setStreamFaults(faults);
    const std::string out = test::capture(
        "timeout " + std::to_string(c.mSeconds + 20) +
        " arv-camera-test-0.8 -n 127.0.0.2 --no-packet-socket -m 500 -i " +
        std::to_string(c.mPacketSize) + " --duration=" + std::to_string(c.mSeconds) +
        " --features 'ComponentSelector=Live2D ROIWidthDesired=320 ROIHeightDesired=240 "
        "ROIApply' 2>&1");
    auto n = counters(out);
    ASSERT_TRUE(n.count("n_completed_buffers")) << out;
    // 30 frames a second, less what a slow start costs.
    EXPECT_GE(n["n_completed_buffers"], 25 * c.mSeconds) << out;
    EXPECT_EQ(n["n_failures"], 0) << out;
    EXPECT_EQ(n["n_timeouts"], 0) << out;
    EXPECT_EQ(n["n_missing_frames"], 0) << out;
    EXPECT_EQ(n["n_missing_packets"], 0) << out;
    EXPECT_EQ(n["n_error_packets"], 0) << out;
    EXPECT_EQ(n["n_size_mismatch_errors"], 0) << out;
    if (c.mDropPercent) {
      EXPECT_GT(n["n_resent_packets"], 0) << out;
    }
    EXPECT_NE(out.find("image width            = 320"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zq
