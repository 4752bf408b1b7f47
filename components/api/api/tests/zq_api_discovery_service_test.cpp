// The discovery service on a manual clock and a work queue of its own: broadcasts, refreshes and
// losses happen only when the test moves the clock, so that the counts are exact on a loaded
// machine. Answerers are scripted peers (and emulated sensors) on addresses of the test's
// namespace.

#include "api_manager/discovery/zq_api_discovery_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api_manager/discovery/zq_api_discovery_service_network_interface.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq_api.h"
#include "zq_api_discovery_peers.h"
#include "zq_test/zq_manual_clock.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using zq_test::CChildProcess;
using zq_test::CDiscoveryAnswerer;
using zq_test::CDiscoveryRecorder;
using zq_test::recorder;
using zq_test::SAnswer;

constexpr uint32_t sLinkAddress = 0x0A4D0002u;  // 10.77.0.2

class ApiDiscoveryServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1 && ip link set zqt0 up && ip "
                        "link set zqt1 up && ip addr add 10.77.0.2/32 dev zqt0"),
              0);
    recorder().reset();
    // The platform's selector and sockets; the library's own discovery broadcasts on port 40
    // only, where these tests' answerers do not listen.
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    ASSERT_TRUE(mQueue.initialize());
    mService = std::make_unique<CApiDiscoveryService>(&mClock, &mQueue);
    mService->setCallback(&CDiscoveryRecorder::onEvent, nullptr);
  }
  void TearDown() override {
    mService.reset();
    ZQ_API_Exit();
    recorder().reset();
  }

  void setPorts(std::vector<unsigned short> ports) {
    ASSERT_EQ(mService->setPorts(ports.data(), static_cast<unsigned>(ports.size())), 0);
  }
  // Broadcasts from the link's address to these ports from now on.
  void start(std::vector<unsigned short> ports) {
    setPorts(std::move(ports));
    ASSERT_EQ(mService->addIpInterface(sLinkAddress, 0xFFFFFFFFu), 0);
  }
  // An answerer on the link's address that gives that serial number.
  static std::unique_ptr<CDiscoveryAnswerer> answerer(unsigned short port, const char* serial,
                                                      SAnswer answer = SAnswer()) {
    answer.mSerial = serial;
    return std::make_unique<CDiscoveryAnswerer>("10.77.0.2", port, answer);
  }
  // One broadcast tick later.
  void tick(int64_t milliseconds = 1000) {
    mClock.advanceMilliseconds(milliseconds);
    mQueue.signal();
  }
  int64_t now() const { return mClock.getMilliseconds(); }

  std::vector<SApiDetectedSensor> list() {
    const SApiDetectedSensorList* sensors = nullptr;
    mService->getDetectedSensorList(sensors);
    std::unique_ptr<const SApiDetectedSensorList> owned(sensors);
    return owned ? owned->mSensors : std::vector<SApiDetectedSensor>();
  }
  // When the record of that serial number last answered, in clock milliseconds; -1 unlisted.
  int64_t answeredAt(const std::string& serial) {
    for (const SApiDetectedSensor& sensor : list()) {
      if (serial == sensor.serialNumber) {
        return static_cast<int64_t>(sensor.lastAnswerTime.seconds) * 1000 +
               sensor.lastAnswerTime.nanoseconds / 1000000;
      }
    }
    return -1;
  }
  // Every one of them answered the broadcast of this tick: the tick's ageing is behind us.
  bool waitAnswered(const std::vector<std::string>& serials) {
    const int64_t at = now();
    return CDiscoveryRecorder::waitFor(
        [&] {
          for (const std::string& serial : serials) {
            if (answeredAt(serial) != at) return false;
          }
          return true;
        },
        5s);
  }

  test::CManualClock mClock;
  CWorkQueue mQueue{1, 0, &mClock};
  std::unique_ptr<CApiDiscoveryService> mService;
};

