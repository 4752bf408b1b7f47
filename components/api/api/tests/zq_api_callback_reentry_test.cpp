// Calls from inside the library's callbacks, end to end through the C interface against an
// emulated sensor of the test's own network namespace: a disconnection asked from a callback, a
// callback that calls its own sensor while the host disconnects it or restarts its acquisition,
// a calibration download while acquiring, and every export called from inside every callback.
// A call that does not return is a deadlock: the test ends the process with its name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_api_every_export_call.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using zq_test::SExportCall;
using zq_test::SExportScratch;

constexpr uint32_t sReentryAddress = 0x7F000002;  // 127.0.0.2
// Discovery leaves loopback out: its sensor stands on a veth link of the test's own.
constexpr uint32_t sDiscoveredAddress = 0x0A4D0002;  // 10.77.0.2
constexpr uint16_t sReentryPort = 3956;
// What a loaded 2-core machine needs at most for a call that does not wait for a device.
constexpr auto sBound = 60s;

enum class EKind { Status, Pil, Zil, PointCloud, Live, Temperature, Discovery, Count };

const char* kindName(EKind kind) {
  static const char* const sNames[] = {"status", "PIL",         "ZIL",       "point cloud",
                                       "live",   "temperature", "discovery", "?"};
  return sNames[static_cast<int>(kind)];
}

// What the callbacks see and do: each counts its calls and runs the test's action for its kind
// (outside the lock), one callback at a time per kind as the library delivers them.
class CInside {
 public:
  using TAction = std::function<void(ZQSensor*)>;

  static CInside& instance() {
    static CInside sInside;
    return sInside;
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& a : mActions) a = nullptr;
    mCounts.fill(0);
  }
  void setAction(EKind kind, TAction action) {
    std::lock_guard<std::mutex> lock(mMutex);
    mActions[static_cast<size_t>(kind)] = std::move(action);
  }
  size_t count(EKind kind) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCounts[static_cast<size_t>(kind)];
  }
  // Until the kind's count reaches n (bounded); `poke` runs while waiting.
  bool waitForCount(EKind kind, size_t n, const std::function<void()>& poke = {}) {
    const auto deadline = std::chrono::steady_clock::now() + sBound;
    std::unique_lock<std::mutex> lock(mMutex);
    while (mCounts[static_cast<size_t>(kind)] < n) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (poke) {
        lock.unlock();
        poke();
        lock.lock();
      }
      mChanged.wait_for(lock, 50ms);
    }
    return true;
  }

  static void enter(EKind kind, ZQSensor* sensor) {
    CInside& self = instance();
    TAction action;
    {
      std::lock_guard<std::mutex> lock(self.mMutex);
      action = self.mActions[static_cast<size_t>(kind)];
    }
    if (action) action(sensor);
    std::lock_guard<std::mutex> lock(self.mMutex);
    ++self.mCounts[static_cast<size_t>(kind)];
    self.mChanged.notify_all();
  }
  static int onStatus(ZQSensor* sensor, MessageType type, SubMessageType, int, char*) {
    // The IO messages the test makes by changing the input lines.
    if (sensor != nullptr && type == MessageType_DigitalIoState) enter(EKind::Status, sensor);
    return 0;
  }
  static int onPil(ZQSensor* sensor, ImageDataType, int, int, int, unsigned short*, unsigned short*,
                   unsigned short*, int, void*) {
    enter(EKind::Pil, sensor);
    return 0;
  }
  static int onZil(ZQSensor* sensor, ImageDataType, int, int, float, float, unsigned short*,
                   unsigned short*, unsigned short*, float, int, void*) {
    enter(EKind::Zil, sensor);
    return 0;
  }
  static int onCloud(ZQSensor* sensor, ImageDataType, unsigned, unsigned, ZQ_3DPOINT*,
                     unsigned short*, unsigned short*, unsigned*, unsigned*, unsigned, void*) {
    enter(EKind::PointCloud, sensor);
    return 0;
  }
  static int onLive(ZQSensor* sensor, ImageDataType, int, int, int, unsigned char*) {
    enter(EKind::Live, sensor);
    return 0;
  }
  static void onTemperature(ZQSensor* sensor, unsigned, const ZQTemperatureData*, void*) {
    enter(EKind::Temperature, sensor);
  }
  // The discovery event names no record: the test's connected one is handed over as user data.
  static void onDiscovery(DiscoveryEventType event, const SApiDetectedSensor*, void* userData) {
    if (event == DiscoveryEventType_NewSensorDetected && userData != nullptr)
      enter(EKind::Discovery, static_cast<ZQSensor*>(userData));
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::array<TAction, static_cast<size_t>(EKind::Count)> mActions;
  std::array<size_t, static_cast<size_t>(EKind::Count)> mCounts = {};
};

