// GVSP receiver: read + place + deliver per packet with a null listener
// (owner-driven, one thread); a loopback stream into the receiver on the
// work queue from a batched sender, with CPU seconds per GB of the process;
// and the emulated sensor (its own process) streaming live images and PIL
// blocks, with seeded loss, to our receiver and to Aravis's
// arv-camera-test-0.8 (UDP socket and packet socket) in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/emulator/zq_emulator_feature_table.h"
#include "zq_bench_channel_platform.h"
#include "zq_bench_sensor_support.h"
#include "zq_gvsp_packet_builder.h"

extern char** environ;

namespace zq {
namespace {

class CNullDevice : public IGevStreamChannelDevice {
 public:
  TStatus checkStreamChannelFeatures() override { return StatusOk; }
  void selectStreamChannelAsync(unsigned, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  void getPacketSizeMaxAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, 9000);
  }
  void getPacketSizeMinAsync(const TValueCompletion& c) override {
    c(EGigEVisionStatus::Success, 576);
  }
  void setPacketSizeAsync(int64_t, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  EGigEVisionStatus setPacketSize(int64_t) override { return EGigEVisionStatus::Success; }
  void setFireTestPacketAsync(bool, const TStatusCompletion& c) override {
    c(EGigEVisionStatus::Success);
  }
  bool readPayloadSize(unsigned, uint64_t&) override { return false; }
  bool hasTransferQueueCount() override { return false; }
  void readTransferQueueCurrentBlockCountAsync(unsigned, const TValueCompletion& c) override {
    c(EGigEVisionStatus::Error, 0);
  }
  void packetResend(uint16_t, unsigned long long, unsigned, unsigned) override {
    mResends.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<uint64_t> mResends{0};
};

class CNullListener : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long) override {}
  void onNextPacket(unsigned, CPacketRef&&) override { ++mPackets; }
  void onBlockEnd(bool) override { mBlocks.fetch_add(1, std::memory_order_relaxed); }
  uint64_t mPackets = 0;
  std::atomic<uint64_t> mBlocks{0};
};

CBenchChannelPlatform& platform() {
  static CBenchChannelPlatform sPlatform;
  return sPlatform;
}

// Extended-id GVSP datagrams of one block; the block id is patched per block.
struct SBlockImage {
  std::vector<std::vector<unsigned char>> mPackets;
  void build(unsigned payloadPackets, unsigned datagramSize) {
    mPackets.clear();
    for (unsigned id = 0; id <= payloadPackets + 1; ++id) {
      const uint8_t format = id == 0 ? 1 : (id == payloadPackets + 1 ? 2 : 3);
      const size_t size = id == 0 || id == payloadPackets + 1 ? 64 : datagramSize;
      mPackets.push_back(test::makeGvspPacket(true, format, 0, 0, id, size - 20));
    }
  }
  void setBlock(uint64_t block) {
    for (auto& p : mPackets) test::setGvspExtendedBlockId(p.data(), block);
  }
};

// A UDP socket bound to an ephemeral loopback port, which comes back in `port`.
int openLoopbackSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000001);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  socklen_t length = sizeof(local);
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  port = ntohs(local.sin_port);
  return fd;
}

