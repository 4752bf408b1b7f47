// The sensor's 3D data processing as a connected sensor builds it, fed with prepared GVSP profile
// packets through its stream listener (no network between packets and graph), for the image
// types 0x7 (profile, intensity, thickness), 0x707 (the same and a point cloud) and 0x777 (the
// same and height-map rows of Z, intensity and thickness: the whole 3D road), widths
// 1024/2048/4096, packets of 1 and 100 profiles and 2/4/8 workers. Counters: profiles/s,
// CPU-seconds per profile (and profiles per CPU-second), p50/p99 latency from a profile's last
// packet to the PIL callback that delivers it, and the allocations of the measured window (all of
// the process's, and graph_allocations: those of the graph's threads, which must be 0). Beside
// it, one thread doing the same decode, multiply, filters, point-cloud look-up, height-map row
// drawing and packing in a plain loop over the same packets; the graph reports its CPU per
// profile as a ratio to it (cpu_vs_plain), and to the plain loop run on the feeding thread before
// each of its own runs (cpu_vs_plain_beside: both measured in the same seconds, the steadier
// figure on a machine whose load changes). With height maps the feed keeps its window to the
// slower road.
// BM_PlainLoopReferenceDrawing: the plain loop with the height-map rows drawn as first written.
// pace_kps 0 feeds as fast as the graph takes profiles (throughput; latency then includes the
// queueing of the in-flight window); a pace feeds that many thousand profiles per second.
// BM_EndToEnd: the emulated sensor streams over loopback at the scan rates it offers, profiles
// counted at the C callback, loss from what the sensor sent.
// Run it through scripts/netns-run: the emulated sensor sits on 127.0.0.2 of a namespace of our
// own. ZQ_BENCH_ALLOCATION_TRACE=1 prints the call stacks of the window's first allocations.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <execinfo.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/sensor/calibration/zq_api_sensor_pil_to_zil_converter.h"
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_point_cloud_to_zil_operator.h"
#include "api_manager/sensor/data_processing/operators/point_cloud/zq_dpf_sensor_profile_to_point_cloud_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_intensity_llt_multiply_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_guided_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/profile/zq_dpf_profile_outlier_removal_filter_operator.h"
#include "api_manager/sensor/data_processing/operators/source/zq_dpf_sensor_stream_source_operator.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/sensor/zq_api_sensor_data_processing.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/log/zq_log.h"
#include "zq/log/zq_log_writer.h"
#include "zq_api.h"
#include "zq_api_look_up_table_builder.h"
#include "zq_bench_emulated_sensor.h"
#include "zq_counted_workers.h"
#include "zq_pil_block_slots.h"
#include "zq_zil_row_reference.h"

namespace {

const bool sTraceAllocations = std::getenv("ZQ_BENCH_ALLOCATION_TRACE") != nullptr;
// ZQ_BENCH_ALLOCATION_TRACE=N shows N of them (8 for 1 or another value).
const int sTracedAllocations = [] {
  const int n = sTraceAllocations ? std::atoi(std::getenv("ZQ_BENCH_ALLOCATION_TRACE")) : 0;
  return n > 1 ? n : 8;
}();
std::atomic<int> sTraced{0};

// The call stacks of a graph thread's first allocations in the window.
void traceAllocation(size_t size) {
  if (sTraced.fetch_add(1) >= sTracedAllocations) return;
  // backtrace allocates nothing once it was called before the window.
  void* frames[8];
  const int n = backtrace(frames, 8);
  std::fprintf(stderr, "allocation of %zu bytes:\n", size);
  backtrace_symbols_fd(frames + 1, n - 1, STDERR_FILENO);
}

}  // namespace

namespace zq {
namespace {

constexpr uint32_t sMaxWidth = 4096;
constexpr uint32_t sRoiHeight = 512;
constexpr uint32_t sExtendedSize = test::CPilBlockSlots::sExtendedSize;
constexpr uint32_t sHeaderSize = test::CPilBlockSlots::sHeaderSize;
// Prepared blocks; block id b uses slot b mod sSlots, so that the surface moves as the emulated
// sensor's does (a 256-block period).
constexpr uint32_t sSlots = 4096;
// Profiles per measured run; ZQ_BENCH_PROFILES changes it.
const uint64_t sProfilesPerRun =
    std::getenv("ZQ_BENCH_PROFILES") != nullptr
        ? std::max<uint64_t>(
              100, std::strtoull(std::getenv("ZQ_BENCH_PROFILES"), nullptr, 10) / 100 * 100)
        : 5000;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double processCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
}

double threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// CPU time of the library's worker threads ("worker_N"), which run the stream receiver and the
// graph: the emulated sensor's threads in this process are not counted.
double workersCpuNs() {
  double total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::ifstream(dir + "/comm") >> name;
    if (name.compare(0, 7, "worker_") != 0) continue;
    double ns = 0;
    std::ifstream(dir + "/schedstat") >> ns;
    total += ns;
  }
  closedir(tasks);
  return total;
}