CInside& inside() { return CInside::instance(); }

// Runs the call on a thread of its own; a call that has not returned within the bound is a
// deadlock, from which the process cannot recover: it ends with the call's name.
void returnsOrAbort(const char* what, const std::function<void()>& call) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread runner([call, done] {
    call();
    done->set_value();
  });
  if (finished.wait_for(sBound) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s did not return within %lld s\n", what,
                 static_cast<long long>(sBound.count()));
    std::fflush(stderr);
    std::_Exit(3);
  }
  runner.join();
}

// A code of the error table (0 included), or one of those the header lists without a text.
bool isCode(int result) {
  static const std::set<int> sWithoutText = {-101, -20009, -20024, -20200, -20300, -20301, -20302};
  if (result == 0 || sWithoutText.count(result) != 0) return true;
  const char* text = nullptr;
  (void)ZQ_API_GetErrorMsg(result, &text);
  return result < 0 && text != nullptr && std::strstr(text, "not listed") == nullptr;
}

class ApiCallbackReentryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    inside().reset();
    // Point clouds and height maps need the table: its rows cover the profiles.
    mModel.mWidthMax = 512;
    mModel.mLutHeight = 600;
    mModel.mSubsampling = false;
    char directory[] = "/tmp/zq_reentry_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    mDirectory = directory;
  }
  void TearDown() override {
    inside().reset();
    returnsOrAbort("ZQ_API_Exit", [] { (void)ZQ_API_Exit(); });
    mEmulator.reset();
    (void)test::run("rm -rf " + mDirectory);
  }

  void connect(uint32_t address = sReentryAddress) {
    mAddress = address;
    if (address == sDiscoveredAddress && test::run("ip link show zqt0") != 0) {
      ASSERT_EQ(test::run("ip link add zqt0 type veth peer name zqt1 && ip link set zqt0 up && "
                          "ip link set zqt1 up && ip addr add 10.77.0.2/32 dev zqt0"),
                0);
    }
    mEmulator = std::make_unique<CEmulator>();
    mDevice = &mEmulator->addSensor(mModel, mFaults, address);
    std::string error;
    ASSERT_TRUE(mEmulator->start({sReentryPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(&CInside::onStatus), 0);
    ASSERT_EQ(ZQ_API_RegisterPilImageCB(&CInside::onPil), 0);
    ASSERT_EQ(ZQ_API_RegisterZilImageCB(&CInside::onZil), 0);
    ASSERT_EQ(ZQ_API_RegisterPointCloudCB(&CInside::onCloud), 0);
    ASSERT_EQ(ZQ_API_RegisterLiveImageCB(&CInside::onLive), 0);
    mRecord = makeRecord(0);
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
  }
  ZQSensor makeRecord(int index) const {
    ZQSensor record = {};
    record.index = index;
    const std::string text = CEmulator::addressText(mAddress);
    std::memcpy(record.ipAddress, text.c_str(), text.size());
    record.port = sReentryPort;
    return record;
  }

  // Makes the callbacks of the kind come: a stream of that type, the temperature log, or input
  // lines that change (each change a status message, see poke).
  void startDeliveries(EKind kind) {
    ZQSensor* s = &mRecord;
    const ImageAquisitionType types[] = {
        ImageAquisitionType_Profile,   ImageAquisitionType_ProfileIntensityLaserLineThickness,
        ImageAquisitionType_ZMap,      ImageAquisitionType_PointCloud,
        ImageAquisitionType_LiveImage, ImageAquisitionType_Profile,
        ImageAquisitionType_Profile};
    switch (kind) {
      case EKind::Status:
        return;
      case EKind::Discovery: {
        // A new callback hears of every sensor known, once: the sensor answers on its port.
        const unsigned short ports[] = {sReentryPort};
        ASSERT_EQ(ZQ_API_Discovery_SetPorts(ports, 1), 0);
        ASSERT_EQ(ZQ_API_Discovery_SetCallback(&CInside::onDiscovery, s), 0);
        return;
      }
      case EKind::Temperature:
        ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 0, true), 0);
        ASSERT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &CInside::onTemperature, nullptr), 0);
        return;
      case EKind::Zil:
      case EKind::PointCloud:
        ASSERT_EQ(ZQ_API_LoadCalibrationDataFromSensor(s), 0);
        break;
      default:
        break;
    }
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(s, types[static_cast<int>(kind)]), 0);
    ASSERT_EQ(ZQ_API_SetPacketSize(s, 1), 0);
    ASSERT_EQ(ZQ_API_StartAcquisition(s), 0);
  }
  // What keeps status messages coming.
  std::function<void()> poke() {
    return [this] {
      // Longer than the poll's interval (200 ms): every poll may see a change.
      const auto now = std::chrono::steady_clock::now();
      if (now - mLastPoke < 300ms) return;
      mLastPoke = now;
      mDevice->setLineLevels(++mLines & 1, 0);
    };
  }
  bool waitFor(EKind kind, size_t more) {
    return inside().waitForCount(kind, inside().count(kind) + more, poke());
  }

  // The host's disconnection returns 0 (bounded), then the library and the sensor end.
  void disconnectAndExit() {
    int disconnected = 1;
    returnsOrAbort("ZQ_API_DisconnectSensor",
                   [&] { disconnected = ZQ_API_DisconnectSensor(&mRecord); });
    EXPECT_EQ(disconnected, 0);
    inside().reset();
    returnsOrAbort("ZQ_API_Exit", [] { (void)ZQ_API_Exit(); });
    mEmulator.reset();
  }

  SEmulatorModel mModel;
  SEmulatorFaults mFaults;
  std::unique_ptr<CEmulator> mEmulator;
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::string mDirectory;
  uint32_t mAddress = sReentryAddress;
  uint32_t mLines = 0;
  std::chrono::steady_clock::time_point mLastPoke;
};

