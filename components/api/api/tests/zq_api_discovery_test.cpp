// Discovery end to end in a namespace of each test's own: the library broadcasts, scripted
// answerers (and Aravis's fake camera) answer on loopback addresses of the test's making, and
// the host sees the records through the callback and the list exports.

#include <gtest/gtest.h>

#include <chrono>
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
using zq_test::recorder;
using zq_test::SAnswer;

// Each test starts with an emptied recorder and a namespace without links from earlier tests, so
// the same addresses and ports can be used again from test to test. A fatal failure in SetUp keeps
// the test body from running, but TearDown still runs, so its steps must also work when the
// library was never initialized.
class ApiDiscoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    recorder().reset();
  }
  void TearDown() override {
    // Exit comes before the reset, because events can still reach the shared recorder while the
    // library runs. The result is ignored: some tests have already called exit themselves.
    ZQ_API_Exit();
    recorder().reset();
  }

  // On a veth link of the test's own: the library's listing leaves loopback out, while the
  // address notifications report loopback addresses too.
  static void addAddress(const char* address, const char* link = "zqt0") {
    // The pair is made once per namespace, when the first address is added; later calls find zqt0
    // and reuse it. Both ends are set up because a veth end has no carrier while its peer is down.
    if (std::strcmp(link, "zqt0") == 0 && test::run("ip link show zqt0") != 0) {
      ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1 && ip link set zqt0 up && ip "
                          "link set zqt1 up"),
                0);
    }
    // A failing assertion here returns from this helper only, and the calling test goes on, so the
    // address is put into the message.
    ASSERT_EQ(test::run(std::string("ip addr add ") + address + "/32 dev " + link), 0) << address;
  }

  // The records of a fresh list, the list released again.
  static std::vector<SApiDetectedSensor> list() {
    // An empty result means either that nothing is listed or that the list could not be fetched.
    // Tests that rely on emptiness must know by other means that the library is running.
    const SApiDetectedSensorList* sensors = nullptr;
    std::vector<SApiDetectedSensor> copies;
    if (ZQ_API_Discovery_GetDetectedSensorList(&sensors) != 0) return copies;
    for (unsigned i = 0; i < ZQ_API_DetectedSensorList_GetSize(sensors); ++i) {
      // The records are copied while the list is still held, as the item pointers come from the
      // list that is released below.
      copies.push_back(*ZQ_API_DetectedSensorList_GetItem(sensors, i));
    }
    // This is an EXPECT because the fatal ASSERT macros can't be used in a function that returns a
    // value.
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
  // The second peer notes requests but stays silent. It shows that port 4001 is served too, while
  // the list must still hold exactly one sensor.
  second.setAnswering(false);
  // Both sockets must be bound before the library starts, or a request could be missed and the
  // waits below would test nothing.
  ASSERT_TRUE(first.isBound() && second.isBound());

  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {4000, 4001};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 2), 0);
  int userData = 0;
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, &userData), 0);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 1; }, 5s));
  // A /32 address broadcasts to itself, on every port. How often and with which ids is the
  // manual-clock tests' business.
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([&] { return !second.requests().empty(); }, 5s));
  const unsigned char command[] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00};
  for (CDiscoveryAnswerer* peer : {&first, &second}) {
    // For the second peer the wait above ensures a first request; for the first peer its recorded
    // sensor does, since an answer needs a request.
    const CDiscoveryAnswerer::SRequest request = peer->requests().at(0);
    // This has to be fatal, as bytes 6 and 7 are read below.
    ASSERT_EQ(request.mBytes.size(), 8u);
    EXPECT_EQ(std::memcmp(request.mBytes.data(), command, sizeof(command)), 0);
    // The last two bytes form the request id, high byte first: 0x12 and 0x34 would give 0x1234.
    // The id varies, so it is kept out of the memcmp and only zero is ruled out.
    EXPECT_NE(request.mBytes[6] << 8 | request.mBytes[7], 0);
    EXPECT_EQ(request.mSource, 0x0A4D0002u);
  }

  // The events are copied, so callbacks that arrive later neither change them nor invalidate the
  // reference to the first record taken below.
  const std::vector<CDiscoveryRecorder::SEvent> events = recorder().events();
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
  EXPECT_EQ(std::string(sensor.serialNumber), std::string(16, 'S'));

  // The list hands out the same record through every accessor.
  const SApiDetectedSensorList* sensors = nullptr;
  ASSERT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), 0);
  ASSERT_EQ(ZQ_API_DetectedSensorList_GetSize(sensors), 1u);
  const SApiDetectedSensor* item = ZQ_API_DetectedSensorList_GetItem(sensors, 0);
  ASSERT_NE(item, nullptr);
  // Index 1 equals the size, the first index out of range, and gives null rather than an error
  // code.
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetItem(sensors, 1), nullptr);
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetIpAddress(item), "10.77.0.2");
  EXPECT_EQ(ZQ_API_DetectedSensor_GetPort(item), 4000);
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetSubnetMask(item), "255.255.0.0");
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetGateway(item), "10.0.0.1");
  EXPECT_STREQ(ZQ_API_DetectedSensor_GetMACAddress(item), "00:1b:c5:0a:bc:de");
  EXPECT_EQ(ZQ_API_DetectedSensor_GetModelName(item), std::string(31, 'M'));
  EXPECT_EQ(ZQ_API_DetectedSensor_GetSerialNumber(item), std::string(16, 'S'));
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(sensors), 0);

  // Silent from now: reported gone (when exactly, the manual-clock tests show).
  first.setAnswering(false);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([] { return list().empty(); }, 6s));
  // The event is waited for on its own, so the test doesn't depend on whether the list or the
  // callback shows the loss first.
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_SensorDisappeared) >= 1; }, 1s));
  EXPECT_STREQ(recorder().events().back().mSensor.serialNumber, std::string(16, 'S').c_str());
}