// A sensor that answers every broadcast is refreshed and reported once; one that falls silent
// is reported gone at the first tick at which its last answer is 2 s old.
TEST_F(ApiDiscoveryServiceTest, AnsweringRecordsAreRefreshedAndASilentOneGoesAfterTwoSeconds) {
  const auto a = answerer(4500, "ALPHA");
  const auto b = answerer(4501, "BRAVO");
  start({4500, 4501});
  const int64_t start = now();
  ASSERT_TRUE(waitAnswered({"ALPHA", "BRAVO"}));
  for (int k = 1; k <= 3; ++k) {
    tick();
    ASSERT_TRUE(waitAnswered({"ALPHA", "BRAVO"})) << k;
  }
  // Not a whole interval: no broadcast.
  tick(999);
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 2u);
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared), 0u);
  // One request per port and tick, each with an id of its own.
  for (CDiscoveryAnswerer* peer : {a.get(), b.get()}) {
    const std::vector<CDiscoveryAnswerer::SRequest> requests = peer->requests();
    ASSERT_EQ(requests.size(), 4u);
    std::set<uint16_t> ids;
    for (const CDiscoveryAnswerer::SRequest& request : requests) {
      ASSERT_EQ(request.mBytes.size(), 8u);
      const unsigned char command[] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00};
      EXPECT_EQ(std::memcmp(request.mBytes.data(), command, sizeof(command)), 0);
      const uint16_t id = static_cast<uint16_t>(request.mBytes[6] << 8 | request.mBytes[7]);
      EXPECT_NE(id, 0);
      ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 4u);
  }

  // The record listed first falls silent, so that the one behind it moves up.
  const std::vector<SApiDetectedSensor> before = list();
  ASSERT_EQ(before.size(), 2u);
  const std::string silent = before[0].serialNumber;
  const std::string talking = before[1].serialNumber;
  (silent == "ALPHA" ? a : b)->setAnswering(false);
  tick(1);
  ASSERT_TRUE(waitAnswered({talking}));
  ASSERT_EQ(now(), start + 4000);
  EXPECT_EQ(answeredAt(silent), start + 3000);
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared), 0u);
  tick();
  ASSERT_TRUE(waitAnswered({talking}));
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared, silent.c_str()), 1u);
  EXPECT_EQ(answeredAt(silent), -1);
  // The one left is still found by its key and refreshed.
  tick();
  ASSERT_TRUE(waitAnswered({talking}));
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 2u);
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared), 1u);
}

// All 16 characters count; letter case does not.
TEST_F(ApiDiscoveryServiceTest, SerialNumbersAreComparedWholeWithoutRegardToCase) {
  SAnswer more;
  more.mMoreSerials = {"0123456789abcdef", "0123456789ABCDEG"};
  const auto peer = answerer(4510, "0123456789ABCDEF", more);
  start({4510});
  ASSERT_TRUE(waitAnswered({"0123456789ABCDEF", "0123456789ABCDEG"}));
  tick();
  ASSERT_TRUE(waitAnswered({"0123456789ABCDEF", "0123456789ABCDEG"}));
  const std::vector<SApiDetectedSensor> found = list();
  ASSERT_EQ(found.size(), 2u);
  for (const SApiDetectedSensor& sensor : found) {
    EXPECT_EQ(std::strlen(sensor.serialNumber), 16u);
    EXPECT_EQ(sensor.serialNumber[sizeof(sensor.serialNumber) - 1], '\0');
  }
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 2u);
}

// Another source port is another record; a new callback hears of each record once, the same
// callback again only swaps the user data; removing the address reports every record gone.
TEST_F(ApiDiscoveryServiceTest, OneRecordPerPortANewCallbackHearsOfEachAndRemovalLosesAll) {
  const auto a = answerer(4200, "ab12CD");
  const auto b = answerer(4201, "AB12cd");
  start({4200, 4201});
  ASSERT_TRUE(waitAnswered({"ab12CD", "AB12cd"}));
  tick();
  ASSERT_TRUE(waitAnswered({"ab12CD", "AB12cd"}));
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 2u);

  recorder().reset();
  int other = 0;
  mService->setCallback(&CDiscoveryRecorder::onEvent, &other);
  mService->setCallback(&CDiscoveryRecorder::onEventToo, &other);
  ASSERT_TRUE(CDiscoveryRecorder::waitFor(
      [] { return recorder().count(DiscoveryEventType_NewSensorDetected) >= 2; }, 5s));
  tick();
  ASSERT_TRUE(waitAnswered({"ab12CD", "AB12cd"}));
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected), 2u);
  EXPECT_EQ(recorder().userData(), &other);

  recorder().reset();
  const std::vector<SApiDetectedSensor> before = list();
  ASSERT_EQ(before.size(), 2u);
  mService->deleteIpInterface(sLinkAddress);
  const std::vector<CDiscoveryRecorder::SEvent> events = recorder().events();
  ASSERT_EQ(events.size(), 2u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].mType, DiscoveryEventType_SensorDisappeared);
    EXPECT_EQ(events[i].mSensor.endPoint.port, before[i].endPoint.port);
  }
  EXPECT_TRUE(list().empty());
}

// An answer that carries an earlier broadcast's id was not sent to this one: it refreshes
// nothing, so a replaying host's record goes as a silent sensor's does.
TEST_F(ApiDiscoveryServiceTest, AnswersToAnEarlierBroadcastAreNotTaken) {
  SAnswer replay;
  replay.mReplayFirstId = true;
  const auto replaying = answerer(4520, "REPLAY", replay);
  const auto answering = answerer(4521, "HONEST");
  start({4520, 4521});
  // The first answer does answer the latest request.
  ASSERT_TRUE(waitAnswered({"REPLAY", "HONEST"}));
  const int64_t first = now();
  for (int k = 1; k <= 3; ++k) {
    tick();
    ASSERT_TRUE(waitAnswered({"HONEST"})) << k;
    if (k == 1) {
      EXPECT_EQ(answeredAt("REPLAY"), first);
    }
  }
  EXPECT_EQ(answeredAt("REPLAY"), -1);
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared, "REPLAY"), 1u);
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected, "REPLAY"), 1u);
}

