// Temperatures, identity, network settings and the firmware update through the C interface,
// against an emulated sensor on a loopback address of the test's own network namespace.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_product_model_parameters.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/gev/bootstrap/zq_gev_bootstrap.h"
#include "zq_api.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using TLines = std::vector<std::string>;
using zq_test::CStatusRecorder;

// One fixture serves the temperature, administration and firmware suites, which are aliases of it.
// A test fills mModel, and mFaults where it needs them, before connect(), then calls the C
// interface on mRecord or goes to mSensor directly. The outcome is read from three sides: the
// results and outputs of the calls, the emulated device's write log through takeWrites(), and the
// messages to the host through firmwareProgress().
class ApiPeripheryTest : public CApiEmulatedSensorFixture {
 protected:
  void SetUp() override {
    CApiEmulatedSensorFixture::SetUp();
    // The status recorder is one instance for the whole process. Without the reset, a marker left
    // by an earlier test would end the wait in firmwareProgress() at once, and old percentages
    // would be counted as new ones.
    CStatusRecorder::instance().reset();
  }
  void TearDown() override {
    CApiEmulatedSensorFixture::TearDown();
    // Files go before the directory because rmdir removes only an empty one. Results are ignored:
    // a path that is already gone does no harm here.
    for (const std::string& path : mFiles) std::remove(path.c_str());
    if (!mDirectory.empty()) rmdir(mDirectory.c_str());
  }

  // Hides the base's connect() so that the tests here connect with the recorder as status
  // callback; firmwareProgress() finds its messages only that way.
  void connect() { CApiEmulatedSensorFixture::connect(&CStatusRecorder::onStatus); }

  // The device's writes since the last call, "Name=value".
  TLines takeWrites() {
    // Tests compare the result exactly, order included, so a stray write fails them. The first
    // call after connect() is compared the same way, which means that connecting must leave
    // nothing in the log.
    TLines lines;
    for (const SEmulatorWrite& write : mDevice->getWriteLog())
      lines.push_back(write.mName + "=" + std::to_string(write.mValue));
    // Emptied only after the lines are built, so that the next row of a table sees its own writes
    // alone.
    mDevice->clearWriteLog();
    return lines;
  }

  // The lines holding any of the parts.
  static size_t countLines(const test::CLines& lines, const std::vector<std::string>& parts) {
    size_t count = 0;
    for (const std::string& line : lines.get()) {
      for (const std::string& part : parts) {
        if (line.find(part) == std::string::npos) continue;
        ++count;
        // Leaves the loop over the parts: a line that holds two of them still counts once.
        break;
      }
    }
    return count;
  }

