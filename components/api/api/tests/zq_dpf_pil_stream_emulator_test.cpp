// The emulated sensor's profile stream end to end: its rawPIL blocks, with packets lost on the
// way, reach the device client's receiver, which has them resent; the stream source hands the
// packets to the profile decoder, whose outputs must hold every profile the sensor made.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api_manager/sensor/data_processing/operators/pil/zq_dpf_sensor_pil_packet_decoder_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq/log/zq_log.h"
#include "zq_api.h"
#include "zq_dpf_decoder_test_support.h"
#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq {
namespace {

constexpr uint32_t sStreamSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sStreamGvcpPort = 3956;

int ignorePILStreamStatus(ZQSensor*, MessageType, SubMessageType, int, char*) { return 0; }

// The sensor's profile of block `id` at column x as it makes it: a surface moving with the block
// id, 100 rows higher in every other run of 128 columns.
uint16_t sensorProfileValue(uint64_t id, uint32_t x, uint32_t shift) {
  return uint16_t((200 + ((x + id % 256) & 255) + 100 * ((x >> 7) & 1)) << shift);
}

uint32_t recordWord(const test::TBytes& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
  return value;
}

class PILStreamEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::enterFreshNetworkNamespace());
    ZQ_REQUIRE_ISOLATED_NETWORK();
    // Resends stay answerable for seconds of blocks even when a loaded machine lets the
    // receiver fall behind.
    SEmulatorModel model = makeRampEmulatorModel();
    model.mResendRingBlocks = 4096;
    model.mResendRingMiB = 256;
    SEmulatorFaults faults;
    faults.mStream.mDropEveryNth = 1000;  // 0.1 % of the payload packets
    mSensor = &mEmulator.addSensor(model, faults, sStreamSensorAddress);
    mSensor->setDebugSink([this](const std::string& line) {
      if (line.rfind("resend block", 0) == 0) ++mResendRequests;
    });
    std::string error;
    ASSERT_TRUE(mEmulator.start({sStreamGvcpPort}, error)) << error;
    // The library's platform runs the client's channels and the receiver's tasks.
    ASSERT_EQ(ZQ_API_Initalize(&ignorePILStreamStatus), 0);
    if (CLogger* logger = CLogger::getOrCreate("Dpf.Operator.PILPacketDecoder"))
      logger->setLevel(ELogLevel::Warning);
    mClient = std::make_unique<CGevDeviceClient>(nullptr, nullptr, "PIL");
    // Room for the whole run: a test thread held back by a loaded machine must not make the
    // receiver drop packets.
    mClient->setReceiverPacketBufferSize(160u << 20);
    // The sensor shares this process with the host: on a loaded machine it may answer a resend
    // after the receiver's windows. What is checked is that resends complete the run.
    mClient->setReceiverResendWindowFactor(4);
    ASSERT_EQ(mClient->initialize(), StatusOk);
    // On the client's connection thread, which keeps the heartbeat going.
    ASSERT_EQ(mClient->connect(CIpEndPoint(sStreamSensorAddress, sStreamGvcpPort),
                               CTimespan::fromMilliseconds(60000)),
              0);
  }
  void TearDown() override {
    if (mClient) {
      (void)mClient->setStreamListener(0, nullptr);
      // Queued packets live in the receiver's buffer: they go back before it closes.
      (void)mSource.onStop();
      while (mSource.hasOutputAvailable(0)) (void)mSource.getOutput(0, nullptr, 0);
      (void)mClient->disconnect();
      mClient.reset();
    }
    (void)ZQ_API_Exit();
    mEmulator.stop();
  }

  void set(const char* feature, uint32_t value) {
    const SEmulatorFeature* f = mSensor->getFeatureTable().find(feature);
    ASSERT_NE(f, nullptr) << feature;
    ASSERT_EQ(mClient->writeReg(f->mAddress, EGenICamEndianess::BigEndian, value, true),
              EGigEVisionStatus::Success)
        << feature;
  }
  uint32_t get(const char* feature) { return uint32_t(mSensor->getInteger(feature)); }

  // What the sensor's set-up reads for the decoder: its region, bit shift, clock and the
  // packet layout it announces.
  void readDecoderEnvironment() {
    SDPFDecoderSettings& s = mEnvironment.mSettings;
    s.mMaxWidth = int32_t(get("WidthMax"));
    s.mRoiX = int32_t(get("ROIOffsetX"));
    s.mRoiY = int32_t(get("ROIOffsetY"));
    s.mRoiWidth = int32_t(get("ROIWidth"));
    s.mRoiHeight = int32_t(get("ROIHeight"));
    s.mProfilesPerSequence = get("SequenceLength");
    s.mCogBitShift = get("ZilgCogBitshift");
    s.mFpgaClockFrequency = get("DD_NbFpgaClkTicksPerSecond");
    s.mPayloadSize = get("PayloadSize");
    const char* components[4] = {"Profile", "Intensity", "LLT", "ExtendedData"};
    for (int c = 0; c < 4; ++c) {
      const std::string dd = std::string("DD_") + components[c];
      mEnvironment.mPacketInfo.mComponents[c] = {get((dd + "Offset").c_str()),
                                                 get((dd + "ElementNb").c_str()),
                                                 get((dd + "ElementBitWidth").c_str())};
    }
  }

  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  std::atomic<unsigned> mResendRequests{0};
  std::unique_ptr<CGevDeviceClient> mClient;
  test::CFakeDecoderEnvironment mEnvironment;
  CDPFContext mContext;
  CDPFSensorStreamSourceOperator mSource{&mContext};
  CDPFSensorPILPacketDecoderOperator mDecoder{&mContext};
};

