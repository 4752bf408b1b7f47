// The two call frames end to end: argument checks in order, the codes, the call log records
// and the life of the sensor objects in the slots, with a fake sensor behind the factory seam.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_writer.h"
#include "zq/log/zq_logger.h"
#include "zq_api.h"
#include "zq_api_fake_sensor.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"

namespace zq {
namespace {

using zq_test::CFakeSensor;

// A flat copy of one captured log record, so that the tests can compare its level, text and origin
// after the library has shut down.
struct SRecord {
  ELogLevel mLevel;
  std::string mLogger;
  std::string mText;
  std::string mFunction;
  unsigned mLine;
};

// Keeps every record of the library's loggers.
std::unique_ptr<ALogWriter> recordCapture(std::shared_ptr<std::vector<SRecord>> records,
                                          std::shared_ptr<std::mutex> mutex) {
  // The lambda holds its own shares of the vector and the mutex, so both stay alive as long as the
  // writer does, even if the fixture that made them is already gone.
  return std::make_unique<test::CCaptureWriter>(
      [records, mutex](const test::SCapturedRecord& record) {
        // A record may be written while another thread reads the vector, so appending takes the
        // same mutex that takeRecords() holds while it copies and clears.
        std::lock_guard<std::mutex> lock(*mutex);
        records->push_back({record.mLevel, "", record.mText, record.mFunction, record.mLine});
      },
      "${logdata}");
}

// Each test starts with a running library, a fresh script for the fake sensor and a capturing
// writer on the manager's logger. A test may call ZQ_API_Exit() itself: TearDown() calls it again
// and ignores the answer.
class ApiFramesTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // The script is shared by all the tests in the process, so its counters, events and planned
    // results would otherwise carry over from the test before.
    CFakeSensor::script().reset();
    // The factory must be in place before a test connects, or the manager would not build the fake
    // sensor.
    CApiManager::sSensorFactory = &CFakeSensor::create;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    CLogManager* logManager = CLogManager::getInstance();
    ASSERT_NE(logManager, nullptr);
    CLogger* logger = logManager->getOrCreateLogger(CApiManager::getLoggerNamespace());
    // The writer has to be added again after an exit and a new initialisation, as the first test
    // does.
    logger->addWriter(recordCapture(mRecords, mMutex));
  }
  void TearDown() override {
    // Exit comes before the factory is cleared, because it still disconnects and destroys whatever
    // sensors a test left connected.
    ZQ_API_Exit();
    CApiManager::sSensorFactory = nullptr;
  }

  // The records written since the last call, the library's own start-up ones skipped.
  std::vector<SRecord> takeRecords() {
    CLogManager* logManager = CLogManager::getInstance();
    // Flushing brings records still on their way to the writer into the vector before it is read.
    // The null check lets a test collect records after ZQ_API_Exit(), when there may be no log
    // manager.
    if (logManager != nullptr) logManager->flush();
    std::lock_guard<std::mutex> lock(*mMutex);
    std::vector<SRecord> taken;
    for (const SRecord& record : *mRecords) {
      // rfind(prefix, 0) can match at position 0 only, so this is a "starts with" test; records
      // with other beginnings are left out of the result.
      if (record.mText.rfind("ZQ_API_", 0) == 0 || record.mText.rfind("API Manager", 0) == 0) {
        taken.push_back(record);
      }
    }
    // The skipped records go too, so the next call sees nothing older than this one.
    mRecords->clear();
    return taken;
  }

  // The rest of the record is zero, connectionState included. The index picks the slot, and two
  // records meant to be connected together need different addresses.
  static ZQSensor makeRecord(int index, const char* ip = "192.0.2.7", unsigned short port = 40) {
    ZQSensor record = {};
    record.index = index;
    // The address must be shorter than the field, since strncpy adds no terminator to a text that
    // fills it.
    std::strncpy(record.ipAddress, ip, sizeof(record.ipAddress));
    record.port = port;
    return record;
  }