  // Matches a part of the line, so a record is found whatever the log puts before or after it.
  // Tests poll it through waitFor instead of asking once.
  static bool hasLine(const test::CLines& lines, const std::string& part) {
    for (const std::string& line : lines.get()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // A path of this test's own directory: copies of the suite run side by side, each with the
  // same process id in its own namespace.
  std::string tempPath(const std::string& name) {
    // The directory is made on first use, so a test without files leaves nothing to remove; later
    // calls reuse it.
    if (mDirectory.empty()) {
      std::string pattern = ::testing::TempDir() + "periphery_XXXXXX";
      // mkdtemp replaces the six X in place and therefore needs a writable buffer. The slash is
      // added only on success, and mDirectory stays empty on failure, so TearDown then has no
      // directory to remove.
      if (mkdtemp(&pattern[0]) != nullptr) mDirectory = pattern + "/";
    }
    return mDirectory + name;
  }

  // Writes a file of exactly the given size and notes its path for TearDown. The stream closes
  // when the function returns, so the caller can hand the path on at once with all bytes flushed.
  std::string writeFile(const std::string& name, size_t size) {
    const std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The low byte of 7 i + 3: 3, 10, 17 and so on up to 255 at i = 36, then 6. As 7 is odd, the
    // pattern repeats only after 256 bytes, so a lost or shifted byte shows when contents are
    // compared.
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
    mFiles.push_back(path);
    return path;
  }

  // The percentages of the firmware messages sent so far (a marker sent after them is awaited).
  std::vector<int> firmwareProgress() {
    // The marker stays in the recorder, so a second call without a reset in between would find the
    // old one and not wait. Each test here calls this once, after the update has returned.
    mSensor->notifyUser(MessageType_Information, SubMessageType_0, 0, "marker");
    EXPECT_TRUE(test::waitFor([] {
      const auto messages = CStatusRecorder::instance().messages();
      return std::any_of(messages.begin(), messages.end(), [](const CStatusRecorder::SMessage& m) {
        return m.mText.find("marker") != std::string::npos;
      });
    }));
    std::vector<int> values;
    for (const CStatusRecorder::SMessage& m : CStatusRecorder::instance().messages()) {
      // Other messages, the marker among them, are passed over; only the firmware ones must have
      // the type, subtype and value checked below.
      if (m.mText.find("3D Sensor Index 0: FW_Update status - ") == std::string::npos) continue;
      EXPECT_EQ(m.mType, MessageType_Information);
      EXPECT_EQ(m.mSubType, SubMessageType_1);
      EXPECT_EQ(m.mValue, 4);
      // The percentage follows the last blank: a text ending in "status - 37" gives 37. The text
      // matched above ends in a blank, so rfind has one to find.
      values.push_back(std::stoi(m.mText.substr(m.mText.rfind(' ') + 1)));
    }
    return values;
  }

  // Paths that TearDown removes. A test that creates a file without writeFile() must add it here,
  // or the directory is not empty and stays behind.
  std::vector<std::string> mFiles;
  // Empty until tempPath() has made the directory; then it ends in a slash, so names are simply
  // appended.
  std::string mDirectory;
};

// What a logging callback saw; filled on a library worker.
struct SLoggedBatches {
  // Guards the three vectors below. The two atomics are used outside it.
  std::mutex mMutex;
  // Entry i of this vector and of the two after it belongs to the same call, since onData appends
  // to all three under one lock.
  std::vector<std::vector<ZQTemperatureData>> mBatches;
  std::vector<ZQSensor*> mSensors;
  std::vector<void*> mUserData;
  // Calls of onData running at this moment; back to 0 only when the last one has finished its
  // work.
  std::atomic<int> mInside{0};
  // Set once two calls ran at the same time, and not cleared again, so a test can check it at the
  // end.
  std::atomic<bool> mOverlapped{false};

  // The user data is the object itself, which therefore has to outlive the logging it was
  // registered for. The records are copied out of the library's array, because the tests read them
  // after the call has returned.
  static void onData(ZQSensor* sensor, unsigned int count, const ZQTemperatureData* data,
                     void* userData) {
    auto* self = static_cast<SLoggedBatches*>(userData);
    // The increment yields the new count in one atomic step, so of two calls at once at least one
    // sees 2, without any lock that would itself keep them apart.
    if (++self->mInside > 1) self->mOverlapped = true;
    {
      // Held for the appends only. If it covered the sleep below, count() would wait 20 ms for
      // each running callback.
      std::lock_guard<std::mutex> lock(self->mMutex);
      self->mBatches.emplace_back(data, data + count);
      self->mSensors.push_back(sensor);
      self->mUserData.push_back(userData);
    }
    // Long enough for a stop to find the callback running.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Comes last, so that a count of 0 after a stop proves the whole body has ended, sleep
    // included.
    --self->mInside;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mBatches.size();
  }
};

using ApiTemperatureTest = ApiPeripheryTest;

// The list is ordered by visibility first and by the device's order within a level, and the limit
// cuts its end. Sensor B, the only documented Beginner, is therefore index 0 although the device
// names it second, and a higher limit appends sensors without moving the earlier indices.
TEST_F(ApiTemperatureTest, SensorsAreListedByVisibilityUpToTheLimit) {
  mModel.mTemperatureSensors = {
      {"A", 0, "Sensor A", "first", "Expert"},
      {"B", 1, "Sensor B", "second", "Beginner"},
      {"C", 2, "Sensor C", "third", "Expert"},
      {"G", 3, "Sensor G", "fourth", "Guru"},
      {"U", 4, "U", "", "Beginner"},  // undocumented: listed as invisible
      {"lsm6ds3_accelerometer", 5, "Board", "the board", "Guru"},
  };
  connect();
  ZQSensor* s = &mRecord;
  // Reads the list as a host does, count first and then each name, and also asks for the first
  // index beyond it.
  auto listed = [s] {
    std::vector<std::string> names;
    unsigned int count = 0;
    EXPECT_EQ(ZQ_API_GetNumberOfTemperatureSensors(s, &count), 0);
    for (unsigned int i = 0; i < count; ++i) {
      const char* name = nullptr;
      EXPECT_EQ(ZQ_API_GetTemperatureSensorName(s, i, &name), 0);
      names.push_back(name != nullptr ? name : "<null>");
    }
    const char* beyond = "untouched";
    EXPECT_EQ(ZQ_API_GetTemperatureSensorName(s, count, &beyond),
              ApiErrorCode_TemperatureSensorIndexInvalid);
    // The preset text is no null pointer, so a null here shows that the refused call itself
    // cleared the output.
    EXPECT_EQ(beyond, nullptr);
    return names;
  };
  EXPECT_EQ(listed(), TLines({"Sensor B"}));  // the default limit
  // The limits go up, down and up again, so the list must shrink as well as grow. -7 acts like the
  // lowest level. 9 goes beyond Guru and brings U, which stands last in spite of its Beginner
  // entry because it has no description.
  const struct {
    int mLevel;
    TLines mNames;
  } levels[] = {
      {1, {"Sensor B", "Sensor A", "Sensor C"}},
      {2, {"Sensor B", "Sensor A", "Sensor C", "Sensor G", "Board"}},
      {-7, {"Sensor B"}},
      {9, {"Sensor B", "Sensor A", "Sensor C", "Sensor G", "Board", "U"}},
  };
  for (const auto& level : levels) {
    SCOPED_TRACE(level.mLevel);
    EXPECT_EQ(ZQ_API_SetMaxTemperatureSensorVisibilityAccess(s, level.mLevel), 0);
    EXPECT_EQ(listed(), level.mNames);
  }
  const char* description = nullptr;
  // The limit is still 9 from the last row, so index 1 is Sensor A, the device's first entry.
  EXPECT_EQ(ZQ_API_GetTemperatureSensorDescription(s, 1, &description), 0);
  EXPECT_STREQ(description, "first");
  // The emulated sensor reads 38.5 + 3 x the selected entry's value.
  float value = 0.0f;
  // Index 2 is Sensor C, whose entry value is 2: 38.5 + 3 x 2 = 44.5.
  EXPECT_EQ(ZQ_API_GetTemperatureSensorValue(s, 2, &value), 0);
  EXPECT_FLOAT_EQ(value, 44.5f);
  // The lowest limit leaves Sensor B alone in the list. The board has entry value 5, so the call
  // below, which takes no index, must still read 38.5 + 3 x 5 = 53.5.
  EXPECT_EQ(ZQ_API_SetMaxTemperatureSensorVisibilityAccess(s, 0), 0);
  EXPECT_EQ(ZQ_API_GetSensorTemperature(s, &value), 0);  // the board, whatever the level
  EXPECT_FLOAT_EQ(value, 53.5f);
  // Index 1 was valid under the higher limit and is refused now; the 53.5 of the call before must
  // be replaced by 0.
  EXPECT_EQ(ZQ_API_GetTemperatureSensorValue(s, 1, &value),
            ApiErrorCode_TemperatureSensorIndexInvalid);
  EXPECT_EQ(value, 0.0f);
}

TEST_F(ApiTemperatureTest, LoggingDeliversTheNewestBatchUntilTheStop) {
  connect();
  ZQSensor* s = &mRecord;
  SLoggedBatches logged;
  // A stop without a start is an error. So is a start without a callback, and the second stop
  // shows that the refused start left nothing running.
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), ApiErrorCode_TemperatureLoggingNotStarted);
  EXPECT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, nullptr, &logged),
            ApiErrorCode_NullCallback);
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), ApiErrorCode_TemperatureLoggingNotStarted);
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 0, true), 0);
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 1, true), 0);
  ASSERT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &SLoggedBatches::onData, &logged), 0);
  // The exact list covers everything since connect(): each sensor is selected before it is
  // enabled, the interval is written before the start, and the refused calls above have written
  // nothing.
  EXPECT_EQ(takeWrites(), TLines({"TemperatureSelector=0", "TemperatureLoggingEnable=1",
                                  "TemperatureSelector=1", "TemperatureLoggingEnable=1",
                                  "TemperatureLoggingInterval=100", "TemperatureLoggingStart=1"}));
  ASSERT_TRUE(test::waitFor([&] { return logged.count() >= 2; }));
  // The null user data is deliberate: had the refused start replaced the running registration, the
  // batches after it would not carry &logged, which the loop at the end checks.
  EXPECT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &SLoggedBatches::onData, nullptr),
            ApiErrorCode_TemperatureLoggingAlreadyStarted);
  // The running logging goes on.
  const size_t before = logged.count();
  // Two more, because the first may already have been on its way when the second start was
  // refused.
  ASSERT_TRUE(test::waitFor([&] { return logged.count() >= before + 2; }));
  ASSERT_EQ(ZQ_API_StopTemperatureDataLogging(s), 0);
  EXPECT_EQ(logged.mInside.load(), 0);  // no callback runs once the stop returned
  const size_t stopped = logged.count();
  // An event that still comes is not delivered.
  const uint8_t record[] = {0, 0x42, 0x1A, 0, 0};
  // The record is complete, id 0 and then 0x421A0000 with the high byte first, which is 38.5f.
  // Only the ended logging can keep it from the host, not a parsing error.
  mSensor->onEvent(0, 0, 0, CApiSensor::sTemperatureLogEventId, record, sizeof record);
  // One write since the start: neither the refused second start nor the late event reached the
  // device.
  EXPECT_EQ(takeWrites(), TLines({"TemperatureLoggingStop=1"}));
  // The vectors are read directly from here on, so the test takes the lock itself. count() must
  // not be called below, as it would lock the same mutex again.
  std::lock_guard<std::mutex> lock(logged.mMutex);
  EXPECT_EQ(logged.mBatches.size(), stopped);
  EXPECT_FALSE(logged.mOverlapped.load());
  for (size_t i = 0; i < logged.mBatches.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(logged.mSensors[i], s);
    EXPECT_EQ(logged.mUserData[i], &logged);
    // Both sensors in each event: positions 0 and 1, 38.5 and 41.5 degrees.
    ASSERT_EQ(logged.mBatches[i].size(), 2u);
    EXPECT_EQ(logged.mBatches[i][0].sensorIndex, 0u);
    EXPECT_FLOAT_EQ(logged.mBatches[i][0].temperature, 38.5f);
    EXPECT_EQ(logged.mBatches[i][1].sensorIndex, 1u);
    EXPECT_FLOAT_EQ(logged.mBatches[i][1].temperature, 41.5f);
  }
}

