/*
 * Exercises the emulator over real UDP on the loopback interface, first inside the test process
 * and then as a separate program. The fixture enters a fresh network namespace, adds sensors at
 * consecutive addresses and starts them on the ports a test asks for. Requests then come from the
 * test's own UDP client or from arv-tool, while tshark judges the packets of one whole connection.
 * Because the emulator shares the process, results are also read straight from the sensor objects.
 * The last test runs the built program through a shell and checks its output, exit codes and model
 * file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "zq/emulator/zq_emulator.h"
#include "zq_emulator_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using test::CSensorHost;
using test::CUdpClient;

// Kept as a number with 127 in the top byte, so adding a sensor's index steps the last octet:
// sFirst + 3 is 127.0.0.5.
constexpr uint32_t sFirst = 0x7F000002;  // 127.0.0.2

// GoogleTest builds a new fixture for each test, so sensors, register values and write logs never
// carry over from one test to the next.
class EmulatorNetworkTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // A network namespace has its own loopback and port space, so the fixed ports cannot collide
    // with another process. It must be entered before a socket opens, since a socket stays in the
    // namespace it was created in.
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
  }
  bool start(unsigned sensors, std::vector<uint16_t> ports) {
    for (unsigned i = 0; i < sensors; ++i) {
      SEmulatorModel model;
      model.mSerial = std::to_string(30000001 + i);
      mEmulator.addSensor(model, {}, sFirst + i);
    }
    std::string error;
    const bool ok = mEmulator.start(ports, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  std::string tempPath(const std::string& name) {
    return "/tmp/zq_emulator_" + std::to_string(::getpid()) + "_" + name;
  }
  // The host's whole connection and a file read and upload, on the given port.
  void connectionAndFileAccess(uint16_t port) {
    CUdpClient client;
    CSensorHost host(mEmulator.getSensor(0));
    host.useNetwork(&client, sFirst, port);
    // A failure here returns from this helper only; the calling test goes on and still stops its
    // tshark.
    ASSERT_TRUE(host.takeControl());
    host.readReg(0x0934);
    host.readReg(0x092C);
    host.writeReg(0x0938, 3000);
    host.readReg(0x0938);
    host.readMem(0x0200, 512);
    const std::string xml = mEmulator.getSensor(0).getDescription();
    for (uint32_t at = 0; at < xml.size(); at += 536) {
      // The total is rounded up to a multiple of four because GVCP memory reads work in whole
      // 32-bit words. For 1001 bytes of text the total is 1004: the first read takes 536, the
      // second 1004 - 536 = 468. Since 536 is a multiple of four too, each length stays one.
      host.readMem(CEmulatorFeatureTable::sDescriptionAddress + at,
                   uint16_t(std::min<size_t>(536, ((xml.size() + 3) & ~size_t(3)) - at)));
    }
    host.writeReg(0x0B10, 0x7F000001);
    host.writeReg(0x0B00, 50001);
    host.readReg(0x0D1C);
    host.writeReg(0x0D18, 0x7F000001);
    host.writeReg(0x0D00, 50002);
    host.setEntry("FileSelector", "ProductModelParameters");
    host.setEntry("FileOpenMode", "Read");
    host.setEntry("FileOperationSelector", "Open");
    // Selectors, mode, offset and length only prepare an operation; writing the execute command
    // comes after them in each step. For a read the buffer is fetched after the command, for a
    // write it is filled before.
    host.set("FileOperationExecute", 1);
    host.get("FileOperationExecute");
    host.get("FileOperationStatus");
    host.set("FileAccessOffset", 0);
    host.set("FileAccessLength", 512);
    host.setEntry("FileOperationSelector", "Read");
    host.set("FileOperationExecute", 1);
    host.get("FileOperationResult");
    host.readMem(CEmulatorFeatureTable::sFileAccessBufferAddress, 512);
    host.setEntry("FileOperationSelector", "Close");
    host.set("FileOperationExecute", 1);
    host.setEntry("FileSelector", "FirmwareUpdateFile");
    host.setEntry("FileOpenMode", "Write");
    host.setEntry("FileOperationSelector", "Open");
    host.set("FileOperationExecute", 1);
    host.writeMem(CEmulatorFeatureTable::sFileAccessBufferAddress, std::vector<uint8_t>(512, 0xA5));
    host.set("FileAccessLength", 512);
    host.setEntry("FileOperationSelector", "Write");
    host.set("FileOperationExecute", 1);
    host.setEntry("FileOperationSelector", "Close");
    host.set("FileOperationExecute", 1);
    // Tears down in reverse: the two ports set above return to 0 while the host still has control,
    // and the control privilege at 0x0A00 is given up last.
    host.writeReg(0x0D00, 0);
    host.writeReg(0x0B00, 0);
    host.writeReg(0x0A00, 0);
    // Looks at the sensor object itself, so it proves that the uploaded bytes arrived and outlast
    // the closed file and the ended connection.
    EXPECT_EQ(mEmulator.getSensor(0).getFile("FirmwareUpdateFile"),
              std::vector<uint8_t>(512, 0xA5));
  }
  CEmulator mEmulator;
};

TEST_F(EmulatorNetworkTest, FourSensorsEachAnswerOneBroadcastDiscoveryOnce) {
  ASSERT_TRUE(start(4, {40}));
  CUdpClient client(0x7F000001, 0);
  ASSERT_TRUE(client.sendTo(0x7FFFFFFF, 40, test::discoveryRequest(0x1234)));
  std::map<uint32_t, int> answers;
  std::vector<uint8_t> bytes;
  uint32_t from = 0;
  uint16_t fromPort = 0;
  // Ends after 500 ms without an answer. Counting by sender makes a missing sensor and a repeated
  // answer both fail the map comparison below.
  while (client.receive(bytes, 500, &from, &fromPort)) {
    const test::SAck ack = test::parseAck(bytes);
    EXPECT_EQ(ack.mStatus, 0);
    EXPECT_EQ(ack.mAnswer, 0x0003);
    EXPECT_EQ(ack.mAckId, 0x1234);
    EXPECT_EQ(ack.mLength, 248);
    // The 8-byte GVCP header plus the 248 bytes of payload it announces.
    EXPECT_EQ(bytes.size(), 256u);
    EXPECT_EQ(fromPort, 40);
    EXPECT_EQ(ack.word(9), from);  // current IP is the sender's
    ++answers[from];
  }
  EXPECT_EQ(answers, (std::map<uint32_t, int>{
                         {sFirst, 1}, {sFirst + 1, 1}, {sFirst + 2, 1}, {sFirst + 3, 1}}));
  // Malformed (a payload where there must be none) is dropped.
  auto bad = test::discoveryRequest(7);
  // Byte 5 is the low byte of the header's length field. With four bytes appended the length
  // agrees with the datagram, so the payload's presence is the only thing wrong.
  bad[5] = 4;
  bad.insert(bad.end(), 4, 0);
  ASSERT_TRUE(client.sendTo(0x7FFFFFFF, 40, bad));
  EXPECT_FALSE(client.receive(bytes, 300));
  // Unicast discovery reaches one sensor.
  ASSERT_TRUE(client.sendTo(sFirst + 2, 40, test::discoveryRequest(8)));
  ASSERT_TRUE(client.receive(bytes, 500, &from));
  EXPECT_EQ(from, sFirst + 2);
  // The silence after the first answer shows that no other sensor replied.
  EXPECT_FALSE(client.receive(bytes, 200));
}

TEST_F(EmulatorNetworkTest, ThirdPartyHostListsReadsAndWritesEveryFeature) {
  ZQ_REQUIRE_PEER(test::haveTool("arv-tool-0.8"), "arv-tool-0.8 (aravis-tools-cli)");
  // 3956 is the standard GVCP port, where Aravis looks for devices.
  ASSERT_TRUE(start(1, {40, 3956}));
  CEmulatedSensor& sensor = mEmulator.getSensor(0);
  const std::string features = test::capture("timeout 30 arv-tool-0.8 -a 127.0.0.2 features 2>&1");
  for (const auto& f : sensor.getFeatureTable().getFeatures()) {
    // The quotes are part of the search, so a name that is merely the beginning of a longer one
    // does not count as found.
    EXPECT_NE(features.find("'" + f.mName + "'"), std::string::npos) << f.mName << "\n" << features;
  }
  const std::string values = test::capture("timeout 60 arv-tool-0.8 -a 127.0.0.2 values 2>&1");
  std::istringstream lines(values);
  std::string line;
  size_t valued = 0;
  while (std::getline(lines, line)) {
    // Leaves out the first letter to match both "Error" and "error".
    EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    if (line.find("' = ") != std::string::npos) ++valued;
  }
  // Commands and registers are not expected to print a value. Demanding the exact count catches a
  // feature that is silently left out as well as one that reports an error.
  size_t readable = 0;
  for (const auto& f : sensor.getFeatureTable().getFeatures()) {
    readable +=
        f.mKind != EEmulatorFeatureKind::Command && f.mKind != EEmulatorFeatureKind::Register;
  }
  EXPECT_EQ(valued, readable) << values;

  const std::string control = test::capture(
      "timeout 30 arv-tool-0.8 -a 127.0.0.2 control LaserIntensity=77 ExposureTime=321.5 "
      "TriggerSource=Software ROIWidthDesired=1024 ROIApply 2>&1");
  EXPECT_EQ(control.find("rror"), std::string::npos) << control;
  EXPECT_EQ(sensor.getInteger("LaserIntensity"), 77);
  EXPECT_DOUBLE_EQ(sensor.getFloat("ExposureTime", 0), 321.5);
  EXPECT_EQ(sensor.getInteger("TriggerSource", 4), 0);
  EXPECT_EQ(sensor.getInteger("ROIWidth", 0), 1024);
  // A command has no value to compare afterwards, so its execution is looked up in the sensor's
  // log of writes.
  bool applied = false;
  for (const auto& w : sensor.getWriteLog()) applied = applied || w.mName == "ROIApply";
  EXPECT_TRUE(applied);
}

TEST_F(EmulatorNetworkTest, DissectorMarksNoPacketOfAConnectionMalformed) {
  ZQ_REQUIRE_PEER(test::haveTool("tshark"), "tshark");
  ASSERT_TRUE(start(1, {40}));
  const std::string capture = tempPath("gvcp.pcapng");
  std::vector<std::string> args = {"tshark", "-q", "-i", "lo", "-f", "udp port 40", "-w", capture};
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn; the closing null ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t tshark = 0;
  ASSERT_EQ(::posix_spawnp(&tshark, "tshark", nullptr, nullptr, argv.data(), environ), 0);
  // Covers the early returns of the ASSERTs below. It is released once waitpid has collected the
  // child, because the pid may then be given to another process.
  test::CChildReaper reaper(tshark);
  // tshark needs a moment before it captures; on a loaded machine its start takes seconds.
  ASSERT_TRUE(
      test::waitFor([&] { return std::ifstream(capture).good(); }, std::chrono::seconds(60)));
  usleep(500000);
  connectionAndFileAccess(40);
  usleep(500000);
  ::kill(tshark, SIGINT);
  int status = 0;
  // tshark completes its capture file on the interrupt, so the file is read only after the process
  // has ended.
  ASSERT_EQ(::waitpid(tshark, &status, 0), tshark);
  reaper.release();
  const std::string decoded =
      test::capture("tshark -r " + capture + " -d udp.port==40,gvcp -Y gvcp 2>/dev/null | wc -l");
  // Guards the next check: an empty capture would also contain no malformed packet. Port 40 is not
  // the dissector's usual port, hence the explicit mapping to gvcp.
  EXPECT_GT(std::stoi(decoded), 100) << decoded;
  const std::string malformed =
      test::capture("tshark -r " + capture +
                    " -d udp.port==40,gvcp -Y '_ws.malformed || _ws.expert.severity >= error' "
                    "2>/dev/null | grep -v 'Running as user'");
  EXPECT_TRUE(malformed.empty()) << malformed;
  std::remove(capture.c_str());
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

TEST(OrvoEmulatorProgramTest, PrintsReadyPerSensorAndEndsCleanlyOnInterrupt) {
  ZQ_SKIP_SIGNALS_WITH_THREADS();
  ZQ_REQUIRE_ISOLATED_NETWORK();
  ASSERT_TRUE(test::enterFreshNetworkNamespace());
  const std::string model = "/tmp/zq_emulator_model_" + std::to_string(::getpid()) + ".json";
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the program reads it.
  std::ofstream(model) << "{\"regions\": 1, \"exposures\": 9, \"widthMax\": 1024}";
  const std::string out = "/tmp/zq_emulator_out_" + std::to_string(::getpid()) + ".txt";
  // A background job of a shell starts with SIGINT ignored until the program
  // sets its handler, so the interrupt waits for the last "ready" line.
  const std::string command =
      std::string(ZQ_ORVO_EMULATOR) + " --sensors 3 --serial 500 --port 4000 --model " + model +
      " > " + out + " 2>&1 & pid=$!; i=0; while [ $i -lt 600 ] && ! grep -q 'ready 127.0.0.4' " +
      out + "; do sleep 0.1; i=$((i+1)); done; kill -INT $pid; wait $pid";
  // The shell ends with the status of "wait $pid", so 0 is the program's own exit code after the
  // interrupt. The polling gives up after 600 rounds of 0.1 s, about a minute.
  EXPECT_EQ(test::run(command), 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // One search string over three lines also fixes their order and the counting of addresses and
  // serials.
  EXPECT_NE(text.str().find("ready 127.0.0.2 500\nready 127.0.0.3 501\nready 127.0.0.4 502\n"),
            std::string::npos)
      << text.str();
  // Refused before a socket opens, with the reason.
  const std::pair<const char*, const char*> refused[] = {
      {" --fault no-such-fault", "orvo-emulator: unknown fault no-such-fault"},
      {" --fault drop-ack", "orvo-emulator: drop-ack needs a count"},
      {" --fault error-feature=NoSuchFeature", "the description has no feature NoSuchFeature"},
      {" --sensors 2 --serial EMU-1", "the serial counts up: it must be a number"},
      {" --sensors 3 --serial 9999999999999998", "the serial counts up: it must be a number"},
  };
  // Each case runs twice, once for the exit code and once for the text. Counting three sensors
  // from 9999999999999998 would end at 10000000000000000, one digit longer than the start.
  for (const auto& [arguments, reason] : refused) {
    EXPECT_EQ(test::run(std::string(ZQ_ORVO_EMULATOR) + arguments), 2) << arguments;
    const std::string said = test::capture(std::string(ZQ_ORVO_EMULATOR) + arguments);
    EXPECT_NE(said.find(reason), std::string::npos) << arguments << ": " << said;
  }
  EXPECT_NE(test::capture(std::string(ZQ_ORVO_EMULATOR) + " --help").find("little-endian"),
            std::string::npos);
  for (const char* ring :
       {" --resend-blocks 0", " --resend-blocks 99999", " --resend-mib x", " --resend-mib -1"}) {
    EXPECT_EQ(test::run(std::string(ZQ_ORVO_EMULATOR) + ring), 2) << ring;
  }
  EXPECT_EQ(test::run(std::string(ZQ_ORVO_EMULATOR) + " --help"), 0);
  SEmulatorModel loaded;
  std::string error;
  ASSERT_TRUE(loadEmulatorModel(model, loaded, error)) << error;
  EXPECT_EQ(loaded.mRegionCount, 1u);
  EXPECT_EQ(loaded.mExposureCountMax, 9u);
  EXPECT_EQ(loaded.mWidthMax, 1024u);
  // Opening the same path again truncates it, so the loader now sees only a model with zero
  // regions, which it must refuse.
  std::ofstream(model) << "{\"regions\": 0}";
  EXPECT_FALSE(loadEmulatorModel(model, loaded, error));
  std::remove(model.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace zq