  // Builds the pointer text expected in the log records. It does not serve for a null pointer,
  // which the log renders as 0 whatever %p gives on the platform.
  static std::string address(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", pointer);
    return buffer;
  }

  std::shared_ptr<std::vector<SRecord>> mRecords = std::make_shared<std::vector<SRecord>>();
  std::shared_ptr<std::mutex> mMutex = std::make_shared<std::mutex>();
};

int onDiscovery = 0;
void discoveryCallback(DiscoveryEventType, const SApiDetectedSensor*, void*) { ++onDiscovery; }
// This callback and the three after it only give the register exports a valid function of the
// right signature; their return value plays no part in the checks.
int liveCallback(ZQSensor*, ImageDataType, int, int, int, unsigned char*) { return 0; }
int pilCallback(ZQSensor*, ImageDataType, int, int, int, unsigned short*, unsigned short*,
                unsigned short*, int, void*) {
  return 0;
}
int cloudCallback(ZQSensor*, ImageDataType, unsigned int, unsigned int, ZQ_3DPOINT*,
                  unsigned short*, unsigned short*, unsigned int*, unsigned int*, unsigned int,
                  void*) {
  return 0;
}
int zilCallback(ZQSensor*, ImageDataType, int, int, float, float, unsigned short*, unsigned short*,
                unsigned short*, float, int, void*) {
  return 0;
}

// One table row: the call and the code it gives on a running library without sensors. The order of
// the rows matters, because the first test compares record i with row i: rows that write no record
// must stay at the end, and the detected list must be fetched before it is released.
struct SExport {
  const char* mName;
  std::function<int()> mCall;
  int mAfterInit;
};

// Every manager-call and per-sensor export there is, with arguments a host would pass; the
// answers once the library runs and no sensor is connected.
std::vector<SExport> everyExport(ZQSensor& record, const SApiDetectedSensorList*& list) {
  // Static storage lets the lambda use the array without capturing it and keeps it alive after
  // this function returns. The record and the list are captured by reference instead, so the
  // caller's variables must outlive the table.
  static const unsigned short ports[] = {3956};
  return {
      {"ZQ_API_ConnectSensor", [&record] { return ZQ_API_ConnectSensor(&record, -5); }, -20171},
      {"ZQ_API_DisconnectSensor", [&record] { return ZQ_API_DisconnectSensor(&record); }, -100},
      {"ZQ_API_Discovery_SetCallback",
       [] { return ZQ_API_Discovery_SetCallback(&discoveryCallback, nullptr); }, 0},
      {"ZQ_API_Discovery_SetPorts", [] { return ZQ_API_Discovery_SetPorts(ports, 1); }, 0},
      {"ZQ_API_Discovery_GetDetectedSensorList",
       [&list] { return ZQ_API_Discovery_GetDetectedSensorList(&list); }, 0},
      {"ZQ_API_DetectedSensorList_Release",
       [&list] { return ZQ_API_DetectedSensorList_Release(list); }, 0},
      {"ZQ_API_RegisterLiveImageCB", [] { return ZQ_API_RegisterLiveImageCB(&liveCallback); }, 0},
      {"ZQ_API_RegisterPilImageCB", [] { return ZQ_API_RegisterPilImageCB(&pilCallback); }, 0},
      {"ZQ_API_RegisterPointCloudCB", [] { return ZQ_API_RegisterPointCloudCB(&cloudCallback); },
       0},
      {"ZQ_API_RegisterZilImageCB", [] { return ZQ_API_RegisterZilImageCB(&zilCallback); }, 0},
      {"ZQ_API_SetLaserPower",
       [&record] {
         bool on = true;
         return CApiManagerGuard::sensorCall(&record, "ZQ_API_SetLaserPower",
                                             &ASensor::setLaserPower, on);
       },
       -100},
      {"ZQ_API_StartAcquisition",
       [&record] {
         return CApiManagerGuard::sensorCall(&record, "ZQ_API_StartAcquisition",
                                             &ASensor::startAcquisition);
       },
       -100},
  };
}

