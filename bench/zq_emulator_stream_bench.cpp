// The emulated sensor's stream on loopback: PIL blocks of 2048 columns and
// 2048x1024 live images at 3 772-byte datagrams, unpaced, to a recvmmsg sink
// on another thread, with segmented sends (UDP GSO) and with plain sendmmsg,
// beside raw sendmmsg loops of equal datagrams (plain and segmented). Reports
// packets/s, bytes/s and the sending thread's CPU time per packet, split into
// user time (producing) and kernel time (sending; on loopback it includes the
// delivery into the sink's socket). The sender runs on the first CPU it may
// use, the sink on the last: run it as `taskset -c A,B` through scripts/netns-run.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "zq/emulator/zq_emulated_sensor.h"
#include "zq/emulator/zq_emulator.h"
#include "zq/emulator/zq_emulator_stream_sender.h"

namespace zq {
namespace {

constexpr uint32_t sLoopback = 0x7F000001;
constexpr uint32_t sPacketSize = 3800;  // 3 772-byte datagrams
constexpr uint64_t sPacketsPerRun = 200000;

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif

// The calling thread's user and kernel CPU seconds.
struct SCpu {
  double mUser = 0, mSystem = 0;
  static SCpu now() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {s(u.ru_utime), s(u.ru_stime)};
  }
  SCpu operator-(const SCpu& o) const { return {mUser - o.mUser, mSystem - o.mSystem}; }
  SCpu& operator+=(const SCpu& o) {
    mUser += o.mUser;
    mSystem += o.mSystem;
    return *this;
  }
};

// Pins the calling thread to the first (or last) CPU of the process's set.
void pinToCpu(bool last) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2) return;
  int chosen = -1;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (!CPU_ISSET(i, &set)) continue;
    chosen = i;
    if (!last) break;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(chosen, &one);
  (void)pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

int udpSocket(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(sLoopback);
  socklen_t l = sizeof a;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  if (port) *port = ntohs(a.sin_port);
  return fd;
}