// Payloads parsed as the message channel hands them over; the delivery run on this thread.
TEST_F(ApiTemperatureTest, PayloadsBecomeRecordsOfListedSensorsOnly) {
  // Positions in the full list are S1 0, S3 1, S100 2, S300 3, Neg 4 and S0 5, the Expert after
  // the Beginners. An event names its sensor in one byte, so 300 and -1 cannot be meant by any
  // record; id 255 below checks that -1 is not taken for its low byte.
  mModel.mTemperatureSensors = {{"S1", 1, "One", "first", "Beginner"},
                                {"S3", 3, "Three", "third", "Beginner"},
                                {"S100", 100, "Hundred", "far", "Beginner"},
                                {"S300", 300, "Beyond", "beyond a byte", "Beginner"},
                                {"Neg", -1, "Negative", "below zero", "Beginner"},
                                {"S0", 0, "Zero", "zero", "Expert"}};
  connect();
  CApiSensorTemperatureComponent& component = mSensor->getTemperatureComponent();
  SLoggedBatches logged;
  ASSERT_EQ(component.startTemperatureDataLogging(100, &SLoggedBatches::onData, &logged), 0);
  // Five bytes make a record: the id, then the bits of a float with the high byte first. 20.0f for
  // id 1 is 01 41 A0 00 00.
  auto record = [](uint8_t id, uint32_t bits) {
    return std::vector<uint8_t>{id, uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8),
                                uint8_t(bits)};
  };
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const uint32_t sTwenty = 0x41A00000;  // 20.0f
  // Each row is one payload. A failed status does not mean that nothing is delivered: the cut
  // record is an error, yet the complete record before it still reaches the host as index 2.
  // Sensor S0 is delivered as index 5 although the default visibility limit does not list it.
  const struct {
    const char* mLabel;
    std::vector<uint8_t> mPayload;
    bool mFailed;
    std::vector<uint32_t> mIndices;  // empty: nothing delivered
  } rows[] = {
      {"ids 1 and 3", join({record(1, sTwenty), record(3, sTwenty)}), false, {0, 1}},
      {"cut record", join({record(100, sTwenty), {0, 1}}), true, {2}},
      {"empty", {}, false, {}},
      // 2 and 255 name no listed sensor, 0 is listed (Expert, last).
      {"unlisted ids",
       join({record(2, sTwenty), record(255, sTwenty), record(0, sTwenty)}),
       false,
       {5}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    const size_t before = logged.count();
    const TStatus status =
        component.onTemperatureDataLogging(0, row.mPayload.empty() ? nullptr : row.mPayload.data(),
                                           static_cast<unsigned int>(row.mPayload.size()));
    EXPECT_EQ(status < 0, row.mFailed) << status;
    // Parsing only stores the batch; this call hands it to the host's callback, here on the test's
    // own thread, so the count can be compared right after it without waiting.
    component.invokeDataLoggingCallback();
    if (row.mIndices.empty()) {
      // With no usable record the callback is not called at all, rather than called with a count
      // of 0.
      EXPECT_EQ(logged.count(), before);
      continue;
    }
    ASSERT_EQ(logged.count(), before + 1);
    std::vector<uint32_t> indices;
    for (const ZQTemperatureData& data : logged.mBatches.back()) {
      indices.push_back(data.sensorIndex);
      EXPECT_FLOAT_EQ(data.temperature, 20.0f);
    }
    EXPECT_EQ(indices, row.mIndices);
  }
  // A batch is delivered once.
  const size_t delivered = logged.count();
  // No payload came since the last delivery, so this call must find nothing to hand over.
  component.invokeDataLoggingCallback();
  EXPECT_EQ(logged.count(), delivered);
  EXPECT_EQ(component.stopTemperatureDataLogging(), 0);
}

// A host callback that throws loses its own batch only: the process goes on, the batches after
// it still come, and the stop answers at once.
TEST_F(ApiTemperatureTest, ACallbackThatThrowsLosesOnlyItsOwnBatch) {
  connect();
  ZQSensor* s = &mRecord;
  struct SThrowingOnce {
    static void onData(ZQSensor*, unsigned int, const ZQTemperatureData*, void* userData) {
      // The counter goes up before the throw, so the first call alone throws and later ones return
      // normally. A count of 2 thus proves that a batch was delivered after the exception.
      if ((*static_cast<std::atomic<int>*>(userData))++ == 0) throw std::runtime_error("host");
    }
  };
  std::atomic<int> calls{0};
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 0, true), 0);
  ASSERT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &SThrowingOnce::onData, &calls), 0);
  ASSERT_TRUE(test::waitFor([&] { return calls.load() >= 2; }));
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), 0);
}