const EKind sKinds[] = {EKind::Status,     EKind::Pil,  EKind::Zil,
                        EKind::PointCloud, EKind::Live, EKind::Temperature};

// A disconnection from inside a callback would destroy the sensor under its own delivery: it is
// refused as an exit from there is, and the deliveries go on until the host disconnects.
TEST_F(ApiCallbackReentryTest, ADisconnectFromInsideACallbackIsRefusedAndDeliveriesGoOn) {
  for (EKind kind : sKinds) {
    SCOPED_TRACE(kindName(kind));
    connect();
    std::atomic<int> result{1};
    std::atomic<bool> asked{false};
    inside().setAction(kind, [&](ZQSensor* sensor) {
      if (!asked.exchange(true)) result = ZQ_API_DisconnectSensor(sensor);
    });
    startDeliveries(kind);
    ASSERT_TRUE(waitFor(kind, 3));
    EXPECT_EQ(result.load(), ApiErrorCode_NotSuccessful);
    EXPECT_EQ(__atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE), 30);
    disconnectAndExit();
  }
}

// A callback that throws (a C++ host) loses its own delivery only: the process goes on, the
// deliveries after it come, and the host's disconnection returns.
TEST_F(ApiCallbackReentryTest, ACallbackThatThrowsLosesOnlyItsOwnDelivery) {
  for (EKind kind : sKinds) {
    SCOPED_TRACE(kindName(kind));
    connect();
    std::atomic<bool> thrown{false};
    inside().setAction(kind, [&](ZQSensor*) {
      if (!thrown.exchange(true)) throw std::runtime_error("host");
    });
    startDeliveries(kind);
    ASSERT_TRUE(waitFor(kind, 3));
    EXPECT_TRUE(thrown.load());
    disconnectAndExit();
  }
}

