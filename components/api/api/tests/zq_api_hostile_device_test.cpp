// Hostile and broken devices through the C interface: emulated sensors whose description, files
// or answers are swapped for what a careless or hostile device could send. Whatever they
// announce, the library answers a code that names what is wrong, at once, and nothing ends the
// host process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq_api.h"
#include "zq_api_status_recorder.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

using zq_test::CStatusRecorder;

constexpr uint32_t sFirstAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

CStatusRecorder& statusRecorder() { return CStatusRecorder::instance(); }

std::atomic<uint64_t> sProfiles{0};

int countProfiles(ZQSensor*, ImageDataType, int, int profiles, int, unsigned short*,
                  unsigned short*, unsigned short*, int, void*) {
  sProfiles.fetch_add(uint64_t(profiles));
  return 0;
}

// The description the emulated sensor builds, with `from` replaced by `to` inside the element
// of the feature `name`.
std::string editFeature(const SEmulatorModel& model, const std::string& name,
                        const std::string& from, const std::string& to) {
  std::string xml = CEmulatorFeatureTable(model).buildDescription(model);
  const size_t element = xml.find("Name=\"" + name + "\"");
  const size_t at = element == std::string::npos ? element : xml.find(from, element);
  if (at == std::string::npos) return std::string();
  return xml.replace(at, from.size(), to);
}

class ApiHostileDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    statusRecorder().reset();
  }
  void TearDown() override {
    (void)ZQ_API_RegisterPilImageCB(nullptr);
    (void)ZQ_API_Exit();
    mEmulator.stop();
    statusRecorder().reset();
  }

  CEmulatedSensor& add(const SEmulatorModel& model, const SEmulatorFaults& faults) {
    SEmulatorModel own = model;
    own.mSerial = std::to_string(50000000 + mSensors.size());
    mSensors.push_back(&mEmulator.addSensor(own, faults, sFirstAddress + mSensors.size()));
    return *mSensors.back();
  }
  void start() {
    std::string error;
    ASSERT_TRUE(mEmulator.start({sGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(&CStatusRecorder::onStatus), 0);
  }
  // The record of the i-th sensor added, in slot i.
  ZQSensor& record(unsigned i) {
    if (mRecords.size() <= i) mRecords.resize(i + 1);
    ZQSensor& r = mRecords[i];
    std::memset(&r, 0, sizeof(r));
    r.index = static_cast<int32_t>(i);
    const std::string text = CEmulator::addressText(sFirstAddress + i);
    std::memcpy(r.ipAddress, text.c_str(), text.size());
    r.port = sGvcpPort;
    return r;
  }
  size_t connectedMessagesFor(const ZQSensor& sensor) const {
    size_t count = 0;
    for (const auto& m : statusRecorder().messages()) {
      if (m.mSensor == &sensor && m.mText.find("Connected.") != std::string::npos) ++count;
    }
    return count;
  }

  SEmulatorModel mModel;
  SEmulatorFaults mFaults;
  CEmulator mEmulator;
  std::vector<CEmulatedSensor*> mSensors;
  std::vector<ZQSensor> mRecords{16};
};

// A device that answers but cannot be used is refused at once with the code that names the
// reason: its description (unparsable, lacking what the stream needs) or its product file.
// The time-out is long: a refusal that waited it out would show as -20170.
TEST_F(ApiHostileDeviceTest, AnUnusableDeviceIsRefusedAtOnceWithItsReason) {
  struct SCase {
    std::string mName;
    std::string mDescription;  // empty: the emulator's own
    std::vector<std::string> mOmitted;
    const char* mProductFile;  // null: the emulator's own
    int mExpected;
  };
  const std::vector<SCase> cases = {
      {"description no XML", "<RegisterDescription", {}, nullptr, ApiErrorCode_NoSyspar},
      {"no PayloadSize", "", {"PayloadSize"}, nullptr, ApiErrorCode_NoSyspar},
      {"no GevSCPSPacketSize", "", {"GevSCPSPacketSize"}, nullptr, ApiErrorCode_NoSyspar},
      {"product file no XML", "", {}, "ProductModelParameters", ApiErrorCode_NoMpar},
      {"product file cut short",
       "",
       {},
       "<?xml version=\"1.0\"?>\n<Korvane_Product_Parameter>",
       ApiErrorCode_NoMpar},
  };
  for (const SCase& c : cases) {
    SEmulatorModel model = mModel;
    model.mDescriptionOverride = c.mDescription;
    model.mOmittedFeatures = c.mOmitted;
    if (c.mProductFile != nullptr)
      model.mFileOverrides = {{"ProductModelParameters", c.mProductFile}};
    add(model, mFaults);
  }
  // A usable one last: its "Connected." comes after any a refused one could have sent.
  add(mModel, mFaults);
  start();
  for (unsigned i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mName);
    ZQSensor& sensor = record(i);
    EXPECT_EQ(ZQ_API_ConnectSensor(&sensor, 30), cases[i].mExpected);
    EXPECT_EQ(__atomic_load_n(&sensor.connectionState, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), ApiErrorCode_InvalidParameter) << "slot kept";
  }
  ZQSensor& usable = record(static_cast<unsigned>(cases.size()));
  ASSERT_EQ(ZQ_API_ConnectSensor(&usable, 30), 0);
  EXPECT_TRUE(test::waitFor([&] { return connectedMessagesFor(usable) == 1; }));
  for (unsigned i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(connectedMessagesFor(mRecords[i]), 0u) << cases[i].mName;
  }
}

