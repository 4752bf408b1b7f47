// GVSP receiver: read + place + deliver per packet with a null listener
// (owner-driven, one thread), and a loopback stream into the receiver on the
// work queue from a batched sender, with CPU seconds per GB of the process.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq_bench_channel_platform.h"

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
      std::vector<unsigned char> p(id == 0 || id == payloadPackets + 1 ? 64 : datagramSize, 0x5A);
      std::memset(p.data(), 0, 20);
      p[4] = 0x80 | format;
      p[16] = static_cast<unsigned char>(id >> 24);
      p[17] = static_cast<unsigned char>(id >> 16);
      p[18] = static_cast<unsigned char>(id >> 8);
      p[19] = static_cast<unsigned char>(id);
      mPackets.push_back(std::move(p));
    }
  }
  void setBlock(uint64_t block) {
    for (auto& p : mPackets)
      for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<unsigned char>(block >> (56 - 8 * i));
  }
};

int openSender(sockaddr_in& target, const CIpEndPoint& receiver, CIpEndPoint& self) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000001);
  bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  socklen_t length = sizeof(local);
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  self = CIpEndPoint(0x7F000001, ntohs(local.sin_port));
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
  for (auto _ : state) {
    state.PauseTiming();
    block.setBlock(blockId++);
    sendBatch(fd, target, block.mPackets);
    state.ResumeTiming();
    receiver.runReadingTask();
    receiver.runManagerTask();
    packets += block.mPackets.size();
  }
  state.counters["ns_per_packet"] = benchmark::Counter(
      static_cast<double>(packets), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["delivered_ratio"] =
      static_cast<double>(listener.mPackets) / static_cast<double>(std::max<uint64_t>(packets, 1));
  receiver.onAcquisitionAborted();
  receiver.setStreamListener(nullptr);
  close(fd);
}
BENCHMARK(BM_ReadPlaceDeliver)->Arg(1500)->Arg(3800)->Unit(benchmark::kMicrosecond);

// Loopback stream into the receiver on the work queue, as fast as the sender
// goes; blocks/s, MB/s, completion and CPU seconds per GB of the process
// (the sender thread's own CPU left out).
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
  const auto wallBefore = std::chrono::steady_clock::now();
  for (auto _ : state) {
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
  const uint64_t bytes = receiver.getReceivedBytes();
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
BENCHMARK(BM_LoopbackStream)
    ->Arg(1500)
    ->Arg(3800)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