TEST_F(ApiDiscoveryTest, AnswersThatAreNoAcknowledgementOfOurRequestMakeNoRecord) {
  addAddress("10.77.0.2");
  struct SCase {
    const char* mWhat;
    SAnswer mAnswer;
  };
  // Each case spoils one property of an otherwise good answer, so a record that appears points to
  // one missing check. With a length field of 248 a correct datagram has 256 bytes; the two size
  // cases send 260 and 252.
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
    // The serials BAD0 to BAD5 tell the answers apart, should one of them end up in the list.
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
  // Waiting for exactly one record lets the good answerer in; the bad ones may not have been heard
  // yet, so the list is read again after the loop.
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([] { return list().size() == 1; }, 5s));
  // Each bad one answered the first request before it heard the second.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(
        CDiscoveryRecorder::waitFor([&] { return answerers[i]->requests().size() >= 2; }, 5s))
        << cases[i].mWhat;
  }
  const std::vector<SApiDetectedSensor> found = list();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].serialNumber, "SN0001");
}

TEST_F(ApiDiscoveryTest, AnAddressAddedLaterBroadcastsOnTheConfiguredPorts) {
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {4300};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 1), 0);
  ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEvent, nullptr), 0);
  // Because the listing leaves loopback out, this address can reach the library only through a
  // change notification. It is added after initialization and after the ports were set, so the new
  // interface must pick up ports configured earlier.
  addAddress("127.0.0.3", "lo");
  // The answerer can bind only once the address exists, so it may miss the first broadcast. A
  // later one finds it, which the 6 s allow for.
  CDiscoveryAnswerer late("127.0.0.3", 4300);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 1; }, 6s));
  EXPECT_STREQ(recorder().events()[0].mSensor.ipAddress, "127.0.0.3");
  // And on a link that appears later.
  addAddress("10.77.0.3");
  CDiscoveryAnswerer behindLink("10.77.0.3", 4300);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 2; }, 6s));
  // Index 1 is the second sensor only if no other event came in between, so the first answerer
  // must stay alive and answering up to here.
  EXPECT_STREQ(recorder().events()[1].mSensor.ipAddress, "10.77.0.3");
}

