/*
 * Drives the library's manager directly, below the C functions, with no sensor on the network to
 * answer. ZQ_API_Initalize creates the state that SetUp then picks up through the guard's static
 * pointer, and ZQ_API_Exit ends it, so mManager is good only between the two. The tests hand in
 * host records and compare the plain number returned, then look at the side effects: the record's
 * state word, the output arguments and whether the slot can be looked up. One test builds a sensor
 * object by hand, outside the manager's slots, to reach its answers without a connection.
 */
#include "api_manager/zq_api_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq_api.h"
#include "zq_test/zq_network_isolation.h"

namespace zq {
namespace {

// Runs against the library's own manager, started through the C interface.
class ApiManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_ISOLATED_NETWORK();
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    mManager = CApiManagerGuard::sInstance;
  }
  void TearDown() override { ZQ_API_Exit(); }

  static ZQSensor makeRecord(int index, const char* ip, unsigned short port) {
    ZQSensor record = {};
    record.index = index;
    // The record is zeroed first and at most size - 1 characters are copied, so the address stays
    // terminated even when it is cut.
    std::strncpy(record.ipAddress, ip, sizeof(record.ipAddress) - 1);
    record.port = port;
    return record;
  }

  CApiManager* mManager = nullptr;
};

TEST_F(ApiManagerTest, ConnectChecksItsArgumentsInOrderBeforeTouchingASlot) {
  struct SCase {
    int mIndex;
    const char* mIp;
    unsigned short mPort;
    bool mRecord;
    int mTimeout;
    int mExpected;
  };
  // Rows with two faults show which check comes first: index 16 with port 0 gives the port's
  // -1015, and index -1 with time-out 0 gives -20171, so both are tested before the index range.
  const SCase cases[] = {
      {0, "192.0.2.1", 40, false, 1, -1},    {0, nullptr, 40, true, 1, -20100},
      {16, "192.0.2.1", 0, true, 1, -1015},  {-1, "192.0.2.1", 40, true, 0, -20171},
      {-1, "192.0.2.1", 40, true, 1, -1021}, {16, "192.0.2.1", 40, true, 1, -1023},
      {2, "", 40, true, 1, -20100},          {2, "not.an.address", 40, true, 1, -20100},
  };
  for (const SCase& c : cases) {
    ZQSensor record = makeRecord(c.mIndex, c.mIp != nullptr ? c.mIp : "", c.mPort);
    // 77 is a marker: reading it back afterwards shows that the call left the record alone.
    record.connectionState = 77;
    EXPECT_EQ(mManager->createAndConnectSensor(c.mIndex, c.mIp, c.mPort,
                                               c.mRecord ? &record : nullptr, c.mTimeout),
              c.mExpected)
        << c.mIndex << " " << (c.mIp != nullptr ? c.mIp : "<null>");
    // Only a sensor object that was created writes the state word.
    const bool created = c.mExpected == -20100 && c.mIp != nullptr;
    // An empty address and a null one both return -20100, but only the empty one gets as far as a
    // sensor object, so it expects 0 where null expects 77.
    EXPECT_EQ(record.connectionState, created ? 0 : 77);
    std::shared_ptr<ASensor> sensor;
    CLogger* logger = nullptr;
    if (c.mIndex >= 0 && c.mIndex < 16) {
      EXPECT_EQ(mManager->getApiSensorObjects(&record, sensor, logger), -100);
    }
  }
}

TEST_F(ApiManagerTest, ConnectionThatTimesOutLeavesTheSlotFree) {
  ZQSensor record = makeRecord(3, "192.0.2.1", 40);
  // The address is well formed, so the call passes the argument checks and fails only when its
  // time-out of 1 runs out.
  EXPECT_EQ(mManager->createAndConnectSensor(3, record.ipAddress, record.port, &record, 1), -20170);
  EXPECT_EQ(record.connectionState, 0);
  std::shared_ptr<ASensor> sensor;
  CLogger* logger = nullptr;
  EXPECT_EQ(mManager->getApiSensorObjects(&record, sensor, logger), -100);
  EXPECT_EQ(mManager->disconnectAndDestroySensor(&record), -100);
}

TEST_F(ApiManagerTest, DisconnectOfARecordThatIsNotConnectedIsRefused) {
  ZQSensor negative = makeRecord(-1, "192.0.2.1", 40);
  ZQSensor tooLarge = makeRecord(16, "192.0.2.1", 40);
  ZQSensor free = makeRecord(5, "192.0.2.1", 40);
  EXPECT_EQ(mManager->disconnectAndDestroySensor(nullptr), -1);
  EXPECT_EQ(mManager->disconnectAndDestroySensor(&negative), -1021);
  EXPECT_EQ(mManager->disconnectAndDestroySensor(&tooLarge), -1023);
  EXPECT_EQ(mManager->disconnectAndDestroySensor(&free), -100);
}