// Every profile of the sequence comes out once, in order, complete and equal to what the sensor
// made, though one packet in a thousand had to be resent.
TEST_F(PILStreamEmulatorTest, EveryProfileOfASequenceWithLossArrivesBitIdentical) {
  constexpr uint32_t profiles = 10000;
  set("SendGVSPImageLeader", 1);
  set("SendGVSPImageTrailer", 1);
  set("AcquisitionMode", 0);  // SingleFrame: one sequence
  set("SequenceLength", profiles);
  readDecoderEnvironment();
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t width = mEnvironment.mPacketInfo.mComponents[0].mElementCount;
  const uint32_t shift = mEnvironment.mSettings.mCogBitShift;
  ASSERT_GT(width, 0u);
  mDecoder.setEnvironment(&mEnvironment);
  ASSERT_EQ(mDecoder.onStart(), 0);
  ASSERT_TRUE(mDecoder.isReady());
  test::CDecoderDriver driver(mDecoder, {test::ESampleKind::Profile, test::ESampleKind::Rows,
                                         test::ESampleKind::Rows, test::ESampleKind::Rows});
  ASSERT_EQ(mSource.onStart(), 0);
  ASSERT_EQ(mClient->setStreamListener(0, &mSource), 0);
  mClient->setIsLeaderAndTrailerExpected(0, true, true);
  ASSERT_EQ(mClient->startAcquisition(), EGenICamStatus::Success);

  // What the sensor makes: the profile repeats every 256 blocks, intensity and thickness stay.
  std::vector<test::TBytes> profileRows(256), constantRows(2);
  for (uint32_t x = 0; x < width; ++x) {
    for (uint32_t id = 0; id < 256; ++id)
      test::putLittleEndian(profileRows[id], 2 * x, sensorProfileValue(id, x, shift), 2);
    test::putLittleEndian(constantRows[0], 2 * x, 100 + x % 100, 2);
    test::putLittleEndian(constantRows[1], 2 * x, 4 + (x & 7), 2);
  }
  // Checked as they come (10 000 rows of each output would take a lot of memory).
  uint32_t checked[4] = {};
  uint32_t mismatches[4] = {};
  std::vector<std::string> faults;
  auto check = [&](uint32_t port, const test::SDecoded& d) {
    const uint32_t k = ++checked[port];
    if (k == profiles + 1) {
      if (d.mSequenceNumber != 1 || d.mProfileIndex != profiles || d.mFlags != DPFSampleSequenceEnd)
        faults.push_back("no sequence end on output " + std::to_string(port));
      return;
    }
    if (k > profiles || d.mSequenceNumber != 1 || d.mProfileIndex != k ||
        d.mFlags != (k == 1 ? DPFSampleFirstProfile : 0u)) {
      if (faults.size() < 10)
        faults.push_back("output " + std::to_string(port) + " item " + std::to_string(k) + ": (" +
                         std::to_string(d.mSequenceNumber) + ", " +
                         std::to_string(d.mProfileIndex) + ") flags " + std::to_string(d.mFlags));
      return;
    }
    if (port == 3) {
      // The extended record: sequence number and profile index as the sensor wrote them.
      if (d.mBytes.size() < 300 || recordWord(d.mBytes, 0) != 1 || recordWord(d.mBytes, 8) != k)
        ++mismatches[port];
      return;
    }
    const test::TBytes& expected = port == 0 ? profileRows[k % 256] : constantRows[port - 1];
    if (d.mWidth != width || d.mBytes != expected) ++mismatches[port];
  };
  const bool done = test::waitFor(
      [&] {
        driver.pump(mSource);
        for (uint32_t p = 0; p < 4; ++p) {
          for (const test::SDecoded& d : driver.outputs()[p]) check(p, d);
          driver.outputs()[p].clear();
        }
        return checked[0] > profiles && checked[1] > profiles && checked[2] > profiles &&
               checked[3] > profiles;
      },
      std::chrono::seconds(180));
  (void)mClient->stopAcquisition();
  EXPECT_TRUE(done) << checked[0] << " profiles of " << profiles << " decoded";
  EXPECT_EQ(mSensor->getBlocksSent(), profiles);
  EXPECT_EQ(faults, std::vector<std::string>());
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(mismatches[p], 0u) << "output " << p;
  EXPECT_EQ(driver.mRefusedInputs, 0u);
  EXPECT_EQ(driver.mFailedOutputs, 0u);
  EXPECT_EQ(driver.mStalls, 0u);
  // The loss was there (30 packets or more), and the decoder saw none of it.
  EXPECT_GE(mResendRequests.load(), 10u);
  for (const auto& m : mEnvironment.mMessages) ADD_FAILURE() << m.mText;
  // Nothing after the sequence.
  driver.pump(mSource);
  for (uint32_t p = 0; p < 4; ++p) EXPECT_TRUE(driver.outputs()[p].empty()) << p;
}

}  // namespace
}  // namespace zq
