// ZQ_API_ConnectSensor to a usable sensor (state word 30) against the emulated sensor on
// loopback, with its wall time and GVCP request count, beside arv-tool-0.8 writing the same
// feature values with "control" (a process: start, control, description, the writes): once
// every write of our connection, repeats included, and once only the values it leaves behind.
// BM_ConnectStartFirstProfile times a connection, its start and the first profile delivered
// (packets of one profile), with the GVCP requests of the connection and of the start apart;
// beside it BM_AravisCameraNewStream, arv_camera_new and arv_camera_create_stream of libaravis in
// this process on the same sensor. Requests count without discovery (the library's service and
// Aravis's own search send it). ZQ_BENCH_REQUEST_LOG=path writes every request line the sensor
// saw, phase by phase, after a line per register ("feature <address> <name>"); a WRITEREG's
// length is 8 bytes a register. Run it through scripts/netns-run: the sensor sits on 127.0.0.2 of a
// namespace of our own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq_api.h"

extern "C" {
#include <arv.h>
}

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

struct SFixture {
  SFixture() {
    sensor = &emulator.addSensor(SEmulatorModel(), SEmulatorFaults(), sSensorAddress);
    if (const char* path = std::getenv("ZQ_BENCH_REQUEST_LOG")) {
      log.open(path);
      // The registers by name, for reading the log.
      for (const auto* table :
           {&sensor->getFeatureTable().getFeatures(), &sensor->getFeatureTable().getHelpers()}) {
        for (const SEmulatorFeature& feature : *table) {
          char address[16];
          std::snprintf(address, sizeof(address), "0x%08X", feature.mAddress);
          log << "feature " << address << " " << feature.mName << "\n";
        }
      }
    }
    sensor->setDebugSink([this](const std::string& line) {
      if (line.rfind("request ", 0) != 0 || line.rfind("request 0x0002 ", 0) == 0) return;
      requests.fetch_add(1, std::memory_order_relaxed);
      if (log.is_open()) {
        std::lock_guard<std::mutex> lock(logMutex);
        log << std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count()
            << " " << line << "\n";
      }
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

  // Marks the start of a phase in the request log.
  void phase(const std::string& name) {
    if (!log.is_open()) return;
    std::lock_guard<std::mutex> lock(logMutex);
    log << "== " << name << " "
        << std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count()
        << "\n";
  }

  CEmulator emulator;
  CEmulatedSensor* sensor = nullptr;
  std::atomic<uint64_t> requests{0};
  std::mutex logMutex;
  std::ofstream log;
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

int onPil(ZQSensor*, ImageDataType, int, int profiles, int, unsigned short*, unsigned short*,
          unsigned short*, int, void*) {
  sProfiles.fetch_add(uint64_t(std::max(profiles, 0)), std::memory_order_release);
  return 0;
}

// Connect, start, the first profile at the callback: each phase's time and requests. Profiles in
// packets of one, set between the connection and the start (not timed).
void BM_ConnectStartFirstProfile(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  if (ZQ_API_RegisterPilImageCB(&onPil) != 0) return state.SkipWithError("no PIL callback");
  int64_t connectNs = 0, startNs = 0, firstNs = 0;
  uint64_t connectRequests = 0, startRequests = 0;
  for (auto _ : state) {
    f.phase("connect");
    uint64_t before = f.requests.load();
    int64_t at = nowNs();
    if (ZQ_API_ConnectSensor(&f.record, 10) != 0 || f.record.connectionState != 30) {
      return state.SkipWithError("connect failed");
    }
    connectNs += nowNs() - at;
    connectRequests += f.requests.load() - before;
    state.PauseTiming();
    if (ZQ_API_SetImageAcquisitionType(&f.record, ImageAquisitionType_Profile) != 0 ||
        ZQ_API_SetPacketSize(&f.record, 1) != 0) {
      return state.SkipWithError("configuration refused");
    }
    sProfiles.store(0);
    f.phase("start");
    state.ResumeTiming();
    before = f.requests.load();
    at = nowNs();
    if (ZQ_API_StartAcquisition(&f.record) != 0) return state.SkipWithError("start refused");
    const int64_t started = nowNs();
    f.phase("started");
    startNs += started - at;
    startRequests += f.requests.load() - before;
    // Bounded: a profile comes within milliseconds.
    while (sProfiles.load(std::memory_order_acquire) == 0 && nowNs() - started < 5000000000LL) {
      std::this_thread::yield();
    }
    if (sProfiles.load() == 0) return state.SkipWithError("no profile");
    firstNs += nowNs() - started;
    f.phase("profile");
    state.PauseTiming();
    f.phase("stop");
    (void)ZQ_API_StopAcquisition(&f.record);
    (void)ZQ_API_DisconnectSensor(&f.record);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["connect_ms"] = double(connectNs) / n / 1e6;
  state.counters["start_ms"] = double(startNs) / n / 1e6;
  state.counters["first_profile_ms"] = double(firstNs) / n / 1e6;
  state.counters["connect_requests"] = double(connectRequests) / n;
  state.counters["start_requests"] = double(startRequests) / n;
  state.counters["gvcp_requests"] = double(connectRequests + startRequests) / n;
  state.counters["load"] = loadAverage();
}
BENCHMARK(BM_ConnectStartFirstProfile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// Aravis on the same sensor while the library is disconnected: arv_camera_new (control, the
// description) and arv_camera_create_stream (the stream channel), as a program on libaravis
// begins.
void BM_AravisCameraNewStream(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  uint64_t cameraRequests = 0, streamRequests = 0;
  int64_t cameraNs = 0, streamNs = 0;
  for (auto _ : state) {
    f.phase("aravis camera");
    GError* error = nullptr;
    uint64_t before = f.requests.load();
    int64_t at = nowNs();
    ArvCamera* camera = arv_camera_new("127.0.0.2", &error);
    if (camera == nullptr) {
      state.SkipWithError(error != nullptr ? error->message : "no Aravis camera");
      g_clear_error(&error);
      return;
    }
    cameraNs += nowNs() - at;
    cameraRequests += f.requests.load() - before;
    f.phase("aravis stream");
    // As the end-to-end bench has it: the namespace grants no packet socket.
    arv_camera_gv_set_stream_options(camera, ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    before = f.requests.load();
    at = nowNs();
    ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &error);
    streamNs += nowNs() - at;
    streamRequests += f.requests.load() - before;
    state.PauseTiming();
    if (stream == nullptr) {
      state.SkipWithError(error != nullptr ? error->message : "no Aravis stream");
      g_clear_error(&error);
      g_object_unref(camera);
      return;
    }
    f.phase("aravis release");
    g_object_unref(stream);
    g_object_unref(camera);
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["camera_new_ms"] = double(cameraNs) / n / 1e6;
  state.counters["create_stream_ms"] = double(streamNs) / n / 1e6;
  state.counters["camera_new_requests"] = double(cameraRequests) / n;
  state.counters["create_stream_requests"] = double(streamRequests) / n;
  state.counters["gvcp_requests"] = double(cameraRequests + streamRequests) / n;
  state.counters["load"] = loadAverage();
}
BENCHMARK(BM_AravisCameraNewStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One feature write of a connection, as an arv-tool argument.
struct SFeatureWrite {
  std::string mName;
  std::string mSelector;      // the selector that picks the feature's bank, or empty
  int64_t mBank = -1;         // that selector's value
  std::string mArgument;      // "Name=value", or the bare name of a command
  std::string mBankArgument;  // "Selector=entry" that picks the bank
};

// The sensor's features that one connection wrote, in order: entries by name, commands bare;
// bootstrap registers and file access are the transport's, not features.
std::vector<SFeatureWrite> connectionWrites(SFixture& f) {
  f.sensor->clearWriteLog();
  if (ZQ_API_ConnectSensor(&f.record, 10) != 0) return {};
  (void)ZQ_API_DisconnectSensor(&f.record);
  std::map<std::string, const SEmulatorFeature*> features;
  for (const SEmulatorFeature& feature : f.sensor->getFeatureTable().getFeatures()) {
    features[feature.mName] = &feature;
  }
  // A value as arv-tool takes it: an enumeration by its entry's name.
  auto valueText = [](const SEmulatorFeature& feature, int64_t value, double number) {
    std::string text = std::to_string(value);
    if (feature.mKind == EEmulatorFeatureKind::Float) text = std::to_string(number);
    for (const auto& entry : feature.mEntries) {
      if (entry.second == value) text = entry.first;
    }
    return text;
  };
  std::vector<SFeatureWrite> writes;
  for (const SEmulatorWrite& write : f.sensor->getWriteLog()) {
    const auto found = features.find(write.mName);
    if (found == features.end() || write.mName.rfind("File", 0) == 0 ||
        found->second->mCategory == "TransportLayerControl") {
      continue;
    }
    const SEmulatorFeature& feature = *found->second;
    SFeatureWrite entry{write.mName, feature.mSelector, write.mSelector, write.mName, ""};
    if (feature.mKind != EEmulatorFeatureKind::Command) {
      entry.mArgument += "=" + valueText(feature, write.mValue, write.mFloat);
    }
    const auto selector = features.find(feature.mSelector);
    if (selector != features.end()) {
      entry.mBankArgument =
          feature.mSelector + "=" + valueText(*selector->second, write.mSelector, 0);
    }
    writes.push_back(entry);
  }
  return writes;
}

std::string arguments(const std::vector<SFeatureWrite>& writes) {
  std::string text;
  for (const SFeatureWrite& write : writes) text += " " + write.mArgument;
  return text;
}

// What a user would give arv-tool to leave the sensor as the connection left it: each
// feature's last value once per selector bank, in the order of first appearance, each bank's
// selector written before its features; selectors themselves only as such.
std::vector<SFeatureWrite> finalValues(const std::vector<SFeatureWrite>& writes) {
  std::set<std::string> selectors;
  for (const SFeatureWrite& write : writes) {
    if (!write.mSelector.empty()) selectors.insert(write.mSelector);
  }
  std::vector<SFeatureWrite> last;
  std::map<std::string, size_t> place;
  for (const SFeatureWrite& write : writes) {
    if (selectors.count(write.mName)) continue;
    const std::string key = write.mName + "@" + std::to_string(write.mBank);
    const auto found = place.find(key);
    if (found == place.end()) {
      place[key] = last.size();
      last.push_back(write);
    } else {
      last[found->second] = write;
    }
  }
  std::vector<SFeatureWrite> ordered;
  std::map<std::string, int64_t> selected;
  for (const SFeatureWrite& write : last) {
    if (!write.mSelector.empty()) {
      const auto current = selected.find(write.mSelector);
      if (current == selected.end() || current->second != write.mBank) {
        selected[write.mSelector] = write.mBank;
        ordered.push_back({write.mSelector, "", -1, write.mBankArgument, ""});
      }
    }
    ordered.push_back(write);
  }
  return ordered;
}

void runArvTool(benchmark::State& state, const std::vector<SFeatureWrite>& writes) {
  SFixture& f = fixture();
  if (std::system("command -v arv-tool-0.8 >/dev/null 2>&1") != 0) {
    return state.SkipWithError("arv-tool-0.8 not installed");
  }
  if (writes.empty()) return state.SkipWithError("no connection writes");
  const std::string command =
      "arv-tool-0.8 -a 127.0.0.2 control" + arguments(writes) + " >/dev/null 2>&1";
  uint64_t requests = 0;
  for (auto _ : state) {
    const uint64_t before = f.requests.load();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("arv-tool-0.8 failed");
    requests += f.requests.load() - before;
  }
  state.counters["gvcp_requests"] =
      benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
  state.counters["features_written"] = double(writes.size());
}

// arv-tool given every feature write of our connection, repeats included.
void BM_ArvToolControlSameWrites(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  runArvTool(state, connectionWrites(f));
}
BENCHMARK(BM_ArvToolControlSameWrites)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// arv-tool given only the values our connection leaves behind.
void BM_ArvToolControlFinalValues(benchmark::State& state) {
  SFixture& f = fixture();
  if (!f.started) return state.SkipWithError("no emulated sensor");
  runArvTool(state, finalValues(connectionWrites(f)));
}
BENCHMARK(BM_ArvToolControlFinalValues)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
