// End to end through loopback: the emulated sensor (in this process, on the emulator program's
// own loop and thread) streams rawPIL blocks at a scan rate and width; the library, connected
// through the C interface, delivers PIL profiles to its callback (flags 0x7, packets of 100).
// Each run is one SingleFrame sequence, so what the sensor made is known, and says which stage
// lost what:
//   sensor_skipped   profiles the sensor never made because its loop took the stream too late
//                    for the scan rate (the sensor's fault; the host sees a frame-drop event)
//   socket_drops     datagrams the namespace's UDP sockets dropped for a full buffer (the host's
//                    receiver did not read fast enough)
//   resends, given_up, receiver_blocks: the host's GVSP receiver
//   lost_messages    (2, 1, 16) "data loss for profile(s)" messages of the decoder
//   graph_lost       blocks the receiver handed on that never reached the callback
//   host_lost        profiles the sensor made that never reached the callback
// BM_ZeroLossSearch bisects (bounded) for the highest rate at which a sequence arrives whole.
// Beside it, Aravis (libaravis in this process) receives the same stream from the same sensor for
// the same time (blocks whole, failed, resends, the sensor's skips); Aravis stops at the GVSP
// block, ours goes on through the operator graph. ZQ_BENCH_RESEND_BLOCKS=N gives the sensor a
// resend ring of N blocks (64 by default). Run through scripts/netns-run; `load` is the
// machine's 1-minute load average at the run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/emulator/zq_emulator.h"
#include "zq_api.h"
#include "zq_bench_emulated_sensor.h"

extern "C" {
#include <arv.h>
}

namespace zq {
namespace {

constexpr uint32_t sWidth = 2048;
constexpr unsigned sPacketProfiles = 100;
constexpr uint16_t sPacketSize = 3800;
// Longest wait for a sequence's last profile after the sensor finished it.
constexpr int64_t sQuietNs = 1000000000LL;

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double loadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

std::atomic<uint64_t> sProfiles{0};
std::atomic<uint64_t> sLostMessages{0};       // (2, 1, 16)
std::atomic<uint64_t> sFrameDropMessages{0};  // (3, 2, 1)

int onPil(ZQSensor*, ImageDataType, int, int profiles, int, unsigned short*, unsigned short*,
          unsigned short*, int, void*) {
  sProfiles.fetch_add(uint64_t(std::max(profiles, 0)), std::memory_order_release);
  return 0;
}

int onStatus(ZQSensor*, MessageType type, SubMessageType sub, int value, char*) {
  if (type == MessageType_Information && sub == SubMessageType_1 && value == 16)
    sLostMessages.fetch_add(1);
  if (type == MessageType_Error && sub == SubMessageType_2 && value == 1)
    sFrameDropMessages.fetch_add(1);
  return 0;
}

// One emulated sensor, 2048 columns, as the emulator program runs it; the library connects to it
// through the C interface while `connect` holds, Aravis while it does not.
SEmulatorModel benchModel() {
  SEmulatorModel model;
  model.mWidthMax = sWidth;
  model.mLinkSpeedMbps = 10000;
  // Vertical subsampling offered would halve the rows and double the maximum behind our back.
  model.mSubsampling = false;
  if (std::getenv("ZQ_BENCH_RESEND_BLOCKS") != nullptr) {
    model.mResendRingBlocks = uint32_t(std::atoi(std::getenv("ZQ_BENCH_RESEND_BLOCKS")));
    model.mResendRingMiB = 1024;
  }
  return model;
}

struct SBench : bench::CBenchEmulatedSensor {
  SBench() : CBenchEmulatedSensor(benchModel(), &onStatus) {
    if (!isStarted()) return;
    (void)ZQ_API_RegisterPilImageCB(&onPil);
    mReady = true;
  }
  // Connected and configured for a sequence.
  bool connect() {
    if (mSensor != nullptr) return true;
    if (!CBenchEmulatedSensor::connect()) return false;
    if (ZQ_API_SetROI(&mRecord, 0, int(sWidth), 0, 512) != 0 ||
        ZQ_API_SetAcquisitionImageTypeFlags(&mRecord, 0x7) != 0 ||
        ZQ_API_SetPacketSize(&mRecord, sPacketProfiles) != 0 ||
        ZQ_API_SetAcquisitionMode(&mRecord, AcquisitionMode_SingleFrame) != 0 ||
        ZQ_API_SetDataTriggerMode(&mRecord, DataTriggerMode_Internal) != 0) {
      mError = "configuration refused";
      return false;
    }
    return true;
  }
  // The sensor's maximum scan rate as it reads now (what ZQ_API_GetMaximumScanRate gives).
  int maximumRate() { return int(mDevice->getInteger("MaxExternalTriggerRate")); }