int openSender(sockaddr_in& target, const CIpEndPoint& receiver, CIpEndPoint& self) {
  uint16_t port = 0;
  const int fd = openLoopbackSocket(port);
  self = CIpEndPoint(0x7F000001, port);
  int size = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  target = sockaddr_in{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(receiver.mIpAddress);
  target.sin_port = htons(receiver.mPort);
  return fd;
}

void sendBatch(int fd, sockaddr_in& target,
               const std::vector<std::vector<unsigned char>>& packets) {
  std::vector<mmsghdr> messages(packets.size());
  std::vector<iovec> vectors(packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    vectors[i].iov_base = const_cast<unsigned char*>(packets[i].data());
    vectors[i].iov_len = packets[i].size();
    messages[i] = mmsghdr{};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &target;
    messages[i].msg_hdr.msg_namelen = sizeof(target);
  }
  size_t done = 0;
  while (done < messages.size()) {
    const int n = sendmmsg(fd, messages.data() + done, messages.size() - done, 0);
    if (n <= 0) {
      std::this_thread::yield();
      continue;
    }
    done += static_cast<size_t>(n);
  }
}

// Context switches (voluntary and not): each thread hand-over costs some.
double contextSwitches(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
}

double cpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Read + place + deliver, one thread, null listener; the send is not timed.
void BM_ReadPlaceDeliver(benchmark::State& state) {
  platform();
  const uint16_t packetSize = static_cast<uint16_t>(state.range(0));
  CNullDevice device;
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mDriveTasksByOwner = true;
  options.mFixedPacketSize = packetSize;
  CGEVTransmitterStreamChannelClient receiver(device, 0, CIpEndPoint(0x7F000001, 0), "bench",
                                              options);
  receiver.initialize();
  sockaddr_in target{};
  CIpEndPoint self;
  const int fd = openSender(target, receiver.getLocalEndPoint(), self);
  receiver.open(self);
  CNullListener listener;
  receiver.setStreamListener(&listener);
  receiver.onAcquisitionStarted();
  receiver.runManagerTask();
  SBlockImage block;
  block.build(126, packetSize - 28);  // 128 packets a block
  uint64_t blockId = 1;
  uint64_t packets = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    block.setBlock(blockId++);
    sendBatch(fd, target, block.mPackets);
    state.ResumeTiming();
    receiver.runReadingTask();
    receiver.runManagerTask();
    packets += block.mPackets.size();
    for (const auto& p : block.mPackets) bytes += p.size() + 28;
  }
  state.counters["received_ratio"] = static_cast<double>(receiver.getReceivedBytes()) /
                                     static_cast<double>(std::max<uint64_t>(bytes, 1));
  state.counters["ns_per_packet"] = benchmark::Counter(
      static_cast<double>(packets), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["delivered_ratio"] =
      static_cast<double>(listener.mPackets) / static_cast<double>(std::max<uint64_t>(packets, 1));
  receiver.onAcquisitionAborted();
  receiver.setStreamListener(nullptr);
  close(fd);
}
BENCHMARK(BM_ReadPlaceDeliver)->Arg(1500)->Arg(3800)->Unit(benchmark::kMicrosecond);

// A receiver's share of a connect: socket, packet buffer of the given size,
// open with a fixed packet size (no discovery), drop.
void BM_OpenAndDrop(benchmark::State& state) {
  platform();
  CNullDevice device;
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mDriveTasksByOwner = true;
  options.mFixedPacketSize = 3800;
  options.mReceiveOffload = false;
  options.mPacketBufferSize = static_cast<unsigned>(state.range(0)) << 20;
  for (auto _ : state) {
    CGEVTransmitterStreamChannelClient receiver(device, 0, CIpEndPoint(0x7F000001, 0), "bench",
                                                options);
    if (receiver.initialize() != 0 ||
        receiver.open(CIpEndPoint(0x7F000001, 9)) != EGigEVisionStatus::Success) {
      state.SkipWithError("open failed");
      return;
    }
  }
}
BENCHMARK(BM_OpenAndDrop)->Arg(4)->Arg(50)->Unit(benchmark::kMillisecond);

// Loopback stream into the receiver on the work queue, as fast as the sender
// goes or paced by delivery; blocks/s, MB/s, completion and CPU seconds per GB
// of the process (the sender thread's own CPU left out).
void BM_LoopbackStream(benchmark::State& state) {
  platform();
  const uint16_t packetSize = static_cast<uint16_t>(state.range(0));
  CNullDevice device;
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mFixedPacketSize = packetSize;
  CGEVTransmitterStreamChannelClient receiver(device, 0, CIpEndPoint(0x7F000001, 0), "bench",
                                              options);
  receiver.initialize();
  sockaddr_in target{};
  CIpEndPoint self;
  const int fd = openSender(target, receiver.getLocalEndPoint(), self);
  receiver.open(self);
  CNullListener listener;
  receiver.setStreamListener(&listener);
  receiver.onAcquisitionStarted();
  SBlockImage block;
  const unsigned payloadPackets = 1000000 / (packetSize - 48) + 1;  // ~1 MB blocks
  block.build(payloadPackets, packetSize - 28);
  uint64_t blocksSent = 0;
  uint64_t bytesSent = 0;
  const double cpuBefore = cpuSeconds();
  const double senderBefore = cpuSeconds(RUSAGE_THREAD);
  const double switchesBefore = contextSwitches() - contextSwitches(RUSAGE_THREAD);
  const auto wallBefore = std::chrono::steady_clock::now();
  // Paced by delivery: a few blocks in flight, well inside the socket buffer,
  // so that the figure is what the receiver carries without loss.
  const uint64_t window = state.range(1);
  for (auto _ : state) {
    while (window != 0 && blocksSent >= listener.mBlocks.load(std::memory_order_acquire) + window)
      std::this_thread::yield();
    block.setBlock(++blocksSent);
    sendBatch(fd, target, block.mPackets);
    for (const auto& p : block.mPackets) bytesSent += p.size();
  }
  // Let the receiver finish what is in flight.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (listener.mBlocks.load() < blocksSent && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  // The sender is this thread: what the rest of the process spent is the
  // receiver's (reading and manager tasks, selector).
  const double cpu = (cpuSeconds() - cpuBefore) - (cpuSeconds(RUSAGE_THREAD) - senderBefore);
  const double switches = contextSwitches() - contextSwitches(RUSAGE_THREAD) - switchesBefore;
  const uint64_t bytes = receiver.getReceivedBytes();
  state.counters["rx_switches_per_packet"] =
      switches / (static_cast<double>(listener.mBlocks.load()) * block.mPackets.size());
  state.counters["MB_per_s"] = bytes / wall / 1e6;
  state.counters["blocks_per_s"] = listener.mBlocks.load() / wall;
  state.counters["rx_cpu_s_per_GB"] = cpu / (bytes / 1e9);
  state.counters["rx_cpu_us_per_packet"] =
      cpu * 1e6 / (static_cast<double>(listener.mBlocks.load()) * block.mPackets.size());
  state.counters["completion"] =
      static_cast<double>(listener.mBlocks.load()) / static_cast<double>(blocksSent);
  state.counters["received_ratio"] =
      static_cast<double>(bytes) /
      static_cast<double>(bytesSent + 28 * blocksSent * block.mPackets.size());
  state.counters["SO_RCVBUF"] = receiver.getEffectiveReceiveBufferSize();
  state.counters["resend_requests"] = static_cast<double>(device.mResends.load());
  receiver.onAcquisitionAborted();
  receiver.setStreamListener(nullptr);
  close(fd);
}
// packet size, blocks in flight (0: as fast as the sender goes).
BENCHMARK(BM_LoopbackStream)
    ->Args({1500, 0})
    ->Args({3800, 0})
    ->Args({1500, 4})
    ->Args({3800, 4})
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The emulated sensor in a process of its own, reached over GVCP.

constexpr uint32_t sSensorAddress = 0x7F000002;
constexpr uint16_t sGvcpPort = 3956;

class CEmulatorProcess {
 public:
  // resendBlocks: the blocks the sensor keeps for resends (0: its default).
  // gso false: plain datagrams (a packet socket on loopback sees a segmented
  // send as one frame and cannot take it apart).
  explicit CEmulatorProcess(unsigned dropEvery, unsigned resendBlocks = 0, bool gso = true) {
    // Not paced to a link: the sensor sends as fast as the host takes.
    std::vector<std::string> args = {
        ZQ_ORVO_EMULATOR, "--address", "127.0.0.2", "--port",      std::to_string(sGvcpPort),
        "--log-level",    "error",     "--fault",   "link-speed=0"};
    if (!gso) args.push_back("--no-gso");
    if (resendBlocks != 0) {
      args.insert(args.end(),
                  {"--resend-blocks", std::to_string(resendBlocks), "--resend-mib", "1024"});
    }
    if (dropEvery != 0) {
      args.push_back("--fault");
      args.push_back("drop-packet-every=" + std::to_string(dropEvery));
    }
    mPid = spawn(args, "/dev/null");
  }
  ~CEmulatorProcess() { (void)stop(); }
  // Ends the sensor; its CPU seconds. On loopback the system's receive work
  // (for a packet socket even the copy into its ring) runs in the sender's
  // context, so the sender's CPU belongs to the comparison.
  double stop() {
    if (mPid <= 0) return 0;
    kill(mPid, SIGTERM);
    rusage usage{};
    wait4(mPid, nullptr, 0, &usage);
    mPid = -1;
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  static pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  bool running() const { return mPid > 0; }

 private:
  pid_t mPid = -1;
};

// Register reads and writes with acknowledgements, and resend requests.
class CGvcpHost {
 public:
  CGvcpHost() : mTable(SEmulatorModel()) {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000001);
    bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    mTarget.sin_family = AF_INET;
    mTarget.sin_addr.s_addr = htonl(sSensorAddress);
    mTarget.sin_port = htons(sGvcpPort);
  }
  ~CGvcpHost() { close(mSocket); }
  uint32_t address(const std::string& feature) const {
    const SEmulatorFeature* f = mTable.find(feature);
    return f ? f->mAddress : 0;
  }
  bool write(uint32_t address, uint32_t value) {
    uint32_t ignored = 0;
    return request(0x0082, {address, value}, ignored);
  }
  bool read(uint32_t address, uint32_t& value) { return request(0x0080, {address}, value); }
  bool set(const std::string& feature, uint32_t value) { return write(address(feature), value); }
  uint32_t get(const std::string& feature) {
    uint32_t value = 0;
    return read(address(feature), value) ? value : 0;
  }
  void resend(uint64_t blockId, uint32_t first, uint32_t last) {
    std::vector<uint8_t> r = {0x42, 0x10, 0x00, 0x40, 0x00, 20, 0x00, 0x01};
    for (uint32_t word : {0u, first, last, uint32_t(blockId >> 32), uint32_t(blockId)})
      put(r, word);
    std::lock_guard<std::mutex> lock(mMutex);
    sendto(mSocket, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&mTarget), sizeof(mTarget));
  }

 private:
  static void put(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  }
  bool request(uint16_t command, std::initializer_list<uint32_t> words, uint32_t& value) {
    std::lock_guard<std::mutex> lock(mMutex);
    const uint16_t id = ++mId == 0 ? ++mId : mId;
    std::vector<uint8_t> r = {0x42,
                              0x01,
                              uint8_t(command >> 8),
                              uint8_t(command),
                              uint8_t((4 * words.size()) >> 8),
                              uint8_t(4 * words.size()),
                              uint8_t(id >> 8),
                              uint8_t(id)};
    for (uint32_t w : words) put(r, w);
    for (int attempt = 0; attempt < 5; ++attempt) {
      sendto(mSocket, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&mTarget),
             sizeof(mTarget));
      pollfd p{mSocket, POLLIN, 0};
      while (poll(&p, 1, 200) > 0) {
        uint8_t a[64];
        const ssize_t n = recv(mSocket, a, sizeof(a), 0);
        if (n < 8 || ((a[6] << 8) | a[7]) != id) continue;
        if (a[0] != 0 || a[1] != 0) return false;
        if (n >= 12) value = (uint32_t(a[8]) << 24) | (a[9] << 16) | (a[10] << 8) | a[11];
        return true;
      }
    }
    return false;
  }
  CEmulatorFeatureTable mTable;
  std::mutex mMutex;
  int mSocket = -1;
  sockaddr_in mTarget{};
  uint16_t mId = 0;
};