TEST_F(ApiFramesTest, EveryExportAnswersNotInitialisedOutsideTheLibraryAndWritesNoRecord) {
  ZQSensor record = makeRecord(0);
  const SApiDetectedSensorList* list = nullptr;
  std::vector<SExport> exports = everyExport(record, list);
  takeRecords();
  ZQ_API_Exit();
  // The check for a running library comes before the argument checks: connecting with -5 answers
  // -999 here, but -20171 once the library runs.
  for (const SExport& e : exports) EXPECT_EQ(e.mCall(), -999) << e.mName;
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(CFakeSensor::script().mCreated, 0);

  // Running, each answers and writes its one record through the manager's or the sensor's
  // logger; the per-sensor ones write nothing on a failed lookup.
  ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
  CLogger* logger =
      CLogManager::getInstance()->getOrCreateLogger(CApiManager::getLoggerNamespace());
  logger->addWriter(recordCapture(mRecords, mMutex));
  takeRecords();
  size_t managerCalls = 0;
  for (const SExport& e : exports) {
    EXPECT_EQ(e.mCall(), e.mAfterInit) << e.mName;
    // -100 marks a failed slot lookup, which leaves no record in the per-sensor calls.
    // Disconnecting gives the same code but runs as a manager call and is logged, so it is counted
    // by name; that makes ten records for twelve rows.
    if (e.mAfterInit != -100 || std::strcmp(e.mName, "ZQ_API_DisconnectSensor") == 0) {
      ++managerCalls;
    }
  }
  const std::vector<SRecord> records = takeRecords();
  ASSERT_EQ(records.size(), managerCalls);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].mText.rfind(exports[i].mName + std::string("( "), 0), 0u)
        << records[i].mText;
    // Function and line are the same for all these exports because one shared frame writes their
    // records. Moving the log statement there means changing the number below.
    EXPECT_EQ(records[i].mFunction, "safeApiCall");
    EXPECT_EQ(records[i].mLine, 106u);
  }
}

TEST_F(ApiFramesTest, ConnectChecksItsArgumentsInOrderAndOneRecordCanHoldOneSlot) {
  EXPECT_EQ(ZQ_API_ConnectSensor(nullptr, 1), -1);
  // These calls combine several doubtful values, so the code shows which check speaks first: index
  // 16 with port 0 gives -1015, while index -1 with a second argument of 0 or -5 gives -20171.
  ZQSensor record = makeRecord(16, "192.0.2.7", 0);
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 1), -1015);
  record = makeRecord(-1);
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 0), -20171);
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, -5), -20171);
  EXPECT_EQ(CFakeSensor::script().mCreated, 0);
  takeRecords();

  // An empty address reaches the sensor object, which refuses it.
  record = makeRecord(0, "", 4000);
  // An arbitrary mark: finding 0 afterwards proves that a failed connect writes the state instead
  // of leaving it alone.
  record.connectionState = 77;
  CFakeSensor::script().mConnectResult = -20100;
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 1), -20100);
  EXPECT_EQ(record.connectionState, 0);
  std::vector<SRecord> records = takeRecords();
  // One connect writes two records. The inner one names slot, address and port; the outer one
  // lists the raw arguments and comes second, because it is written once the result is known.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].mLevel, ELogLevel::Error);
  EXPECT_EQ(records[0].mText,
            "ZQ_API_ConnectSensor( CamIndex: 0, IP Address: , Port: 4000 ) "
            "returned: -20100");
  EXPECT_EQ(records[1].mText,
            "ZQ_API_ConnectSensor( 0, , 4000, " + address(&record) + ", 1 ) returned: -20100");
  // The object made for the refused connection is destroyed at once and does not stay in the slot.
  EXPECT_EQ(CFakeSensor::script().mDestroyed, 1);

  CFakeSensor::script().mConnectResult = 0;
  record = makeRecord(0);
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 1), 0);
  EXPECT_EQ(record.connectionState, 30);
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 1), -20174);
  // The copy has the same index and contents but another address. The slot belongs to the record
  // that connected it, so the copy finds it occupied when connecting (-20174) and finds no sensor
  // when disconnecting or calling (-100).
  ZQSensor copy = record;
  EXPECT_EQ(ZQ_API_ConnectSensor(&copy, 1), -20174);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&copy), -100);
  bool on = true;
  EXPECT_EQ(
      CApiManagerGuard::sensorCall(&copy, "ZQ_API_SetLaserPower", &ASensor::setLaserPower, on),
      -100);
  takeRecords();
  EXPECT_EQ(ZQ_API_DisconnectSensor(&record), 0);
  EXPECT_EQ(record.connectionState, 0);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&record), -100);
  records = takeRecords();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].mText, "ZQ_API_DisconnectSensor( CamIndex: 0 ) returned: 0");
  EXPECT_EQ(records[1].mText, "ZQ_API_DisconnectSensor( " + address(&record) + " ) returned: 0");
  EXPECT_EQ(records[1].mLevel, ELogLevel::Info);
  EXPECT_EQ(records[3].mText, "ZQ_API_DisconnectSensor( " + address(&record) + " ) returned: -100");
  EXPECT_EQ(records[3].mLevel, ELogLevel::Error);
  EXPECT_EQ(ZQ_API_DisconnectSensor(nullptr), -1);
  records = takeRecords();
  // A null record is refused before the inner step, so only the outer record appears.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].mText, "ZQ_API_DisconnectSensor( 0 ) returned: -1");
  EXPECT_EQ(CFakeSensor::script().mCreated, CFakeSensor::script().mDestroyed);
}

