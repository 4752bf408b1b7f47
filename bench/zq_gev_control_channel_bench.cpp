// GVCP control channel on loopback: synchronous READREG round trips, chained
// READMEM downloads (16 KiB and 1 MiB), against the test device and, when
// aravis-tools is installed, against Aravis's fake camera. Run it through
// scripts/netns-run: the fake camera is started in a namespace of our own.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/gev/channels/zq_gev_request_producer_control_channel.h"
#include "zq_bench_channel_platform.h"
#include "zq_fake_camera.h"
#include "zq_gvcp_test_device.h"
#include "zq_scripted_udp_peer.h"

// Set-up steps run on loopback with arguments known to be good: their statuses are dropped
// ((void)); a failing one shows as a wrong figure or a stalled run, not as a wrong pass.
namespace zq {
namespace {

constexpr unsigned sTestMemory = 2 * 1024 * 1024;

double threadCpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Everything the runs share: the platform, the responders and one channel each.
struct SFixture {
  SFixture() {
    peer.setRecording(false);
    peer.setScript(device.script());
    testChannel = open(peer.getPort());
    plainSockets[0] = openPlain(peer.getPort());
    blockingSockets[0] = openPlain(peer.getPort(), true);
    // The fake camera only in a namespace of our own.
    if (zq_test::CFakeCamera::isInstalled() && ::unshare(CLONE_NEWNET) == 0 &&
        std::system("ip link set lo up") == 0 && camera.start()) {
      cameraChannel = open(zq_test::CFakeCamera::sPort);
      unsigned value = 0;
      bool up = false;
      for (int i = 0; i < 10 && !up; ++i)
        up = cameraChannel->readReg(0x0938, value, true) == EGigEVisionStatus::Success;
      if (!up) cameraChannel.reset();
      plainSockets[1] = openPlain(zq_test::CFakeCamera::sPort);
      blockingSockets[1] = openPlain(zq_test::CFakeCamera::sPort, true);
    }
  }
  ~SFixture() {
    testChannel.reset();
    cameraChannel.reset();
    for (int socket : plainSockets)
      if (socket >= 0) ::close(socket);
    for (int socket : blockingSockets)
      if (socket >= 0) ::close(socket);
  }
  // Made beside the channels: the fake camera lives in a namespace of its own.
  // Blocking: with a receive time-out of 200 ms, as the channel's caller waits.
  static int openPlain(unsigned short port, bool blocking = false) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (socket >= 0 && blocking) {
      const timeval limit{0, 200000};
      (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(0x7F000001);
    peer.sin_port = htons(port);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
      ::close(socket);
      return -1;
    }
    return socket;
  }
  std::unique_ptr<CGEVRequestProducerControlChannel> open(unsigned short port) {
    std::unique_ptr<CGEVRequestProducerControlChannel> channel(
        new CGEVRequestProducerControlChannel("bench_gvcp", nullptr));
    channel->setRetryCount(3);
    channel->setTimeout(200);
    (void)channel->initialize();
    (void)channel->startListening();
    channel->connect(CIpEndPoint(0x7F000001, port));
    return channel;
  }
  CGEVRequestProducerControlChannel* get(int which) {
    return which == 0 ? testChannel.get() : cameraChannel.get();
  }

