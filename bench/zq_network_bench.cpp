// UDP receive and send paths on loopback. Receiving: datagrams through the
// selector, an event task and non-blocking receives on a worker, beside a
// blocking recvmmsg loop on a thread of its own; a windowed sendmmsg sender
// feeds both. Sending: sendmmsg batches of 64 beside one sendto per datagram.
// Counters: packets per second and CPU nanoseconds per packet (receive-side
// CPU: process time minus the sender thread's own). Run inside
// scripts/netns-run: it refuses to open sockets where other links are seen.

#include <benchmark/benchmark.h>
#include <net/if.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event_task.h"
#include "zq/linux/concurrency/zq_concurrency_manager_linux.h"
#include "zq/linux/network/zq_network_manager_linux.h"
#include "zq/linux/time/zq_time_manager_linux.h"
#include "zq/platform/zq_platform.h"

// Set-up steps run on loopback with arguments known to be good: their statuses are dropped
// ((void)); a failing one shows as a wrong figure or a stalled run, not as a wrong pass.
namespace zq {
namespace {

constexpr unsigned sPayloadSize = 1400;
constexpr unsigned sBatchSize = 64;
constexpr unsigned sChunk = 65536;
// Datagrams in flight; well inside the receive buffer, so none is dropped.
constexpr uint64_t sWindow = 8192;
constexpr int sReceiveBuffer = 32 * 1024 * 1024;
constexpr uint32_t sLoopback = 0x7F000001u;

bool onlyPrivateLinks() {
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) return false;
  bool ok = true;
  for (struct if_nameindex* it = list; it->if_index != 0; ++it) {
    const std::string name = it->if_name;
    if (name != "lo" && name.rfind("zqt", 0) != 0) ok = false;
  }
  if_freenameindex(list);
  return ok;
}

int64_t cpuNanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class CBenchPlatform : public CPlatform {
 public:
  CBenchPlatform() : CPlatform(eLinux) {
    sInstance = this;
    setTimeManager(std::make_unique<CTimeManagerLinux>());
    auto concurrency = std::make_unique<CConcurrencyManagerLinux>();
    concurrency->initialize(2);
    setConcurrencyManager(std::move(concurrency));
    auto network = std::make_unique<CNetworkManagerLinux>();
    network->initialize();
    setNetworkManager(std::move(network));
  }
  ~CBenchPlatform() override {
    static_cast<CNetworkManagerLinux*>(getNetworkManager())
        ->deinitializeIpInterfaceChangeNotifier();
    destroyManagers();
    sInstance = nullptr;
  }
};

CBenchPlatform& platform() {
  static CBenchPlatform sPlatform;
  return sPlatform;
}

// Sockets only inside the private namespace; the platform on first use.
bool ready(benchmark::State& state) {
  if (!onlyPrivateLinks()) {
    state.SkipWithError("run through scripts/netns-run");
    return false;
  }
  platform();
  return true;
}

std::unique_ptr<ASocket> receiverSocket(CIpEndPoint& local) {
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  socket->bind(sLoopback, 0);
  socket->getLocalEndPoint(local);
  int descriptor = -1;
  socket->getNativeHandle(&descriptor, sizeof(descriptor));
  // Beyond rmem_max, as root may; the stream receiver asks for the same.
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &sReceiveBuffer, sizeof(sReceiveBuffer));
  return socket;
}

// Sends count datagrams in sendmmsg batches, never more than the window
// ahead of what the receiver counted. Returns its own CPU time.
int64_t sendWindowed(const CIpEndPoint& destination, uint64_t count,
                     const std::atomic<uint64_t>& received, uint64_t receivedBefore) {
  const int64_t cpuStart = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  (void)socket->connect(destination);
  std::unique_ptr<AMessageBufferArray> batch(
      platform().getNetworkManager()->createMessageBufferArray(sBatchSize, sBatchSize));
  std::vector<char> payload(sPayloadSize, 'p');
  uint64_t sent = 0;
  while (sent < count) {
    while (sent - (received.load(std::memory_order_acquire) - receivedBefore) > sWindow) {
      std::this_thread::yield();
    }
    batch->clear();
    const uint64_t n = std::min<uint64_t>(sBatchSize, count - sent);
    for (uint64_t i = 0; i < n; ++i) {
      batch->beginMessage(1);
      batch->addBuffer(payload.data(), sPayloadSize);
      batch->endMessage(true);
    }
    unsigned accepted = 0;
    if (socket->send(batch.get(), CIpEndPoint(), 0, accepted) == StatusOk) sent += accepted;
  }
  return cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
}

void reportCounters(benchmark::State& state, uint64_t packets, int64_t receiveCpu) {
  state.counters["pkts/s"] =
      benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["cpu_ns/pkt"] = static_cast<double>(receiveCpu) / static_cast<double>(packets);
}

