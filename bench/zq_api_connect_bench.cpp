// ZQ_API_ConnectSensor to a usable sensor (state word 30) against the emulated sensor on
// loopback, with its wall time and GVCP request count, beside arv-tool-0.8 writing the same
// feature values with "control" (a process: start, control, description, the writes). Run it
// through scripts/netns-run: the sensor sits on 127.0.0.2 of a namespace of our own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq_api.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

struct SFixture {
  SFixture() {
    sensor = &emulator.addSensor(SEmulatorModel(), SEmulatorFaults(), sSensorAddress);
    sensor->setDebugSink([this](const std::string& line) {
      if (line.rfind("request ", 0) == 0) requests.fetch_add(1, std::memory_order_relaxed);
    });
    std::string error;
    started = emulator.start({sGvcpPort}, error) && ZQ_API_Initalize(nullptr) == 0;
    if (!started) std::fprintf(stderr, "emulator: %s\n", error.c_str());
    std::memset(&record, 0, sizeof(record));
    std::strcpy(record.ipAddress, "127.0.0.2");
    record.port = sGvcpPort;
  }
  ~SFixture() {
    (void)ZQ_API_Exit();
    emulator.stop();
  }

  CEmulator emulator;
  CEmulatedSensor* sensor = nullptr;
  std::atomic<uint64_t> requests{0};
  ZQSensor record;
  bool started = false;
};

SFixture& fixture() {
  static SFixture sFixture;
  return sFixture;
}

void BM_ApiConnectSensor(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  uint64_t requests = 0;
  for (auto _ : state) {
    const uint64_t before = f.requests.load();
    if (ZQ_API_ConnectSensor(&f.record, 10) != 0 || f.record.connectionState != 30) {
      return state.SkipWithError("connect failed");
    }
    requests += f.requests.load() - before;
    state.PauseTiming();
    (void)ZQ_API_DisconnectSensor(&f.record);
    state.ResumeTiming();
  }
  state.counters["gvcp_requests"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApiConnectSensor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The sensor's features that one connection wrote, as arv-tool arguments: entries by name,
// commands bare; bootstrap registers and file access are the transport's, not features.
std::string connectionWrites(SFixture& f) {
  f.sensor->clearWriteLog();
  if (ZQ_API_ConnectSensor(&f.record, 10) != 0) return "";
  (void)ZQ_API_DisconnectSensor(&f.record);
  std::map<std::string, const SEmulatorFeature*> features;
  for (const SEmulatorFeature& feature : f.sensor->getFeatureTable().getFeatures()) {
    features[feature.mName] = &feature;
  }
  std::string arguments;
  for (const SEmulatorWrite& write : f.sensor->getWriteLog()) {
    const auto found = features.find(write.mName);
    if (found == features.end() || write.mName.rfind("File", 0) == 0 ||
        found->second->mCategory == "TransportLayerControl") {
      continue;
    }
    const SEmulatorFeature& feature = *found->second;
    std::string value = std::to_string(write.mValue);
    if (feature.mKind == EEmulatorFeatureKind::Float) value = std::to_string(write.mFloat);
    for (const auto& entry : feature.mEntries) {
      if (entry.second == write.mValue) value = entry.first;
    }
    arguments += feature.mKind == EEmulatorFeatureKind::Command ? " " + write.mName
                                                                : " " + write.mName + "=" + value;
  }
  return arguments;
}

void BM_ArvToolControlSameWrites(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  if (std::system("command -v arv-tool-0.8 >/dev/null 2>&1") != 0) {
    return state.SkipWithError("arv-tool-0.8 not installed");
  }
  const std::string writes = connectionWrites(f);
  if (writes.empty()) return state.SkipWithError("no connection writes");
  const std::string command = "arv-tool-0.8 -a 127.0.0.2 control" + writes + " >/dev/null 2>&1";
  uint64_t requests = 0;
  for (auto _ : state) {
    const uint64_t before = f.requests.load();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("arv-tool-0.8 failed");
    requests += f.requests.load() - before;
  }
  state.counters["gvcp_requests"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
  state.counters["features_written"] = double(std::count(writes.begin(), writes.end(), ' '));
}
BENCHMARK(BM_ArvToolControlSameWrites)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
