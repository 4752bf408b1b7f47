// Discovery end to end in a namespace of each test's own: the library broadcasts, scripted
// answerers (and Aravis's fake camera) answer on loopback addresses of the test's making, and
// the host sees the records through the callback and the list exports.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/discovery/zq_api_discovery_service_network_interface.h"
#include "zq_api.h"
#include "zq_api_discovery_peers.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_peers.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using zq_test::CChildProcess;
using zq_test::CDiscoveryAnswerer;
using zq_test::CDiscoveryRecorder;
using zq_test::SAnswer;

CDiscoveryRecorder& recorder() { return CDiscoveryRecorder::instance(); }

class ApiDiscoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    recorder().reset();
  }
  void TearDown() override {
    ZQ_API_Exit();
    recorder().reset();
  }

  // On a veth link of the test's own: the library's listing leaves loopback out, while the
  // address notifications report loopback addresses too.
  static void addAddress(const char* address, const char* link = "zqt0") {
    if (std::strcmp(link, "zqt0") == 0 && test::run("ip link show zqt0") != 0) {
      ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1 && ip link set zqt0 up && ip "
                          "link set zqt1 up"),
                0);
    }
    ASSERT_EQ(test::run(std::string("ip addr add ") + address + "/32 dev " + link), 0) << address;
  }

  // The records of a fresh list, the list released again.
  static std::vector<SApiDetectedSensor> list() {
    const SApiDetectedSensorList* sensors = nullptr;
    std::vector<SApiDetectedSensor> copies;
    if (ZQ_API_Discovery_GetDetectedSensorList(&sensors) != 0) return copies;
    for (unsigned i = 0; i < ZQ_API_DetectedSensorList_GetSize(sensors); ++i) {
      copies.push_back(*ZQ_API_DetectedSensorList_GetItem(sensors, i));
    }
    EXPECT_EQ(ZQ_API_DetectedSensorList_Release(sensors), 0);
    return copies;
  }
};

TEST_F(ApiDiscoveryTest, BroadcastsTheCommandOnEveryPortAndBuildsTerminatedRecords) {
  addAddress("10.77.0.2");
  SAnswer answer;
  answer.mModel = std::string(32, 'M');  // fills the field: kept as 31 and a zero
  answer.mSerial = std::string(16, 'S');
  answer.mMask = 0xFFFF0000u;
  answer.mGateway = 0x0A000001u;
  CDiscoveryAnswerer first("10.77.0.2", 4000, answer);
  CDiscoveryAnswerer second("10.77.0.2", 4001);
  second.setAnswering(false);
  ASSERT_TRUE(first.isBound() && second.isBound());

  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {4000, 4001};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 2), 0);
  int userData = 0;
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, &userData), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 1; }, 5s));
  // A /32 address broadcasts to itself; each tick sends once per port.
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([&] { return second.requests().size() >= 3; }, 5s));
  const unsigned char command[] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
  for (CDiscoveryAnswerer* peer : {&first, &second}) {
    const std::vector<CDiscoveryAnswerer::SRequest> requests = peer->requests();
    ASSERT_GE(requests.size(), 2u);
    for (const CDiscoveryAnswerer::SRequest& request : requests) {
      EXPECT_EQ(request.mBytes, std::vector<unsigned char>(command, command + 8));
      EXPECT_EQ(request.mSource, 0x0A4D0002u);
    }
    const auto gap = requests[1].mTime - requests[0].mTime;
    EXPECT_GT(gap, 800ms);
    EXPECT_LT(gap, 1600ms);
  }

  const std::vector<CDiscoveryRecorder::SEvent> events = recorder().events();
  // Once, and again only after it was reported gone (a loaded machine may keep it unanswered).
  ASSERT_EQ(events.size(), 1u + 2 * recorder().count(DiscoveryEventType_SensorDisappeared));
  EXPECT_EQ(events[0].mType, DiscoveryEventType_NewSensorDetected);
  EXPECT_EQ(recorder().userData(), &userData);
  const SApiDetectedSensor& sensor = events[0].mSensor;
  EXPECT_STREQ(sensor.ipAddress, "10.77.0.2");
  EXPECT_EQ(sensor.endPoint.address, 0x0A4D0002u);
  EXPECT_EQ(sensor.endPoint.port, 4000);
  EXPECT_STREQ(sensor.subnetMask, "255.255.0.0");
  EXPECT_STREQ(sensor.gateway, "10.0.0.1");
  EXPECT_STREQ(sensor.macAddress, "00:1b:c5:0a:bc:de");
  EXPECT_EQ(std::string(sensor.modelName), std::string(31, 'M'));
  EXPECT_EQ(std::string(sensor.serialNumber), std::string(15, 'S'));

  // The list hands out the same record through every accessor.
  const SApiDetectedSensorList* sensors = nullptr;
  ASSERT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), 0);
  ASSERT_EQ(ZQ_API_DetectedSensorList_GetSize(sensors), 1u);
  const SApiDetectedSensor* item = ZQ_API_DetectedSensorList_GetItem(sensors, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetItem(sensors, 1), nullptr);
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetIpAddress(item), "10.77.0.2");
  EXPECT_EQ(ZQ_API_DetectedSensor_GetPort(item), 4000);
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetSubnetMask(item), "255.255.0.0");
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetGateway(item), "10.0.0.1");
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetMACAddress(item), "00:1b:c5:0a:bc:de");
  EXPECT_EQ(ZQ_API_DetectedSensor_GetModelName(item), std::string(31, 'M'));
  EXPECT_EQ(ZQ_API_DetectedSensor_GetSerialNumber(item), std::string(15, 'S'));
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(sensors), 0);

  // Silent from now: reported once as gone, about 2 s after its last answer.
  first.setAnswering(false);
  const auto silent = std::chrono::steady_clock::now();
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_SensorDisappeared) >= 1; }, 6s));
  const auto gone = recorder().events().back().mTime - silent;
  EXPECT_GT(gone, 900ms);
  EXPECT_LT(gone, 3500ms);
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 1u);
  EXPECT_TRUE(list().empty());
}