// What one PIL callback run delivered, kept by the callbacks (one at a time, on the sink's task).
struct SDeliveries {
  std::atomic<uint64_t> mProfiles{0};
  std::atomic<uint64_t> mPointCloudProfiles{0};
  std::atomic<uint64_t> mZilRows{0};
  // With height maps the slower of the two roads counts as delivered.
  bool mHeightMaps = false;
  // The feeder sleeps until mProfiles reaches mWakeAt (0: it does not sleep); the callback that
  // gets there wakes it.
  std::atomic<uint64_t> mWakeAt{0};
  std::mutex mWakeMutex;
  std::condition_variable mWake;
  // The feeding time of each block's last packet, by block slot.
  std::vector<int64_t> mFedNs = std::vector<int64_t>(sSlots);
  std::vector<int64_t> mLatencies = std::vector<int64_t>(1 << 20);
  size_t mLatencyCount = 0;
  bool mMeasureLatency = false;
  uint64_t mChecksum = 0;

  void reset() {
    mProfiles.store(0);
    mPointCloudProfiles.store(0);
    mZilRows.store(0);
    mLatencyCount = 0;
    mChecksum = 0;
  }
  uint64_t delivered() const {
    const uint64_t profiles = mProfiles.load(std::memory_order_seq_cst);
    return mHeightMaps ? std::min(profiles, mZilRows.load(std::memory_order_seq_cst)) : profiles;
  }
  double percentile(double p) {
    const size_t n = std::min(mLatencyCount, mLatencies.size());
    if (n == 0) return 0;
    std::vector<int64_t> sorted(mLatencies.begin(), mLatencies.begin() + long(n));
    const size_t k = std::min(n - 1, size_t(double(n) * p));
    std::nth_element(sorted.begin(), sorted.begin() + long(k), sorted.end());
    return double(sorted[k]);
  }
};
SDeliveries sDeliveries;

// The callback that brings the delivered count to the feeder's mark wakes it.
void wakeFeeder(SDeliveries& d) {
  uint64_t wakeAt = d.mWakeAt.load(std::memory_order_seq_cst);
  if (wakeAt != 0 && d.delivered() >= wakeAt && d.mWakeAt.compare_exchange_strong(wakeAt, 0)) {
    // Under the lock: the feeder is then asleep already, or sees the count before it sleeps.
    std::lock_guard<std::mutex> guard(d.mWakeMutex);
    d.mWake.notify_one();
  }
}

int onPil(ZQSensor*, ImageDataType, int, int profiles, int width, unsigned short* profile,
          unsigned short*, unsigned short*, int, void*) {
  SDeliveries& d = sDeliveries;
  const uint64_t before = d.mProfiles.load(std::memory_order_relaxed);
  if (d.mMeasureLatency && profiles > 0) {
    // Deliveries keep the feeding order: the packet's last row is block before + profiles.
    const int64_t fed = d.mFedNs[(before + uint64_t(profiles)) % sSlots];
    d.mLatencies[d.mLatencyCount++ % d.mLatencies.size()] = nowNs() - fed;
  }
  if (profile != nullptr && width > 0) d.mChecksum += profile[size_t(width) / 2];
  d.mProfiles.store(before + uint64_t(profiles), std::memory_order_seq_cst);
  wakeFeeder(d);
  return 0;
}

int onZil(ZQSensor*, ImageDataType, int rows, int, float, float, unsigned short*, unsigned short*,
          unsigned short*, float, int, void*) {
  sDeliveries.mZilRows.fetch_add(uint64_t(rows), std::memory_order_seq_cst);
  wakeFeeder(sDeliveries);
  return 0;
}

int onPointCloud(ZQSensor*, ImageDataType, unsigned, unsigned profiles, ZQ_3DPOINT*,
                 unsigned short*, unsigned short*, unsigned*, unsigned*, unsigned, void*) {
  sDeliveries.mPointCloudProfiles.fetch_add(profiles, std::memory_order_release);
  return 0;
}