class CEmulatorDevice : public CNullDevice {
 public:
  explicit CEmulatorDevice(CGvcpHost& host) : mHost(host) {}
  bool readPayloadSize(unsigned, uint64_t& payload) override {
    payload = mHost.get("PayloadSize");
    return payload != 0;
  }
  void packetResend(uint16_t, unsigned long long blockId, unsigned first, unsigned last) override {
    CNullDevice::packetResend(0, blockId, first, last);
    mHost.resend(blockId, first, last);
  }

 private:
  CGvcpHost& mHost;
};

// Counts whole blocks, blocks with a gap, packets and payload bytes. A
// block is whole when its ids run from 0 without a hole, every packet has
// data and the last one is the trailer (a block ended early is not whole).
class CCountingListener : public IGevStreamListener {
 public:
  void onBlockBegin(unsigned long long) override {
    mGap = false;
    mNextId = 0;
    mTrailer = false;
  }
  void onNextPacket(unsigned id, CPacketRef&& packet) override {
    ++mPackets;
    if (id != mNextId) mGap = true;
    mNextId = id + 1;
    if (packet.hasData()) {
      mBytes += packet.getLength();
      mTrailer = packet.getLength() > 4 && (packet.getData()[4] & 0x0F) == 2;
    } else {
      mGap = true;
      mTrailer = false;
    }
  }
  void onBlockEnd(bool) override {
    if (mGap || !mTrailer) mGapBlocks.fetch_add(1, std::memory_order_relaxed);
    mBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  bool mGap = false;
  bool mTrailer = false;
  unsigned mNextId = 0;
  uint64_t mPackets = 0;
  uint64_t mBytes = 0;
  std::atomic<uint64_t> mBlocks{0};
  std::atomic<uint64_t> mGapBlocks{0};
};

bool waitForSensor(CGvcpHost& host) {
  for (int i = 0; i < 100; ++i) {
    uint32_t value = 0;
    if (host.read(0x0000, value)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// What the sensor streams: live images (1) or PIL blocks (2), at a trigger
// frequency (above 1000 Hz: as fast as it makes them, bursts of 64).
void configureStream(CGvcpHost& host, uint32_t component, uint32_t frequency, uint32_t packetSize) {
  host.set("ComponentSelector", component);
  host.set("SendGVSPImageLeader", 1);
  host.set("SendGVSPImageTrailer", 1);
  host.set("TriggerSource", 3);  // InternalFrequency
  host.set("InternalFrequency", frequency);
  host.set("SequenceLength", 0);
  host.write(0x0D04, packetSize);
}

// Receive statistics where the receiver has them (older trees do not):
// receive calls, messages, datagrams.
template <typename T, typename = void>
struct SHasReceiveCounts : std::false_type {};
template <typename T>
struct SHasReceiveCounts<T,
                         std::void_t<decltype(std::declval<const T&>().getReceivedDatagramCount())>>
    : std::true_type {};
template <typename T>
void receiveCounts(const T& receiver, double& calls, double& messages, double& datagrams) {
  if constexpr (SHasReceiveCounts<T>::value) {
    calls = static_cast<double>(receiver.getReceiveCallCount());
    messages = static_cast<double>(receiver.getReceivedMessageCount());
    datagrams = static_cast<double>(receiver.getReceivedDatagramCount());
  } else {
    calls = messages = datagrams = 0;
  }
}

// The sensor's resend ring is filled once before the timed run: its first
// touch (tens of microseconds a page on a virtual machine) is a one-off of
// the sensor's life, not part of the stream. `received` counts what reached
// the host; bounded in time.
template <typename TReceived>
void warmUpSensor(CGvcpHost& host, TReceived received) {
  const double payload = host.get("PayloadSize");
  const double ring = std::min(64.0 * payload, 64.0 * 1048576);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  host.set("AcquisitionStart", 1);
  const double before = received();
  while (received() - before < 1.5 * ring && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host.set("AcquisitionStop", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

double peakRssMb(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Busy loops in processes of their own beside a run (a loaded machine): each
// spins until it is ended, by its pid, when this goes.
class CBusyLoops {
 public:
  explicit CBusyLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (volatile uint64_t spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) mPids.push_back(pid);
    }
  }
  ~CBusyLoops() {
    for (const pid_t pid : mPids) kill(pid, SIGKILL);
    for (const pid_t pid : mPids) waitpid(pid, nullptr, 0);
  }
  CBusyLoops(const CBusyLoops&) = delete;
  CBusyLoops& operator=(const CBusyLoops&) = delete;

 private:
  std::vector<pid_t> mPids;
};

// A case's busy loops: -1 for one a processor.
unsigned busyLoopCount(int64_t argument) {
  if (argument >= 0) return static_cast<unsigned>(argument);
  return std::max(1u, std::thread::hardware_concurrency());
}

constexpr int sStreamSeconds = 3;
constexpr int sLongRunSeconds = 300;

// Our receiver on the work queue with a counting listener; the receiving
// process is this one (the sensor runs in its own).
void BM_EmulatedSensorToReceiver(benchmark::State& state) {
  platform();
  const uint32_t component = static_cast<uint32_t>(state.range(0));
  const uint16_t packetSize = static_cast<uint16_t>(state.range(1));
  const unsigned dropEvery = static_cast<unsigned>(state.range(2));
  const uint32_t frequency = static_cast<uint32_t>(state.range(3));
  // Non-zero: stream this many blocks (bounded in time) instead of 3 s, with
  // a resend ring deep enough for the whole retry schedule at full rate.
  const uint64_t blockCount = static_cast<uint64_t>(state.range(5));
  CEmulatorProcess emulator(dropEvery, blockCount != 0 ? 8192 : 0, state.range(6) == 0);
  const unsigned busyLoops = busyLoopCount(state.range(7));
  CGvcpHost host;
  if (!emulator.running() || !waitForSensor(host)) {
    state.SkipWithError("orvo-emulator did not answer");
    return;
  }
  host.write(0x0A00, 2);      // control
  host.write(0x0938, 60000);  // heartbeat time-out
  CEmulatorDevice device(host);
  CGEVTransmitterStreamChannelClient::SOptions options;
  options.mFixedPacketSize = packetSize;
  // Non-zero: a packet buffer of this many MiB instead of the default.
  if (state.range(8) != 0) options.mPacketBufferSize = static_cast<unsigned>(state.range(8)) << 20;
  // Non-zero: packet records this many times the slots instead of the default.
  if (state.range(9) != 0) options.mRecordsPerSlot = static_cast<unsigned>(state.range(9));
  CGEVTransmitterStreamChannelClient receiver(device, 0, CIpEndPoint(0x7F000001, 0), "bench",
                                              options);
  receiver.initialize();
  host.write(0x0D18, 0x7F000001);
  host.write(0x0D00, receiver.getLocalEndPoint().mPort);
  configureStream(host, component, frequency, packetSize);
  uint32_t sourcePort = 0;
  host.read(0x0D1C, sourcePort);
  if (receiver.open(CIpEndPoint(sSensorAddress, uint16_t(sourcePort))) !=
      EGigEVisionStatus::Success) {
    state.SkipWithError("open failed");
    return;
  }
  warmUpSensor(host, [&] { return static_cast<double>(receiver.getReceivedBytes()); });
  CBusyLoops load(busyLoops);
  CCountingListener listener;
  receiver.setStreamListener(&listener);
  receiver.onAcquisitionStarted();
  double callsBefore = 0, messagesBefore = 0, datagramsBefore = 0;
  receiveCounts(receiver, callsBefore, messagesBefore, datagramsBefore);
  const double dropsBefore = bench::udpReceiveBufferErrors();
  const double cpuBefore = cpuSeconds();
  const double switchesBefore = contextSwitches();
  const auto wallBefore = std::chrono::steady_clock::now();
  host.set("AcquisitionStart", 1);
  for (auto _ : state) {
    if (blockCount == 0) {
      std::this_thread::sleep_for(std::chrono::seconds(sStreamSeconds));
      continue;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(sLongRunSeconds);
    while (listener.mBlocks.load() < blockCount && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  host.set("AcquisitionStop", 1);
  // Until quiet for 400 ms: what was in flight and the last resends. The
  // time runs to the last delivery.
  uint64_t last = listener.mBlocks.load();
  auto lastChange = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - lastChange < std::chrono::milliseconds(400)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (listener.mBlocks.load() != last) {
      last = listener.mBlocks.load();
      lastChange = std::chrono::steady_clock::now();
    }
  }
  const double wall = std::chrono::duration<double>(lastChange - wallBefore).count();
  const double cpu = cpuSeconds() - cpuBefore;
  const double switches = contextSwitches() - switchesBefore;
  receiver.onAcquisitionAborted();
  receiver.setStreamListener(nullptr);
  const double bytes = static_cast<double>(receiver.getReceivedBytes());
  const double blocks = static_cast<double>(listener.mBlocks.load());
  state.counters["blocks_per_s"] = blocks / wall;
  state.counters["MB_per_s"] = bytes / wall / 1e6;
  state.counters["cpu_s_per_GB"] = cpu / (bytes / 1e9);
  state.counters["cpu_us_per_packet"] = cpu * 1e6 / static_cast<double>(listener.mPackets);
  state.counters["cpu_share"] = cpu / wall;
  state.counters["switches_per_packet"] = switches / static_cast<double>(listener.mPackets);
  state.counters["completion"] =
      blocks == 0 ? 0 : (blocks - static_cast<double>(listener.mGapBlocks.load())) / blocks;
  state.counters["resend_requests"] = static_cast<double>(receiver.getResendRequestCount());
  state.counters["given_up"] = static_cast<double>(receiver.getGivenUpPacketCount());
  // The receiver's own count of gap blocks and their causes.
  state.counters["rx_gap_blocks"] = static_cast<double>(receiver.getGapBlockCount());
  state.counters["rx_unavailable"] = static_cast<double>(receiver.getUnavailablePacketCount());
  state.counters["rx_failed_status"] = static_cast<double>(receiver.getFailedStatusPacketCount());
  state.counters["rx_empty_blocks"] = static_cast<double>(receiver.getEmptyBlockCount());
  state.counters["rx_no_room"] = static_cast<double>(receiver.getNoRoomPacketCount());
  state.counters["records_per_slot"] =
      static_cast<double>(receiver.getRecordCount()) / receiver.getSlotCount();
  state.counters["blocks"] = blocks;
  state.counters["sensor_cpu_us_per_packet"] =
      emulator.stop() * 1e6 / static_cast<double>(listener.mPackets);
  state.counters["gap_blocks"] = static_cast<double>(listener.mGapBlocks.load());
  state.counters["busy_loops"] = busyLoops;
  state.counters["SO_RCVBUF"] = receiver.getEffectiveReceiveBufferSize();
  state.counters["peak_rss_MB"] = peakRssMb();
  // What reached the listener: payload bytes of good packets, and packets.
  state.counters["delivered_MB_per_s"] = static_cast<double>(listener.mBytes) / wall / 1e6;
  state.counters["delivered_packets"] = static_cast<double>(listener.mPackets);
  state.counters["socket_drops"] = bench::udpReceiveBufferErrors() - dropsBefore;
  double calls = 0, messages = 0, datagrams = 0;
  receiveCounts(receiver, calls, messages, datagrams);
  if (datagrams > datagramsBefore) {
    state.counters["datagrams_per_message"] =
        (datagrams - datagramsBefore) / (messages - messagesBefore);
    state.counters["datagrams_per_call"] = (datagrams - datagramsBefore) / (calls - callsBefore);
    state.counters["cpu_us_per_datagram"] = cpu * 1e6 / (datagrams - datagramsBefore);
  }
}

// Aravis's receiver on the same sensor: arv-camera-test-0.8 for the same
// time; its CPU and peak RSS from wait4, frames from what it prints.
void BM_EmulatedSensorToAravis(benchmark::State& state) {
  const uint32_t component = static_cast<uint32_t>(state.range(0));
  const uint16_t packetSize = static_cast<uint16_t>(state.range(1));
  const unsigned dropEvery = static_cast<unsigned>(state.range(2));
  const uint32_t frequency = static_cast<uint32_t>(state.range(3));
  const bool packetSocket = state.range(4) != 0;
  const bool gso = state.range(6) == 0;
  if (access("/usr/bin/arv-camera-test-0.8", X_OK) != 0) {
    state.SkipWithError("arv-camera-test-0.8 is missing");
    return;
  }
  CEmulatorProcess emulator(dropEvery, 0, gso);
  CGvcpHost host;
  if (!emulator.running() || !waitForSensor(host)) {
    state.SkipWithError("orvo-emulator did not answer");
    return;
  }
  host.write(0x0A00, 2);
  configureStream(host, component, frequency, packetSize);
  {
    // The same warm-up as for ours, into a socket of this process.
    uint16_t port = 0;
    const int sink = openLoopbackSocket(port);
    host.write(0x0D18, 0x7F000001);
    host.write(0x0D00, port);
    double received = 0;
    std::vector<unsigned char> datagram(65536);
    warmUpSensor(host, [&] {
      for (;;) {
        const ssize_t n = recv(sink, datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        received += static_cast<double>(n);
      }
      return received;
    });
    host.write(0x0D00, 0);
    close(sink);
  }
  host.write(0x0A00, 0);  // released for Aravis
  const std::string output = "/tmp/zq_gev_receiver_bench_aravis_" + std::to_string(getpid());
  std::vector<std::string> args = {"arv-camera-test-0.8",     "-n", "127.0.0.2", "-a", "-i",
                                   std::to_string(packetSize)};
  if (!packetSocket) args.push_back("--no-packet-socket");
  pid_t pid = -1;
  for (auto _ : state) {
    pid = CEmulatorProcess::spawn(args, output);
    std::this_thread::sleep_for(std::chrono::seconds(sStreamSeconds));
  }
  if (pid <= 0) {
    state.SkipWithError("arv-camera-test-0.8 did not start");
    return;
  }
  kill(pid, SIGINT);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Its summary lines: "n_completed_buffers = N", "n_failures = N", "n_resent_packets = N"...
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  unlink(output.c_str());
  const std::string all = text.str();
  // Scanned by hand: g++ 12 warns inside <regex> with the sanitizers. The last line wins.
  auto value = [&](const std::string& key) {
    double result = 0;
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string name, equals;
      double number = 0;
      if (words >> name >> equals >> number && name == key && equals == "=") result = number;
    }
    return result;
  };
  const double completed = value("n_completed_buffers");
  const double failures = value("n_failures");
  const double payload = host.get("PayloadSize");
  const double bytes = completed * payload;
  state.counters["blocks_per_s"] = completed / sStreamSeconds;
  state.counters["MB_per_s"] = bytes / sStreamSeconds / 1e6;
  state.counters["cpu_s_per_GB"] = bytes > 0 ? cpu / (bytes / 1e9) : 0;
  const double packetsPerBlock = std::ceil(payload / (packetSize - 28 - 20)) + 2;
  state.counters["cpu_us_per_packet"] =
      completed > 0 ? cpu * 1e6 / (completed * packetsPerBlock) : 0;
  state.counters["cpu_share"] = cpu / sStreamSeconds;
  state.counters["sensor_cpu_us_per_packet"] =
      completed > 0 ? emulator.stop() * 1e6 / (completed * packetsPerBlock) : 0;
  state.counters["completion"] = completed + failures > 0 ? completed / (completed + failures) : 0;
  state.counters["resend_requests"] = value("n_resend_requests");
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
  if (completed == 0) state.SetLabel(all.substr(0, 200));
}

// The floor of the receiving side: the same sensor stream read by a bare
// socket with the same buffer and offload (batched receive into one 64 KiB
// buffer per message, nothing placed or delivered), on its own thread.
void BM_EmulatedSensorToBareSocket(benchmark::State& state) {
  const uint32_t component = static_cast<uint32_t>(state.range(0));
  const uint16_t packetSize = static_cast<uint16_t>(state.range(1));
  const uint32_t frequency = static_cast<uint32_t>(state.range(3));
  CEmulatorProcess emulator(0);
  CGvcpHost host;
  if (!emulator.running() || !waitForSensor(host)) {
    state.SkipWithError("orvo-emulator did not answer");
    return;
  }
  host.write(0x0A00, 2);
  host.write(0x0938, 60000);
  uint16_t port = 0;
  const int fd = openLoopbackSocket(port);
  int size = 33554432;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
  int on = 1;
  setsockopt(fd, IPPROTO_UDP, 104 /* UDP_GRO */, &on, sizeof(on));
  host.write(0x0D18, 0x7F000001);
  host.write(0x0D00, port);
  configureStream(host, component, frequency, packetSize);
  constexpr unsigned sMessages = 64;
  std::vector<unsigned char> buffers(size_t(sMessages) * 65536);
  std::atomic<bool> stop{false};
  double datagrams = 0, messages = 0, bytes = 0, cpu = 0;
  auto drain = [&](bool count) {
    mmsghdr m[sMessages];
    iovec v[sMessages];
    alignas(cmsghdr) unsigned char controls[sMessages][CMSG_SPACE(sizeof(int))];
    for (unsigned i = 0; i < sMessages; ++i) {
      v[i] = {buffers.data() + size_t(i) * 65536, 65536};
      m[i] = mmsghdr{};
      m[i].msg_hdr.msg_iov = &v[i];
      m[i].msg_hdr.msg_iovlen = 1;
      m[i].msg_hdr.msg_control = controls[i];
      m[i].msg_hdr.msg_controllen = sizeof(controls[i]);
    }
    const int n = recvmmsg(fd, m, sMessages, MSG_DONTWAIT, nullptr);
    for (int i = 0; i < n && count; ++i) {
      int segment = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&m[i].msg_hdr); c != nullptr;
           c = CMSG_NXTHDR(&m[i].msg_hdr, c))
        if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == 104)
          std::memcpy(&segment, CMSG_DATA(c), sizeof(segment));
      datagrams += segment > 0 ? (m[i].msg_len + segment - 1) / segment : 1;
      bytes += m[i].msg_len;
      ++messages;
    }
    return n;
  };
  double warm = 0;
  warmUpSensor(host, [&] {
    while (drain(false) > 0) warm += 1;
    return warm * 65536;
  });
  while (drain(false) > 0) {
  }
  std::thread reader([&] {
    const double before = cpuSeconds(RUSAGE_THREAD);
    pollfd p{fd, POLLIN, 0};
    while (!stop.load()) {
      if (drain(true) <= 0) poll(&p, 1, 10);
    }
    cpu = cpuSeconds(RUSAGE_THREAD) - before;
  });
  const auto wallBefore = std::chrono::steady_clock::now();
  host.set("AcquisitionStart", 1);
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(sStreamSeconds));
  host.set("AcquisitionStop", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop.store(true);
  reader.join();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count() - 0.2;
  close(fd);
  state.counters["MB_per_s"] = bytes / wall / 1e6;
  state.counters["cpu_us_per_datagram"] = datagrams > 0 ? cpu * 1e6 / datagrams : 0;
  state.counters["cpu_share"] = cpu / wall;
  state.counters["datagrams_per_message"] = messages > 0 ? datagrams / messages : 0;
}

// component, packet size, drop every n-th packet (0 none, 1000 = 0.1 %, 100
// = 1 %, 20 = 5 %), trigger frequency, Aravis packet socket, blocks to
// stream (0: 3 s), sensor without segmentation offload, busy loops beside
// the run (-1: one a processor), packet buffer in MiB (0: the default), packet
// records a slot (0: the default).
void emulatorCases(benchmark::internal::Benchmark* b, bool aravis) {
  for (int64_t size : {1500, 3800}) {
    for (int64_t drop : {0, 1000, 100, 20}) {
      for (int64_t socket : aravis ? std::vector<int64_t>{0, 1} : std::vector<int64_t>{0}) {
        if (aravis && socket == 1 && drop != 0) continue;
        // Aravis's packet socket needs plain datagrams; ours is measured both ways.
        const int64_t noGso = socket;
        b->Args({1, size, drop, 1000, socket, 0, noGso, 0, 0, 0});
        if (drop == 0) b->Args({2, size, drop, 20000, socket, 0, noGso, 0, 0, 0});
        if (drop == 0 && !aravis) b->Args({2, size, drop, 20000, socket, 0, 1, 0, 0, 0});
      }
    }
  }
  // Live images at 3800 offered at about 1.36 GB/s (650 images/s), the
  // goal's rate, without and with 0.1 % loss.
  for (int64_t drop : {0, 1000}) b->Args({1, 3800, drop, 650, 0, 0, 0, 0, 0, 0});
  // 100 000 PIL blocks with 1 % loss: every block complete after resends.
  if (!aravis) b->Args({2, 1500, 100, 20000, 0, 100000, 0, 0, 0, 0});
  // A loaded machine (one busy loop a processor): every block complete after
  // resends at 1 % and 5 % loss; with the default packet buffer (some 22
  // live images of 2.2 MB) and one record a slot (the records ran out),
  // with the default records, and with a buffer of 160 MiB (some 70 images:
  // more than the sensor keeps for resends).
  if (!aravis) {
    for (int64_t buffer : {0, 160})
      for (int64_t records : buffer == 0 ? std::vector<int64_t>{1, 0} : std::vector<int64_t>{0})
        for (int64_t size : {1500, 3800})
          for (int64_t drop : {100, 20})
            b->Args({1, size, drop, 1000, 0, 0, 0, -1, buffer, records});
  }
  b->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_EmulatedSensorToReceiver)->Apply([](benchmark::internal::Benchmark* b) {
  emulatorCases(b, false);
});
BENCHMARK(BM_EmulatedSensorToBareSocket)
    ->Args({1, 3800, 0, 650})
    ->Args({1, 3800, 0, 1000})
    ->Args({1, 1500, 0, 1000})
    ->Args({2, 3800, 0, 20000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_EmulatedSensorToAravis)->Apply([](benchmark::internal::Benchmark* b) {
  emulatorCases(b, true);
});

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