TEST_F(ApiTemperatureTest, ADisconnectionEndsTheLogging) {
  connect();
  ZQSensor* s = &mRecord;
  SLoggedBatches logged;
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 0, true), 0);
  ASSERT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &SLoggedBatches::onData, &logged), 0);
  ASSERT_TRUE(test::waitFor([&] { return logged.count() >= 1; }));
  // The sensor stops answering, the host loses it, and takes it again once it answers.
  SEmulatorFaults silent = mFaults;
  // Changed in a copy, so that mFaults still holds the answering sensor's settings for the way
  // back below.
  silent.mSilent = true;
  mDevice->setFaults(silent);
  // The loss is noticed only after some time without answers, so the check is repeated until it
  // turns negative.
  ASSERT_TRUE(test::waitFor([&] { return mSensor->checkConnection() < 0; }));
  // Logging was running, yet the answer is the lost connection: that is checked before the state
  // of the logging. Once the sensor is back, the same call reports that nothing was started.
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), ApiErrorCode_SensorNotConnected);
  // The object keeps its slot: every export answers the lost connection before it looks at a
  // pointer, except the revision's own null check.
  float value = 0.0f;
  unsigned int number = 0;
  const char* text = nullptr;
  unsigned short revision = 0;
  const int gone = ApiErrorCode_SensorNotConnected;
  // Null arguments are passed on purpose. With a connection, a null serial buffer gives
  // NullPointer and a null callback NullCallback; here the lost connection has to win over both.
  // The last row is the one exception.
  const struct {
    const char* mLabel;
    std::function<int()> mCall;
    int mResult;
  } lost[] = {
      {"temperature", [&] { return ZQ_API_GetSensorTemperature(s, &value); }, gone},
      {"count", [&] { return ZQ_API_GetNumberOfTemperatureSensors(s, &number); }, gone},
      {"name", [&] { return ZQ_API_GetTemperatureSensorName(s, 0, &text); }, gone},
      {"description", [&] { return ZQ_API_GetTemperatureSensorDescription(s, 0, &text); }, gone},
      {"value", [&] { return ZQ_API_GetTemperatureSensorValue(s, 0, &value); }, gone},
      {"visibility", [&] { return ZQ_API_SetMaxTemperatureSensorVisibilityAccess(s, 1); }, gone},
      {"enable", [&] { return ZQ_API_SetTemperatureSensorDataLogging(s, 0, true); }, gone},
      {"start without callback",
       [&] { return ZQ_API_StartTemperatureDataLogging(s, 100, nullptr, nullptr); }, gone},
      {"model", [&] { return ZQ_API_GetSensorModelName(s, nullptr, nullptr); }, gone},
      {"part", [&] { return ZQ_API_GetSensorPartNumber(s, nullptr); }, gone},
      {"revision", [&] { return ZQ_API_GetSensorPartNumberRevision(s, &revision); }, gone},
      {"serial", [&] { return ZQ_API_GetSensorSerialNumber(s, nullptr); }, gone},
      {"firmware version", [&] { return ZQ_API_GetSensorFirmwareVersion(s, nullptr); }, gone},
      {"mac", [&] { return ZQ_API_GetSensorMacAddress(s, nullptr); }, gone},
      {"get mask", [&] { return ZQ_API_GetSensorSubnetMask(s, nullptr); }, gone},
      {"set mask", [&] { return ZQ_API_SetSensorSubnetMask(s, nullptr); }, gone},
      {"get gateway", [&] { return ZQ_API_GetSensorNetworkGateway(s, nullptr); }, gone},
      {"set gateway", [&] { return ZQ_API_SetSensorNetworkGateway(s, nullptr); }, gone},
      {"address", [&] { return ZQ_API_ChangeSensorIpAddress(s, nullptr, 0); }, gone},
      {"update", [&] { return ZQ_API_UpdateSensorFirmware(s, nullptr); }, gone},
      {"handler", [&] { return ZQ_API_Sensor_RegisterMessageHandler(s, nullptr, nullptr); }, gone},
      {"null revision", [&] { return ZQ_API_GetSensorPartNumberRevision(s, nullptr); },
       ApiErrorCode_NullPointer},
  };
  for (const auto& row : lost) {
    SCOPED_TRACE(row.mLabel);
    EXPECT_EQ(row.mCall(), row.mResult);
  }
  mDevice->setFaults(mFaults);
  // A library thread changes the state in the host's record while this thread polls it, hence the
  // atomic load instead of a plain read.
  ASSERT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE) == 30; }));
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), ApiErrorCode_TemperatureLoggingNotStarted);
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 0, true), 0);
  // Batches of the first connection are still counted in logged, so only a rise above this number
  // shows that the new connection delivers.
  const size_t before = logged.count();
  EXPECT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &SLoggedBatches::onData, &logged), 0);
  // The new connection's message channel carries the sensor's events again.
  EXPECT_TRUE(test::waitFor([&] { return logged.count() > before; }));
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), 0);
}

using ApiAdministrationTest = ApiPeripheryTest;

// The result is the length of the full text, 17, even when the text is cut, so a caller can tell
// the two apart. Size 9 leaves room for eight characters and the terminator: "00:12:34".
TEST_F(ApiAdministrationTest, MacAddressesFormatSixBytesHighPartFirst) {
  const struct {
    unsigned short mHigh;
    unsigned int mLow;
    unsigned int mSize;
    int mResult;
    const char* mText;
  } rows[] = {
      {0x0012, 0x3456789A, 24, 17, "00:12:34:56:78:9a"},
      {0xFFFF, 0xFFFFFFFF, 24, 17, "ff:ff:ff:ff:ff:ff"},
      {0x0012, 0x3456789A, 9, 17, "00:12:34"},  // cut to the size, terminated
  };
  for (const auto& row : rows) {
    char text[32];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(
        CApiSensorAdministrationComponent::convertMacAddress(row.mHigh, row.mLow, row.mSize, text),
        row.mResult);
    EXPECT_STREQ(text, row.mText);
    // The first byte behind the given size keeps its fill, so nothing was written beyond the size,
    // in the cut case too.
    EXPECT_EQ(text[row.mSize], 'x');
  }
}