std::atomic<uint64_t> sLossMessages{0};
// Lost profiles and frame drops come as messages; the first few are shown.
int onStatus(ZQSensor*, MessageType type, SubMessageType, int, char* text) {
  if (type == MessageType_ConnectionState) return 0;
  if (sLossMessages.fetch_add(1) < 3 && text != nullptr) std::fprintf(stderr, "status: %s\n", text);
  return 0;
}

SEmulatorModel benchModel() {
  SEmulatorModel model;
  model.mWidthMax = sMaxWidth;
  model.mSubsampling = false;
  model.mLinkSpeedMbps = 10000;
  model.mResendRingBlocks = 4096;
  model.mResendRingMiB = 256;
  return model;
}

// One emulated sensor, 4096 columns wide, connected through the C interface; a calibration table
// of its width is installed so that point clouds can be made.
struct SSensor : bench::CBenchEmulatedSensor {
  SSensor() : CBenchEmulatedSensor(benchModel(), &onStatus) {
    if (!connect()) return;
    (void)ZQ_API_RegisterPilImageCB(&onPil);
    (void)ZQ_API_RegisterPointCloudCB(&onPointCloud);
    (void)ZQ_API_RegisterZilImageCB(&onZil);
    if (mSensor->getCalibrationComponent().readCalibrationData(
            test::buildLookUpTableFile(sMaxWidth, 1200)) < 0) {
      mError = "no calibration table";
      return;
    }
    mReady = true;
  }
  // Region, type and packetizing for a run; false with the reason in mError.
  bool configure(uint32_t width, unsigned flags, unsigned packetSize) {
    if (ZQ_API_SetROI(&mRecord, 0, int(width), 0, int(sRoiHeight)) != 0 ||
        ZQ_API_SetAcquisitionImageTypeFlags(&mRecord, flags) != 0 ||
        ZQ_API_SetPacketSize(&mRecord, packetSize) != 0 ||
        ZQ_API_SetPacketTimeOut(&mRecord, 60000) != 0) {
      mError = "configuration refused";
      return false;
    }
    return true;
  }

  bool mReady = false;
};

SSensor& sensor() {
  static SSensor sSensor;
  return sSensor;
}

std::unique_ptr<test::CPilBlockSlots> makeBlocks(SSensor& s, uint32_t width) {
  const uint32_t packetBytes = s.mDevice->readRegister(0x0D04) & 0xFFFF;  // SCPS0
  return std::make_unique<test::CPilBlockSlots>(
      width, packetBytes, uint32_t(s.mDevice->getInteger("ZilgCogBitshift")),
      uint64_t(s.mDevice->getInteger("SequenceLength")), sSlots);
}

// The nodes' statistics at stop on stderr (ZQ_BENCH_NODE_STATISTICS=1), to find a slow node.
class CStatisticsWriter : public ALogWriter {
 public:
  CStatisticsWriter() { (void)init(ELogLevel::Info, "${logger}${logdata}", true); }
  TStatus writeLine(const SLogRecordHeader&, std::stringstream& data) override {
    std::fprintf(stderr, "%s\n", data.str().c_str());
    return StatusOk;
  }
};

void showNodeStatistics() {
  static bool sShown = false;
  if (sShown || std::getenv("ZQ_BENCH_NODE_STATISTICS") == nullptr) return;
  sShown = true;
  for (uint32_t n = 0; n < CApiSensorDataProcessing::NodeCount; ++n) {
    CLogger* logger = CLogger::getOrCreate(
        std::string("Dpf.Topology.") +
        CApiSensorDataProcessing::getNodeName(CApiSensorDataProcessing::ENode(n)));
    logger->setLevel(ELogLevel::Info);
    logger->addWriter(std::make_unique<CStatisticsWriter>());
  }
}

// The plain loop's CPU-seconds per profile, by (flags, width, packet size), for the ratios.
double sPlainCpuNs[3][3][2] = {};
int flagsIndex(unsigned flags) { return flags == 0x7 ? 0 : flags == 0x707 ? 1 : 2; }
int widthIndex(uint32_t width) { return width == 1024 ? 0 : width == 2048 ? 1 : 2; }
int packetIndex(unsigned packet) { return packet == 1 ? 0 : 1; }

void setRunCounters(benchmark::State& state, uint64_t profiles, double wallNs, double cpuNs) {
  state.counters["profiles_per_s"] = double(profiles) / (wallNs / 1e9);
  state.counters["cpu_us_per_profile"] = cpuNs / double(profiles) / 1e3;
  state.counters["profiles_per_cpu_s"] = double(profiles) / (cpuNs / 1e9);
  state.SetItemsProcessed(int64_t(profiles));
}

// One profile of the plain loop (below).
using TPlainStep = std::function<void()>;

