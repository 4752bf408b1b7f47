// The calibration table downloaded from an emulated sensor over its GVSP file stream: the file
// arrives byte for byte and is installed, also over a link slower than the time-out, the stream
// is paced only while it runs, transfers the sensor spoils (short, long, endless) or refuses
// (file access locked) install nothing, and a connection lost during a download ends it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/components/zq_api_sensor_calibration_component.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

constexpr uint32_t sDownloadAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sDownloadGvcpPort = 3956;
// Long enough for a whole table on a loaded machine, short enough for the endless transfer.
constexpr std::chrono::milliseconds sShortTimeout{1500};

class ApiCalibrationDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
  }
  void TearDown() override {
    CApiSensorCalibrationComponent::setDownloadTimeout(
        std::chrono::milliseconds(CApiSensorCalibrationComponent::sDefaultDownloadTimeoutMs));
    disconnect();
  }
  void disconnect() {
    mObject.reset();
    (void)ZQ_API_Exit();
    if (mEmulator) mEmulator->stop();
    mEmulator.reset();
  }

  void connect(const SEmulatorFaults& faults,
               const SEmulatorModel& model = makeRampEmulatorModel()) {
    mEmulator = std::make_unique<CEmulator>();
    mDevice = &mEmulator->addSensor(model, faults, sDownloadAddress);
    std::string error;
    ASSERT_TRUE(mEmulator->start({sDownloadGvcpPort}, error)) << error;
    ASSERT_EQ(ZQ_API_Initalize(nullptr), 0);
    std::memset(&mRecord, 0, sizeof(mRecord));
    const std::string text = CEmulator::addressText(sDownloadAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sDownloadGvcpPort;
    ASSERT_EQ(ZQ_API_ConnectSensor(&mRecord, 20), 0);
    CLogger* logger = nullptr;
    ASSERT_EQ(CApiManagerGuard::getApiSensorObjects(&mRecord, mObject, logger), 0);
    mSensor = dynamic_cast<CApiSensor*>(mObject.get());
    ASSERT_NE(mSensor, nullptr);
    mDevice->clearWriteLog();
  }

  // The delay that paces the file stream to the host's rate: a packet's bits in the sensor's ticks.
  int64_t pacedDelay() {
    const int64_t size = mDevice->getInteger("GevSCPSPacketSize") & 0xFFFF;
    return int64_t(makeRampEmulatorModel().mClockTicksPerSecond) * size * 8 /
           CApiSensorCalibrationComponent::sFileStreamRateBitsPerSecond;
  }

  // The packet delays the download wrote, in order.
  std::vector<int64_t> takePacketDelays() {
    std::vector<int64_t> delays;
    for (const SEmulatorWrite& write : mDevice->getWriteLog()) {
      if (write.mName == "GevSCPD") delays.push_back(write.mValue);
    }
    mDevice->clearWriteLog();
    return delays;
  }

  CApiSensorCalibrationComponent& component() { return mSensor->getCalibrationComponent(); }

  std::unique_ptr<CEmulator> mEmulator;
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::shared_ptr<ASensor> mObject;
  CApiSensor* mSensor = nullptr;
};

TEST_F(ApiCalibrationDownloadTest, TheTableArrivesWholeAndIsInstalled) {
  ASSERT_NO_FATAL_FAILURE(connect(SEmulatorFaults()));
  EXPECT_EQ(CApiSensorCalibrationComponent::getDownloadTimeout().getTotalMilliseconds(), 10000);
  // A loaded machine under a sanitizer may take seconds: the good path gets room.
  CApiSensorCalibrationComponent::setDownloadTimeout(std::chrono::seconds(60));
  bool present = false;
  ASSERT_EQ(ZQ_API_IsCalibrationDataAvailableOnSensor(&mRecord, &present), 0);
  EXPECT_TRUE(present);

  std::vector<uint8_t> data;
  ASSERT_EQ(component().fastDownloadFile("LUT", 0, CTimespan(60, 0), data), 0);
  EXPECT_EQ(data, mDevice->getFile("LUT"));
  EXPECT_EQ(takePacketDelays(), (std::vector<int64_t>{pacedDelay(), 0}));

  // Not a file of the device, not a channel of the host: nothing is paced or streamed.
  EXPECT_EQ(component().fastDownloadFile("NoSuchFile", 0, CTimespan(1, 0), data), -4097);
  EXPECT_EQ(component().fastDownloadFile("LUT", 1, CTimespan(1, 0), data), -4097);
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(takePacketDelays().empty());

  // Installed: the table's rows are the emulated sensor's (z = 40 mm × row / (rows - 1)).
  ASSERT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), 0);
  const std::shared_ptr<CApiSensorLookUpTable> table = component().getTable();
  ASSERT_TRUE(table->isValid());
  EXPECT_EQ(table->getWidth(), 2048u);
  EXPECT_EQ(table->getHeight(), 64u);
  ZQ_3DPOINT point{};
  table->lookUp(1024, 16 * 7, point);
  EXPECT_FLOAT_EQ(point.z, 40.0f * 7 / 63);
  EXPECT_FLOAT_EQ(point.y, 0.0f);
  bool xEnhancement = true;
  ASSERT_EQ(ZQ_API_GetCalibrationDataXEnhancement(&mRecord, &xEnhancement), 0);
  EXPECT_FALSE(xEnhancement);
}

