#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_io_polling_task.h"
#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq_api.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_manual_clock.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using zq_test::CStatusRecorder;

// A sensor object of the running library, not connected: its poll evaluation and event
// handling are driven by hand.
class ApiSensorIoTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    recorder().reset();
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
    ASSERT_TRUE(recorder().waitForCount(1));
    CApiManager* manager = CApiManagerGuard::sInstance;
    mSensor = std::make_unique<CApiSensor>(manager->getDelegateManager(),
                                           manager->getNotificationManager(), 3, "S#03", &mRecord);
  }
  void TearDown() override {
    mSensor.reset();
    recorder().openGate();
    ZQ_API_Exit();
  }
  static CStatusRecorder& recorder() { return CStatusRecorder::instance(); }

  ZQSensor mRecord = {};
  std::unique_ptr<CApiSensor> mSensor;
};

// Inputs are reported inverted in the high byte, outputs in the low byte, low eight bits each;
// only a change is a message, a failed read none (and the completion hears of it).
TEST_F(ApiSensorIoTest, IoChangesBecomeStatusMessages) {
  struct SPoll {
    EGenICamStatus mStatus;
    long long mInput;
    long long mOutput;
    bool mRead;
    int mMessageValue;  // -1: no message
  };
  const SPoll polls[] = {
      {EGenICamStatus::Success, 0xFE, 0x03, true, 0x0103},
      {EGenICamStatus::Success, 0xFE, 0x03, true, -1},
      {EGenICamStatus::Success, 0x7FE, 0x703, true, -1},  // bits above 7 count for nothing
      {EGenICamStatus::Busy, 0, 0, false, -1},
      {EGenICamStatus::Success, 0xFF, 0x00, true, 0},
      {EGenICamStatus::Success, 0x00, 0xFF, true, 0xFFFF},
  };
  size_t expected = 1;
  for (const SPoll& poll : polls) {
    SCOPED_TRACE(poll.mInput);
    bool read = !poll.mRead;
    mSensor->onPollIOStatesAsyncCompleted(poll.mStatus, poll.mInput, poll.mOutput,
                                          [&read](bool success) { read = success; });
    EXPECT_EQ(read, poll.mRead);
    if (poll.mMessageValue < 0) continue;
    ASSERT_TRUE(recorder().waitForCount(++expected));
    const CStatusRecorder::SMessage message = recorder().messages().back();
    EXPECT_EQ(message.mSensor, &mRecord);
    EXPECT_EQ(message.mType, MessageType_DigitalIoState);
    EXPECT_EQ(message.mSubType, SubMessageType_1);
    EXPECT_EQ(message.mValue, poll.mMessageValue);
    EXPECT_NE(message.mText.find("]: io status changed"), std::string::npos) << message.mText;
  }
  EXPECT_EQ(recorder().messages().size(), expected);
}

// A sensor whose change report throws, as a failed allocation in the message or log path would.
class CThrowingReportSensor : public CApiSensor {
 public:
  using CApiSensor::CApiSensor;
  std::function<void()> mThrow;

 protected:
  void reportIOValueChange(uint16_t value, uint32_t inputs, uint32_t outputs) override {
    if (mThrow) {
      const std::function<void()> once = std::move(mThrow);
      mThrow = nullptr;
      once();
    }
    CApiSensor::reportIOValueChange(value, inputs, outputs);
  }
};