TEST_F(ApiDiscoveryTest, AnswersThatAreNoAcknowledgementOfOurRequestMakeNoRecord) {
  addAddress("10.77.0.2");
  struct SCase {
    const char* mWhat;
    SAnswer mAnswer;
  };
  std::vector<SCase> cases(6);
  cases[0].mWhat = "status not 0";
  cases[0].mAnswer.mStatus = 0x8001;
  cases[1].mWhat = "not DISCOVERY_ACK";
  cases[1].mAnswer.mAnswer = 0x0081;
  cases[2].mWhat = "length field not 248";
  cases[2].mAnswer.mLengthField = 244;
  cases[3].mWhat = "datagram longer than 8 + length";
  cases[3].mAnswer.mExtraBytes = 4;
  cases[4].mWhat = "datagram shorter than 8 + length";
  cases[4].mAnswer.mExtraBytes = -4;
  cases[5].mWhat = "another request's id";
  cases[5].mAnswer.mAckIdOffset = 1;
  std::vector<std::unique_ptr<CDiscoveryAnswerer>> answerers;
  std::vector<unsigned short> ports;
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i].mAnswer.mSerial = "BAD" + std::to_string(i);
    ports.push_back(static_cast<unsigned short>(4100 + i));
    answerers.push_back(
        std::make_unique<CDiscoveryAnswerer>("10.77.0.2", ports.back(), cases[i].mAnswer));
  }
  // A good answerer shows that the bad ones had their chance.
  ports.push_back(4199);
  CDiscoveryAnswerer good("10.77.0.2", 4199);
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports.data(), static_cast<unsigned>(ports.size())), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([] { return list().size() == 1; }, 5s));
  ASSERT_TRUE(
      CDiscoveryRecorder::waitFor([&] { return answerers.back()->requests().size() >= 2; }, 5s));
  const std::vector<SApiDetectedSensor> found = list();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].serialNumber, "SN0001");
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_GE(answerers[i]->requests().size(), 2u) << cases[i].mWhat;
  }
}

TEST_F(ApiDiscoveryTest, OneRecordPerAddressPortAndSerialWhateverItsCase) {
  addAddress("10.77.0.2");
  SAnswer upper;
  upper.mSerial = "ab12CD";
  SAnswer lower;
  lower.mSerial = "AB12cd";
  CDiscoveryAnswerer a("10.77.0.2", 4200, upper);
  CDiscoveryAnswerer b("10.77.0.2", 4201, lower);
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {4200, 4201};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 2), 0);
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, nullptr), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 2; }, 5s));
  // Several answers of each: still one event per port.
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([&] { return a.requests().size() >= 3; }, 5s));
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 2u);

  // A new callback hears of both again; the same one again only swaps the user data.
  recorder().reset();
  int other = 0;
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, &other), 0);
  std::this_thread::sleep_for(300ms);
  // Only a sensor that a loaded machine kept unanswered for two seconds, gone
  // and found again, is detected anew.
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected),
            recorder().count(DiscoveryEventType_SensorDisappeared));
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEventToo, &other), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 2; }, 3s));
  EXPECT_EQ(recorder().userData(), &other);

  // The address goes: both records are reported gone, in list order, at once.
  recorder().reset();
  const std::vector<SApiDetectedSensor> before = list();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(test::run("ip addr del 10.77.0.2/32 dev zqt0"), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_SensorDisappeared) >= 2; }, 3s));
  const std::vector<CDiscoveryRecorder::SEvent> events = recorder().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].mSensor.endPoint.port, before[0].endPoint.port);
  EXPECT_EQ(events[1].mSensor.endPoint.port, before[1].endPoint.port);
  EXPECT_TRUE(list().empty());
}

