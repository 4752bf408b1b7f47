// The stream as independent peers see it: an Aravis host receiving live
// images, and Wireshark's dissector decoding every block kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "zq/emulator/zq_emulator.h"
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
  std::istringstream lines(text);
  std::string name, equals;
  long value = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    if (line.rfind("n_", 0) == 0 && words >> name >> equals >> value && equals == "=")
      out[name] = value;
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

// What a clean Aravis run shows; empty when it was clean.
std::string aravisFaults(const std::map<std::string, long>& n, bool lossy, long minFrames) {
  std::ostringstream out;
  auto at = [&](const char* name) {
    const auto it = n.find(name);
    return it == n.end() ? -1 : it->second;
  };
  if (at("n_completed_buffers") < minFrames) out << "too few frames; ";
  for (const char* zero : {"n_failures", "n_timeouts", "n_missing_frames", "n_missing_packets",
                           "n_error_packets", "n_size_mismatch_errors"}) {
    if (at(zero) != 0) out << zero << " = " << at(zero) << "; ";
  }
  if (lossy && at("n_resent_packets") <= 0) out << "no resends; ";
  return out.str();
}

TEST_F(EmulatorPeerStreamTest, AravisReceivesEveryLiveImageAlsoWithLossAndResends) {
  ZQ_REQUIRE_PEER(test::haveTool("arv-camera-test-0.8"), "arv-camera-test-0.8 (aravis-tools)");
  struct SCase {
    int mPacketSize;
    uint32_t mDropPercent;
    int mSeconds;
  };
  const SCase cases[] = {{1500, 0, 10}, {3800, 0, 10}, {1500, 1, 5}, {3800, 1, 5}};
  // Full 2048x1024 frames at 1 Gbit/s. On a shared, loaded host Aravis's
  // reader may fall behind and give up on a frame: a case is tried up to
  // three times and must once be clean, which a broken stream never is. Its
  // socket buffer holds a few frames (-a), frames wait 1 s for their resends
  // and it may ask for twice a frame's packets.
  constexpr int sAttempts = 3;
  SEmulatorStreamFaults faults;
  start(faults, 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE("packet size " + std::to_string(c.mPacketSize) + ", drop " +
                 std::to_string(c.mDropPercent) + " %");
    faults.mDropPercent = c.mDropPercent;
    faults.mSeed = 7;
    mEmulator.getSensor(0).setStreamFaults(faults);
    std::string out, problems;
    for (int attempt = 1; attempt <= sAttempts; ++attempt) {
      out = test::capture("timeout " + std::to_string(c.mSeconds + 20) +
                          " arv-camera-test-0.8 -n 127.0.0.2 --no-packet-socket -a -m 1000 "
                          "-q 2.0 -p 40 -i " +
                          std::to_string(c.mPacketSize) +
                          " --duration=" + std::to_string(c.mSeconds) +
                          " --features 'ComponentSelector=Live2D' 2>&1");
      // 30 frames a second nominally; a loaded host gets fewer, never none.
      problems = aravisFaults(counters(out), c.mDropPercent != 0, 10 * c.mSeconds);
      if (out.find("image width            = 2048") == std::string::npos ||
          out.find("image height           = 1024") == std::string::npos)
        problems += "not a full frame; ";
      if (problems.empty()) break;
      std::printf("%d bytes, %u %% lost, attempt %d: %s\n", c.mPacketSize, c.mDropPercent, attempt,
                  problems.c_str());
    }
    EXPECT_TRUE(problems.empty()) << problems << "\n" << out;
  }
}