TEST_F(ApiFramesTest, FailedInitialisationOfTheSensorObjectLeavesTheSlotFree) {
  CFakeSensor::script().mInitializeResult = -5;
  ZQSensor record = makeRecord(4);
  // The slot must be given back when initialisation fails; otherwise the second connect below
  // would answer -20174 instead of 0.
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 1), -5);
  EXPECT_EQ(CFakeSensor::script().mDestroyed, 1);
  CFakeSensor::script().mInitializeResult = 0;
  EXPECT_EQ(ZQ_API_ConnectSensor(&record, 1), 0);
  EXPECT_EQ(ZQ_API_DisconnectSensor(&record), 0);
}

TEST_F(ApiFramesTest, PerSensorRecordsRenderEveryKindOfValue) {
  ZQSensor first = makeRecord(0);
  // Another device: one device goes into one slot only.
  ZQSensor third = makeRecord(3, "192.0.2.8");
  ASSERT_EQ(ZQ_API_ConnectSensor(&first, 1), 0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&third, 1), 0);
  takeRecords();

  bool on = true;
  EXPECT_EQ(
      CApiManagerGuard::sensorCall(&first, "ZQ_API_SetLaserPower", &ASensor::setLaserPower, on), 0);
  EXPECT_EQ(
      CApiManagerGuard::sensorCall(&third, "ZQ_API_StartAcquisition", &ASensor::startAcquisition),
      -5);
  // The records are what is checked below; the results are the fake sensor's own.
  float pitch = 1e-7f;
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_SetTiltCorrectionPitch",
                                     &ASensor::setTiltCorrectionPitch, pitch);
  const char* none = nullptr;
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_SetFluxinoConfiguration",
                                     &ASensor::setFluxinoConfiguration, none);
  unsigned int interval = 250;
  // Function pointers are logged only as set or not set: this one appears as 1, the null one below
  // as 0.
  TemperatureDataCallback callback = [](ZQSensor*, unsigned int, const ZQTemperatureData*, void*) {
  };
  TemperatureDataCallback noCallback = nullptr;
  void* userData = nullptr;
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_StartTemperatureDataLogging",
                                     &ASensor::startTemperatureDataLogging, interval, callback,
                                     userData);
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_StartTemperatureDataLogging",
                                     &ASensor::startTemperatureDataLogging, interval, noCallback,
                                     userData);
  int index = 1;
  // Starts at 0 but is logged as 0.25, which shows that arguments are rendered after the call,
  // when the outputs are filled.
  double time = 0;
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_GetExposureDuration",
                                     &ASensor::getExposureDuration, index, time);
  unsigned short low = 3, high = 65535;
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_SetPrefilterLaserLineThickness",
                                     &ASensor::setPrefilterLaserLineThickness, low, high);
  unsigned long long period = 0;
  EXPECT_EQ(CApiManagerGuard::sensorCall(&first, "ZQ_API_GetMetaDataTimeStampPeriod",
                                         &ASensor::getMetaDataTimeStampPeriod, period),
            3);
  ClarivoAlgorithmType algorithm = ClarivoAlgorithm_Unknown;
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_SetClarivoAlgorithm",
                                     &ASensor::setClarivoAlgorithm, algorithm);
  // The model field is 32 bytes and the device filled all of them.
  std::unique_ptr<char[]> model(new char[32]);
  std::unique_ptr<char[]> part(new char[16]);
  // The buffer carries its size, so rendering can stop after 32 characters without looking for a
  // terminator.
  SApiTextBuffer modelText{model.get(), 32};
  SApiTextBuffer partText{part.get(), 16};
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_GetSensorModelName",
                                     &ASensor::getSensorModelName, modelText, partText);
  // A text of 64 KiB and more is cut to what fits into one record, never dropped.
  std::string huge(65536, 'h');
  const char* hugeText = huge.c_str();
  (void)CApiManagerGuard::sensorCall(&first, "ZQ_API_SetFluxinoConfiguration",
                                     &ASensor::setFluxinoConfiguration, hugeText);

  const std::vector<SRecord> records = takeRecords();
  ASSERT_EQ(records.size(), 12u);
  const std::string ok = " returned: 0 (Error code: 0 | Function was successful)";
  EXPECT_EQ(records[0].mText, "ZQ_API_SetLaserPower( SensorIdx: 0, 1 )" + ok);
  EXPECT_EQ(records[0].mLevel, ELogLevel::Info);
  EXPECT_EQ(records[0].mFunction, "logApiCall");
  EXPECT_EQ(records[0].mLine, 171u);
  EXPECT_EQ(records[1].mText,
            "ZQ_API_StartAcquisition( SensorIdx: 3 ) returned: -5 (Error code: "
            "-5 | Function was not successful)");
  EXPECT_EQ(records[1].mLevel, ELogLevel::Error);
  EXPECT_EQ(records[2].mText, "ZQ_API_SetTiltCorrectionPitch( SensorIdx: 0, 1e-07 )" + ok);
  EXPECT_EQ(records[3].mText, "ZQ_API_SetFluxinoConfiguration( SensorIdx: 0, <null> )" + ok);
  EXPECT_EQ(records[4].mText, "ZQ_API_StartTemperatureDataLogging( SensorIdx: 0, 250, 1, 0 )" + ok);
  EXPECT_EQ(records[5].mText, "ZQ_API_StartTemperatureDataLogging( SensorIdx: 0, 250, 0, 0 )" + ok);
  EXPECT_EQ(records[6].mText, "ZQ_API_GetExposureDuration( SensorIdx: 0, 1, 0.25 )" + ok);
  EXPECT_EQ(records[7].mText,
            "ZQ_API_SetPrefilterLaserLineThickness( SensorIdx: 0, 3, 65535 )" + ok);
  EXPECT_EQ(records[8].mText,
            "ZQ_API_GetMetaDataTimeStampPeriod( SensorIdx: 0, "
            "18446744073709551615 ) returned: 3 (Error code is not listed)");
  // An unlisted positive result such as 3 is still logged as Info; the -5 above is an Error.
  EXPECT_EQ(records[8].mLevel, ELogLevel::Info);
  EXPECT_EQ(records[9].mText, "ZQ_API_SetClarivoAlgorithm( SensorIdx: 0, -1 )" + ok);
  EXPECT_EQ(records[10].mText, "ZQ_API_GetSensorModelName( SensorIdx: 0, " + std::string(32, 'M') +
                                   ", " + std::string(16, 'P') + " )" + ok);
  const std::string& cut = records[11].mText;
  EXPECT_EQ(cut.rfind("ZQ_API_SetFluxinoConfiguration( SensorIdx: 0, hhhh", 0), 0u);
  // The bounds are loose on purpose: they prove that the text was cut but not lost, without fixing
  // the exact limit.
  EXPECT_GT(cut.size(), 1000u);
  EXPECT_LT(cut.size(), 65536u);
  // The records must outlive their connection.
  ZQ_API_Exit();
}