TEST_F(ApiDiscoveryTest, AnAddressAddedLaterBroadcastsOnTheConfiguredPorts) {
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {4300};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 1), 0);
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, nullptr), 0);
  addAddress("127.0.0.3", "lo");
  CDiscoveryAnswerer late("127.0.0.3", 4300);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 1; }, 6s));
  EXPECT_STREQ(recorder().events()[0].mSensor.ipAddress, "127.0.0.3");
  // And on a link that appears later.
  addAddress("10.77.0.3");
  CDiscoveryAnswerer behindLink("10.77.0.3", 4300);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 2; }, 6s));
  EXPECT_STREQ(recorder().events()[1].mSensor.ipAddress, "10.77.0.3");
}

TEST_F(ApiDiscoveryTest, AravisFakeCameraIsFoundOnTheStandardPort) {
  ZQ_REQUIRE_PEER(::access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) == 0, "arv-fake-gv-camera-0.8");
  addAddress("10.77.0.2");
  CChildProcess camera({"/usr/bin/arv-fake-gv-camera-0.8", "-i", "10.77.0.2"});
  ASSERT_TRUE(camera.isRunning());
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {3956};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 1), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([] { return !list().empty(); }, 8s));
  const std::vector<SApiDetectedSensor> found = list();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].ipAddress, "10.77.0.2");
  EXPECT_EQ(found[0].endPoint.port, 3956);
  EXPECT_STREQ(found[0].modelName, "Fake");
  EXPECT_STREQ(found[0].serialNumber, "GV01");
}

TEST(ApiDiscoveryInterfaceTest, BroadcastAddressIsTheComplementOfTheMaskOrTheAddress) {
  struct SCase {
    uint32_t mAddress;
    uint32_t mMask;
    uint32_t mBroadcast;
  };
  const SCase cases[] = {{0x0A000005u, 0xFFFFFF00u, 0x0A0000FFu},
                         {0xC0A80102u, 0xFFFF0000u, 0xC0A8FFFFu},
                         {0x0A4D0002u, 0xFFFFFFFFu, 0x0A4D0002u},
                         {0x7F000001u, 0xFF000000u, 0x7FFFFFFFu}};
  CApiDiscoveryService service;
  for (const SCase& c : cases) {
    CApiDiscoveryServiceNetworkInterface networkInterface(service, c.mAddress, c.mMask, {40});
    EXPECT_EQ(networkInterface.getBroadcastAddress(), c.mBroadcast) << std::hex << c.mAddress;
  }
}

void ignoreEvent(DiscoveryEventType, const SApiDetectedSensor*, void*) {}

TEST_F(ApiDiscoveryTest, ExportsCheckTheirArgumentsAndNeedTheLibrary) {
  const unsigned short ports[] = {40};
  const SApiDetectedSensorList* sensors = nullptr;
  EXPECT_EQ(ZQ_API_Discovery_SetPorts(nullptr, 0), -999);
  EXPECT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), -999);
  EXPECT_EQ(sensors, nullptr);
  EXPECT_EQ(ZQ_API_Discovery_SetCallback(&ignoreEvent, nullptr), -999);
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(nullptr), -999);
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  EXPECT_EQ(ZQ_API_Discovery_SetPorts(nullptr, 0), -2);
  EXPECT_EQ(ZQ_API_Discovery_SetPorts(ports, 0), -100);
  EXPECT_EQ(ZQ_API_Discovery_GetDetectedSensorList(nullptr), -2);
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(nullptr), -2);
  ASSERT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), 0);
  ASSERT_NE(sensors, nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetSize(sensors), 0u);
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetItem(sensors, 0), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(sensors), 0);
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetSize(nullptr), 0u);
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetItem(nullptr, 0), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetIpAddress(nullptr), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetPort(nullptr), 0);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetSubnetMask(nullptr), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetGateway(nullptr), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetMACAddress(nullptr), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetModelName(nullptr), nullptr);
  EXPECT_EQ(ZQ_API_DetectedSensor_GetSerialNumber(nullptr), nullptr);
}