// The plain loop's CPU per profile over count profiles on this thread; the callbacks' counts
// and latency record are left as they were (a graph's run may be in between).
double plainCpuNsPerProfile(const TPlainStep& once, uint64_t count) {
  SDeliveries& d = sDeliveries;
  const uint64_t profiles = d.mProfiles.load(), zilRows = d.mZilRows.load();
  const bool latency = d.mMeasureLatency;
  d.mMeasureLatency = false;
  const double cpuBefore = threadCpuNs();
  for (uint64_t i = 0; i < count; ++i) once();
  const double cpuNs = threadCpuNs() - cpuBefore;
  d.mMeasureLatency = latency;
  d.mProfiles.store(profiles);
  d.mZilRows.store(zilRows);
  return cpuNs / double(count);
}

// The graph: flags, width, packet size, workers, pace (thousand profiles/s, 0 as fast as taken).
// plainStep: the plain loop's step, run for as many profiles before each of the graph's runs, so
// that both are measured in the same minutes (cpu_vs_plain_beside).
void graphRun(benchmark::State& state, const TPlainStep& plainStep) {
  const unsigned flags = unsigned(state.range(0));
  const uint32_t width = uint32_t(state.range(1));
  const unsigned packetSize = unsigned(state.range(2));
  const unsigned workers = unsigned(state.range(3));
  const int64_t paceKps = state.range(4);
  SSensor& s = sensor();
  if (!s.mReady) return state.SkipWithError(s.mError.c_str());
  if (!s.configure(width, flags, packetSize)) return state.SkipWithError(s.mError.c_str());
  std::unique_ptr<test::CPilBlockSlots> blocks = makeBlocks(s, width);
  CWorkQueue queue(workers, 0);
  if (!queue.initialize()) return state.SkipWithError("no workers");
  if (!test::markWorkersForCounting(queue, workers))
    return state.SkipWithError("workers not marked");
  // The feeding thread (the receiver's place) is the graph's too.
  test::countAllocationsOfThisThread();
  SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  showNodeStatistics();
  CApiSensorDataProcessing processing(s.mSensor, environment);
  if (processing.initialize() < 0) return state.SkipWithError("graph not built");
  {
    CMutexGuard<CRecursiveMutex> guard(s.mSensor->getSensorMutex());
    if (processing.startAcquisition() < 0) return state.SkipWithError("graph not started");
  }
  // The benchmark feeds the source itself: the receiver lets go of it.
  (void)s.mSensor->getDeviceClient().setStreamListener(0, nullptr);
  CDPFSensorStreamSourceOperator* source = processing.getStreamSource(flags);
  SDeliveries& d = sDeliveries;
  d.reset();
  d.mHeightMaps = (flags & 0x70) != 0;
  d.mMeasureLatency = true;
  // In flight at most: enough for every node to have work and a packet to fill, and fewer than
  // the prepared blocks, whose slots are reused once their profile was delivered.
  const uint64_t window = std::max<uint64_t>(256, 4 * packetSize);
  auto* sink = dynamic_cast<CDPFSensorCallbackSinkOperator*>(
      processing.getOperator(CApiSensorDataProcessing::Callback));
  size_t sinkQueueMax = 0;
  uint64_t fed = 0;
  auto feed = [&](uint64_t until, int64_t startNs) {
    const uint64_t base = fed;
    while (fed < until) {
      if (fed >= d.delivered() + window) {
        // Asleep until half the window is through, woken once: a receiver takes datagrams in
        // batches, and polling for the count (or a wake-up per profile) would charge the graph
        // with the bench's own sleeps and wake-ups.
        if (sink != nullptr) sinkQueueMax = std::max(sinkQueueMax, sink->getQueuedCount());
        const uint64_t target = fed - window / 2 + 1;
        std::unique_lock<std::mutex> guard(d.mWakeMutex);
        d.mWakeAt.store(target, std::memory_order_seq_cst);
        while (d.delivered() < target) d.mWake.wait_for(guard, std::chrono::milliseconds(10));
        d.mWakeAt.store(0, std::memory_order_seq_cst);
        continue;
      }
      if (paceKps > 0) {
        const int64_t due = startNs + int64_t(fed - base) * 1000000 / paceKps;
        const int64_t now = nowNs();
        if (now < due) {
          if (due - now > 100000) std::this_thread::sleep_for(std::chrono::microseconds(50));
          continue;
        }
      }
      blocks->stamp(fed);
      source->onBlockBegin(fed + 1);
      const uint32_t last = blocks->getPacketsPerBlock() - 1;
      for (uint32_t p = 0; p <= last; ++p) {
        if (p == last) d.mFedNs[(fed + 1) % sSlots] = nowNs();
        source->onNextPacket(p + 1,
                             IGevStreamListener::CPacketRef(nullptr, blocks->packet(fed, p)));
      }
      source->onBlockEnd(true);
      ++fed;
    }
  };
  auto drain = [&] {
    const int64_t limit = nowNs() + 60000000000LL;
    while (d.delivered() < fed && nowNs() < limit)
      std::this_thread::sleep_for(std::chrono::microseconds(20));
  };
  // Warm-up: pools, rings and the packetizer's buffers reach their steady size.
  feed(std::max<uint64_t>(2 * window, 2000), nowNs());
  drain();
  if (d.delivered() < fed) return state.SkipWithError("profiles lost in the warm-up");
  d.mLatencyCount = 0;
  sinkQueueMax = 0;
  // What the process spends with nothing fed (the emulated sensor's loop, the connection's
  // heartbeat, idle workers) is not the graph's: it is taken off the window's CPU.
  const double idleCpuBefore = processCpuNs();
  const int64_t idleWallBefore = nowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double idleShare = (processCpuNs() - idleCpuBefore) / double(nowNs() - idleWallBefore);
  void* frames[4];
  (void)backtrace(frames, 4);
  if (sTraceAllocations) test::sAllocationObserver.store(&traceAllocation);
  uint64_t measured = 0;
  double cpuNs = 0, wallNs = 0, feederCpuNs = 0, plainBesideNs = 0;
  uint64_t allocations = 0, graphAllocations = 0;
  for (auto _ : state) {
    plainBesideNs += plainCpuNsPerProfile(plainStep, sProfilesPerRun);
    const uint64_t first = fed;
    const double cpuBefore = processCpuNs();
    const double feederBefore = threadCpuNs();
    const int64_t wallBefore = nowNs();
    test::startCountingAllocations(test::ECountedThreads::Marked);
    feed(fed + sProfilesPerRun, wallBefore);
    drain();
    graphAllocations += test::stopCountingAllocations();
    allocations += test::sAllThreadsAllocations.load();
    wallNs += double(nowNs() - wallBefore);
    cpuNs += processCpuNs() - cpuBefore;
    feederCpuNs += threadCpuNs() - feederBefore;
    measured += fed - first;
  }
  d.mMeasureLatency = false;
  const bool complete = d.mProfiles.load() == fed && (!d.mHeightMaps || d.mZilRows.load() == fed);
  d.mHeightMaps = false;
  const bool points = (flags & 0x700) == 0 || d.mPointCloudProfiles.load() == fed;
  (void)processing.stopAcquisition(false);
  if (!complete || !points) return state.SkipWithError("profiles missing at the callback");
  state.counters["idle_cpu_share"] = idleShare;
  cpuNs = std::max(0.0, cpuNs - idleShare * wallNs);
  setRunCounters(state, measured, wallNs, cpuNs);
  state.counters["p50_latency_us"] = d.percentile(0.50) / 1e3;
  state.counters["p99_latency_us"] = d.percentile(0.99) / 1e3;
  state.counters["allocations_per_profile"] = double(allocations) / double(measured);
  state.counters["allocations"] = double(allocations);
  state.counters["graph_allocations_per_profile"] = double(graphAllocations) / double(measured);
  state.counters["graph_allocations"] = double(graphAllocations);
  state.counters["sink_queue_max"] = double(sinkQueueMax);
  // The receiver's part of the CPU (the stream source's calls, the blocks' stamps, the feed).
  state.counters["feeder_cpu_us_per_profile"] = feederCpuNs / double(measured) / 1e3;
  const double plain = sPlainCpuNs[flagsIndex(flags)][widthIndex(width)][packetIndex(packetSize)];
  if (plain > 0) state.counters["cpu_vs_plain"] = cpuNs / double(measured) / plain;
  const double besideNs = plainBesideNs / double(state.iterations());
  state.counters["plain_beside_cpu_us_per_profile"] = besideNs / 1e3;
  state.counters["cpu_vs_plain_beside"] = cpuNs / double(measured) / besideNs;
}

