// The device client against the emulated sensor on loopback: connect (to the
// node map built and the channels open) and disconnect with their GVCP
// request counts, beside arv-tool-0.8 listing the same sensor's features
// (connect, description download and parse: the closest third-party
// equivalent); readReg round trips and readMem throughput. Run it through
// scripts/netns-run: the sensor sits on 127.0.0.2 of a namespace of our own.

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq_bench_channel_platform.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;
const CTimespan sConnectTimeout = CTimespan::fromMilliseconds(10000);

struct SFixture {
  SFixture() {
    sensor = &emulator.addSensor(SEmulatorModel(), SEmulatorFaults(), sSensorAddress);
    sensor->setDebugSink([this](const std::string& line) {
      if (line.rfind("request ", 0) == 0) requests.fetch_add(1, std::memory_order_relaxed);
    });
    std::string error;
    started = emulator.start({sGvcpPort}, error);
    if (!started) std::fprintf(stderr, "emulator: %s\n", error.c_str());
    client = std::make_unique<CGevDeviceClient>(nullptr, nullptr, "B#01");
    started = started && client->initialize() == StatusOk;
  }
  ~SFixture() {
    client.reset();
    emulator.stop();
  }

  CBenchChannelPlatform platform;
  CEmulator emulator;
  CEmulatedSensor* sensor = nullptr;
  std::atomic<uint64_t> requests{0};
  std::unique_ptr<CGevDeviceClient> client;
  bool started = false;
};

SFixture& fixture() {
  static SFixture sFixture;
  return sFixture;
}

const CIpEndPoint& device() {
  static const CIpEndPoint sDevice(sSensorAddress, sGvcpPort);
  return sDevice;
}

// Argument: the receiver's packet buffer in MiB (the default is 50; each
// connection allocates and clears it).
void BM_Connect(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  f.client->setReceiverPacketBufferSize(static_cast<unsigned>(state.range(0)) << 20);
  uint64_t requests = 0;
  for (auto _ : state) {
    const uint64_t before = f.requests.load();
    if (f.client->connect(device(), sConnectTimeout) != 0) {
      return state.SkipWithError("connect failed");
    }
    requests += f.requests.load() - before;
    state.PauseTiming();
    f.client->disconnect();
    state.ResumeTiming();
  }
  state.counters["gvcp_requests"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Connect)
    ->Arg(50)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

void BM_Disconnect(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  f.client->setReceiverPacketBufferSize(50u << 20);
  uint64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (f.client->connect(device(), sConnectTimeout) != 0) {
      return state.SkipWithError("connect failed");
    }
    const uint64_t before = f.requests.load();
    state.ResumeTiming();
    f.client->disconnect();
    requests += f.requests.load() - before;
  }
  state.counters["gvcp_requests"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Disconnect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The third-party tool as a process: start, discovery of the address,
// control, description download and parse, the feature list.
void BM_ArvToolFeatures(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  if (std::system("command -v arv-tool-0.8 >/dev/null 2>&1") != 0) {
    return state.SkipWithError("arv-tool-0.8 not installed");
  }
  uint64_t requests = 0;
  for (auto _ : state) {
    const uint64_t before = f.requests.load();
    const int status = std::system("arv-tool-0.8 -a 127.0.0.2 features >/dev/null 2>&1");
    if (status != 0) return state.SkipWithError("arv-tool-0.8 failed");
    requests += f.requests.load() - before;
  }
  state.counters["gvcp_requests"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ArvToolFeatures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Connected once for the transport benchmarks.
bool connectOnce(SFixture& f) {
  return f.client->getState() == CGevDeviceClient::EState::Connected ||
         f.client->connect(device(), sConnectTimeout) == 0;
}

void BM_ReadRegRoundTrip(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started || !connectOnce(f)) return state.SkipWithError("not connected");
  unsigned value = 0;
  for (auto _ : state) {
    if (f.client->readReg(0x0938, EGenICamEndianess::BigEndian, value, true) !=
        EGigEVisionStatus::Success) {
      return state.SkipWithError("readReg failed");
    }
  }
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_ReadRegRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The description region in pieces of 536 bytes, as the download reads it.
void BM_ReadMem(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started || !connectOnce(f)) return state.SkipWithError("not connected");
  const unsigned length = static_cast<unsigned>(f.sensor->getDescription().size()) & ~3u;
  std::vector<unsigned char> buffer(length);
  for (auto _ : state) {
    if (f.client->readMem(CEmulatorFeatureTable::sDescriptionAddress, buffer.data(), length,
                          true) != EGigEVisionStatus::Success) {
      return state.SkipWithError("readMem failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * length);
  state.counters["bytes"] = length;
}
BENCHMARK(BM_ReadMem)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