// A callback that calls its own sensor while the host disconnects it: the disconnection returns
// and the callback's calls answer (0 before, -100 once the disconnection began).
TEST_F(ApiCallbackReentryTest, ACallbackCallingItsSensorDoesNotHoldUpItsDisconnection) {
  for (EKind kind : {EKind::Pil, EKind::Live, EKind::Temperature}) {
    SCOPED_TRACE(kindName(kind));
    connect();
    std::mutex mutex;
    std::set<int> answers;
    inside().setAction(kind, [&](ZQSensor* sensor) {
      // A callback that works a little first meets the disconnection in every run.
      std::this_thread::sleep_for(2ms);
      unsigned size = 0;
      const int answer = ZQ_API_GetPacketSize(sensor, &size);
      std::lock_guard<std::mutex> lock(mutex);
      answers.insert(answer);
    });
    startDeliveries(kind);
    ASSERT_TRUE(waitFor(kind, 3));
    disconnectAndExit();
    std::lock_guard<std::mutex> lock(mutex);
    for (int answer : answers)
      EXPECT_TRUE(answer == 0 || answer == -100 || answer == -1006) << answer;
  }
}

// The same callback while the host changes what stops and restarts the acquisition: each
// change returns 0 and the profiles go on.
TEST_F(ApiCallbackReentryTest, ACallbackCallingItsSensorDoesNotHoldUpARestartOfTheAcquisition) {
  connect();
  ZQSensor* s = &mRecord;
  std::atomic<int> unexpected{0};
  inside().setAction(EKind::Pil, [&](ZQSensor* sensor) {
    std::this_thread::sleep_for(2ms);
    unsigned size = 0;
    if (ZQ_API_GetPacketSize(sensor, &size) != 0) ++unexpected;
  });
  startDeliveries(EKind::Pil);
  // The stream's own settings: loading them restarts it as it is.
  const std::string set = mDirectory + "/set.json";
  ASSERT_EQ(ZQ_API_SaveParameterSet(s, set.c_str()), 0);
  int x = 0, width = 0, y = 0, height = 0;
  ASSERT_EQ(ZQ_API_GetROI(s, &x, &width, &y, &height), 0);
  const std::vector<std::pair<const char*, std::function<int()>>> changes = {
      {"ZQ_API_SetROI", [&] { return ZQ_API_SetROI(s, x, width, y, height); }},
      {"ZQ_API_SetRegion", [&] { return ZQ_API_SetRegion(s, 0, x, width, y, height); }},
      {"ZQ_API_EnableRegion", [&] { return ZQ_API_EnableRegion(s, 0, true); }},
      {"ZQ_API_SetFluxino", [&] { return ZQ_API_SetFluxino(s, false); }},
      {"ZQ_API_SendParameterSetToSensor", [&] { return ZQ_API_SendParameterSetToSensor(s); }},
      {"ZQ_API_LoadParameterSetFromFile",
       [&] { return ZQ_API_LoadParameterSetFromFile(s, set.c_str()); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    ASSERT_TRUE(waitFor(EKind::Pil, 3));
    int result = 1;
    returnsOrAbort(change.first, [&] { result = change.second(); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(waitFor(EKind::Pil, 3));
  }
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(ZQ_API_StopAcquisition(s), 0);
}

// The download would take the stream channel over: while acquiring it is refused at once, from
// the host and from inside a callback, and the profiles go on; stopped, it loads.
TEST_F(ApiCallbackReentryTest, LoadingTheCalibrationWhileAcquiringIsRefusedAndProfilesGoOn) {
  connect();
  ZQSensor* s = &mRecord;
  std::atomic<int> fromInside{1};
  std::atomic<bool> asked{false};
  inside().setAction(EKind::Pil, [&](ZQSensor* sensor) {
    if (!asked.exchange(true)) fromInside = ZQ_API_LoadCalibrationDataFromSensor(sensor);
  });
  startDeliveries(EKind::Pil);
  ASSERT_TRUE(waitFor(EKind::Pil, 2));
  EXPECT_EQ(fromInside.load(), ApiErrorCode_SensorBusy);
  EXPECT_EQ(ZQ_API_LoadCalibrationDataFromSensor(s), ApiErrorCode_SensorBusy);
  EXPECT_TRUE(waitFor(EKind::Pil, 20));
  EXPECT_EQ(ZQ_API_StopAcquisition(s), 0);
  EXPECT_EQ(ZQ_API_LoadCalibrationDataFromSensor(s), 0);
}

// The device's control belongs to this process already: a second slot is refused at once, as
// a second connection of the same slot is, and connects once the first let the sensor go.
TEST_F(ApiCallbackReentryTest, TheSameSensorInASecondSlotIsRefusedAtOnce) {
  connect();
  ZQSensor second = makeRecord(1);
  EXPECT_EQ(ZQ_API_ConnectSensor(&second, 20), ApiErrorCode_SensorAlreadyConnected);
  EXPECT_EQ(__atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE), 30);
  unsigned size = 0;
  EXPECT_EQ(ZQ_API_GetPacketSize(&mRecord, &size), 0);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&second), ApiErrorCode_InvalidParameter);
  ASSERT_EQ(ZQ_API_DisconnectSensor(&mRecord), 0);
  EXPECT_EQ(ZQ_API_ConnectSensor(&second, 20), 0);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&second), 0);
}