// The same arithmetic in one thread: reassembly from the same packets, the decoder's row offset,
// intensity x thickness, outlier removal and guided filter with the operators' settings, the
// point-cloud look-up, the height-map rows (Z, intensity, thickness) drawn on the operator's
// raster, rows copied into packets of packetSize, a call per packet and road.
// referenceDrawing: the height-map rows drawn as first written (the tests' reference) instead.
// The loop's state lives while run runs: run gets the step (one profile) and the height-map
// width; false with the reason in error when the set-up failed.
bool withPlainLoop(SSensor& s, unsigned flags, uint32_t width, unsigned packetSize,
                   bool referenceDrawing, std::string& error,
                   const std::function<void(const TPlainStep&, size_t)>& run) {
  std::unique_ptr<test::CPilBlockSlots> blocks = makeBlocks(s, width);
  const uint32_t shift = uint32_t(s.mDevice->getInteger("ZilgCogBitshift"));
  const uint32_t roiY = uint32_t(s.mDevice->getInteger("ROIOffsetY"));
  const uint16_t rowOffset = uint16_t(std::min<uint32_t>(roiY << shift, 0xFFFF));
  const std::shared_ptr<CApiSensorLookUpTable> table =
      s.mSensor->getCalibrationComponent().getTable();
  float transport = 0;
  (void)s.mSensor->getTransportResolution(transport);
  COutlierRemovalFilter1D<uint16_t> outliers;
  outliers.configure(CDPFProfileOutlierRemovalFilterOperator::sKernelSize,
                     CDPFProfileOutlierRemovalFilterOperator::sZeroValuesExcludedValue != 0,
                     CDPFProfileOutlierRemovalFilterOperator::sKeepDataIntegrityValue != 0,
                     CDPFProfileOutlierRemovalFilterOperator::sMinimalDistance);
  CGuidedFilter1D<uint16_t, double> guided;
  guided.configure(CDPFProfileGuidedFilterOperator::sFilterEpsilonValue,
                   CDPFProfileGuidedFilterOperator::sFilterZeroValuesExcludedValue != 0);
  const size_t w = width;
  std::vector<uint16_t> profile(w), intensity(w), thickness(w), despiked(w), smoothed(w);
  std::vector<uint8_t> extended(sExtendedSize);
  std::vector<uint16_t> packetProfile(w * packetSize), packetIntensity(w * packetSize),
      packetThickness(w * packetSize);
  std::vector<ZQ_3DPOINT> packetPoints((flags & 0x700) != 0 ? w * packetSize : 0);
  // The raster as the height-map operator takes it from the sensor at its start.
  SZilRowRaster raster;
  if ((flags & 0x70) != 0) {
    CDPFContext context;
    CDPFSensorPointCloudToZILOperator zil(&context);
    float lateral = 0, vertical = 0, jump = 0, range = 0, minimum = 0, maximum = 0;
    unsigned zilWidth = 0;
    if (s.mSensor->getZmapResolution(lateral, vertical) < 0 ||
        CApiSensorPilToZilConverter::getJumpSize(*s.mSensor, jump) < 0 ||
        s.mSensor->getZmapDimensions(0, int(width), lateral, vertical, zilWidth, range, minimum,
                                     maximum) < 0 ||
        zil.setGeometry(lateral, vertical, minimum, zilWidth, jump) < 0) {
      error = "no height-map geometry";
      return false;
    }
    raster = zil.getRaster();
  }
  const size_t zw = size_t(raster.mWidth);
  std::vector<uint16_t> packetZ(zw * packetSize), packetZIntensity(zw * packetSize),
      packetZThickness(zw * packetSize);
  const uint32_t room = blocks->packet(0, 0)->getLength() - sHeaderSize;
  uint64_t k = 0;
  unsigned rows = 0;
  uint64_t checksum = 0;
  auto once = [&] {
    blocks->stamp(k);
    for (uint32_t p = 0; p < blocks->getPacketsPerBlock(); ++p) {
      const CGEVTransmitterStreamChannelBufferRef* slot = blocks->packet(k, p);
      const uint8_t* bytes = slot->getData() + sHeaderSize;
      const uint32_t n = slot->getLength() - sHeaderSize;
      const uint32_t offset = p * room;
      bench::copyPayloadRange<false>(bytes, offset, n, 0, 2 * width,
                                     reinterpret_cast<uint8_t*>(profile.data()));
      bench::copyPayloadRange<true>(bytes, offset, n, 2 * width, 3 * width,
                                    reinterpret_cast<uint8_t*>(intensity.data()));
      bench::copyPayloadRange<true>(bytes, offset, n, 3 * width, 4 * width,
                                    reinterpret_cast<uint8_t*>(thickness.data()));
      bench::copyPayloadRange<false>(bytes, offset, n, 4 * width + 8, 4 * width + sExtendedSize,
                                     extended.data());
    }
    // As the decoder: no pass at all for a zero offset, the offset a local value otherwise.
    if (rowOffset != 0) {
      const uint32_t offset = rowOffset;
      uint16_t* values = profile.data();
      for (size_t c = 0; c < w; ++c) {
        const uint32_t v = values[c];
        if (v != 0) values[c] = uint16_t(std::min<uint32_t>(v + offset, 0xFFFF));
      }
    }
    CDPFIntensityLltMultiplyOperator::multiplyRow(intensity.data(), thickness.data(), w,
                                                  intensity.data());
    outliers.compute(profile.data(), width, despiked.data());
    guided.compute(despiked.data(), width, smoothed.data());
    std::memcpy(&packetProfile[rows * w], smoothed.data(), 2 * w);
    std::memcpy(&packetIntensity[rows * w], intensity.data(), 2 * w);
    std::memcpy(&packetThickness[rows * w], thickness.data(), 2 * w);
    if (!packetPoints.empty() && table) {
      CDPFSensorProfileToPointCloudOperator::convertRows(*table, false, 0, smoothed.data(), width,
                                                         1, float(k) * transport, transport,
                                                         &packetPoints[rows * w]);
      if (zw != 0) {
        uint16_t* z = &packetZ[rows * zw];
        uint16_t* zi = &packetZIntensity[rows * zw];
        uint16_t* zt = &packetZThickness[rows * zw];
        std::memset(z, 0, 2 * zw);
        std::memset(zi, 0, 2 * zw);
        std::memset(zt, 0, 2 * zw);
        (referenceDrawing ? &test::referenceZilRow<true, true>
                          : &renderZilRow<true, true>)(raster, width, &packetPoints[rows * w],
                                                       intensity.data(), width, thickness.data(),
                                                       width, z, zi, zt);
      }
    }
    ++k;
    if (++rows == packetSize) {
      checksum += onPil(nullptr, ImageDataType_ProfileIntensityLaserLineThickness, 0,
                        int(packetSize), int(width), packetProfile.data(), packetIntensity.data(),
                        packetThickness.data(), 0, nullptr);
      benchmark::DoNotOptimize(packetPoints.data());
      if (zw != 0) {
        checksum += onZil(nullptr, ImageDataType_ZMapIntensityLaserLineThickness, int(packetSize),
                          int(zw), 0, 0, packetZ.data(), packetZIntensity.data(),
                          packetZThickness.data(), 0, 0, nullptr);
      }
      rows = 0;
    }
  };
  for (int i = 0; i < 200; ++i) once();
  run(once, zw);
  benchmark::DoNotOptimize(checksum);
  return true;
}