// Runs the benchmark's iterations: a sender thread per chunk while receive()
// takes the datagrams until the counter has grown by a chunk.
template <typename F>
void runChunks(benchmark::State& state, const CIpEndPoint& local, std::atomic<uint64_t>& received,
               F receive) {
  uint64_t packets = 0;
  int64_t receiveCpu = 0;
  for (auto _ : state) {
    const uint64_t before = received.load();
    const int64_t processStart = cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    int64_t senderCpu = 0;
    std::thread sender([&] { senderCpu = sendWindowed(local, sChunk, received, before); });
    while (received.load(std::memory_order_acquire) - before < sChunk) receive();
    sender.join();
    receiveCpu += cpuNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - senderCpu;
    packets += sChunk;
  }
  reportCounters(state, packets, receiveCpu);
}

// The library's path: the selector callback fires the task, the task reads
// on a worker until the socket answers would-block.
class CReadTask : public AEventTask {
 public:
  explicit CReadTask(ASocket& socket) : AEventTask(nullptr, "BenchRead"), mSocket(socket) {}
  ~CReadTask() override { stop(); }
  void onProcess() override {
    char buffer[2048];
    unsigned received = 0;
    uint64_t count = 0;
    while (mSocket.receive(buffer, sizeof(buffer), received, nullptr, nullptr) == StatusOk) ++count;
    mReceived.fetch_add(count, std::memory_order_release);
  }
  std::atomic<uint64_t> mReceived{0};

 private:
  ASocket& mSocket;
};

void BM_ReceiveThroughSelectorAndEventTask(benchmark::State& state) {
  if (!ready(state)) return;
  CIpEndPoint local;
  std::unique_ptr<ASocket> socket = receiverSocket(local);
  socket->setBlockingModeEnabled(false);
  CReadTask task(*socket);
  (void)socket->registerSelector(
      [](ASelectable*, unsigned, void* task) { static_cast<CReadTask*>(task)->fire(); }, &task,
      SelectableReadable);
  runChunks(state, local, task.mReceived,
            [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
  (void)socket->unregisterSelector();
  task.stop();
}
BENCHMARK(BM_ReceiveThroughSelectorAndEventTask)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReceiveWithBlockingRecvmmsg(benchmark::State& state) {
  if (!ready(state)) return;
  CIpEndPoint local;
  std::unique_ptr<ASocket> socket = receiverSocket(local);
  int descriptor = -1;
  socket->getNativeHandle(&descriptor, sizeof(descriptor));
  std::vector<std::vector<char>> buffers(sBatchSize, std::vector<char>(2048));
  std::vector<iovec> vectors(sBatchSize);
  std::vector<mmsghdr> messages(sBatchSize);
  std::atomic<uint64_t> received{0};
  runChunks(state, local, received, [&] {
    for (unsigned i = 0; i < sBatchSize; ++i) {
      vectors[i] = iovec{buffers[i].data(), buffers[i].size()};
      std::memset(&messages[i], 0, sizeof(mmsghdr));
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(descriptor, messages.data(), sBatchSize, MSG_WAITFORONE, nullptr);
    if (n > 0) received.fetch_add(static_cast<uint64_t>(n), std::memory_order_release);
  });
}
BENCHMARK(BM_ReceiveWithBlockingRecvmmsg)->UseRealTime()->Unit(benchmark::kMillisecond);

// Sending into a socket nobody reads: the kernel drops at the full queue,
// after the whole send path.
void sendBench(benchmark::State& state, bool batched) {
  if (!ready(state)) return;
  CIpEndPoint sink;
  std::unique_ptr<ASocket> receiver(ASocket::createUdpSocket());
  receiver->bind(sLoopback, 0);
  receiver->getLocalEndPoint(sink);
  std::unique_ptr<ASocket> socket(ASocket::createUdpSocket());
  (void)socket->connect(sink);
  std::unique_ptr<AMessageBufferArray> batch(
      platform().getNetworkManager()->createMessageBufferArray(sBatchSize, sBatchSize));
  std::vector<char> payload(sPayloadSize, 's');
  for (unsigned i = 0; i < sBatchSize; ++i) {
    batch->beginMessage(1);
    batch->addBuffer(payload.data(), sPayloadSize);
    batch->endMessage(true);
  }
  uint64_t packets = 0;
  const int64_t cpuStart = cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID);
  for (auto _ : state) {
    if (batched) {
      unsigned accepted = 0;
      socket->send(batch.get(), CIpEndPoint(), 0, accepted);
      packets += accepted;
    } else {
      for (unsigned i = 0; i < sBatchSize; ++i) {
        unsigned sent = 0;
        if (socket->send(payload.data(), sPayloadSize, sink, sent) == StatusOk) ++packets;
      }
    }
  }
  reportCounters(state, packets, cpuNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
}

void BM_SendBatchesOf64WithSendmmsg(benchmark::State& state) { sendBench(state, true); }
void BM_SendOneSendtoPerDatagram(benchmark::State& state) { sendBench(state, false); }
BENCHMARK(BM_SendBatchesOf64WithSendmmsg)->UseRealTime();
BENCHMARK(BM_SendOneSendtoPerDatagram)->UseRealTime();

}  // namespace
}  // namespace zq

BENCHMARK_MAIN();
