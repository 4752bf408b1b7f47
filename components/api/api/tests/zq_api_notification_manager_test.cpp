/*
 * Sends status messages through the running library and checks what the host's callback receives
 * and what the log keeps. The callback passed to ZQ_API_Initalize feeds one recorder shared by the
 * whole process, which SetUp clears before each start. Senders do not wait for delivery, so a test
 * first waits for a number of messages and then reads the recorder's list. Initialisation delivers
 * a message of its own, which is why element 0 is skipped and a test's first message is element 1.
 * The recorder's gate can hold the callback inside a call, which makes the queue fill up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/log/zq_log_manager.h"
#include "zq/log/zq_log_writer.h"
#include "zq/log/zq_logger.h"
#include "zq_api.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_log_test_support.h"
#include "zq_test/zq_network_isolation.h"

namespace zq {
namespace {

using zq_test::CStatusRecorder;

// The library's own pipeline, started through the C interface; the initialisation message is
// the first one delivered.
class ApiNotificationTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // Cleared before the library starts: a later reset could lose the initialisation message, and
    // without one the messages of an earlier test would satisfy the wait below.
    recorder().reset();
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
    ASSERT_TRUE(recorder().waitForCount(1));
    mManager = CApiManagerGuard::sInstance;
  }
  void TearDown() override {
    // A test that fails with the gate closed leaves the callback blocked, so the gate is opened
    // before the library is shut down.
    recorder().openGate();
    ZQ_API_Exit();
  }

  static CStatusRecorder& recorder() { return CStatusRecorder::instance(); }
  CApiNotificationManager& notifications() { return mManager->getNotificationManager(); }

  // The body behind the "[time]: " prefix.
  static std::string body(const std::string& text) {
    // Cuts at the first separator, so "[12:00]: held" gives "held"; a text without one gives an
    // empty string. The search may start anywhere, so log lines with words before the bracket work
    // too.
    const size_t end = text.find("]: ");
    return end == std::string::npos ? std::string() : text.substr(end + 3);
  }

  CApiManager* mManager = nullptr;
};

// Named for the concurrency label: ten senders at once.
using ApiNotificationConcurrencyTest = ApiNotificationTest;

TEST_F(ApiNotificationConcurrencyTest, TenSendersAreDeliveredOneAtATimeInTheirOwnOrder) {
  constexpr unsigned sSenders = 10;
  constexpr unsigned sPerSender = 50;
  std::vector<std::thread> senders;
  for (unsigned sender = 0; sender < sSenders; ++sender) {
    // The sender number is captured by value because the loop variable moves on while the thread
    // runs.
    senders.emplace_back([this, sender] {
      for (unsigned i = 0; i < sPerSender; ++i) {
        notifications().sendMessage(nullptr, MessageType_Information, SubMessageType_1,
                                    static_cast<int>(sender), "sender %u message %u", sender, i);
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  // One initialisation message plus 10 × 50 sent ones makes 501.
  ASSERT_TRUE(recorder().waitForCount(1 + sSenders * sPerSender));

  const std::vector<CStatusRecorder::SMessage> messages = recorder().messages();
  EXPECT_EQ(messages.size(), 1 + sSenders * sPerSender);
  // No two calls of the callback may overlap, although ten threads were sending.
  EXPECT_EQ(recorder().mostInside(), 1);
  std::map<unsigned, unsigned> next;
  for (size_t m = 1; m < messages.size(); ++m) {
    unsigned sender = 0;
    unsigned index = 0;
    ASSERT_EQ(std::sscanf(body(messages[m].mText).c_str(), "sender %u message %u", &sender, &index),
              2)
        << messages[m].mText;
    EXPECT_EQ(messages[m].mValue, static_cast<int>(sender));
    // A sender not seen before starts at 0 in the map, so its first message must be number 0, and
    // after number 7 only 8 is accepted. How the senders mix with each other is left open.
    EXPECT_EQ(index, next[sender]) << "sender " << sender;
    next[sender] = index + 1;
  }
}

TEST_F(ApiNotificationTest, LongBodyIsCutToFiveHundredElevenCharacters) {
  const std::string longBody(600, 'x');
  notifications().sendMessage(nullptr, MessageType_Error, SubMessageType_2, 1, "%s",
                              longBody.c_str());
  ASSERT_TRUE(recorder().waitForCount(2));
  const CStatusRecorder::SMessage message = recorder().messages()[1];
  // The text is terminated right after character 511.
  EXPECT_EQ(message.mText.size(), 511u);
  // The 511 characters include the time prefix, so fewer than 511 of the 600 x's arrive. The test
  // checks that what is left is not empty and holds nothing else.
  const std::string rest = body(message.mText);
  EXPECT_FALSE(rest.empty());
  EXPECT_EQ(rest, std::string(rest.size(), 'x'));
  EXPECT_EQ(message.mType, MessageType_Error);
  EXPECT_EQ(message.mSubType, SubMessageType_2);
}

TEST_F(ApiNotificationTest, SensorMessagesCarryTheHostsRecord) {
  ZQSensor record = {};
  record.index = 5;
  CApiSensor sensor(mManager->getDelegateManager(), notifications(), 5, "S#05", &record);
  sensor.notifyUser(MessageType_ConnectionState, SubMessageType_1, 0, "Sensor Index %u: Connected.",
                    sensor.getIndex());
  ASSERT_TRUE(recorder().waitForCount(2));
  const CStatusRecorder::SMessage message = recorder().messages()[1];
  // Compares addresses: the callback gets the host's own record, not a copy.
  EXPECT_EQ(message.mSensor, &record);
  EXPECT_EQ(message.mType, MessageType_ConnectionState);
  EXPECT_EQ(message.mValue, 0);
  EXPECT_EQ(body(message.mText), "Sensor Index 5: Connected.");
}

// The level, text and function of a record the library's logger wrote.
struct SLoggedRecord {
  ELogLevel mLevel;
  std::string mText;
  std::string mFunction;
};

TEST_F(ApiNotificationTest, ErrorMessagesAreLoggedAtErrorAndTheOthersAtInfo) {
  CLogManager* logManager = CLogManager::getInstance();
  ASSERT_NE(logManager, nullptr);
  // The writer is not removed from the logger here, so its lambda shares ownership of the list and
  // the mutex; a record arriving after the test body has ended would otherwise reach destroyed
  // locals.
  auto records = std::make_shared<std::vector<SLoggedRecord>>();
  auto mutex = std::make_shared<std::mutex>();
  CLogger* logger = logManager->getOrCreateLogger(CApiManager::getLoggerNamespace());
  logger->setLevel(ELogLevel::Trace);
  logger->addWriter(std::make_unique<test::CCaptureWriter>(
      [records, mutex](const test::SCapturedRecord& record) {
        std::lock_guard<std::mutex> lock(*mutex);
        records->push_back({record.mLevel, record.mText, record.mFunction});
      },
      "${logdata}"));

  notifications().sendMessage(nullptr, MessageType_Error, SubMessageType_1, 1001,
                              "3D Sensor Index %u: Error! Hardware not initialized", 4u);
  notifications().sendMessage(nullptr, MessageType_DigitalIoState, SubMessageType_1, 0x0102,
                              "io status changed");
  // Flushed before the mutex is taken, because the writer's lambda needs the same mutex to store a
  // record.
  logManager->flush();

  std::lock_guard<std::mutex> lock(*mutex);
  std::vector<SLoggedRecord> status;
  for (const SLoggedRecord& record : *records) {
    // With position 0, rfind matches only at the start of the text, so other records of this
    // logger are left out of the count.
    if (record.mText.rfind("Status message: [", 0) == 0) status.push_back(record);
  }
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].mLevel, ELogLevel::Error);
  EXPECT_EQ(body(status[0].mText), "3D Sensor Index 4: Error! Hardware not initialized");
  EXPECT_EQ(status[1].mLevel, ELogLevel::Info);
  EXPECT_EQ(body(status[1].mText), "io status changed");
  // Named after the operation the senders call.
  EXPECT_EQ(status[0].mFunction, "sendMessage");
  EXPECT_EQ(status[1].mFunction, "sendMessage");
}

TEST_F(ApiNotificationTest, BlockedCallbackNeitherBlocksSendersNorGrowsTheQueueBeyondItsBound) {
  // The bound is the product's promise to the host, so it is written here, not read from the code.
  const size_t bound = 1024;
  const size_t extra = 100;
  recorder().closeGate();
  notifications().sendMessage(nullptr, MessageType_Information, SubMessageType_1, 0, "held");
  // Waits until "held" is inside the callback and so out of the queue; otherwise it would take one
  // of the 1024 places counted below.
  ASSERT_TRUE(recorder().waitForCount(2));

  // The callback is inside the gate: every further send returns while it is blocked.
  for (size_t i = 0; i < bound + extra; ++i) {
    notifications().sendMessage(nullptr, MessageType_Information, SubMessageType_1,
                                static_cast<int>(i), "queued %zu", i);
  }
  // Still the initialisation message and "held": nothing else can be delivered while the gate is
  // closed.
  EXPECT_EQ(recorder().messages().size(), 2u);
  recorder().openGate();

  ASSERT_TRUE(recorder().waitForCount(2 + bound));
  const std::vector<CStatusRecorder::SMessage> messages = recorder().messages();
  // The wait ends as soon as the count is reached, so the exact size is checked as well: 2 + 1024
  // = 1026 messages, not the 1126 sent in total.
  ASSERT_EQ(messages.size(), 2 + bound);
  // The oldest ones were dropped; the newest arrive in order.
  EXPECT_EQ(messages[2].mValue, static_cast<int>(extra));
  // Of the values 0 to 1123, the first 100 are gone: delivery resumes at 100 and ends at 1123.
  EXPECT_EQ(messages.back().mValue, static_cast<int>(bound + extra - 1));
  EXPECT_EQ(recorder().mostInside(), 1);
}

}  // namespace
}  // namespace zq
