#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq_api.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_network_isolation.h"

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

}  // namespace
}  // namespace zq