// withPlainLoop for the benchmark's flags, width and packet size on the configured sensor.
void withPlainLoopOfState(benchmark::State& state, bool referenceDrawing,
                          const std::function<void(const TPlainStep&, size_t)>& run) {
  const unsigned flags = unsigned(state.range(0));
  const uint32_t width = uint32_t(state.range(1));
  const unsigned packetSize = unsigned(state.range(2));
  SSensor& s = sensor();
  if (!s.mReady) return state.SkipWithError(s.mError.c_str());
  if (!s.configure(width, flags, packetSize)) return state.SkipWithError(s.mError.c_str());
  sDeliveries.reset();
  sDeliveries.mMeasureLatency = false;
  std::string error;
  if (!withPlainLoop(s, flags, width, packetSize, referenceDrawing, error, run))
    state.SkipWithError(error.c_str());
}

void plainLoop(benchmark::State& state, bool referenceDrawing) {
  withPlainLoopOfState(state, referenceDrawing, [&](const TPlainStep& once, size_t zw) {
    uint64_t measured = 0;
    double cpuNs = 0, wallNs = 0;
    for (auto _ : state) {
      const double cpuBefore = threadCpuNs();
      const int64_t wallBefore = nowNs();
      for (uint64_t i = 0; i < sProfilesPerRun; ++i) once();
      wallNs += double(nowNs() - wallBefore);
      cpuNs += threadCpuNs() - cpuBefore;
      measured += sProfilesPerRun;
    }
    setRunCounters(state, measured, wallNs, cpuNs);
    if (zw != 0) state.counters["map_width"] = double(zw);
    if (referenceDrawing) return;
    const unsigned flags = unsigned(state.range(0));
    sPlainCpuNs[flagsIndex(flags)][widthIndex(uint32_t(state.range(1)))]
               [packetIndex(unsigned(state.range(2)))] = cpuNs / double(measured);
  });
}