// Wireshark's GVSP dissector over every block kind the sensor streams. A new
// kind is one more row: how to make the host ask for it, and what it has.
TEST_F(EmulatorPeerStreamTest, DissectorDecodesEveryBlockKindWithoutAMalformedMark) {
  ZQ_REQUIRE_PEER(test::haveTool("tshark"), "tshark");
  struct SKind {
    const char* mName;
    std::function<void(test::CSensorHost&)> mAsk;  // up to AcquisitionStart or its like
    uint32_t mBlocks;
    bool mLeaderAndTrailer;
    uint16_t mPayloadType;  // in leaders and trailers
  };
  const SKind kinds[] = {
      {"live image",
       [](test::CSensorHost& h) {
         h.setEntry("ComponentSelector", "Live2D");
         h.set("ROIWidthDesired", 320);
         h.set("ROIHeightDesired", 240);
         h.set("ROIApply", 1);
         h.setEntry("AcquisitionMode", "SingleFrame");
         h.set("SequenceLength", 3);
         h.set("AcquisitionStart", 1);
       },
       3, true, 1},
      {"PIL blocks with leader and trailer",
       [](test::CSensorHost& h) {
         h.setEntry("ComponentSelector", "rawPIL");
         h.set("SendGVSPImageLeader", 1);
         h.set("SendGVSPImageTrailer", 1);
         h.setEntry("AcquisitionMode", "SingleFrame");
         h.set("SequenceLength", 20);
         h.set("AcquisitionStart", 1);
       },
       20, true, 1},
      {"PIL payload packets only",
       [](test::CSensorHost& h) {
         h.setEntry("ComponentSelector", "rawPIL");
         h.set("SendGVSPImageLeader", 0);
         h.set("SendGVSPImageTrailer", 0);
         h.setEntry("AcquisitionMode", "SingleFrame");
         h.set("SequenceLength", 20);
         h.set("AcquisitionStart", 1);
       },
       20, false, 1},
      {"raw candidates",
       [](test::CSensorHost& h) {
         h.setEntry("ComponentSelector", "rawpCOG");
         h.set("ExposureNb", 2);
         h.setEntry("AcquisitionMode", "SingleFrame");
         h.set("SequenceLength", 5);
         h.set("AcquisitionStart", 1);
       },
       5, true, 0x8001},
      {"the LUT as a file block",
       [](test::CSensorHost& h) {
         h.writeReg(0x0D08, 2000);  // 20 us a packet: the host's socket keeps up
         h.setEntry("FileStreamSelector", "Stream0");
         h.set("FileStreamStart", 1);
       },
       1, true, 3},
  };
  // A capture on the sending host sees a segmented send as one datagram.
  mEmulator.setSegmentation(false);
  start({}, 0);
  test::CUdpClient control, stream;
  test::CSensorHost host(mEmulator.getSensor(0));
  host.useNetwork(&control, sSensor, 3956);
  ASSERT_TRUE(host.takeControl());
  // No heartbeat while tshark starts: a long time-out keeps control.
  ASSERT_EQ(host.writeReg(0x0938, 60000).mStatus, 0);
  ASSERT_EQ(host.writeReg(0x0D18, 0x7F000001).mStatus, 0);
  ASSERT_EQ(host.writeReg(0x0D00, stream.port()).mStatus, 0);
  ASSERT_EQ(host.writeReg(0x0D04, 1500).mStatus, 0);
  // Runs one kind under tshark; the capture's file and the datagrams the host received.
  const auto captureOne = [&](const SKind& k, const std::string& capture, size_t& received) {
    std::remove(capture.c_str());
    const std::string filter = "udp dst port " + std::to_string(stream.port());
    // -P -l: a summary line per packet, written as it is captured, tells how far tshark is.
    std::vector<std::string> args = {"tshark", "-l", "-P", "-i", "lo", "-f", filter, "-w", capture};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // tshark says when it captures; the stream must not start before.
    const std::string log = capture + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string summary = capture + ".txt";
    posix_spawn_file_actions_addopen(&actions, 1, summary.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t tshark = 0;
    ASSERT_EQ(::posix_spawnp(&tshark, "tshark", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    test::CChildReaper reaper(tshark);
    ASSERT_TRUE(test::waitFor(
        [&] {
          std::ifstream in(log);
          std::stringstream text;
          text << in.rdbuf();
          return text.str().find("Capturing on") != std::string::npos;
        },
        std::chrono::seconds(60)));
    usleep(300000);
    k.mAsk(host);
    std::vector<uint8_t> bytes;
    received = 0;
    // The first datagram waits on what the device builds before it sends (the
    // table takes seconds under a sanitizer); the stream's gaps are short.
    for (int wait = 30000; stream.receive(bytes, wait) && received < 100000; wait = 500) ++received;
    // On a loaded host tshark lags behind the stream: let it take what it has
    // before it is stopped.
    test::waitFor(
        [&] {
          std::ifstream in(summary);
          return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in),
                                                std::istreambuf_iterator<char>(), '\n')) >=
                 received;
        },
        std::chrono::seconds(30));
    ::kill(tshark, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(tshark, &status, 0), tshark);
    reaper.release();
    std::remove(log.c_str());
    std::remove(summary.c_str());
  };
  // Every program may have pid 3 in a private pid namespace: a directory of its own.
  char folder[] = "/tmp/zq_emulator_gvsp_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string directory = folder;
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.mName);
    const std::string capture = directory + "/" + std::to_string(&k - kinds) + ".pcapng";
    size_t received = 0;
    // A capture that dropped datagrams (the kernel's buffer for tshark overran)
    // says nothing about the dissector: try again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
      captureOne(k, capture, received);
      if (HasFatalFailure()) return;
      const size_t captured =
          std::stoul("0" + test::capture("tshark -r " + capture +
                                         " -T fields -e frame.number 2>/dev/null | wc -l"));
      if (captured >= received) break;
      std::printf("%s, attempt %d: %zu of %zu datagrams captured\n", k.mName, attempt, captured,
                  received);
    }
    // The heuristic takes an extended-id leader that opens a conversation for
    // plain UDP (it finds the conversation from the payload packet after it),
    // so the stream port is named as well.
    const std::string decode =
        "tshark -r " + capture +
        " --enable-heuristic gvsp_udp -d udp.port==" + std::to_string(stream.port()) + ",gvsp ";
    const std::string formats =
        test::capture(decode + "-T fields -e gvsp.format -e gvsp.payloadtype 2>/dev/null");
    std::map<std::string, uint32_t> count;
    std::istringstream lines(formats);
    std::string line;
    // tshark's warning about root may share the first line.
    while (std::getline(lines, line)) {
      if (line.find("0x8") != std::string::npos) ++count[line.substr(line.find("0x8"))];
    }
    const uint32_t edges = k.mLeaderAndTrailer ? k.mBlocks : 0;
    char type[16];
    std::snprintf(type, sizeof type, "\t0x%04x", k.mPayloadType);
    const std::string leader = "0x81" + std::string(type), trailer = "0x82" + std::string(type);
    EXPECT_EQ(count[leader], edges) << formats.substr(0, 2000);
    EXPECT_EQ(count[trailer], edges) << formats.substr(0, 2000);
    EXPECT_GE(count["0x83\t"], k.mBlocks) << formats.substr(0, 2000);
    EXPECT_EQ(received, size_t(count[leader] + count[trailer] + count["0x83\t"]));
    const std::string malformed =
        test::capture(decode + "-Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null" +
                      " | grep -v 'Running as user'");
    EXPECT_TRUE(malformed.empty()) << malformed.substr(0, 2000);
    if (!HasFailure()) std::remove(capture.c_str());
  }
  if (!HasFailure()) ::rmdir(folder);
}

}  // namespace
}  // namespace zq