TEST_F(ApiFramesTest, ExitDisconnectsEverySensorInSlotOrder) {
  // Slot 7 is connected before slot 0, so slot order and connection order give different results.
  ZQSensor seventh = makeRecord(7);
  ZQSensor first = makeRecord(0, "192.0.2.8");
  ASSERT_EQ(ZQ_API_ConnectSensor(&seventh, 1), 0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&first, 1), 0);
  takeRecords();
  // Drops the events of the two connects, leaving only what the exit causes.
  CFakeSensor::script().reset();
  ZQ_API_Exit();
  EXPECT_EQ(first.connectionState, 0);
  EXPECT_EQ(seventh.connectionState, 0);
  const std::vector<std::string> events = CFakeSensor::script().events();
  // Each sensor is destroyed before the next one is disconnected.
  const std::vector<std::string> expected = {"disconnect S#00", "destroyed S#00", "disconnect S#07",
                                             "destroyed S#07"};
  EXPECT_EQ(events, expected);
  const std::vector<SRecord> records = takeRecords();
  // Exit does not pass through the exported disconnect, so the outer records with the pointer are
  // absent, and the manager's own record comes last.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].mText, "ZQ_API_DisconnectSensor( CamIndex: 0 ) returned: 0");
  EXPECT_EQ(records[1].mText, "ZQ_API_DisconnectSensor( CamIndex: 7 ) returned: 0");
  EXPECT_EQ(records[2].mText, "API Manager is destroyed");
}