  bool mReady = false;
};

SBench& bench() {
  static SBench sBench;
  return sBench;
}

// What one sequence through the library gave, by stage.
struct SRun {
  uint64_t mMade = 0, mSkipped = 0, mDelivered = 0, mLostMessages = 0, mFrameDrops = 0;
  uint64_t mResends = 0, mGivenUp = 0, mReceiverBlocks = 0;
  // From the start, and from the first delivery, to the last.
  double mSocketDrops = 0, mSeconds = 0, mStreamSeconds = 0;
  bool mOk = false;
  bool whole() const {
    return mOk && mSkipped == 0 && mDelivered == mMade && mLostMessages == 0 && mSocketDrops == 0;
  }
};

SRun runSequence(SBench& b, int rate, unsigned profiles) {
  SRun r;
  if (!b.connect() || ZQ_API_SetDataTriggerInternalFrequency(&b.mRecord, rate) != 0 ||
      ZQ_API_SetNumberOfProfilesToCapture(&b.mRecord, profiles) != 0)
    return r;
  sProfiles.store(0);
  sLostMessages.store(0);
  sFrameDropMessages.store(0);
  const uint64_t madeBefore = b.mDevice->getBlocksSent();
  const uint64_t skippedBefore = b.mDevice->getSkippedBlocks();
  const double dropsBefore = bench::udpReceiveBufferErrors();
  const int64_t start = nowNs();
  if (ZQ_API_StartAcquisition(&b.mRecord) != 0) return r;
  // Until every profile the sensor made is in, or nothing came for a while once it finished
  // (bounded: the sequence takes profiles / rate seconds).
  const int64_t limit = start + int64_t(profiles) * 1000000000LL / rate * 3 + 5 * sQuietNs;
  int64_t lastChange = nowNs(), end = lastChange, firstDelivery = 0;
  uint64_t last = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t got = sProfiles.load(std::memory_order_acquire);
    const uint64_t made = b.mDevice->getBlocksSent() - madeBefore;
    const int64_t now = nowNs();
    if (got != last) {
      if (last == 0) firstDelivery = now;
      last = got;
      lastChange = end = now;
    }
    if (made >= profiles && got >= made) break;
    if (made >= profiles && now - lastChange > sQuietNs) break;
    if (now > limit) break;
  }
  (void)ZQ_API_StopAcquisition(&b.mRecord);
  r.mSeconds = double(end - start) / 1e9;
  r.mStreamSeconds = firstDelivery != 0 ? double(end - firstDelivery) / 1e9 : 0;
  r.mMade = b.mDevice->getBlocksSent() - madeBefore;
  r.mSkipped = b.mDevice->getSkippedBlocks() - skippedBefore;
  r.mDelivered = sProfiles.load();
  r.mLostMessages = sLostMessages.load();
  r.mFrameDrops = sFrameDropMessages.load();
  r.mSocketDrops = bench::udpReceiveBufferErrors() - dropsBefore;
  // The receiver counts from each acquisition's start.
  if (CGEVTransmitterStreamChannelClient* receiver =
          b.mSensor->getDeviceClient().getTransmitterStreamChannel(0)) {
    r.mResends = receiver->getResendRequestCount();
    r.mGivenUp = receiver->getGivenUpPacketCount();
    r.mReceiverBlocks = receiver->getDeliveredBlockCount();
  }
  r.mOk = true;
  return r;
}

// Ours by rate, for Aravis's ratio.
std::map<int, double> sOursStreamed;

void setCounters(benchmark::State& state, const SRun& r, int rate) {
  state.counters["rate"] = rate;
  state.counters["width"] = sWidth;
  state.counters["made"] = double(r.mMade);
  state.counters["delivered_per_s"] = r.mSeconds > 0 ? double(r.mDelivered) / r.mSeconds : 0;
  // As Aravis's figure is taken: from the first profile on.
  state.counters["streamed_per_s"] =
      r.mStreamSeconds > 0 ? double(r.mDelivered - 1) / r.mStreamSeconds : 0;
  sOursStreamed[rate] = state.counters["streamed_per_s"];
  state.counters["sensor_skipped"] = double(r.mSkipped);
  state.counters["frame_drop_msgs"] = double(r.mFrameDrops);
  state.counters["socket_drops"] = r.mSocketDrops;
  state.counters["resends"] = double(r.mResends);
  state.counters["given_up"] = double(r.mGivenUp);
  state.counters["receiver_blocks"] = double(r.mReceiverBlocks);
  state.counters["lost_msgs"] = double(r.mLostMessages);
  state.counters["graph_lost"] = double(r.mReceiverBlocks) - double(r.mDelivered);
  state.counters["host_lost"] = double(r.mMade) - double(r.mDelivered);
  state.counters["load"] = loadAverage();
}

// range(0): the scan rate (0: the sensor's maximum), two seconds of profiles.
void BM_Ours(benchmark::State& state) {
  SBench& b = bench();
  if (!b.mReady) return state.SkipWithError(b.mError.c_str());
  const int rate = state.range(0) ? int(state.range(0)) : b.maximumRate();
  if (rate <= 0) return state.SkipWithError(b.mError.c_str());
  SRun run;
  for (auto _ : state) run = runSequence(b, rate, std::min(unsigned(2 * rate), 65000u));
  if (!run.mOk) return state.SkipWithError("acquisition refused");
  setCounters(state, run, rate);
}

// The highest rate up to the sensor's maximum at which a sequence of one second arrives whole:
// the maximum first, then a bisection of at most six steps down to 1000 profiles/s.
void BM_ZeroLossSearch(benchmark::State& state) {
  SBench& b = bench();
  if (!b.mReady) return state.SkipWithError(b.mError.c_str());
  const int maximum = b.maximumRate();
  if (maximum <= 0) return state.SkipWithError(b.mError.c_str());
  int best = 0, tried = 0;
  SRun atBest;
  for (auto _ : state) {
    auto whole = [&](int rate) {
      ++tried;
      const SRun r = runSequence(b, rate, std::min(unsigned(rate), 65000u));
      if (r.whole() && rate > best) {
        best = rate;
        atBest = r;
      }
      return r.whole();
    };
    if (!whole(maximum)) {
      int low = 1000, high = maximum;
      if (!whole(low)) low = 0;
      for (int step = 0; step < 6 && low > 0 && high - low > maximum / 50; ++step) {
        const int middle = (low + high) / 2;
        (whole(middle) ? low : high) = middle;
      }
    }
  }
  state.counters["max_rate"] = maximum;
  state.counters["zero_loss_rate"] = best;
  state.counters["delivered_per_s"] =
      atBest.mSeconds > 0 ? double(atBest.mDelivered) / atBest.mSeconds : 0;
  state.counters["runs"] = tried;
  state.counters["width"] = sWidth;
  state.counters["load"] = loadAverage();
}

// A host's register writes straight into the sensor (for Aravis's runs: it finds the sensor
// set up and takes control itself).
void writeRegister(CEmulatedSensor& sensor, uint32_t address, uint32_t value) {
  static uint16_t sId = 1;
  uint8_t request[16] = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08, uint8_t(sId >> 8), uint8_t(sId)};
  for (int i = 0; i < 4; ++i) {
    request[8 + i] = uint8_t(address >> (24 - 8 * i));
    request[12 + i] = uint8_t(value >> (24 - 8 * i));
  }
  sId = uint16_t(sId + 1) == 0 ? 1 : uint16_t(sId + 1);
  (void)sensor.handleDatagram(request, sizeof request, 0x7F000001, 50000, CEmulator::nowMs());
}
void setFeature(CEmulatedSensor& sensor, const char* feature, uint32_t value) {
  writeRegister(sensor, sensor.getFeatureTable().find(feature)->mAddress, value);
}
void setEntry(CEmulatedSensor& sensor, const char* feature, const char* entry) {
  for (const auto& e : sensor.getFeatureTable().find(feature)->mEntries)
    if (e.first == entry) setFeature(sensor, feature, uint32_t(e.second));
}