TEST_F(ApiCalibrationDownloadTest, SpoiledOrRefusedTransfersInstallNothing) {
  struct {
    const char* fault;
    int download;  // fastDownloadFile's result
    bool paced;    // the stream was paced for the transfer and unpaced after it
  } const cases[] = {
      {"lut-short", -4096, true},           {"lut-long", -4096, true}, {"lut-endless", -4096, true},
      {"drop-block-every=1", -4096, true},  // nothing arrives: the time limit ends it
      {"file-access-locked", -4104, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    SEmulatorFaults faults;
    SEmulatorModel model;
    std::string error;
    ASSERT_TRUE(applyEmulatorFault(c.fault, faults, model, error)) << error;
    ASSERT_NO_FATAL_FAILURE(connect(faults));
    CApiSensorCalibrationComponent::setDownloadTimeout(sShortTimeout);
    std::vector<uint8_t> data = {1, 2, 3};
    const CTimespan limit = CApiSensorCalibrationComponent::getDownloadTimeout();
    EXPECT_EQ(component().fastDownloadFile("LUT", 0, limit, data), c.download);
    // The sensor stayed connected throughout: a lost connection would fail the same way.
    EXPECT_EQ(__atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE), 30);
    EXPECT_TRUE(data.empty());
    const std::vector<int64_t> delays =
        c.paced ? std::vector<int64_t>{pacedDelay(), 0} : std::vector<int64_t>{};
    EXPECT_EQ(takePacketDelays(), delays);
    EXPECT_EQ(mDevice->getInteger("GevSCPD"), 0);
    EXPECT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), -5);
    EXPECT_FALSE(component().getTable()->isValid());
    bool present = true;
    EXPECT_EQ(ZQ_API_IsCalibrationDataAvailableOnSensor(&mRecord, &present),
              c.download == -4104 ? -5 : 0);
    EXPECT_EQ(present, c.download != -4104);
    disconnect();
  }
}

// A link so slow that the table takes several download time-outs: the limit counts from the last
// packet that came, so the file arrives whole; the same limit still ends a transfer that stalls.
TEST_F(ApiCalibrationDownloadTest, ATableSlowerThanTheTimeOutArrivesWholeWhileItKeepsComing) {
  SEmulatorModel model = makeRampEmulatorModel();
  model.mLinkSpeedMbps = 3;  // the 1.5 MB table in some 4 s
  ASSERT_NO_FATAL_FAILURE(connect(SEmulatorFaults(), model));
  CApiSensorCalibrationComponent::setDownloadTimeout(sShortTimeout);
  std::vector<uint8_t> data;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(component().fastDownloadFile(
                "LUT", 0, CApiSensorCalibrationComponent::getDownloadTimeout(), data),
            0);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 2 * sShortTimeout);
  EXPECT_EQ(data, mDevice->getFile("LUT"));
}

// The sensor falls silent while a download waits for a file that never comes: the loss, not the
// time limit, ends the download, also one that calls the component without the interface's frame
// (the reconnection frees the channel and the node map only after the download left them). The
// reconnected sensor is unpaced before anything else and downloads the table whole.
TEST_F(ApiCalibrationDownloadTest, ALossEndsADownloadAndTheReconnectedSensorDownloadsAgain) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "the component" : "the interface");
    SEmulatorFaults faults;
    faults.mStream.mDropBlockEveryNth = 1;
    ASSERT_NO_FATAL_FAILURE(connect(faults));
    // Far beyond the time a loss takes to be seen, so short that a failure here ends.
    CApiSensorCalibrationComponent::setDownloadTimeout(std::chrono::seconds(120));
    std::future<int> download = std::async(std::launch::async, [&] {
      if (!direct) return int{ZQ_API_LoadCalibrationDataFromSensor(&mRecord)};
      std::vector<uint8_t> data = {1, 2, 3};
      const TStatus result = component().fastDownloadFile(
          "LUT", 0, CApiSensorCalibrationComponent::getDownloadTimeout(), data);
      return data.empty() ? int{result} : 1;
    });
    const auto state = [&] { return __atomic_load_n(&mRecord.connectionState, __ATOMIC_ACQUIRE); };
    ASSERT_TRUE(test::waitFor([&] { return component().isWaitingForFile(); }));
    SEmulatorFaults silent = faults;
    silent.mSilent = true;
    mDevice->setFaults(silent);
    ASSERT_EQ(download.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(download.get(), direct ? -4096 : -5);
    EXPECT_FALSE(component().getTable()->isValid());
    ASSERT_TRUE(test::waitFor([&] { return state() != 30; }));

    mDevice->setFaults(SEmulatorFaults());
    mDevice->setStreamFaults(SEmulatorStreamFaults());
    ASSERT_TRUE(test::waitFor([&] { return state() == 30; }, std::chrono::seconds(60)));
    EXPECT_EQ(mDevice->getInteger("GevSCPD"), 0);
    CApiSensorCalibrationComponent::setDownloadTimeout(std::chrono::seconds(60));
    EXPECT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), 0);
    EXPECT_TRUE(component().getTable()->isValid());
    EXPECT_EQ(mDevice->getInteger("GevSCPD"), 0);
    disconnect();
  }
}

}  // namespace
}  // namespace zq