TEST_F(ApiAdministrationTest, IdentityTextsFillTheirBuffersAndNothingBeyond) {
  mModel.mModelName = "ORVO-7";
  mModel.mPartNumber = "P-123";
  mModel.mFirmwareVersion = "7.1.2";
  mModel.mSerial = "20000042";
  connect();
  ZQSensor* s = &mRecord;
  // mSize is what the host must provide for the text. The model call fills two texts; the test
  // puts the part number right behind the 32 bytes of the name.
  const struct {
    const char* mLabel;
    std::function<int(char*)> mCall;
    size_t mSize;
    std::string mText;
  } rows[] = {
      {"model", [s](char* b) { return ZQ_API_GetSensorModelName(s, b, b + 32); }, 32, "ORVO-7"},
      {"part", [s](char* b) { return ZQ_API_GetSensorPartNumber(s, b); }, 16, "P-123"},
      {"serial", [s](char* b) { return ZQ_API_GetSensorSerialNumber(s, b); }, 24, "20000042"},
      {"firmware", [s](char* b) { return ZQ_API_GetSensorFirmwareVersion(s, b); }, 4096, "7.1.2"},
      {"mask", [s](char* b) { return ZQ_API_GetSensorSubnetMask(s, b); }, 16, "255.0.0.0"},
      {"gateway", [s](char* b) { return ZQ_API_GetSensorNetworkGateway(s, b); }, 16, "0.0.0.0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    // Larger than the biggest text buffer, 4096, so that there are marked bytes behind each of
    // them to check.
    std::vector<char> buffer(4200, '#');
    EXPECT_EQ(row.mCall(buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data()), row.mText);
    // The text getters zero-fill their whole size; the address texts end at their terminator.
    const size_t filled =
        row.mSize == 16 && row.mLabel[0] != 'p' ? row.mText.size() + 1 : row.mSize;
    EXPECT_EQ(std::count(buffer.begin() + row.mText.size(), buffer.begin() + filled, '\0'),
              filled - row.mText.size());
    // The name's 32 bytes and the part number's 16 end at 48; the other calls end at their own
    // size. From there on each byte must still be '#'.
    const size_t end = std::string(row.mLabel) == "model" ? 48 : row.mSize;
    EXPECT_EQ(std::count(buffer.begin() + end, buffer.end(), '#'), 4200 - end);
  }
  char model[48];
  EXPECT_EQ(ZQ_API_GetSensorModelName(s, model, model + 32), 0);
  EXPECT_STREQ(model + 32, "P-123");
  // 00:50:c2, then the address's last byte and the serial's low 16 bits.
  char mac[24];
  std::memset(mac, '#', sizeof mac);
  EXPECT_EQ(ZQ_API_GetSensorMacAddress(s, mac), 0);
  // The serial 20000042 is 0x01312D2A, so its low 16 bits give 2d:2a; the 02 before them is the
  // last byte of the emulated address.
  EXPECT_STREQ(mac, "00:50:c2:02:2d:2a");
  // The results for a null buffer differ: the MAC address answers NotSuccessful, the texts below
  // NullPointer. Hosts can see the difference, so it is fixed here.
  EXPECT_EQ(ZQ_API_GetSensorMacAddress(s, nullptr), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(ZQ_API_GetSensorSerialNumber(s, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetSensorModelName(s, model, nullptr), ApiErrorCode_NullPointer);
  EXPECT_STREQ(model, "ORVO-7");  // filled before the part number failed
  EXPECT_EQ(ZQ_API_GetSensorSubnetMask(s, nullptr), ApiErrorCode_NullPointer);
}

TEST_F(ApiAdministrationTest, NetworkSettersWriteInsideThePersistentBracket) {
  connect();
  ZQSensor* s = &mRecord;
  unsigned char address[] = "192.168.1.20";
  unsigned char empty[] = "";
  // 5 and 4 differ in the lowest bit alone: it is set before the persistent values are written and
  // cleared after them, while the bit worth 4 stays as it is.
  const TLines bracketOn = {"GevCurrentIPConfigurationPersistentIP=5"};
  const TLines bracketOff = {"GevCurrentIPConfigurationPersistentIP=4"};
  auto bracket = [&](const TLines& inside) {
    TLines lines = bracketOn;
    lines.insert(lines.end(), inside.begin(), inside.end());
    lines.insert(lines.end(), bracketOff.begin(), bracketOff.end());
    return lines;
  };
  const struct {
    const char* mLabel;
    std::function<int()> mCall;
    int mResult;
    TLines mWrites;
  } rows[] = {
      {"address and port", [&] { return ZQ_API_ChangeSensorIpAddress(s, address, 3956); }, 0,
       bracket({"GevPersistentIPAddress=3232235796", "GVCPPort=3956"})},
      {"port 0",
       [&] { return ZQ_API_ChangeSensorIpAddress(s, address, 0); },
       ApiErrorCode_PortInvalid,
       {}},
      {"empty address",
       [&] { return ZQ_API_ChangeSensorIpAddress(s, empty, 40); },
       ApiErrorCode_InvalidParameter,
       {}},
      {"null address",
       [&] { return ZQ_API_ChangeSensorIpAddress(s, nullptr, 40); },
       ApiErrorCode_NullPointer,
       {}},
      {"mask", [&] { return ZQ_API_SetSensorSubnetMask(s, "255.255.0.0"); }, 0,
       bracket({"GevPersistentSubnetMask=4294901760"})},
      {"gateway", [&] { return ZQ_API_SetSensorNetworkGateway(s, "10.0.0.1"); }, 0,
       bracket({"GevPersistentDefaultGateway=167772161"})},
      // The short forms of other readers are no address: "10.1" would be 10.0.0.1 there.
      {"short form",
       [&] { return ZQ_API_SetSensorNetworkGateway(s, "10.1"); },
       ApiErrorCode_InvalidParameter,
       {}},
      {"unparsable",
       [&] { return ZQ_API_SetSensorSubnetMask(s, "255.255.0.x"); },
       ApiErrorCode_InvalidParameter,
       {}},
      {"empty mask",
       [&] { return ZQ_API_SetSensorSubnetMask(s, ""); },
       ApiErrorCode_InvalidParameter,
       {}},
      {"null gateway",
       [&] { return ZQ_API_SetSensorNetworkGateway(s, nullptr); },
       ApiErrorCode_NullPointer,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    EXPECT_EQ(row.mCall(), row.mResult);
    // Also run for the refused rows: it empties the log, so that each row is compared with its own
    // writes only.
    EXPECT_EQ(takeWrites(), row.mWrites);
  }
  // The getters show what the sensor uses now, not the persistent values just written.
  char mask[16];
  EXPECT_EQ(ZQ_API_GetSensorSubnetMask(s, mask), 0);
  EXPECT_STREQ(mask, "255.0.0.0");
  EXPECT_EQ(mSensor->checkConnection(), 0);  // the connection stays
}

TEST_F(ApiAdministrationTest, ARefusedPersistentWriteStillClosesTheBracket) {
  // Makes the device refuse this one register. It is set before connect(), like the model.
  mFaults.mErrorRegister = SGEVBootstrap::sNetworkIntf0PersistentSubnetMaskAddress;
  connect();
  EXPECT_EQ(ZQ_API_SetSensorSubnetMask(&mRecord, "255.255.255.0"), ApiErrorCode_NotSuccessful);
  // The refused mask write itself is not in the log. The closing 4 must follow all the same,
  // otherwise a failed setter would leave the sensor with the bit still set.
  EXPECT_EQ(takeWrites(), TLines({"GevCurrentIPConfigurationPersistentIP=5",
                                  "GevCurrentIPConfigurationPersistentIP=4"}));
}

// Every export of the temperatures, identity, network and firmware: its result, the values its
// call record carries in order, and the presets a host finds without a sensor in the slot.
TEST_F(ApiAdministrationTest, ExportsPassArgumentsInOrderAndLogTheirValues) {
  mModel.mModelName = "ORVO-7";
  mModel.mPartNumber = "P-123";
  connect();
  // Captured from here on, after connect(), so the lines of the connection are not among them.
  auto calls = captureSensorLog();
  ZQSensor* s = &mRecord;
  float value = 0.0f;
  unsigned int number = 0;
  const char* text = nullptr;
  unsigned short revision = 9;
  char model[32], part[16], serial[24], version[4096], mac[24], mask[16], gateway[16];
  unsigned char address[] = "10.0.0.7";
  SLoggedBatches logged;
  MessageHandlerCallback handler = [](ZQSensor*, ZQMessageImpl*, void*) { return 0; };
  std::ostringstream loggedPointer;
  // The log shows this argument as a pointer, not as text. The cast is needed because streaming an
  // unsigned char pointer would print the characters it points to.
  loggedPointer << static_cast<const void*>(address);
  std::ostringstream userPointer;
  userPointer << static_cast<const void*>(&logged);
  const std::string ok = " ) returned: 0";
  // The rows run in order on one connection, and some need the ones before: the logging must be
  // started before its stop can return 0. Outputs are logged with the values the call has filled
  // in, a null text as <null>, and a callback as 1 instead of its address.
  const struct {
    std::function<int()> mCall;
    int mResult;
    std::string mRecord;
  } rows[] = {
      {[&] { return ZQ_API_GetSensorTemperature(s, &value); }, 0,
       "ZQ_API_GetSensorTemperature( SensorIdx: 0, 44.5" + ok},
      {[&] { return ZQ_API_SetMaxTemperatureSensorVisibilityAccess(s, -5); }, 0,
       "ZQ_API_SetMaxTemperatureSensorVisibilityAccess( SensorIdx: 0, -5" + ok},
      {[&] { return ZQ_API_GetNumberOfTemperatureSensors(s, &number); }, 0,
       "ZQ_API_GetNumberOfTemperatureSensors( SensorIdx: 0, 2" + ok},
      {[&] { return ZQ_API_GetTemperatureSensorName(s, 1, &text); }, 0,
       "ZQ_API_GetTemperatureSensorName( SensorIdx: 0, 1, Head temperature 2" + ok},
      {[&] { return ZQ_API_GetTemperatureSensorName(s, 2, &text); },
       ApiErrorCode_TemperatureSensorIndexInvalid,
       "ZQ_API_GetTemperatureSensorName( SensorIdx: 0, 2, <null> ) returned: -20300"},
      {[&] { return ZQ_API_GetTemperatureSensorDescription(s, 0, &text); }, 0,
       "ZQ_API_GetTemperatureSensorDescription( SensorIdx: 0, 0, Temperature sensor 1 of the "
       "sensor head" +
           ok},
      {[&] { return ZQ_API_GetTemperatureSensorValue(s, 1, &value); }, 0,
       "ZQ_API_GetTemperatureSensorValue( SensorIdx: 0, 1, 41.5" + ok},
      {[&] { return ZQ_API_SetTemperatureSensorDataLogging(s, 1, true); }, 0,
       "ZQ_API_SetTemperatureSensorDataLogging( SensorIdx: 0, 1, 1" + ok},
      {[&] { return ZQ_API_StartTemperatureDataLogging(s, 500, &SLoggedBatches::onData, &logged); },
       0, "ZQ_API_StartTemperatureDataLogging( SensorIdx: 0, 500, 1, " + userPointer.str() + ok},
      {[&] { return ZQ_API_StopTemperatureDataLogging(s); }, 0,
       "ZQ_API_StopTemperatureDataLogging( SensorIdx: 0" + ok},
      {[&] { return ZQ_API_GetSensorModelName(s, model, part); }, 0,
       "ZQ_API_GetSensorModelName( SensorIdx: 0, ORVO-7, P-123" + ok},
      {[&] { return ZQ_API_GetSensorPartNumber(s, part); }, 0,
       "ZQ_API_GetSensorPartNumber( SensorIdx: 0, P-123" + ok},
      {[&] { return ZQ_API_GetSensorPartNumberRevision(s, &revision); }, 0,
       "ZQ_API_GetSensorPartNumberRevision( SensorIdx: 0, " +
           std::to_string(
               mSensor->getProductModelParameters() != nullptr
                   ? mSensor->getProductModelParameters()->mDeviceParameterV1.mPartNumberRevision
                   : 0) +
           ok},
      {[&] { return ZQ_API_GetSensorSerialNumber(s, serial); }, 0,
       "ZQ_API_GetSensorSerialNumber( SensorIdx: 0, " + mModel.mSerial + ok},
      {[&] { return ZQ_API_GetSensorFirmwareVersion(s, version); }, 0,
       "ZQ_API_GetSensorFirmwareVersion( SensorIdx: 0, " + mModel.mFirmwareVersion + ok},
      {[&] { return ZQ_API_GetSensorMacAddress(s, mac); }, 0,
       "ZQ_API_GetSensorMacAddress( SensorIdx: 0, 00:50:c2:02:2d:01" + ok},
      {[&] { return ZQ_API_GetSensorMacAddress(s, nullptr); }, ApiErrorCode_NotSuccessful,
       "ZQ_API_GetSensorMacAddress( SensorIdx: 0, <null> ) returned: -5"},
      {[&] { return ZQ_API_GetSensorSubnetMask(s, mask); }, 0,
       "ZQ_API_GetSensorSubnetMask( SensorIdx: 0, 255.0.0.0" + ok},
      {[&] { return ZQ_API_SetSensorSubnetMask(s, "255.255.0.0"); }, 0,
       "ZQ_API_SetSensorSubnetMask( SensorIdx: 0, 255.255.0.0" + ok},
      {[&] { return ZQ_API_GetSensorNetworkGateway(s, gateway); }, 0,
       "ZQ_API_GetSensorNetworkGateway( SensorIdx: 0, 0.0.0.0" + ok},
      {[&] { return ZQ_API_SetSensorNetworkGateway(s, nullptr); }, ApiErrorCode_NullPointer,
       "ZQ_API_SetSensorNetworkGateway( SensorIdx: 0, <null> ) returned: -2"},
      {[&] { return ZQ_API_ChangeSensorIpAddress(s, address, 3956); }, 0,
       "ZQ_API_ChangeSensorIpAddress( SensorIdx: 0, " + loggedPointer.str() + ", 3956" + ok},
      {[&] { return ZQ_API_UpdateSensorFirmware(s, nullptr); }, ApiErrorCode_InvalidPath,
       "ZQ_API_UpdateSensorFirmware( SensorIdx: 0, <null> ) returned: -8"},
      {[&] { return ZQ_API_Sensor_RegisterMessageHandler(s, handler, &logged); }, 0,
       "ZQ_API_Sensor_RegisterMessageHandler( SensorIdx: 0, 1, " + userPointer.str() + ok},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mRecord);
    EXPECT_EQ(row.mCall(), row.mResult);
    // The record is awaited, since it need not be in the capture when the call returns; if it does
    // not come, all captured lines are printed.
    EXPECT_TRUE(test::waitFor([&] { return hasLine(*calls, row.mRecord); }))
        << testing::PrintToString(calls->get());
  }
  // A null out-pointer: -2 before anything, and no record of the call (the sensor's own records,
  // such as what its periodic tasks log, may come meanwhile).
  const std::vector<std::string> refused = {
      "ZQ_API_GetSensorPartNumberRevision(",     "ZQ_API_GetSensorTemperature(",
      "ZQ_API_GetNumberOfTemperatureSensors(",   "ZQ_API_GetTemperatureSensorName(",
      "ZQ_API_GetTemperatureSensorDescription(", "ZQ_API_GetTemperatureSensorValue(",
      "ZQ_API_StopTemperatureDataLogging("};
  // Taken after the table, which has logged calls of the same exports. Only an unchanged number at
  // the end shows that the refused calls below left no record.
  const size_t records = countLines(*calls, refused);
  EXPECT_EQ(ZQ_API_GetSensorPartNumberRevision(s, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetSensorTemperature(s, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetNumberOfTemperatureSensors(s, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetTemperatureSensorName(s, 0, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetTemperatureSensorDescription(s, 0, nullptr), ApiErrorCode_NullPointer);
  EXPECT_EQ(ZQ_API_GetTemperatureSensorValue(s, 0, nullptr), ApiErrorCode_NullPointer);
  // Without a sensor in the slot the outputs keep their presets.
  ZQSensor unknown = mRecord;
  // A copy of the valid record except for the index, so the empty slot is the only reason for the
  // refusals. The outputs are then set to 7 and "x", so that the zeros and the null expected below
  // must come from the calls.
  unknown.index = 5;
  value = 7.0f;
  number = 7;
  text = "x";
  revision = 7;
  EXPECT_EQ(ZQ_API_GetSensorTemperature(&unknown, &value), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_GetNumberOfTemperatureSensors(&unknown, &number), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_GetTemperatureSensorName(&unknown, 0, &text), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(ZQ_API_GetSensorPartNumberRevision(&unknown, &revision), ApiErrorCode_InvalidParameter);
  EXPECT_EQ(std::vector<float>({value, float(number), float(revision)}),
            std::vector<float>({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(&unknown), ApiErrorCode_InvalidParameter);
  // Covers both groups, the null outputs and the empty slot: none of these calls may have added a
  // record.
  EXPECT_EQ(countLines(*calls, refused), records) << testing::PrintToString(calls->get());
}

using ApiFirmwareUpdateTest = ApiPeripheryTest;

TEST_F(ApiFirmwareUpdateTest, ProgressRisesWhileTheSensorInstallsAndEndsWhenItRestarts) {
  mModel.mRestartAfterFirmware = true;
  // The lock is held for two seconds, long enough for at least one progress step of the wait to be
  // seen.
  mModel.mFirmwareLockMs = 2000;
  connect();
  const std::string image = writeFile("firmware.swu", 100 * 1024);
  EXPECT_EQ(ZQ_API_UpdateSensorFirmware(&mRecord, image.c_str()), 0);
  const std::vector<int> progress = firmwareProgress();
  // The upload's own 1 to 100 per cent as 1 to 50, each once.
  ASSERT_GE(progress.size(), 52u);
  // Fifty steps of the upload, at least one of the wait and the final 100 make the minimum of 52
  // asserted above, which also keeps these indices inside the vector.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(progress[size_t(i)], i + 1);
  // Then one per second while the sensor holds its lock, and 100 once it lets go.
  for (size_t i = 50; i + 1 < progress.size(); ++i) EXPECT_EQ(progress[i], int(i) + 1);
  // Left out of the loop above because it does not continue the count: it jumps, for example, from
  // 52 straight to 100.
  EXPECT_EQ(progress.back(), 100) << testing::PrintToString(progress);
  std::ifstream in(image, std::ios::binary);
  // The extra parentheses keep this from being read as the declaration of a function.
  const std::vector<uint8_t> sent((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // The device must have received the image byte for byte, not merely the right number of bytes.
  EXPECT_EQ(mDevice->getFile("FirmwareUpdateFile"), sent);
}

TEST_F(ApiFirmwareUpdateTest, ALockThatReadsFalseAtOnceCompletesAtOnce) {
  mModel.mFirmwareLockMs = 0;
  connect();
  // The path is a temporary string; it lives until the end of the full expression, so the pointer
  // stays valid for the whole call.
  EXPECT_EQ(ZQ_API_UpdateSensorFirmware(&mRecord, writeFile("quick.swu", 4096).c_str()), 0);
  const std::vector<int> progress = firmwareProgress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Values from 51 to 99 belong to the wait for the lock. There is nothing to wait for here, so
  // none of them may appear.
  for (int value : progress) EXPECT_TRUE(value <= 50 || value == 100) << value;
}

TEST_F(ApiFirmwareUpdateTest, ASensorThatNeverLetsGoFailsAfterTheLimit) {
  // An hour, far beyond the 300 ms that the wait is cut to below, so the limit is what ends it.
  mModel.mFirmwareLockMs = 3600000;
  connect();
  mSensor->getAdministrationComponent().setFirmwareRestartTimes(std::chrono::milliseconds(20),
                                                                std::chrono::milliseconds(300));
  EXPECT_EQ(ZQ_API_UpdateSensorFirmware(&mRecord, writeFile("stuck.swu", 4096).c_str()),
            ApiErrorCode_NotSuccessful);
  const std::vector<int> progress = firmwareProgress();
  ASSERT_FALSE(progress.empty());
  EXPECT_GT(progress.back(), 50);
  // A failed update must not have reported 100, which the other tests see only with a result of 0.
  // That the value is above 50 shows that the upload was complete and the wait had begun.
  EXPECT_LE(progress.back(), 99);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(ApiFirmwareUpdateTest, FilesThatAreNoImagesAreRefusedBeforeTheSensorIsTouched) {
  connect();
  const std::string fifo = tempPath("firmware.fifo");
  // mkfifo fails if the name exists, so anything left there is removed first.
  std::remove(fifo.c_str());
  // Opening a pipe for reading normally blocks until a writer comes, and none does here. If the
  // kind of file were not checked without blocking, this row would hang rather than fail.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mFiles.push_back(fifo);
  const std::string large = tempPath("large.swu");
  { std::ofstream create(large, std::ios::binary | std::ios::trunc); }
  mFiles.push_back(large);
  // One byte over the limit: 64 x 2^20 + 1 = 67108865. The file is extended without writing data,
  // so it has the size without the test having to fill 64 MiB.
  ASSERT_EQ(truncate(large.c_str(), (64 << 20) + 1), 0);
  const std::string missing = tempPath("missing.swu");
  // This path is only named and never created, so it need not go into mFiles.
  std::remove(missing.c_str());
  const struct {
    const char* mLabel;
    const char* mPath;
    int mResult;
  } rows[] = {
      {"fifo", fifo.c_str(), ApiErrorCode_IncompatibleFirmware},
      {"over 64 MiB", large.c_str(), ApiErrorCode_IncompatibleFirmware},
      {"directory", "/", ApiErrorCode_IncompatibleFirmware},
      {"missing", missing.c_str(), ApiErrorCode_NotSuccessful},
      {"null", nullptr, ApiErrorCode_InvalidPath},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mLabel);
    EXPECT_EQ(ZQ_API_UpdateSensorFirmware(&mRecord, row.mPath), row.mResult);
    // No write for any row: the file is judged before the device hears of the update.
    EXPECT_EQ(takeWrites(), TLines());
  }
  // Nor may a refused file have sent the host any progress. The marker is still awaited, so
  // messages on their way would be seen.
  EXPECT_TRUE(firmwareProgress().empty());
}

// The sensor drops the connection without ever showing a lock: only the disconnection ends the
// wait, and the disconnection handling must not wait for the update's lock to tell it. Its
// restart is quick enough that no request goes unanswered while IO polls go on: only the
// control it no longer grants shows the loss.
TEST_F(ApiFirmwareUpdateTest, AnUpdateWhileLoggingEndsWithTheDisconnection) {
  mModel.mRestartAfterFirmware = true;
  mModel.mFirmwareLockMs = 500;
  mModel.mFirmwareRebootMs = 300;
  // Without this feature the sensor has no lock to show, which leaves the lost connection as the
  // only sign that it restarts.
  mModel.mOmittedFeatures = {"TransportLayerControlWriteLock"};
  connect();
  // With a limit of 60 seconds, a wait that missed the disconnection would run into it and fail,
  // as in the test of the sensor that never lets go. A result of 0 therefore means that the
  // disconnection ended it.
  mSensor->getAdministrationComponent().setFirmwareRestartTimes(std::chrono::milliseconds(1000),
                                                                std::chrono::seconds(60));
  SLoggedBatches logged;
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(&mRecord, 0, true), 0);
  ASSERT_EQ(ZQ_API_StartTemperatureDataLogging(&mRecord, 100, &SLoggedBatches::onData, &logged), 0);
  ASSERT_TRUE(test::waitFor([&] { return logged.count() >= 1; }));
  EXPECT_EQ(ZQ_API_UpdateSensorFirmware(&mRecord, writeFile("drop.swu", 8192).c_str()), 0);
  EXPECT_EQ(firmwareProgress().back(), 100);
  // The loss is awaited first and the return second. The other way round, the state of the old
  // connection could satisfy the wait at once.
  EXPECT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE) != 30; }));
  EXPECT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE) == 30; }));
  // Being connected again is not enough: the device must also have granted control to the new
  // connection.
  EXPECT_TRUE(mDevice->hasControl());
}

// Profiles stream and temperatures log while the update waits for the restart: the disconnection
// still ends the wait (not the limit), the stream ends with the connection, and the connection
// thread takes the restarted sensor again.
TEST_F(ApiFirmwareUpdateTest, AnUpdateWhileStreamingAndLoggingEndsWithTheDisconnection) {
  // Static, so that the callback, a lambda that has to convert to a plain function pointer, can
  // use it without a capture.
  static std::atomic<long> sRows{0};
  // A static keeps its value when the test is repeated in the same process; old rows would make
  // the wait below end too early.
  sRows = 0;
  mModel.mRestartAfterFirmware = true;
  mModel.mFirmwareLockMs = 500;
  mModel.mOmittedFeatures = {"TransportLayerControlWriteLock"};
  connect();
  ZQSensor* s = &mRecord;
  mSensor->getAdministrationComponent().setFirmwareRestartTimes(std::chrono::milliseconds(1000),
                                                                std::chrono::seconds(60));
  ASSERT_EQ(
      ZQ_API_RegisterPilImageCB([](ZQSensor*, ImageDataType, int, int rows, int, unsigned short*,
                                   unsigned short*, unsigned short*, int, void*) {
        sRows += rows;
        return 0;
      }),
      0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(s, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_StartAcquisition(s), 0);
  SLoggedBatches logged;
  ASSERT_EQ(ZQ_API_SetTemperatureSensorDataLogging(s, 0, true), 0);
  ASSERT_EQ(ZQ_API_StartTemperatureDataLogging(s, 100, &SLoggedBatches::onData, &logged), 0);
  // Both streams must have delivered before the update starts, otherwise the test would not cover
  // an update beside running work.
  ASSERT_TRUE(test::waitFor([&] { return sRows.load() > 0 && logged.count() >= 1; }));
  const long rowsBefore = sRows.load();
  EXPECT_EQ(ZQ_API_UpdateSensorFirmware(s, writeFile("streaming.swu", 8192).c_str()), 0);
  EXPECT_GT(sRows.load(), rowsBefore) << "the stream went on during the update";
  EXPECT_EQ(firmwareProgress().back(), 100);
  EXPECT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE) != 30; }));
  // Asserted rather than expected, because the calls below need the new connection.
  ASSERT_TRUE(test::waitFor(
      [&] { return __atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE) == 30; }));
  // Both ended with the old connection; the new one starts them afresh.
  EXPECT_EQ(ZQ_API_StopTemperatureDataLogging(s), ApiErrorCode_TemperatureLoggingNotStarted);
  // A start that returns 0 shows that the old acquisition is not still counted as running after
  // the reconnection.
  EXPECT_EQ(ZQ_API_StartAcquisition(s), 0);
  EXPECT_EQ(ZQ_API_StopAcquisition(s), 0);
}

}  // namespace
}  // namespace zq