  CBenchChannelPlatform platform;
  zq_test::CScriptedUdpPeer peer;
  zq_test::CGvcpTestDevice device{sTestMemory};
  std::unique_ptr<CGEVRequestProducerControlChannel> testChannel;
  std::unique_ptr<CGEVRequestProducerControlChannel> cameraChannel;
  int plainSockets[2] = {-1, -1};
  int blockingSockets[2] = {-1, -1};
  zq_test::CFakeCamera camera;
};

SFixture& fixture() {
  static SFixture sFixture;
  return sFixture;
}

// arg 0: the test device, 1: the fake camera.
void BM_ReadRegRoundTrip(benchmark::State& state) {
  CGEVRequestProducerControlChannel* channel = fixture().get(static_cast<int>(state.range(0)));
  if (channel == nullptr) {
    state.SkipWithError("the fake camera is not available");
    return;
  }
  unsigned failures = 0;
  const double cpuBefore = threadCpuMicroseconds();
  for (auto _ : state) {
    unsigned value = 0;
    if (channel->readReg(0x0938, value, true) != EGigEVisionStatus::Success) ++failures;
    benchmark::DoNotOptimize(value);
  }
  // What the calling thread itself spends per trip: it should block, not spin.
  state.counters["caller_cpu_us"] =
      (threadCpuMicroseconds() - cpuBefore) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = failures;
}
BENCHMARK(BM_ReadRegRoundTrip)->ArgNames({"camera"})->Arg(0)->Arg(1)->UseRealTime();

// READREG over a bare connected socket, no ids checked, no retries: with
// `poll`, one send, one ppoll and one receive per trip; without, one send and
// one blocking receive, as the channel's caller does them.
void plainRoundTrips(benchmark::State& state, bool poll) {
  const int which = static_cast<int>(state.range(0));
  if (fixture().get(which) == nullptr) {
    state.SkipWithError("the fake camera is not available");
    return;
  }
  const int socket = poll ? fixture().plainSockets[which] : fixture().blockingSockets[which];
  if (socket < 0) {
    state.SkipWithError("no socket");
    return;
  }
  unsigned char request[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0, 0, 0x00, 0x00, 0x09, 0x38};
  unsigned char answer[64];
  unsigned short id = 0;
  unsigned failures = 0;
  const double cpuBefore = threadCpuMicroseconds();
  for (auto _ : state) {
    id = static_cast<unsigned short>(id == 0xFFFF ? 1 : id + 1);
    request[6] = static_cast<unsigned char>(id >> 8);
    request[7] = static_cast<unsigned char>(id);
    bool answered = false;
    if (::send(socket, request, sizeof(request), 0) == sizeof(request)) {
      for (int wait = 0; wait < 2 && !answered; ++wait) {
        if (poll) {
          pollfd entry{socket, POLLIN, 0};
          const timespec slice{0, 200000000};
          if (::ppoll(&entry, 1, &slice, nullptr) != 1) break;
        }
        const ssize_t got = ::recv(socket, answer, sizeof(answer), 0);
        if (got < 0) break;
        answered = got == 12 && answer[6] == request[6] && answer[7] == request[7];
      }
    }
    if (!answered) ++failures;
  }
  state.counters["caller_cpu_us"] =
      (threadCpuMicroseconds() - cpuBefore) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = failures;
}

// The floor beside the channel's figure.
void BM_PlainSocketReadRegRoundTrip(benchmark::State& state) { plainRoundTrips(state, true); }
BENCHMARK(BM_PlainSocketReadRegRoundTrip)->ArgNames({"camera"})->Arg(0)->Arg(1)->UseRealTime();

// The floor of the two system calls alone.
void BM_BareSendRecvRoundTrip(benchmark::State& state) { plainRoundTrips(state, false); }
BENCHMARK(BM_BareSendRecvRoundTrip)->ArgNames({"camera"})->Arg(0)->Arg(1)->UseRealTime();

// Chained as the device client downloads: each completion queues the next piece.
bool download(CGEVRequestProducerControlChannel& channel, unsigned address,
              unsigned char* destination, unsigned size) {
  CEvent done;
  std::atomic<bool> ok{true};
  std::function<void(unsigned)> next;
  next = [&](unsigned offset) {
    if (offset >= size) {
      done.fire();
      return;
    }
    const unsigned piece = std::min(536u, size - offset);
    channel.readMemAsync(address + offset, destination + offset, piece, true,
                         [&, offset, piece](EGigEVisionStatus status, unsigned short count) {
                           if (status != EGigEVisionStatus::Success || count != piece) {
                             ok = false;
                             done.fire();
                             return;
                           }
                           next(offset + piece);
                         });
  };
  next(0);
  done.wait();
  return ok.load();
}

// args: size in bytes, responder (0 test device, 1 fake camera: its XML at 0x10000).
void BM_ChainedReadMem(benchmark::State& state) {
  const unsigned size = static_cast<unsigned>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  CGEVRequestProducerControlChannel* channel = fixture().get(which);
  if (channel == nullptr) {
    state.SkipWithError("the fake camera is not available");
    return;
  }
  std::vector<unsigned char> destination(size);
  const unsigned address = which == 0 ? 0 : 0x10000;
  unsigned failures = 0;
  for (auto _ : state) {
    if (!download(*channel, address, destination.data(), size)) ++failures;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["failures"] = failures;
}
BENCHMARK(BM_ChainedReadMem)
    ->ArgNames({"bytes", "camera"})
    ->Args({16384, 0})
    ->Args({1048576, 0})
    ->Args({15972, 1})  // the fake camera's whole description
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
