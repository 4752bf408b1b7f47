// Counts allocations while a window is open: once queues and pools have held the largest
// backlog, packets reach the host's callback without allocating, from the stream source alone
// to the whole 3D graph on its workers.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "api_manager/sensor/data_processing/operators/packetizer/zq_dpf_sensor_zil_packetizer_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "api_manager/sensor/zq_api_sensor_data_processing.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq_api_emulated_sensor_fixture.h"
#include "zq_counted_workers.h"
#include "zq_dpf_result_operators_support.h"
#include "zq_pil_block_slots.h"

namespace zq {
namespace {

// Blocks of 6 packets go in while the node takes them out up to 700 behind (more than the
// preallocated 512), as a receiver ahead of a busy graph does.
TEST(StreamSourceAllocationTest, PacketsPassWithoutAllocationOnceTheBacklogWasReached) {
  CDPFContext context;
  CDPFSensorStreamSourceOperator source(&context);
  ASSERT_EQ(source.onStart(), 0);
  alignas(uint16_t) unsigned char slot[64] = {};
  auto* record = reinterpret_cast<CGEVTransmitterStreamChannelBufferRef*>(slot);
  record->setLength(40);
  uint64_t block = 0;
  auto run = [&](int rounds) {
    for (int r = 0; r < rounds; ++r) {
      for (int b = 0; b < 120; ++b) {
        source.onBlockBegin(++block);
        for (unsigned p = 1; p <= 6; ++p)
          source.onNextPacket(p, IGevStreamListener::CPacketRef(nullptr, record));
        source.onBlockEnd(true);
      }
      for (int taken = 0; taken < 720; ++taken) {
        alignas(CDPFSensorStreamPacketType) unsigned char out[sizeof(CDPFSensorStreamPacketType)];
        ASSERT_EQ(source.getOutput(0, out, sizeof(out)), 0);
        reinterpret_cast<CDPFSensorStreamPacketType*>(out)->~CDPFSensorStreamPacketType();
      }
    }
  };
  run(2);
  test::startCountingAllocations();
  run(100);
  EXPECT_EQ(test::stopCountingAllocations(), 0u);
  EXPECT_FALSE(source.hasOutputAvailable(0));
  (void)source.onStop();
}

// Height-map packets of one row pile up behind a host that falls behind: they carry the rows'
// own buffers, so the pile costs the packetizer no allocation.
TEST(ZilPacketizerAllocationTest, PacketsPilingUpBehindASlowHostCostNoAllocation) {
  constexpr uint32_t sWidth = 6;
  constexpr uint32_t sRows = 200;  // within the default packets in flight
  test::CManualClock clock;
  test::CSetPacketizer<CDPFSensorZILPacketizerOperator> op(1, 0, clock);
  op.setSwitch(EDPFSensorSwitch::IntensityPlane, false);
  op.setSwitch(EDPFSensorSwitch::ThicknessPlane, false);
  test::CRowFactory rows;
  std::vector<CDPFSensorZMapType> samples(sRows);
  for (uint32_t i = 0; i < sRows; ++i) {
    samples[i].mSequenceNumber = 1;
    samples[i].mProfileIndex = i + 1;
    samples[i].mWidth = sWidth;
    samples[i].mHeight = 1;
    samples[i].mBuffer = rows.rows(sWidth, 1, static_cast<uint16_t>(i));
  }
  test::CTakingListener<CDPFSensorZILPacketType> listener(op);
  listener.mTaken.reserve(sRows);
  ASSERT_EQ(op.onStart(), 0);
  op.processInput(0, &samples[0], sizeof(samples[0]));
  test::countAllocationsOfThisThread();
  test::startCountingAllocations(test::ECountedThreads::Marked);
  for (uint32_t i = 1; i < sRows; ++i) op.processInput(0, &samples[i], sizeof(samples[i]));
  const uint64_t allocations = test::stopCountingAllocations();
  test::countAllocationsOfThisThread(false);
  EXPECT_EQ(listener.mTaken.size(), size_t{sRows});
  EXPECT_EQ(allocations, 0u);
  listener.mTaken.clear();
  (void)op.onStop();
}

std::atomic<uint64_t> sDeliveredProfiles{0};
std::atomic<uint64_t> sDeliveredZilRows{0};

// The call stacks of the first counted allocations, shown when the test fails.
constexpr int sTracedAllocations = 4;
constexpr int sTracedFrames = 12;
void* sTraces[sTracedAllocations][sTracedFrames];
int sTraceDepths[sTracedAllocations];
std::atomic<int> sTraced{0};

void traceAllocation(size_t) {
  const int k = sTraced.fetch_add(1);
  if (k < sTracedAllocations) sTraceDepths[k] = backtrace(sTraces[k], sTracedFrames);
}

void showTracedAllocations() {
  for (int k = 0; k < std::min(sTraced.load(), sTracedAllocations); ++k) {
    std::fprintf(stderr, "counted allocation %d:\n", k);
    backtrace_symbols_fd(sTraces[k], sTraceDepths[k], STDERR_FILENO);
  }
}

int countProfiles(ZQSensor*, ImageDataType, int, int profiles, int, unsigned short*,
                  unsigned short*, unsigned short*, int, void*) {
  sDeliveredProfiles.fetch_add(uint64_t(profiles));
  return 0;
}

int countZilRows(ZQSensor*, ImageDataType, int rows, int, float, float, unsigned short*,
                 unsigned short*, unsigned short*, float, int, void*) {
  sDeliveredZilRows.fetch_add(uint64_t(rows));
  return 0;
}

// The road (image type flags) and the packet size.
struct SRoad {
  unsigned mFlags;
  int mPacketSize;
};

class AcquisitionAllocationTest : public CApiEmulatedSensorFixture,
                                  public testing::WithParamInterface<SRoad> {};

// The connected sensor's 3D graph (profile, intensity and thickness; with point clouds; with
// point clouds and height maps through the sensor's table) on a queue of two workers, fed with
// prepared packets through its stream source as the receiver feeds it: only the workers' and
// the feeding thread's allocations count (the connection's IO polling and the in-process
// emulated sensor allocate on theirs).
TEST_P(AcquisitionAllocationTest, TheGraphsWorkersAllocateNothingInASteadyStream) {
  const SRoad road = GetParam();
  constexpr uint32_t sWidth = 1024;
  constexpr uint64_t sWindow = 256;
  mModel.mWidthMax = sWidth;
  // The connection prepares profiles: without subsampling the fed blocks are the layout's.
  mModel.mSubsampling = false;
  connect();
  ASSERT_EQ(ZQ_API_SetROI(&mRecord, 0, int(sWidth), 0, 256), 0);
  if ((road.mFlags & 0x770) != 0) {
    ASSERT_EQ(ZQ_API_LoadCalibrationDataFromSensor(&mRecord), 0);
  }
  ASSERT_EQ(ZQ_API_SetAcquisitionImageTypeFlags(&mRecord, road.mFlags), 0);
  ASSERT_EQ(ZQ_API_SetPacketSize(&mRecord, road.mPacketSize), 0);
  ASSERT_EQ(ZQ_API_SetPacketTimeOut(&mRecord, 60000), 0);
  ASSERT_EQ(ZQ_API_RegisterPilImageCB(&countProfiles), 0);
  const bool heightMaps = (road.mFlags & 0x70) != 0;
  if (heightMaps) {
    ASSERT_EQ(ZQ_API_RegisterZilImageCB(&countZilRows), 0);
  }
  CWorkQueue queue(2, 0);
  ASSERT_TRUE(queue.initialize());
  ASSERT_TRUE(test::markWorkersForCounting(queue, 2));
  SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  CApiSensorDataProcessing processing(mSensor, environment);
  ASSERT_EQ(processing.initialize(), 0);
  {
    CMutexGuard<CRecursiveMutex> guard(mSensor->getSensorMutex());
    ASSERT_EQ(processing.startAcquisition(), ApiErrorCode_Success);
  }
  // The test feeds the source in the receiver's place.
  (void)mSensor->getDeviceClient().setStreamListener(0, nullptr);
  CDPFSensorStreamSourceOperator* source = processing.getStreamSource(road.mFlags);
  ASSERT_NE(source, nullptr);
  test::CPilBlockSlots blocks(sWidth, mDevice->readRegister(0x0D04) & 0xFFFF,
                              uint32_t(mDevice->getInteger("ZilgCogBitshift")),
                              uint64_t(mDevice->getInteger("SequenceLength")), 1024);
  sDeliveredProfiles.store(0);
  sDeliveredZilRows.store(0);
  // Steady: the host takes what the slower road brings (a height-map row per profile).
  auto delivered = [&] {
    const uint64_t profiles = sDeliveredProfiles.load();
    return heightMaps ? std::min(profiles, sDeliveredZilRows.load()) : profiles;
  };
  uint64_t fed = 0;
  // Up to the window ahead of the callback; false when the graph stopped taking profiles.
  auto feed = [&](uint64_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (const uint64_t until = fed + count; fed < until;) {
      if (std::chrono::steady_clock::now() > limit) return false;
      if (fed >= delivered() + sWindow) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      blocks.feed(*source, fed++);
    }
    while (delivered() < fed) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  };
  ASSERT_TRUE(feed(2000)) << delivered() << " of " << fed;
  // backtrace allocates on its first call only.
  void* frames[2];
  (void)backtrace(frames, 2);
  sTraced.store(0);
  test::sAllocationObserver.store(&traceAllocation);
  test::countAllocationsOfThisThread();
  test::startCountingAllocations(test::ECountedThreads::Marked);
  const bool steady = feed(4000);
  const uint64_t allocations = test::stopCountingAllocations();
  test::countAllocationsOfThisThread(false);
  test::sAllocationObserver.store(nullptr);
  (void)processing.stopAcquisition(false);
  ASSERT_TRUE(steady) << delivered() << " of " << fed;
  EXPECT_EQ(allocations, 0u);
  if (allocations != 0) showTracedAllocations();
  EXPECT_EQ(delivered(), fed);
  (void)ZQ_API_RegisterPilImageCB(nullptr);
  (void)ZQ_API_RegisterZilImageCB(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, AcquisitionAllocationTest,
                         testing::Values(SRoad{0x7, 1}, SRoad{0x7, 10}, SRoad{0x7, 100},
                                         SRoad{0x707, 1}, SRoad{0x707, 10}, SRoad{0x707, 100},
                                         SRoad{0x777, 1}, SRoad{0x777, 10}, SRoad{0x777, 100}),
                         [](const testing::TestParamInfo<SRoad>& info) {
                           char name[32];
                           std::snprintf(name, sizeof(name), "Flags0x%xPacket%d", info.param.mFlags,
                                         info.param.mPacketSize);
                           return std::string(name);
                         });

}  // namespace
}  // namespace zq
