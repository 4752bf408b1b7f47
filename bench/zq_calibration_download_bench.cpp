// The calibration table as the sensor object downloads it from the emulated sensor, over its GVSP
// file stream (paced as the product paces it), beside the same bytes read through the
// file-access registers (GVCP memory reads of 536 bytes at a time), on one connection. Bytes/s
// compare (the goal: the stream at least 10 times as fast). Run in a private network
// namespace (scripts/netns-run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api_manager/sensor/components/zq_api_sensor_calibration_component.h"
#include "api_manager/sensor/zq_api_sensor.h"
#include "api_manager/zq_api_manager_guard.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"
#include "zq_api.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;  // 127.0.0.2
constexpr uint16_t sGvcpPort = 3956;

// One emulated sensor connected through the C interface; its table is 2048 × 64 cells.
struct SSetup {
  std::unique_ptr<CEmulator> mEmulator;
  CEmulatedSensor* mDevice = nullptr;
  ZQSensor mRecord = {};
  std::shared_ptr<ASensor> mObject;
  CApiSensor* mSensor = nullptr;
  std::vector<uint8_t> mLut;

  bool start() {
    mEmulator = std::make_unique<CEmulator>();
    mDevice = &mEmulator->addSensor(SEmulatorModel(), SEmulatorFaults(), sSensorAddress);
    std::string error;
    if (!mEmulator->start({sGvcpPort}, error)) {
      std::fprintf(stderr, "emulator: %s (run under scripts/netns-run)\n", error.c_str());
      return false;
    }
    if (ZQ_API_Initalize(nullptr) != 0) return false;
    const std::string text = CEmulator::addressText(sSensorAddress);
    std::memcpy(mRecord.ipAddress, text.c_str(), text.size());
    mRecord.port = sGvcpPort;
    if (ZQ_API_ConnectSensor(&mRecord, 20) != 0) return false;
    CLogger* logger = nullptr;
    if (CApiManagerGuard::getApiSensorObjects(&mRecord, mObject, logger) != 0) return false;
    mSensor = dynamic_cast<CApiSensor*>(mObject.get());
    mLut = mDevice->getFile("LUT");
    return mSensor != nullptr && !mLut.empty();
  }
  void stop() {
    mObject.reset();
    (void)ZQ_API_Exit();
    if (mEmulator) mEmulator->stop();
    mEmulator.reset();
  }
};

SSetup* sSetup = nullptr;

void BM_LutThroughSensorFileStream(benchmark::State& state) {
  CApiSensorCalibrationComponent& component = sSetup->mSensor->getCalibrationComponent();
  std::vector<uint8_t> data;
  for (auto _ : state) {
    if (component.fastDownloadFile("LUT", 0, CTimespan(60, 0), data) != 0 || data != sSetup->mLut) {
      state.SkipWithError("file stream download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sSetup->mLut.size()));
}

void BM_LutThroughFileAccessRegisters(benchmark::State& state) {
  CApiSensor& sensor = *sSetup->mSensor;
  for (auto _ : state) {
    // Under the sensor mutex, as every use of the node map.
    CMutexGuard<CRecursiveMutex> guard(sensor.getSensorMutex());
    const CGenICamClientFileAccessControl& files =
        sensor.getDeviceClient().getCameraDescription().getFileAccessControl();
    std::unique_ptr<unsigned char[]> data;
    unsigned length = 0;
    if (files.downloadFile("LUT", data, length) != 0 || length < sSetup->mLut.size() ||
        !std::equal(sSetup->mLut.begin(), sSetup->mLut.end(), data.get())) {
      state.SkipWithError("register download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sSetup->mLut.size()));
}

BENCHMARK(BM_LutThroughSensorFileStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LutThroughFileAccessRegisters)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace zq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  zq::SSetup setup;
  zq::sSetup = &setup;
  const bool ready = setup.start();
  if (ready) benchmark::RunSpecifiedBenchmarks();
  setup.stop();
  benchmark::Shutdown();
  return ready ? 0 : 1;
}