// The evaluation runs on the device client's completion thread and the poll task waits for its
// completion: whatever it throws stays inside, the completion hears false exactly once, an Error
// record says why, and the next poll of the same lines reports the change it lost.
TEST_F(ApiSensorIoTest, AnEvaluationThatThrowsFailsThePollAndTheNextOneReportsTheChange) {
  struct SCase {
    const char* mName;
    std::function<void()> mThrow;
    const char* mRecord;
  };
  const SCase cases[] = {
      {"allocation", [] { throw std::bad_alloc(); },
       "Evaluating the IO lines failed: std::bad_alloc"},
      {"no standard type", [] { throw 7; },
       "Evaluating the IO lines failed: an exception of no standard type"},
  };
  auto lines = std::make_shared<test::CLines>();
  CLogger* logger = CApiSensor::getLogger(4);
  logger->setLevel(ELogLevel::Warning);
  logger->addWriter(std::make_unique<test::CCaptureWriter>(
      [lines](const test::SCapturedRecord& r) {
        if (r.mLevel == ELogLevel::Error) lines->add(r.mText);
      },
      "${logdata}", ELogLevel::Warning));
  ZQSensor record = {};
  CThrowingReportSensor sensor(CApiManagerGuard::sInstance->getDelegateManager(),
                               CApiManagerGuard::sInstance->getNotificationManager(), 4, "S#04",
                               &record);
  long long input = 0xFF;
  size_t expectedMessages = 1;
  size_t records = 0;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mName);
    input ^= 0x01;  // a change every round
    sensor.mThrow = c.mThrow;
    std::vector<bool> completions;
    EXPECT_NO_THROW(sensor.onPollIOStatesAsyncCompleted(
        EGenICamStatus::Success, input, 0, [&](bool read) { completions.push_back(read); }));
    EXPECT_EQ(completions, std::vector<bool>{false});
    ASSERT_TRUE(lines->waitFor(++records));
    EXPECT_EQ(lines->get().back(), c.mRecord);
    // The same lines again: the change goes out now.
    sensor.onPollIOStatesAsyncCompleted(EGenICamStatus::Success, input, 0,
                                        [&](bool read) { completions.push_back(read); });
    EXPECT_EQ(completions, (std::vector<bool>{false, true}));
    ASSERT_TRUE(recorder().waitForCount(++expectedMessages));
    const CStatusRecorder::SMessage message = recorder().messages().back();
    EXPECT_EQ(message.mSensor, &record);
    EXPECT_EQ(message.mValue, static_cast<int>((~input & 0xFF) << 8));
  }
  EXPECT_EQ(lines->size(), sizeof(cases) / sizeof(cases[0]));
}

// Frame drops are dropped while nothing but the live image is prepared, and so are short
// payloads and every event of a sensor that is not connected.
TEST_F(ApiSensorIoTest, FrameDropsOfLiveImagesAndShortPayloadsAreIgnored) {
  const uint8_t payload[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  mSensor->onFrameDrop(0, 0, 0, payload, 7);
  mSensor->onFrameDrop(0, 0, 0, nullptr, 8);
  mSensor->onFrameDrop(0, 0, 0, payload, 8);  // prepared: the live image
  mSensor->onEvent(0, 0, 0, CApiSensor::sFrameDropEventId, payload, 8);
  EXPECT_EQ(mSensor->getPreparedImageAcquisitionType(), ImageAquisitionType_LiveImage);
  // Messages arrive in order: a marker right after the initialisation message shows that
  // nothing came between.
  mSensor->notifyUser(MessageType_Information, SubMessageType_0, 7, "marker");
  ASSERT_TRUE(recorder().waitForCount(2));
  const std::vector<CStatusRecorder::SMessage> messages = recorder().messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].mValue, 7);
}

int64_t milliseconds(const CTimestamp& t) {
  return (t - CTimestamp::getZero()).getTotalMilliseconds();
}

// The poll task on a clock that moves only when the test moves it: a poll is due one interval
// after the previous one started, or one interval after a completion that came later than
// that; each poll runs only once the clock has reached its start.
TEST(ApiSensorIoPollingTaskTest, PollsStartAnIntervalApart) {
  test::CManualClock clock;
  CWorkQueue queue(1, 0, &clock);
  ASSERT_TRUE(queue.initialize());
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int64_t> starts;  // the clock at each poll
  std::function<void()> done;
  CApiSensorIOPollingTask task(
      "io_poll",
      [&](const std::function<void()>& completion) {
        std::lock_guard<std::mutex> lock(mutex);
        starts.push_back(clock.getMilliseconds());
        done = completion;
        changed.notify_all();
      },
      CApiSensor::sIOPollInterval, &clock, &queue);
  const int64_t t0 = clock.getMilliseconds();
  auto nextStart = [&task] {
    CTimestamp start;
    task.getStartTimestamp(start);
    return milliseconds(start);
  };
  auto waitForPolls = [&](size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 0; i < 3000 && starts.size() < count; ++i) {
      lock.unlock();
      queue.signal();
      lock.lock();
      changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return starts.size() >= count; });
    }
    return starts.size() >= count;
  };
  task.fire();
  EXPECT_EQ(nextStart(), t0 + 200);
  struct SStep {
    int64_t mCompletedAfterMs;  // from the poll's start
    int64_t mNextStart;         // from t0
  };
  const SStep steps[] = {{50, 400}, {0, 600}, {300, 1100}, {199, 1300}};
  int64_t due = t0 + 200;
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    SCOPED_TRACE(i);
    clock.advanceMilliseconds(due - clock.getMilliseconds());
    ASSERT_TRUE(waitForPolls(i + 1));
    std::function<void()> completion;
    {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(starts[i], due) << "a poll ran before the clock reached its start";
      completion = done;
    }
    clock.advanceMilliseconds(steps[i].mCompletedAfterMs);
    completion();
    EXPECT_EQ(nextStart(), t0 + steps[i].mNextStart);
    due = t0 + steps[i].mNextStart;
  }
  task.stop();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(starts.size(), sizeof(steps) / sizeof(steps[0]));
}