// Callbacks that call the exports back, addresses coming and going while they run, answers
// that exceed one run's 16 reads, and an exit while callbacks run: nothing deadlocks and no
// answering sensor is lost.
TEST_F(ApiDiscoveryTest, ConcurrencyReentrantCallbacksAndAddressChangesNeitherDeadlockNorLose) {
  const char* addresses[] = {"10.77.0.2", "10.77.0.3"};
  std::vector<std::unique_ptr<CDiscoveryAnswerer>> answerers;
  std::vector<unsigned short> ports;
  for (int a = 0; a < 2; ++a) {
    addAddress(addresses[a]);
    for (int p = 0; p < 3; ++p) {
      SAnswer answer;
      answer.mSerial = "S" + std::to_string(a) + std::to_string(p);
      answer.mCopies = 12;  // three ports of twelve: beyond 16 a run
      const unsigned short port = static_cast<unsigned short>(4400 + p);
      if (a == 0) ports.push_back(port);
      answerers.push_back(std::make_unique<CDiscoveryAnswerer>(addresses[a], port, answer));
    }
  }
  std::atomic<int> reentered{0};
  recorder().setReentry([&reentered](DiscoveryEventType, const SApiDetectedSensor*) {
    const SApiDetectedSensorList* sensors = nullptr;
    if (ZQ_API_Discovery_GetDetectedSensorList(&sensors) == 0 &&
        ZQ_API_DetectedSensorList_Release(sensors) != 0) {
      // Exit began between the two calls: the library no longer takes the list back.
      delete sensors;
    }
    const unsigned short callbackPorts[] = {4400, 4401, 4402};
    ZQ_API_Discovery_SetPorts(callbackPorts, 3);
    ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, nullptr);
    ++reentered;
  });
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports.data(), 3), 0);
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, nullptr), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([] { return list().size() == 6; }, 6s));

  // A third address comes and goes while the callbacks run and call back.
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(test::run("ip addr add 10.77.0.4/32 dev zqt0"), 0);
    ZQ_API_Discovery_SetCallback(
        round % 2 == 0 ? &CDiscoveryRecorder::onEventToo : &CDiscoveryRecorder::onEvent, nullptr);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(test::run("ip addr del 10.77.0.4/32 dev zqt0"), 0);
  }
  EXPECT_TRUE(CDiscoveryRecorder::waitFor([] { return list().size() == 6; }, 3s));
  EXPECT_GT(reentered.load(), 0);
  for (int a = 0; a < 2; ++a) {
    for (int p = 0; p < 3; ++p) {
      const std::string serial = "S" + std::to_string(a) + std::to_string(p);
      EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared, serial.c_str()), 0u)
          << serial;
    }
  }
  // Exit while announcements keep the callbacks busy.
  ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEventToo, nullptr);
  const auto start = std::chrono::steady_clock::now();
  ZQ_API_Exit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  recorder().setReentry(nullptr);
}

// Four emulated sensors are found once each; one that stops is reported gone.
TEST_F(ApiDiscoveryTest, FourEmulatedSensorsAreFoundOnceEachAndOneThatStopsIsLost) {
#if defined(ZQ_ORVO_EMULATOR)
  const std::string emulator = ZQ_ORVO_EMULATOR;
#else
  const char* program = std::getenv("ZQ_ORVO_EMULATOR");
  const std::string emulator = program != nullptr ? program : "orvo-emulator";
#endif
  const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  std::vector<std::unique_ptr<CChildProcess>> sensors;
  std::vector<std::string> serials;
  for (int i = 0; i < 4; ++i) {
    addAddress(addresses[i], "lo");
    const std::string serial = "EMU" + std::to_string(1000 + i);
    sensors.push_back(std::make_unique<CChildProcess>(std::vector<std::string>{
        emulator, "--address", addresses[i], "--port", "40", "--serial", serial}));
    ASSERT_TRUE(sensors.back()->isRunning()) << emulator;
    EXPECT_EQ(sensors.back()->readLine(), std::string("ready ") + addresses[i] + " " + serial);
    serials.push_back(serial);
  }
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, nullptr), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([] { return list().size() == 4; }, 6s));
  std::this_thread::sleep_for(1500ms);
  for (int i = 0; i < 4; ++i) {
    // Once, and again only after it was reported gone (a loaded machine may keep it unanswered).
    EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected, serials[i].c_str()),
              1u + recorder().count(DiscoveryEventType_SensorDisappeared, serials[i].c_str()));
  }
  for (const SApiDetectedSensor& sensor : list()) {
    EXPECT_EQ(sensor.endPoint.port, 40);
    EXPECT_NE(std::find(serials.begin(), serials.end(), sensor.serialNumber), serials.end());
    EXPECT_STRNE(ZQ_API_DetectedSensor_GetModelName(&sensor), "");
    EXPECT_EQ(std::strlen(ZQ_API_DetectedSensor_GetMACAddress(&sensor)), 17u);
  }
  const size_t goneBefore =
      recorder().count(DiscoveryEventType_SensorDisappeared, serials[2].c_str());
  sensors[2]->stop();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [&] {
        return recorder().count(DiscoveryEventType_SensorDisappeared, serials[2].c_str()) ==
               goneBefore + 1;
      },
      6s));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 4s);
  EXPECT_EQ(list().size(), 3u);
}

}  // namespace
}  // namespace zq