// A maximum of exposure times below 1 (it ended the host process inside the connect) fails the
// parameter initialisation as one above 8 does: the sensor connects and says what failed.
TEST_F(ApiHostileDeviceTest, AMaximumOfExposureTimesBelowOneFailsTheParameterInitialisation) {
  const char* const maxima[] = {"0", "-1", "-2147483648"};
  for (const char* maximum : maxima) {
    SEmulatorModel model = mModel;
    model.mDescriptionOverride = editFeature(mModel, "ExposureNb", "<Max>8</Max>",
                                             std::string("<Max>") + maximum + "</Max>");
    ASSERT_FALSE(model.mDescriptionOverride.empty());
    add(model, mFaults);
  }
  start();
  for (unsigned i = 0; i < sizeof(maxima) / sizeof(maxima[0]); ++i) {
    SCOPED_TRACE(maxima[i]);
    ZQSensor& sensor = record(i);
    ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 30), 0);
    EXPECT_TRUE(test::waitFor([&] {
      for (const auto& m : statusRecorder().messages()) {
        if (m.mSensor == &sensor && m.mType == MessageType_Error &&
            m.mValue == ApiErrorCode_ExposureTimeOutOfRange)
          return true;
      }
      return false;
    }));
    EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
  }
}

// A device that stops answering in the middle of the set-up is no connection: the connect
// answers the time-out, and no "Connected." is sent for it.
TEST_F(ApiHostileDeviceTest, ADeviceLostDuringTheSetUpSendsNoConnected) {
  SEmulatorFaults faults = mFaults;
  faults.mSilentAfterWrite = "ZilgCogBitshift";
  add(mModel, faults);
  add(mModel, mFaults);
  start();
  ZQSensor& lost = record(0);
  EXPECT_EQ(ZQ_API_ConnectSensor(&lost, 3), ApiErrorCode_ConnectionTimeout);
  EXPECT_EQ(__atomic_load_n(&lost.connectionState, __ATOMIC_ACQUIRE), 0);
  ZQSensor& usable = record(1);
  ASSERT_EQ(ZQ_API_ConnectSensor(&usable, 30), 0);
  EXPECT_TRUE(test::waitFor([&] { return connectedMessagesFor(usable) == 1; }));
  EXPECT_EQ(connectedMessagesFor(lost), 0u);
}

// A layout the profile decoder cannot take fails the start (nothing would ever arrive), and
// the start leaves nothing running.
TEST_F(ApiHostileDeviceTest, AProfileLayoutTheDecoderRefusesFailsTheStart) {
  struct SCase {
    const char* mName;
    std::string mDescription;
    std::vector<std::string> mOmitted;
  };
  const std::vector<SCase> cases = {
      {"profile of 12 bits",
       editFeature(mModel, "DD_ProfileElementBitWidth",
                   "<pValue>DD_ProfileElementBitWidthReg</pValue>", "<Value>12</Value>"),
       {}},
      {"no DD_LLTOffset", "", {"DD_LLTOffset"}},
  };
  for (const SCase& c : cases) {
    SEmulatorModel model = mModel;
    model.mDescriptionOverride = c.mDescription;
    model.mOmittedFeatures = c.mOmitted;
    add(model, mFaults);
  }
  start();
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&countProfiles), 0);
  for (unsigned i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mName);
    ZQSensor& sensor = record(i);
    ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 30), 0);
    ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&sensor, ImageAquisitionType_Profile), 0);
    EXPECT_EQ(ZQ_API_StartAcquisition(&sensor), ApiErrorCode_NotSuccessful);
    // Nothing acquires: the stop finds nothing to stop.
    EXPECT_EQ(ZQ_API_StopAcquisition(&sensor), ApiErrorCode_NotSuccessful);
    EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
  }
}