void BM_Graph(benchmark::State& state) {
  withPlainLoopOfState(state, false,
                       [&](const TPlainStep& once, size_t) { graphRun(state, once); });
}

void BM_PlainLoop(benchmark::State& state) { plainLoop(state, false); }
void BM_PlainLoopReferenceDrawing(benchmark::State& state) { plainLoop(state, true); }

// The emulated sensor streams over loopback at a scan rate it offers (up to its internal
// frequency's maximum), 2048 wide, 0x7, packets of 100, on the library's own work queue: one
// sequence of two seconds' profiles (65500 at most), counted at the C callback beside what the
// sensor sent.
void BM_EndToEnd(benchmark::State& state) {
  const int rate = int(state.range(0));
  // One sequence holds 65535 profiles at most.
  const unsigned profiles = std::min(unsigned(2 * rate), 65500u) / 100 * 100;
  SSensor& s = sensor();
  if (!s.mReady) return state.SkipWithError(s.mError.c_str());
  if (!s.configure(2048, 0x7, 100)) return state.SkipWithError(s.mError.c_str());
  // One sequence per run: what the sensor sent is what the callback must get.
  if (ZQ_API_SetAcquisitionMode(&s.mRecord, AcquisitionMode_SingleFrame) != 0 ||
      ZQ_API_SetDataTriggerMode(&s.mRecord, DataTriggerMode_Internal) != 0 ||
      ZQ_API_SetDataTriggerInternalFrequency(&s.mRecord, rate) != 0 ||
      ZQ_API_SetNumberOfProfilesToCapture(&s.mRecord, profiles) != 0)
    return state.SkipWithError("scan rate refused");
  SDeliveries& d = sDeliveries;
  uint64_t delivered = 0, sent = 0, lossMessages = 0;
  double seconds = 0, workersNs = 0;
  for (auto _ : state) {
    d.reset();
    d.mMeasureLatency = false;
    sLossMessages.store(0);
    const uint64_t sentBefore = s.mDevice->getBlocksSent();
    const int64_t start = nowNs();
    const double workersBefore = workersCpuNs();
    if (ZQ_API_StartAcquisition(&s.mRecord) != 0) return state.SkipWithError("start failed");
    // Until the sequence is in, or nothing came for a second.
    int64_t lastChange = nowNs(), end = lastChange;
    uint64_t last = 0;
    while (d.mProfiles.load() < profiles && nowNs() - lastChange < 1000000000LL) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const uint64_t now = d.mProfiles.load();
      if (now != last) {
        last = now;
        lastChange = end = nowNs();
      }
    }
    (void)ZQ_API_StopAcquisition(&s.mRecord);
    workersNs += workersCpuNs() - workersBefore;
    seconds += double(end - start) / 1e9;
    delivered += d.mProfiles.load();
    sent += s.mDevice->getBlocksSent() - sentBefore;
    lossMessages += sLossMessages.load();
  }
  (void)ZQ_API_SetDataTriggerMode(&s.mRecord, DataTriggerMode_FreeRunning);
  (void)ZQ_API_SetAcquisitionMode(&s.mRecord, AcquisitionMode_Continuous);
  state.counters["sent"] = double(sent);
  state.counters["delivered_per_s"] = double(delivered) / seconds;
  state.counters["lost"] = double(sent) - double(delivered);
  state.counters["status_messages"] = double(lossMessages);
  state.counters["workers_cpu_us_per_profile"] =
      delivered != 0 ? workersNs / double(delivered) / 1e3 : 0;
}