// Aravis on the same sensor, as a program on libaravis receives: 256 buffers of the payload,
// popped and pushed back on this thread, resends on, no packet socket, a fixed socket buffer of
// 32 MiB (what the system grants); continuous at the rate for three seconds of streaming while
// the library is disconnected. delivered_per_s is its whole blocks over the time the sensor
// streamed; host_lost what the sensor made less what arrived whole.
void BM_Aravis(benchmark::State& state) {
  SBench& b = bench();
  if (!b.mReady) return state.SkipWithError(b.mError.c_str());
  const int rate = state.range(0) ? int(state.range(0)) : b.maximumRate();
  b.disconnect();
  CEmulatedSensor& sensor = *b.mDevice;
  writeRegister(sensor, 0x0A00, 2);
  setEntry(sensor, "ComponentSelector", "rawPIL");
  setFeature(sensor, "SendGVSPImageLeader", 1);
  setFeature(sensor, "SendGVSPImageTrailer", 1);
  setEntry(sensor, "AcquisitionMode", "Continuous");
  setFeature(sensor, "SequenceLength", 0);
  setEntry(sensor, "TriggerSource", "InternalFrequency");
  setFeature(sensor, "InternalFrequency", uint32_t(rate));
  writeRegister(sensor, 0x0A00, 0);  // released for Aravis
  GError* error = nullptr;
  ArvCamera* camera = arv_camera_new("127.0.0.2", &error);
  if (camera == nullptr) {
    state.SkipWithError(error != nullptr ? error->message : "no Aravis camera");
    g_clear_error(&error);
    return;
  }
  arv_camera_gv_set_packet_size(camera, sPacketSize, &error);
  g_clear_error(&error);
  arv_camera_gv_set_stream_options(camera, ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
  ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
  if (stream == nullptr) {
    state.SkipWithError(error != nullptr ? error->message : "no Aravis stream");
    g_clear_error(&error);
    g_object_unref(camera);
    return;
  }
  g_object_set(stream, "socket-buffer", ARV_GV_STREAM_SOCKET_BUFFER_FIXED, "socket-buffer-size",
               32 << 20, "packet-resend", ARV_GV_STREAM_PACKET_RESEND_ALWAYS, nullptr);
  const guint payload = arv_camera_get_payload(camera, &error);
  g_clear_error(&error);
  for (int i = 0; i < 256; ++i) arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
  const uint64_t madeBefore = sensor.getBlocksSent();
  const uint64_t skippedBefore = sensor.getSkippedBlocks();
  const double dropsBefore = bench::udpReceiveBufferErrors();
  uint64_t whole = 0;
  int64_t first = 0, last = 0;
  for (auto _ : state) {
    arv_camera_start_acquisition(camera, &error);
    g_clear_error(&error);
    // Three seconds from the first block the sensor makes; bounded.
    uint64_t seen = madeBefore;
    for (const int64_t limit = nowNs() + 10000000000LL; nowNs() < limit;) {
      if (ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 1000)) {
        whole += arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS;
        arv_stream_push_buffer(stream, buffer);
      }
      const uint64_t made = sensor.getBlocksSent();
      if (made != seen) {
        seen = made;
        last = nowNs();
        if (first == 0) first = last;
      }
      if (first != 0 && nowNs() - first > 3000000000LL) break;
    }
    arv_camera_stop_acquisition(camera, &error);
    g_clear_error(&error);
  }
  // What was on its way still arrives (bounded).
  for (int i = 0; i < 200; ++i) {
    ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, 1000);
    if (buffer == nullptr) continue;
    whole += arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS;
    arv_stream_push_buffer(stream, buffer);
  }
  guint64 completed = 0, failures = 0, underruns = 0, resent = 0, missing = 0;
  arv_stream_get_statistics(stream, &completed, &failures, &underruns);
  arv_gv_stream_get_statistics(ARV_GV_STREAM(stream), &resent, &missing);
  g_object_unref(stream);
  g_object_unref(camera);
  const uint64_t made = sensor.getBlocksSent() - madeBefore;
  const double seconds = double(last - first) / 1e9;
  state.counters["rate"] = rate;
  state.counters["width"] = sWidth;
  state.counters["made"] = double(made);
  state.counters["delivered_per_s"] = seconds > 0 ? double(whole) / seconds : 0;
  if (sOursStreamed.count(rate) != 0 && whole != 0)
    state.counters["ours_over_aravis"] = sOursStreamed[rate] / (double(whole) / seconds);
  state.counters["sensor_skipped"] = double(sensor.getSkippedBlocks() - skippedBefore);
  state.counters["socket_drops"] = bench::udpReceiveBufferErrors() - dropsBefore;
  state.counters["resends"] = double(resent);
  state.counters["missing_packets"] = double(missing);
  state.counters["failures"] = double(failures);
  state.counters["underruns"] = double(underruns);
  state.counters["host_lost"] = double(made) - double(whole);
  state.counters["load"] = loadAverage();
}

// Ours first (Aravis's runs leave the library disconnected; the next of ours connects again).
BENCHMARK(BM_Ours)
    ->ArgName("rate")
    ->Arg(0)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeroLossSearch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aravis)
    ->ArgName("rate")
    ->Arg(0)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
