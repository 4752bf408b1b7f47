// GVSP file transfer on loopback: a 50 MiB file through the file packet
// producer and the transmitter stream channel to a plain receiver, in batches
// of 64 (unpaced) and of 1 (a limiter that allows one packet per run), beside
// a raw sendmmsg loop of the same datagrams as the upper bound. Reports MB/s,
// packets/s and process CPU time per packet. Run it through scripts/netns-run.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_producer.h"
#include "zq/gev/channels/stream_channel/zq_gev_transmitter_stream_channel.h"
#include "zq_bench_channel_platform.h"

// Set-up steps run on loopback with arguments known to be good: their statuses are dropped
// ((void)); a failing one shows as a wrong figure or a stalled run, not as a wrong pass.
namespace zq {
namespace {

constexpr unsigned sFileSize = 50u * 1024 * 1024;
constexpr unsigned sDatagramSize = 3772;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A blocking UDP receiver on 127.0.0.1 that counts datagrams and bytes until
// it sees a GVSP trailer (format byte 0x82) or goes quiet for 300 ms.
class CCountingReceiver {
 public:
  CCountingReceiver() {
    mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int size = 64 * 1024 * 1024;
    if (::setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
      (void)::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    socklen_t l = sizeof(a);
    (void)::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    (void)::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &l);
    mPort = ntohs(a.sin_port);
  }
  ~CCountingReceiver() { ::close(mFd); }
  void start(bool untilTrailer, uint64_t expectedPackets) {
    mPackets = 0;
    mBytes = 0;
    mThread = std::thread([this, untilTrailer, expectedPackets] {
      // 64 datagrams per call, so that the receiver is not what limits.
      constexpr unsigned sBatch = 64;
      std::vector<unsigned char> buffer(sBatch * 4096);
      mmsghdr messages[sBatch];
      iovec vectors[sBatch];
      for (unsigned i = 0; i < sBatch; ++i) {
        vectors[i] = {buffer.data() + i * 4096, 4096};
        std::memset(&messages[i], 0, sizeof(messages[i]));
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      for (;;) {
        pollfd p = {mFd, POLLIN, 0};
        if (::poll(&p, 1, 300) <= 0) return;
        const int n = ::recvmmsg(mFd, messages, sBatch, MSG_DONTWAIT, nullptr);
        for (int i = 0; i < n; ++i) {
          ++mPackets;
          mBytes += messages[i].msg_len;
          const unsigned char* datagram = buffer.data() + static_cast<size_t>(i) * 4096;
          if (untilTrailer && messages[i].msg_len >= 20 && datagram[4] == 0x82) return;
        }
        if (!untilTrailer && mPackets >= expectedPackets) return;
      }
    });
  }
  void join() { mThread.join(); }
  unsigned short getPort() const { return mPort; }
  uint64_t mPackets = 0;
  uint64_t mBytes = 0;

 private:
  int mFd = -1;
  unsigned short mPort = 0;
  std::thread mThread;
};

// Allows one packet per run of the sender task: batches of one datagram.
class COnePacketLimiter : public CGevRateLimiterBase {
 public:
  void getAvailableTransmittingData(unsigned& packets, unsigned& bytes) override {
    packets = 1;
    bytes = 0xFFFFFFFFu;
  }
};

class CDone : public CGEVFilePacketProducer::IEventHandler {
 public:
  void onFinished() override {}
  void onFailed(TStatus) override {}
};

struct SFixture {
  SFixture() {
    char pattern[] = "/tmp/zq_transmitter_bench_XXXXXX";
    if (::mkdtemp(pattern) != nullptr) directory = std::string(pattern) + "/";
    std::ofstream out(directory + "file.bin", std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31);
    for (unsigned i = 0; i < sFileSize / chunk.size(); ++i)
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  ~SFixture() { (void)std::system(("rm -rf " + directory).c_str()); }
  CBenchChannelPlatform platform;
  std::string directory;
};

SFixture& fixture() {
  static SFixture sFixture;
  return sFixture;
}

void report(benchmark::State& state, uint64_t packets, uint64_t bytes, double cpu, uint64_t sent) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(packets));
  state.counters["cpu_ns_per_packet"] = packets != 0 ? cpu * 1e9 / static_cast<double>(packets) : 0;
  state.counters["lost"] = static_cast<double>(sent - packets);
}

// arg: 64 (unpaced batches) or 1 (one packet per run).
void BM_FileTransfer(benchmark::State& state) {
  SFixture& f = fixture();
  COnePacketLimiter onePacket;
  CCountingReceiver receiver;
  CGEVTransmitterStreamChannel channel(CIpEndPoint(0x7F000001, 0),
                                       state.range(0) == 1 ? &onePacket : nullptr);
  if (channel.initialize() != 0 ||
      channel.open(CIpEndPoint(0x7F000001, receiver.getPort())) != EGigEVisionStatus::Success) {
    state.SkipWithError("transmitter set-up failed");
    return;
  }
  CGEVFileSystemFileOperator file("file.bin", f.directory.c_str());
  file.open(IGEVFileOperator::Read);
  CGEVFilePacketProducer producer;
  CDone done;
  uint64_t packets = 0;
  uint64_t bytes = 0;
  uint64_t sent = 0;
  double cpu = 0;
  for (auto _ : state) {
    receiver.start(true, 0);
    const double before = processCpuSeconds();
    (void)producer.start(&channel, &file, &done);
    receiver.join();
    cpu += processCpuSeconds() - before;
    state.PauseTiming();
    // Let the last packets come back before the next transfer starts.
    while (producer.getPacketsInFlight() != 0 || producer.isStarted())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    packets += receiver.mPackets;
    bytes += receiver.mBytes;
    sent += producer.getPacketCount();
  }
  channel.close();
  report(state, packets, bytes, cpu, sent);
}
BENCHMARK(BM_FileTransfer)
    ->ArgNames({"batch"})
    ->Arg(64)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The upper bound: the same number of 3772-byte datagrams, 64 per sendmmsg.
void BM_RawSendmmsg(benchmark::State& state) {
  CCountingReceiver receiver;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(0x7F000001);
  to.sin_port = htons(receiver.getPort());
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  const int sendBuffer = 244480;
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
  std::vector<unsigned char> payload(sDatagramSize, 0x5A);
  mmsghdr messages[64];
  iovec vectors[64];
  for (int i = 0; i < 64; ++i) {
    vectors[i] = {payload.data(), payload.size()};
    std::memset(&messages[i], 0, sizeof(messages[i]));
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const uint64_t perTransfer = sFileSize / (sDatagramSize - 20) + 3;
  uint64_t packets = 0;
  uint64_t bytes = 0;
  double cpu = 0;
  for (auto _ : state) {
    receiver.start(false, perTransfer);
    const double before = processCpuSeconds();
    uint64_t left = perTransfer;
    while (left != 0) {
      const unsigned count = static_cast<unsigned>(std::min<uint64_t>(64, left));
      const int n = ::sendmmsg(fd, messages, count, 0);
      if (n > 0) left -= static_cast<uint64_t>(n);
    }
    receiver.join();
    cpu += processCpuSeconds() - before;
    packets += receiver.mPackets;
    bytes += receiver.mBytes;
  }
  ::close(fd);
  report(state, packets, bytes, cpu, perTransfer * state.iterations());
}
BENCHMARK(BM_RawSendmmsg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