// A device announcing a payload no block of it can have is refused at the start; one that
// announces more than its profile layout holds streams at its rate all the same, without
// resend requests for packets no block has.
TEST_F(ApiHostileDeviceTest, AnAbsurdPayloadSizeIsRefusedAndALargeOneBoundByTheLayout) {
  SEmulatorFaults absurd = mFaults;
  absurd.mAnnouncedPayloadSize = 0xFFFFFFFFu;
  add(mModel, absurd);
  // 4 bytes a column (profile, intensity, thickness) and 308 of extended data, three times.
  SEmulatorFaults large = mFaults;
  large.mAnnouncedPayloadSize = 3 * (4 * mModel.mWidthMax + 308);
  CEmulatedSensor& device = add(mModel, large);
  start();
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&countProfiles), 0);

  ZQSensor& first = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&first, 30), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&first, ImageAquisitionType_Profile), 0);
  EXPECT_EQ(ZQ_API_StartAcquisition(&first), ApiErrorCode_NotSuccessful);
  EXPECT_EQ(ZQ_API_StopAcquisition(&first), ApiErrorCode_NotSuccessful);

  ZQSensor& second = record(1);
  ASSERT_EQ(ZQ_API_ConnectSensor(&second, 30), 0);
  ASSERT_EQ(ZQ_API_SetImageAcquisitionType(&second, ImageAquisitionType_Profile), 0);
  ASSERT_EQ(ZQ_API_SetDataTriggerInternalFrequency(&second, 1000), 0);
  ASSERT_EQ(ZQ_API_SetDataTriggerMode(&second, DataTriggerMode_Internal), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&second, 1), 0);
  sProfiles.store(0);
  ASSERT_EQ(ZQ_API_StartAcquisition(&second), 0);
  // At 1000 profiles a second; a profile a packet time-out (500 ms) would never get there.
  EXPECT_TRUE(test::waitFor([] { return sProfiles.load() >= 500; }, std::chrono::seconds(60)))
      << sProfiles.load();
  EXPECT_EQ(ZQ_API_StopAcquisition(&second), 0);
  const SEmulatorResendRequests resends = device.getResendRequests();
  // Loopback loses a packet now and then under load, never a packet of every block.
  EXPECT_LT(resends.mPackets, sProfiles.load() / 4) << resends.mCount << " requests";
}

// A device that stops answering just before a start ends the start at its first unanswered
// request (a handful of datagrams, not every request of the start with all its retries), and
// its loss is reported.
TEST_F(ApiHostileDeviceTest, ADeviceLostBeforeTheStartEndsItAtTheFirstUnansweredRequest) {
  CEmulatedSensor& device = add(mModel, mFaults);
  start();
  ZQSensor& sensor = record(0);
  ASSERT_EQ(ZQ_API_ConnectSensor(&sensor, 30), 0);
  SEmulatorFaults silent = mFaults;
  silent.mSilent = true;
  device.setFaults(silent);
  const uint64_t before = device.getUnansweredRequests();
  EXPECT_LT(ZQ_API_StartAcquisition(&sensor), 0);
  const uint64_t sent = device.getUnansweredRequests() - before;
  // One request and its retries, one heartbeat's, a reconnection's first: far below the
  // start's 40 or so requests of four datagrams each.
  EXPECT_LE(sent, 20u);
  EXPECT_TRUE(test::waitFor([&] {
    for (const auto& m : statusRecorder().messages()) {
      if (m.mSensor == &sensor && m.mText.find("Sensor Disconnected!") != std::string::npos)
        return true;
    }
    return false;
  }));
  EXPECT_EQ(ZQ_API_DisconnectSensor(&sensor), 0);
}

}  // namespace
}  // namespace zq