// A poll that throws before its read goes out (on a worker of the task's queue): the process
// goes on, polling ends, and a stop does not wait for a completion that will never come.
TEST(ApiSensorIoPollingTaskTest, APollThatThrowsEndsPollingAndTheStopDoesNotWaitForIt) {
  test::CManualClock clock;
  CWorkQueue queue(1, 0, &clock);
  ASSERT_TRUE(queue.initialize());
  std::atomic<int> polls{0};
  CApiSensorIOPollingTask task(
      "io_poll",
      [&](const std::function<void()>&) {
        ++polls;
        throw std::bad_alloc();
      },
      CApiSensor::sIOPollInterval, &clock, &queue);
  task.fire();
  clock.advanceMilliseconds(200);
  for (int i = 0; i < 3000 && polls.load() == 0; ++i) {
    queue.signal();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(polls.load(), 1);
  task.fire();  // a stray firing starts no poll either
  const auto before = std::chrono::steady_clock::now();
  task.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before,
            std::chrono::seconds(CApiSensorIOPollingTask::sStopWaitSeconds / 2));
  EXPECT_EQ(polls.load(), 1);
}

// The first poll of a connection against the emulated sensor's lines: inputs read inverted in
// the high byte, outputs in the low byte; lines in the idle state (inputs high, outputs low)
// give the value a connection starts from, so no message.
class ApiSensorIoLinesTest : public CApiEmulatedSensorFixture {
 protected:
  static CStatusRecorder& recorder() { return CStatusRecorder::instance(); }
};

TEST_F(ApiSensorIoLinesTest, TheFirstPollReportsLinesThatChangedFromIdle) {
  struct SCase {
    uint32_t mInputs;
    uint32_t mOutputs;
    int mValue;  // -1: no message
  };
  const SCase cases[] = {{0xFE, 0x03, 0x0103}, {0xFF, 0x00, -1}, {0xFD, 0x00, 0x0200}};
  mDevice = &mEmulator.addSensor(mModel, mFaults, sSensorAddress);
  std::string error;
  ASSERT_TRUE(mEmulator.start({sSensorGvcpPort}, error)) << error;
  recorder().reset();
  ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  const std::string text = CEmulator::addressText(sSensorAddress);
  std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
  mRecord.port = sSensorGvcpPort;
  auto ioMessages = [this] {
    std::vector<int> values;
    for (const CStatusRecorder::SMessage& m : recorder().messages()) {
      if (m.mSensor != &mRecord || m.mType != MessageType_DigitalIoState) continue;
      EXPECT_EQ(m.mSubType, SubMessageType_1);
      EXPECT_NE(m.mText.find("]: io status changed"), std::string::npos) << m.mText;
      values.push_back(m.mValue);
    }
    return values;
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.mInputs);
    mDevice->setLineLevels(c.mInputs, c.mOutputs);
    const size_t before = ioMessages().size();
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    // Two polls read: the first one's message, if any, is on its way.
    const uint64_t reads = mDevice->getInputLineReads();
    ASSERT_TRUE(test::waitFor([&] { return mDevice->getInputLineReads() >= reads + 2; },
                              std::chrono::seconds(30)));
    std::vector<int> expected = ioMessages();
    expected.resize(before);
    if (c.mValue >= 0) {
      expected.push_back(c.mValue);
      EXPECT_TRUE(test::waitFor([&] { return ioMessages().size() > before; }));
    }
    ASSERT_EQ(ZQ_API_DisconnectSensor(&mRecord), 0);
    EXPECT_EQ(ioMessages(), expected);
  }
}

}  // namespace
}  // namespace zq