TEST_F(ApiManagerTest, DiscoveryOperationsCheckArgumentsAndHandOutSeparateEmptyLists) {
  const unsigned short ports[] = {40, 3956};
  // The null array comes with a count of 0 and is answered -2, not -100, so the pointer is checked
  // before the count.
  EXPECT_EQ(mManager->setDiscoveryPorts(nullptr, 0), -2);
  EXPECT_EQ(mManager->setDiscoveryPorts(ports, 0), -100);
  EXPECT_EQ(mManager->setDiscoveryPorts(ports, 2), 0);
  EXPECT_EQ(mManager->setDiscoveryCallback(nullptr, nullptr), 0);

  EXPECT_EQ(mManager->getDetectedSensorList(nullptr), -2);
  // Starts as a non-null pointer to something that is no list, so the call has to overwrite it.
  const SApiDetectedSensorList* first = reinterpret_cast<const SApiDetectedSensorList*>(ports);
  const SApiDetectedSensorList* second = nullptr;
  ASSERT_EQ(mManager->getDetectedSensorList(&first), 0);
  ASSERT_EQ(mManager->getDetectedSensorList(&second), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->mSensors.empty());
  EXPECT_EQ(mManager->releaseDetectedSensorList(first), 0);
  // Read after the first list was released: each call hands out its own list, which the caller
  // gives back separately.
  EXPECT_TRUE(second->mSensors.empty());
  EXPECT_EQ(mManager->releaseDetectedSensorList(second), 0);
  EXPECT_EQ(mManager->releaseDetectedSensorList(nullptr), -2);
}

int pilAnswer(ZQSensor*, ImageDataType, int, int, int, unsigned short*, unsigned short*,
              unsigned short*, int, void*) {
  // Differs from the 0 that an empty slot answers, so the result tells whether the callback ran.
  return 7;
}

TEST_F(ApiManagerTest, RegistrationPublishesForEverySensorAndNullEmptiesTheSlot) {
  // Taken before the first registration; both later changes must be visible through this same
  // reference.
  const CApiDelegateManager& delegates = mManager->getDelegateManager();
  ASSERT_EQ(mManager->registerPILCallback(&pilAnswer), 0);
  EXPECT_EQ(delegates.invokePilImageCallback(nullptr, ImageDataType_Profile, 0, 1, 1, nullptr,
                                             nullptr, nullptr, 0, nullptr),
            7);
  ASSERT_EQ(mManager->registerPILCallback(nullptr), 0);
  EXPECT_EQ(delegates.invokePilImageCallback(nullptr, ImageDataType_Profile, 0, 1, 1, nullptr,
                                             nullptr, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(mManager->registerLiveImageCallback(nullptr), 0);
  EXPECT_EQ(mManager->registerPointCloudCallback(nullptr), 0);
  EXPECT_EQ(mManager->registerZILCallback(nullptr), 0);
}

TEST_F(ApiManagerTest, UnconnectedSensorAnswersNotConnectedAfterPresettingItsOutputs) {
  ZQSensor record = makeRecord(2, "192.0.2.1", 40);
  record.connectionState = 77;
  CApiSensor sensor(mManager->getDelegateManager(), mManager->getNotificationManager(), 2, "S#02",
                    &record);
  EXPECT_EQ(record.connectionState, 0);
  EXPECT_EQ(sensor.getName(), "S#02");
  EXPECT_EQ(sensor.checkConnection(), -1006);
  EXPECT_EQ(sensor.disconnect(), -1006);
  // The last part is above 255, so the text is no IPv4 address and gets the code of a malformed
  // one, not that of a missing connection.
  EXPECT_EQ(sensor.connect("192.0.2.300", 40, CTimespan(1, 0)), -20100);

  int x = 1, width = 1, y = 1, height = 1;
  EXPECT_EQ(sensor.getROI(x, width, y, height), -1006);
  // Each value starts at 1, so outputs left alone would add up to 4.
  EXPECT_EQ(x + width + y + height, 0);
  StartTriggerSource source = StartTriggerSource_Input0;
  bool enabled = true;
  TriggerEdgeMode edge = TriggerEdgeMode_Both;
  EXPECT_EQ(sensor.getStartTrigger(source, enabled, edge), -1006);
  EXPECT_EQ(source, StartTriggerSource_None);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(edge, TriggerEdgeMode_FallingEdge);
  EXPECT_EQ(sensor.setLaserPower(true), -1006);
  EXPECT_EQ(sensor.startAcquisition(), -1006);
  EXPECT_EQ(sensor.registerMessageHandler(nullptr, nullptr), -1006);
  // Operations on stored values need no connection.
  EXPECT_EQ(sensor.setTransportResolution(0.1f), 0);
  float resolution = 0;
  EXPECT_EQ(sensor.getTransportResolution(resolution), 0);
  EXPECT_FLOAT_EQ(resolution, 0.1f);
}

}  // namespace
}  // namespace zq