// Registered in this order: the plain loops first, whose figures the graph's ratios need.
BENCHMARK(BM_PlainLoop)
    ->ArgNames({"flags", "width", "packet"})
    ->ArgsProduct({{0x7, 0x707, 0x777}, {1024, 2048, 4096}, {1, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_PlainLoopReferenceDrawing)
    ->ArgNames({"flags", "width", "packet"})
    ->ArgsProduct({{0x777}, {1024, 2048, 4096}, {1, 100}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Graph)
    ->ArgNames({"flags", "width", "packet", "workers", "pace_kps"})
    ->ArgsProduct({{0x7, 0x707, 0x777}, {1024, 2048, 4096}, {1, 100}, {2, 4, 8}, {0}})
    ->Args({0x777, 2048, 1, 1, 0})
    ->Args({0x777, 2048, 100, 1, 0})
    ->Args({0x707, 2048, 1, 1, 0})
    ->Args({0x707, 2048, 100, 1, 0})
    ->Args({0x7, 2048, 1, 1, 0})
    ->Args({0x7, 2048, 100, 1, 0})
    ->Args({0x7, 2048, 1, 2, 1})
    ->Args({0x7, 2048, 100, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_EndToEnd)
    ->ArgNames({"rate"})
    ->Arg(15625)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(140000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