// The table of every export covers every exported name.
TEST(ApiEveryExportCallTest, NamesEveryExportOnce) {
  std::set<std::string> exported;
  FILE* file = std::fopen(ZQ_TEST_EXPORTED_SYMBOLS, "r");
  ASSERT_NE(file, nullptr);
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.empty() || name[0] == '#') continue;
    // The two of C++ linkage, by their plain names.
    for (const char* plain : {"ZQ_API_SetMaxTemperatureSensorVisibilityAccess",
                              "ZQ_API_Sensor_RegisterMessageHandler"}) {
      if (name.rfind("_Z", 0) == 0 && name.find(plain) != std::string::npos) name = plain;
    }
    exported.insert(name);
  }
  std::fclose(file);
  std::set<std::string> called;
  for (const SExportCall& call : zq_test::everyExportCall()) {
    EXPECT_TRUE(called.insert(call.mName).second) << call.mName;
  }
  EXPECT_EQ(called, exported);
}

// Every export from inside every callback answers a code; then the deliveries go on (the
// stop and the start the table calls last leave a stream running), a stop from inside ends the
// stream, and the host's disconnection returns.
TEST_F(ApiCallbackReentryTest, EveryExportFromInsideEveryCallbackAnswersACode) {
  std::vector<EKind> kinds(std::begin(sKinds), std::end(sKinds));
  kinds.push_back(EKind::Discovery);
  for (EKind kind : kinds) {
    SCOPED_TRACE(kindName(kind));
    connect(kind == EKind::Discovery ? sDiscoveredAddress : sReentryAddress);
    SExportScratch scratch;
    scratch.mSetPath = mDirectory + "/set.json";
    scratch.mSavePath = mDirectory + "/saved.json";
    scratch.mMissingPath = mDirectory + "/none/nothing";
    scratch.mStatus = &CInside::onStatus;
    scratch.mLive = &CInside::onLive;
    scratch.mPil = &CInside::onPil;
    scratch.mCloud = &CInside::onCloud;
    scratch.mZil = &CInside::onZil;
    scratch.mDiscovery = &CInside::onDiscovery;
    scratch.mTemperature = &CInside::onTemperature;
    const std::vector<SExportCall> calls = zq_test::everyExportCall();
    const bool streaming =
        kind != EKind::Status && kind != EKind::Temperature && kind != EKind::Discovery;
    std::map<std::string, int> answers;
    std::atomic<bool> asked{false};
    std::atomic<bool> done{false};
    CInside::TAction action = [&](ZQSensor* sensor) {
      if (asked.exchange(true)) return;
      scratch.mSensor = sensor;
      for (const SExportCall& call : calls) {
        // The stream's own stop comes in a later callback, which the test checks.
        if (streaming && std::strcmp(call.mName, "ZQ_API_StopAcquisition") == 0) continue;
        answers[call.mName] = call.mCall(scratch);
      }
      done = true;
    };
    // A stream's set is saved while it runs (its type and packets): the table's load restarts
    // it as it is. The action waits for it. A sensor is discovered once: its set comes first.
    std::atomic<bool> saved{false};
    inside().setAction(kind, [&, action = std::move(action)](ZQSensor* sensor) {
      if (saved.load()) action(sensor);
    });
    if (!streaming) {
      ASSERT_EQ(ZQ_API_SaveParameterSet(&mRecord, scratch.mSetPath.c_str()), 0);
      saved = true;
    }
    startDeliveries(kind);
    if (streaming) {
      ASSERT_EQ(ZQ_API_SaveParameterSet(&mRecord, scratch.mSetPath.c_str()), 0);
      saved = true;
    }
    const std::function<void()> keepComing = poke();
    ASSERT_TRUE(test::waitFor(
        [&] {
          keepComing();
          return done.load();
        },
        sBound));
    for (const auto& answer : answers)
      EXPECT_TRUE(isCode(answer.second)) << answer.first << " answered " << answer.second;
    // What a callback is refused, and what belongs to the running acquisition.
    EXPECT_EQ(answers["ZQ_API_Initalize"], ApiErrorCode_NotSuccessful);
    EXPECT_EQ(answers["ZQ_API_Exit"], ApiErrorCode_NotSuccessful);
    EXPECT_EQ(answers["ZQ_API_DisconnectSensor"], ApiErrorCode_NotSuccessful);
    EXPECT_EQ(answers["ZQ_API_ConnectSensor"], ApiErrorCode_SensorAlreadyConnected);
    for (const char* setter :
         {"ZQ_API_SetROI", "ZQ_API_SetRegion", "ZQ_API_EnableRegion", "ZQ_API_SetFluxino",
          "ZQ_API_LoadParameterSetFromFile", "ZQ_API_SaveParameterSet", "ZQ_API_SetPacketSize"}) {
      EXPECT_EQ(answers[setter], 0) << setter;
    }
    if (streaming) {
      EXPECT_EQ(answers["ZQ_API_LoadCalibrationDataFromSensor"], ApiErrorCode_SensorBusy);
      EXPECT_EQ(answers["ZQ_API_StartAcquisition"], ApiErrorCode_NotSuccessful);
    } else {
      EXPECT_EQ(answers["ZQ_API_StartAcquisition"], 0);
      EXPECT_EQ(answers["ZQ_API_StopAcquisition"], 0);
    }
    // The deliveries go on; a sensor is discovered once.
    if (kind != EKind::Discovery) {
      EXPECT_TRUE(waitFor(kind, 3));
    }
    EXPECT_EQ(__atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE), 30);
    if (streaming) {
      std::atomic<int> stopped{1};
      std::atomic<bool> stopAsked{false};
      inside().setAction(kind, [&](ZQSensor* sensor) {
        if (!stopAsked.exchange(true)) stopped = ZQ_API_StopAcquisition(sensor);
      });
      EXPECT_TRUE(test::waitFor([&] { return stopped.load() != 1; }, sBound));
      EXPECT_EQ(stopped.load(), 0);
      EXPECT_EQ(ZQ_API_StopAcquisition(&mRecord), ApiErrorCode_NotSuccessful);
    }
    disconnectAndExit();
  }
}

}  // namespace
}  // namespace zq