TEST_F(ApiDiscoveryTest, AravisFakeCameraIsFoundOnTheStandardPort) {
  ZQ_REQUIRE_PEER(::access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) == 0, "arv-fake-gv-camera-0.8");
  addAddress("10.77.0.2");
  // The child inherits the network namespace entered in SetUp, so it has to be started from the
  // test and after the address was added.
  CChildProcess camera({"/usr/bin/arv-fake-gv-camera-0.8", "-i", "10.77.0.2"});
  ASSERT_TRUE(camera.isRunning());
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const unsigned short ports[] = {3956};
  ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 1), 0);
  // A running process need not be listening yet, hence the long wait for a record instead of a
  // single look.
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
  // The service is declared outside the loop, so it outlives the interfaces that are built on it.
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
  // Before initialization -999 takes precedence over the argument checks: the same null call gives
  // -2 once the library is up.
  EXPECT_EQ(ZQ_API_Discovery_SetPorts(nullptr, 0), -999);
  EXPECT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), -999);
  EXPECT_EQ(sensors, nullptr);
  EXPECT_EQ(ZQ_API_Discovery_SetCallback(&ignoreEvent, nullptr), -999);
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(nullptr), -999);
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  EXPECT_EQ(ZQ_API_Discovery_SetPorts(nullptr, 0), -2);
  // A valid pointer with a count of 0 is an invalid parameter, -100. With a null pointer and a
  // count of 0, as above, the pointer is reported first.
  EXPECT_EQ(ZQ_API_Discovery_SetPorts(ports, 0), -100);
  EXPECT_EQ(ZQ_API_Discovery_GetDetectedSensorList(nullptr), -2);
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(nullptr), -2);
  ASSERT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), 0);
  ASSERT_NE(sensors, nullptr);
  // With nothing found, the call still hands out a real, empty list that has to be released like a
  // full one.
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

// A list the host still holds when the library exits is still the host's to give back (the
// leak checker of the sanitizer builds sees one that is not freed).
TEST_F(ApiDiscoveryTest, AListOutlivesTheLibraryAndIsReleasedAfterExit) {
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  const SApiDetectedSensorList* sensors = nullptr;
  ASSERT_EQ(ZQ_API_Discovery_GetDetectedSensorList(&sensors), 0);
  ASSERT_EQ(ZQ_API_Exit(), 0);
  EXPECT_EQ(ZQ_API_DetectedSensorList_GetSize(sensors), 0u);
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(sensors), 0);
  // After exit a null list gives -999 again, while the real list above was still accepted.
  EXPECT_EQ(ZQ_API_DetectedSensorList_Release(nullptr), -999);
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
      // Thirty-six answers per address and broadcast take at least three runs of 16 reads: 16, 16
      // and 4.
      answer.mCopies = 12;  // three ports of twelve: beyond 16 a run
      const unsigned short port = static_cast<unsigned short>(4400 + p);
      // Both addresses use the same three ports, so they are collected once; the count of 3 passed
      // to SetPorts below rests on this.
      if (a == 0) ports.push_back(port);
      answerers.push_back(std::make_unique<CDiscoveryAnswerer>(addresses[a], port, answer));
    }
  }
  // Atomic, because callbacks count while the test thread reads. The lambda holds a reference to
  // this local, so exit and the removal of the lambda must both happen before the test returns.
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
    // Counted last, so a value above zero proves that the calls before it came back from inside a
    // callback.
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
      // A sensor that was dropped and found again would leave the list at six; only the absence of
      // a disappearance event shows that it was never lost.
      EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared, serial.c_str()), 0u)
          << serial;
    }
  }
  // Exit while announcements keep the callbacks busy.
  ZQ_API_Discovery_SetCallback(&CDiscoveryRecorder::onEventToo, nullptr);
  const auto start = std::chrono::steady_clock::now();
  ZQ_API_Exit();
  // A slow exit fails here. A real deadlock would hang in the call above and never reach this
  // line.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  recorder().setReentry(nullptr);
}

}  // namespace
}  // namespace zq