// Drains its socket with recvmmsg on its own thread and counts datagrams.
class CSink {
 public:
  CSink() {
    mFd = udpSocket(&mPort);
    const int size = 64 << 20;
    if (::setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
      (void)::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    timeval t{0, 100000};
    (void)::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    mThread = std::thread([this] {
      pinToCpu(true);
      run();
    });
  }
  ~CSink() {
    mStop = true;
    mThread.join();
    ::close(mFd);
  }
  uint16_t port() const { return mPort; }
  // The sink thread's CPU seconds so far.
  double cpuSeconds() {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(mThread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
      return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  std::atomic<uint64_t> mPackets{0};
  std::atomic<uint64_t> mBytes{0};

 private:
  void run() {
    constexpr int sBatch = 64;
    std::vector<uint8_t> buffers(size_t(sBatch) * 9000);
    mmsghdr messages[sBatch];
    iovec vectors[sBatch];
    while (!mStop) {
      for (int i = 0; i < sBatch; ++i) {
        vectors[i] = {&buffers[size_t(i) * 9000], 9000};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::recvmmsg(mFd, messages, sBatch, 0, nullptr);
      if (n <= 0) continue;
      uint64_t bytes = 0;
      for (int i = 0; i < n; ++i) bytes += messages[i].msg_len;
      mBytes += bytes;
      mPackets += uint64_t(n);
    }
  }
  int mFd = -1;
  uint16_t mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

void report(benchmark::State& state, uint64_t packets, uint64_t bytes, const SCpu& cpu,
            uint64_t received) {
  state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
  state.counters["bytes/s"] =
      benchmark::Counter(double(bytes), benchmark::Counter::kIsRate, benchmark::Counter::kIs1000);
  const double per = packets ? 1e6 / double(packets) : 0;
  state.counters["cpu_us/packet"] = (cpu.mUser + cpu.mSystem) * per;
  state.counters["user_us/packet"] = cpu.mUser * per;
  state.counters["kernel_us/packet"] = cpu.mSystem * per;
  // Below 1: the core was also given to others (or to the system's receive work).
  state.counters["cpu_share"] =
      benchmark::Counter(cpu.mUser + cpu.mSystem, benchmark::Counter::kIsRate);
  state.counters["received"] = packets ? double(received) / double(packets) : 0;
}

// range(0): 1 segmented sends of 17 datagrams (one UDP datagram's worth), 0 plain.
void BM_RawSendmmsg(benchmark::State& state) {
  pinToCpu(false);
  CSink sink;
  const int fd = udpSocket(nullptr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(sLoopback);
  to.sin_port = htons(sink.port());
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const size_t datagram = sPacketSize - 28;
  const size_t segments = state.range(0) ? 17 : 1;
  std::vector<uint8_t> payload(datagram * segments, 0x5A);
  mmsghdr messages[64];
  iovec vectors[64];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
  for (int i = 0; i < 64; ++i) {
    vectors[i] = {payload.data(), payload.size()};
    messages[i] = {};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    if (segments > 1) {
      messages[i].msg_hdr.msg_control = control;
      messages[i].msg_hdr.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&messages[i].msg_hdr);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
      const uint16_t size = uint16_t(datagram);
      std::memcpy(CMSG_DATA(c), &size, sizeof size);
    }
  }
  uint64_t packets = 0;
  SCpu cpu;
  const uint64_t before = sink.mPackets;
  for (auto _ : state) {
    const SCpu start = SCpu::now();
    for (uint64_t left = sPacketsPerRun; left;) {
      const uint64_t calls = std::min<uint64_t>(64, (left + segments - 1) / segments);
      const int n = ::sendmmsg(fd, messages, unsigned(calls), 0);
      if (n > 0) left -= std::min<uint64_t>(left, uint64_t(n) * segments);
    }
    cpu += SCpu::now() - start;
    packets += sPacketsPerRun;
  }
  ::close(fd);
  usleep(200000);
  report(state, packets, packets * datagram, cpu, sink.mPackets - before);
}
BENCHMARK(BM_RawSendmmsg)
    ->ArgNames({"gso"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A host's register writes, straight into the sensor.
class CBenchHost {
 public:
  explicit CBenchHost(CEmulatedSensor& sensor) : mSensor(sensor) {}
  void write(uint32_t address, uint32_t value) {
    uint8_t request[16] = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08, uint8_t(mId >> 8), uint8_t(mId)};
    for (int i = 0; i < 4; ++i) {
      request[8 + i] = uint8_t(address >> (24 - 8 * i));
      request[12 + i] = uint8_t(value >> (24 - 8 * i));
    }
    ++mId;
    (void)mSensor.handleDatagram(request, sizeof request, sLoopback, 50000, CEmulator::nowMs());
  }
  void set(const char* feature, uint32_t value) {
    write(mSensor.getFeatureTable().find(feature)->mAddress, value);
  }
  void setEntry(const char* feature, const char* entry) {
    for (const auto& e : mSensor.getFeatureTable().find(feature)->mEntries) {
      if (e.first == entry) set(feature, uint32_t(e.second));
    }
  }

 private:
  CEmulatedSensor& mSensor;
  uint16_t mId = 1;
};

// range(0): 0 PIL blocks, 1 live images; range(1): 1 segmented sends, 0 plain.
void BM_EmulatorStream(benchmark::State& state) {
  pinToCpu(false);
  CSink sink;
  SEmulatorModel model;
  model.mLinkSpeedMbps = 0;
  CEmulatedSensor sensor(model, {}, 0x7F000002, 1000);
  CBenchHost host(sensor);
  host.write(0x0A00, 2);  // control
  host.write(0x0D18, sLoopback);
  host.write(0x0D00, sink.port());
  host.write(0x0D04, sPacketSize);
  host.setEntry("ComponentSelector", state.range(0) ? "Live2D" : "rawPIL");
  host.setEntry("TriggerSource", "InternalFrequency");
  host.set("InternalFrequency", 200000);
  const int fd = udpSocket(nullptr);
  const int sendBuffer = 8 << 20;
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  CEmulatorStreamSender sender(fd);
  sender.setSegmentation(state.range(1) != 0);
  SEmulatorStreamOutput output;
  host.set("AcquisitionStart", 1);
  auto stream = [&](uint64_t count) {
    for (const uint64_t first = sender.getSentPackets(); sender.getSentPackets() - first < count;) {
      if (sensor.takeStream(CEmulatorStreamSender::nowNs() / 1000, output)) {
        sender.start(output, CEmulatorStreamSender::nowNs());
        sender.sendAll();
      }
    }
  };
  // Untimed: the resend ring's memory is touched once, as in any longer stream.
  stream(sPacketsPerRun / 2);
  uint64_t packets = 0, bytes = 0;
  SCpu cpu;
  for (auto _ : state) {
    const uint64_t first = sender.getSentPackets(), firstBytes = sender.getSentBytes();
    const SCpu start = SCpu::now();
    stream(sPacketsPerRun);
    cpu += SCpu::now() - start;
    packets += sender.getSentPackets() - first;
    bytes += sender.getSentBytes() - firstBytes;
  }
  state.counters["gso"] = sender.usesSegmentation() ? 1 : 0;
  state.counters["sends/packet"] = double(sender.getSendCalls()) / double(sender.getSentPackets());
  ::close(fd);
  usleep(200000);
  // All the stream's packets, the untimed ones too, must have arrived.
  report(state, packets, bytes, cpu, sink.mPackets * packets / sender.getSentPackets());
}
BENCHMARK(BM_EmulatorStream)
    ->ArgNames({"live", "gso"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The emulator program's own loop (control sockets polled between turns) on
// its thread, streaming for a fixed time; the sink counts what arrived. CPU
// per packet is the process's less the sink's and this thread's.
// range(0): 0 PIL blocks, 1 live images.
void BM_EmulatorLoop(benchmark::State& state) {
  pinToCpu(false);
  CSink sink;
  SEmulatorModel model;
  model.mLinkSpeedMbps = 0;
  CEmulator emulator;
  CEmulatedSensor& sensor = emulator.addSensor(model, {}, 0x7F000002);
  std::string error;
  if (!emulator.start({3956}, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  CBenchHost host(sensor);
  host.write(0x0A00, 2);
  host.write(0x0938, 60000);  // heartbeat time-out
  host.write(0x0D18, sLoopback);
  host.write(0x0D00, sink.port());
  host.write(0x0D04, sPacketSize);
  host.setEntry("ComponentSelector", state.range(0) ? "Live2D" : "rawPIL");
  host.setEntry("TriggerSource", "InternalFrequency");
  host.set("InternalFrequency", 200000);
  host.set("AcquisitionStart", 1);
  // Untimed: the ring's memory is touched once (slow on a virtual machine), bounded.
  for (int wait = 0; wait < 400 && sensor.getBlocksSent() < 2 * model.mResendRingBlocks; ++wait)
    usleep(50000);
  auto processCpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  uint64_t packets = 0, bytes = 0;
  double cpu = 0;
  for (auto _ : state) {
    const uint64_t first = sink.mPackets, firstBytes = sink.mBytes;
    const double start = processCpu(), sinkStart = sink.cpuSeconds();
    const SCpu self = SCpu::now();
    usleep(500000);
    const SCpu selfUsed = SCpu::now() - self;
    cpu +=
        processCpu() - start - (sink.cpuSeconds() - sinkStart) - selfUsed.mUser - selfUsed.mSystem;
    packets += sink.mPackets - first;
    bytes += sink.mBytes - firstBytes;
  }
  host.set("AcquisitionStop", 1);
  emulator.stop();
  state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
  state.counters["bytes/s"] =
      benchmark::Counter(double(packets) * (sPacketSize - 28), benchmark::Counter::kIsRate,
                         benchmark::Counter::kIs1000);
  state.counters["cpu_us/packet"] = packets ? cpu * 1e6 / double(packets) : 0;
  state.counters["cpu_share"] = benchmark::Counter(cpu, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmulatorLoop)
    ->ArgNames({"live"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