// A flood of distinct answers from many addresses: at most 16 records per address and 256 in
// all, and no event for an answer refused. A loaded machine may lose some of the flood to the
// socket's buffer: the flood repeats at every tick until the records are full.
TEST_F(ApiDiscoveryServiceTest, AFloodOfAnswersIsCappedPerAddressAndInAll) {
  using Interface = CApiDiscoveryServiceNetworkInterface;
  SAnswer flood;
  for (unsigned i = 1; i <= Interface::sMaxRecordsPerAddress; ++i) {
    flood.mMoreSerials.push_back("F" + std::to_string(i));
  }
  const auto flooder = answerer(4531, "F0", flood);
  // One address more than the total allows, each with one answer more than its share.
  const unsigned sources = Interface::sMaxRecords / Interface::sMaxRecordsPerAddress;
  std::string addresses;
  for (unsigned i = 0; i < sources; ++i) {
    addresses += "ip addr add 10.77.1." + std::to_string(10 + i) + "/32 dev zqt0 && ";
  }
  ASSERT_EQ(test::run(addresses + "true"), 0);
  for (unsigned i = 0; i < sources; ++i) {
    ASSERT_TRUE(flooder->addSourceAddress(("10.77.1." + std::to_string(10 + i)).c_str()));
  }
  start({4531});
  const auto full = [&] { return list().size() >= Interface::sMaxRecords; };
  for (int k = 0; k < 10 && !CDiscoveryRecorder::waitFor(full, 2s); ++k) tick();
  ASSERT_TRUE(full());
  // A further flood finds no room.
  const size_t heard = flooder->requests().size();
  tick();
  ASSERT_TRUE(CDiscoveryRecorder::waitFor([&] { return flooder->requests().size() > heard; }, 5s));
  EXPECT_FALSE(
      CDiscoveryRecorder::waitFor([&] { return list().size() > Interface::sMaxRecords; }, 1s));
  const std::vector<SApiDetectedSensor> found = list();
  EXPECT_EQ(found.size(), Interface::sMaxRecords);
  std::map<uint32_t, unsigned> perAddress;
  for (const SApiDetectedSensor& record : found) ++perAddress[record.endPoint.address];
  for (const auto& [address, count] : perAddress) {
    EXPECT_LE(count, Interface::sMaxRecordsPerAddress) << std::hex << address;
  }
  EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected) -
                recorder().count(DiscoveryEventType_SensorDisappeared),
            found.size());
}

// Four emulated sensors are found once each and stay; one that stops goes two ticks after its
// last answer, and only it.
TEST_F(ApiDiscoveryServiceTest, FourEmulatedSensorsAreFoundOnceEachAndOneThatStopsIsLost) {
#if defined(ZQ_ORVO_EMULATOR)
  const std::string emulator = ZQ_ORVO_EMULATOR;
#else
  const char* program = std::getenv("ZQ_ORVO_EMULATOR");
  const std::string emulator = program != nullptr ? program : "orvo-emulator";
#endif
  const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<std::unique_ptr<CChildProcess>> sensors;
  std::vector<std::string> serials;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(test::run(std::string("ip addr add ") + addresses[i] + "/32 dev lo"), 0);
    const std::string serial = "EMU" + std::to_string(1000 + i);
    sensors.push_back(std::make_unique<CChildProcess>(std::vector<std::string>{
        emulator, "--address", addresses[i], "--port", "40", "--serial", serial}));
    ASSERT_TRUE(sensors.back()->isRunning()) << emulator;
    EXPECT_EQ(sensors.back()->readLine(), std::string("ready ") + addresses[i] + " " + serial);
    serials.push_back(serial);
  }
  setPorts({40});
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(mService->addIpInterface(0x7F000002u + static_cast<uint32_t>(i), 0xFFFFFFFFu), 0);
  }
  ASSERT_TRUE(waitAnswered(serials));
  for (int k = 1; k <= 2; ++k) {
    tick();
    ASSERT_TRUE(waitAnswered(serials)) << k;
  }
  for (const std::string& serial : serials) {
    EXPECT_EQ(recorder().count(DiscoveryEventType_NewSensorDetected, serial.c_str()), 1u);
  }
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared), 0u);
  for (const SApiDetectedSensor& sensor : list()) {
    EXPECT_EQ(sensor.endPoint.port, 40);
    EXPECT_STRNE(sensor.modelName, "");
    EXPECT_EQ(std::strlen(sensor.macAddress), 17u);
  }

  sensors[2]->stop();
  std::vector<std::string> left = serials;
  left.erase(left.begin() + 2);
  tick();
  ASSERT_TRUE(waitAnswered(left));
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared), 0u);
  tick();
  ASSERT_TRUE(waitAnswered(left));
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared, serials[2].c_str()), 1u);
  EXPECT_EQ(recorder().count(DiscoveryEventType_SensorDisappeared), 1u);
  EXPECT_EQ(list().size(), 3u);
}

}  // namespace
}  // namespace zq
