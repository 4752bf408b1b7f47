// MB/s of the emulated sensor's 16 MB LUT read through the file-access
// registers and received over the GVSP file stream (clean and with 1 % loss
// and resends), in-process over loopback. Run in a private network
// namespace (scripts/netns-run).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zq/emulator/zq_emulator.h"
#include "zq/genicam/file_access/zq_genicam_client_file_access_control.h"
#include "zq/gev/client/zq_gev_device_client.h"
#include "zq_bench_channel_platform.h"
#include "zq_gev_file_stream_support.h"

namespace zq {
namespace {

constexpr uint32_t sSensorAddress = 0x7F000002;
constexpr uint16_t sGvcpPort = 3956;

class CNoListener : public CGevDeviceClient::IConnectionEventListener {
 public:
  int onConnected() override { return 0; }
  int onDisconnected() override { return 0; }
};

// One connected emulated sensor with a LUT of about 16 MB.
struct SSetup {
  // Members are destroyed in reverse order, so the platform, emulator and listener, which are
  // declared before the client, outlive it even without the explicit teardown in the destructor.
  CBenchChannelPlatform mPlatform;
  CEmulator mEmulator;
  CEmulatedSensor* mSensor = nullptr;
  CNoListener mListener;
  std::unique_ptr<CGevDeviceClient> mClient;
  std::vector<uint8_t> mLut;
  // Set only as the last step of the constructor. Each early return leaves it false, and the
  // benchmarks then skip instead of using a half-built setup.
  bool mReady = false;

  SSetup() {
    SEmulatorModel model;
    // 2048 * 683 * 12 = 16,785,408 bytes, just above 16 MiB (16,777,216).
    model.mLutHeight = 683;  // 2048 x 683 x 12 bytes
    mSensor = &mEmulator.addSensor(model, SEmulatorFaults(), sSensorAddress);
    std::string error;
    if (!mEmulator.start({sGvcpPort}, error)) {
      std::fprintf(stderr, "emulator: %s\n", error.c_str());
      return;
    }
    mClient = std::make_unique<CGevDeviceClient>(nullptr, &mListener, "S#01");
    if (mClient->initialize() != 0) return;
    // The connection thread keeps the heartbeat while files stream.
    if (mClient->connect(CIpEndPoint(sSensorAddress, sGvcpPort),
                         CTimespan::fromMilliseconds(5000)) != 0) {
      return;
    }
    // Reference copy taken straight from the sensor, against which both transfer paths compare
    // what they received.
    mLut = mSensor->getFile("LUT");
    mReady = true;
  }
  ~SSetup() {
    // The client goes first, while the sensor can still answer. It is null when the emulator did
    // not start.
    if (mClient) mClient->disconnect();
    mClient.reset();
    mEmulator.stop();
  }
};

SSetup& setup() {
  // Built on the first call and then shared by all three benchmarks, so start-up and connection
  // stay outside the timed loops.
  static SSetup instance;
  return instance;
}

void BM_LutThroughFileAccessRegisters(benchmark::State& state) {
  SSetup& s = setup();
  if (!s.mReady) {
    state.SkipWithError("no emulated sensor");
    return;
  }
  const CGenICamClientFileAccessControl& control =
      s.mClient->getCameraDescription().getFileAccessControl();
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> data;
    unsigned length = 0;
    // The data is compared only after a download that returned 0. The comparison runs inside the
    // timed loop, so its cost is part of the figure.
    if (control.downloadFile("LUT", data, length) != 0 ||
        !std::equal(s.mLut.begin(), s.mLut.end(), data.get())) {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.mLut.size()));
}

void lutThroughFileStream(benchmark::State& state, uint32_t dropPercent) {
  SSetup& s = setup();
  if (!s.mReady) {
    state.SkipWithError("no emulated sensor");
    return;
  }
  SEmulatorStreamFaults faults;
  faults.mDropPercent = dropPercent;
  s.mSensor->setStreamFaults(faults);
  // One stream serves all iterations, and opening it is not timed.
  test::CLutStream stream(*s.mClient, sSensorAddress, s.mLut.size());
  if (stream.open() != 0) {
    state.SkipWithError("stream channel not opened");
    return;
  }
  // A transfer the receiver gave up on (a packet lost again) is counted, not hidden.
  int failed = 0;
  int timedOut = 0;
  for (auto _ : state) {
    bool ok = false;
    // A non-zero result counts as timed out, a zero result with ok false as failed. Only a
    // transfer that passes both has its bytes compared, and a mismatch there ends the benchmark.
    if (stream.run(std::chrono::seconds(30), ok) != 0) {
      ++timedOut;
    } else if (!ok) {
      ++failed;
    } else if (stream.getListener().mData != s.mLut) {
      state.SkipWithError("file stream reported a wrong file as complete");
      return;
    }
  }
  state.counters["failed"] = failed;
  state.counters["timed_out"] = timedOut;
  state.counters["resends"] = static_cast<double>(stream.getReceiver().getResendRequestCount());
  // Every iteration counts at full size, also a failed one: 20 iterations give 335,708,160 bytes,
  // so read the rate together with failed and timed_out.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.mLut.size()));
  // The sensor is shared through setup(), so its faults would otherwise stay in force for later
  // users.
  s.mSensor->setStreamFaults(SEmulatorStreamFaults());
}

void BM_LutThroughGvspFileStream(benchmark::State& state) { lutThroughFileStream(state, 0); }
void BM_LutThroughGvspFileStreamWithLoss(benchmark::State& state) {
  lutThroughFileStream(state, 1);
}

// Wall time is used because other threads do part of the work, which this thread's CPU time would
// miss.
BENCHMARK(BM_LutThroughFileAccessRegisters)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_LutThroughGvspFileStream)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(BM_LutThroughGvspFileStreamWithLoss)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