// Exports on one slot race its disconnect and reconnect: an export either reaches the object
// it looked up, alive until its record is written, or finds the slot free.
TEST_F(ApiFramesTest, ConcurrencyExportsRacingADisconnectNeverReachADestroyedSensor) {
  ZQSensor record = makeRecord(5);
  ASSERT_EQ(ZQ_API_ConnectSensor(&record, 1), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<long> calls{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        bool on = false;
        const int result = CApiManagerGuard::sensorCall(&record, "ZQ_API_GetLaserPower",
                                                        &ASensor::getLaserPower, on);
        // Besides success, a caller may meet a free slot (-100) or -1006 while the slot changes
        // hands; any other code counts as an error.
        if (result != 0 && result != -100 && result != -1006) ++unexpected;
        ++calls;
        // Leaves the disconnecting thread its turn at the slot's lock.
        std::this_thread::yield();
      }
    });
  }
  const int rounds = 10000;
  // Failures are counted and checked after the join. Leaving the test early would destroy threads
  // that are still joinable, which terminates the process.
  int failedRounds = 0;
  for (int round = 0; round < rounds; ++round) {
    if (ZQ_API_DisconnectSensor(&record) != 0) ++failedRounds;
    if (ZQ_API_ConnectSensor(&record, 1) != 0) ++failedRounds;
  }
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failedRounds, 0);
  EXPECT_EQ(unexpected, 0);
  // Guards against passing without any race, should the callers never have run.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(CFakeSensor::script().mUsedAfterDestruction, 0);
  // The last round ends connected, so this disconnect must succeed. With the first connect and
  // 10000 rounds, 10001 objects have been created, and as many must be destroyed.
  EXPECT_EQ(ZQ_API_DisconnectSensor(&record), 0);
  EXPECT_EQ(CFakeSensor::script().mCreated, CFakeSensor::script().mDestroyed);
}

}  // namespace
}  // namespace zq
