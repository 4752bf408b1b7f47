// Samples through chains of 1, 4 and 17 pass-through nodes of the operator graph on 2, 4 and 8
// workers, beside a plain loop calling the same pass-through 17 times in one thread and a
// std::thread-per-stage pipeline over bounded queues of the same shape (a source stage and one
// stage per node). Counters: samples/s, CPU ns per sample and hop (the process's, less the
// feeding thread's), the p99 of the per-hop latency (end-to-end over hops) with the source
// keeping the chain's queues full, and for the graph the ratios to the pipeline of the same
// length, which runs first.
// The graph reads its clock around every sample; clock:1 runs it (and its work queue) on a
// clock scaled from the processor's time-stamp counter instead of the platform's, to show what
// those readings cost beside the rest.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "zq/base/time/zq_time_stamp_counter.h"
#include "zq/concurrency/zq_work_queue.h"
#include "zq/data_processing/zq_dpf_context.h"
#include "zq/data_processing/zq_dpf_session.h"
#include "zq/data_processing/zq_dpf_status.h"
#include "zq/data_processing/zq_dpf_topology.h"
#include "zq/data_processing/zq_spsc_ring_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SBenchSample {
  uint64_t mSequence;
  int64_t mEmittedNs;
  uint32_t mValue;
};

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

double processCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
}

// The feeding thread's own CPU: it waits in different ways in the variants, and it is not
// part of either.
double threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The feeder's wait for room or for the sink: short sleeps, so that it leaves the processors
// to the stages on a loaded machine, as the pipeline's blocking feeder does.
void pause() { std::this_thread::sleep_for(std::chrono::microseconds(20)); }

// The monotonic clock as the time-stamp counter scaled from one anchor on the steady clock, so
// that it agrees with the steady clock over a run. Where there is no counter it is the steady
// clock.
class CCounterClock : public zq::IClock {
 public:
  CCounterClock() {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
    const double ticksPerNs = zq::CTimeStampCounter::getTicksPerNanosecond();
    if (ticksPerNs > 0) mNsPerTick = 1.0 / ticksPerNs;
    mAnchorNs = nowNs();
    mAnchorTicks = zq::CTimeStampCounter::read();
#endif
  }
  zq::CTimestamp now() const override { return zq::getPlatformClock().now(); }
  zq::CTimestamp getTimestamp() const override {
    int64_t ns = nowNs();
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
    if (mNsPerTick > 0) {
      const auto elapsed = static_cast<int64_t>(zq::CTimeStampCounter::read() - mAnchorTicks);
      ns = mAnchorNs + static_cast<int64_t>(static_cast<double>(elapsed) * mNsPerTick);
    }
#endif
    return zq::CTimestamp(static_cast<time_t>(ns / 1000000000LL),
                          static_cast<int32_t>(ns % 1000000000LL));
  }

 private:
  double mNsPerTick = 0;
  int64_t mAnchorNs = 0;
  uint64_t mAnchorTicks = 0;
};

// The work of one hop, the same in every variant.
inline void passThrough(SBenchSample& sample) { sample.mValue = sample.mValue * 33u + 1u; }

const zq::CDPFTypeDesc& getBenchDesc() {
  static const zq::CDPFTypeDesc sDesc = zq::makeDPFTypeDesc<SBenchSample>("SBenchSample");
  return sDesc;
}

// Latencies of the samples a sink took, kept in a preallocated ring.
class CLatencies {
 public:
  explicit CLatencies(size_t size) : mValues(size) {}
  void add(int64_t ns) { mValues[mCount++ % mValues.size()] = ns; }
  double p99() {
    const size_t n = std::min(mCount, mValues.size());
    if (n == 0) return 0;
    std::vector<int64_t> sorted(mValues.begin(), mValues.begin() + static_cast<long>(n));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(n * 99 / 100),
                     sorted.end());
    return static_cast<double>(sorted[n * 99 / 100]);
  }

 private:
  std::vector<int64_t> mValues;
  size_t mCount = 0;
};

class CBenchOperator : public zq::IDPFOperator {
 public:
  CBenchOperator(zq::IDPFContext* context, uint32_t inputs, uint32_t outputs, CLatencies* sink)
      : mContext(context), mInputs(inputs), mOutputs(outputs), mSink(sink) {}

  void setEventListener(IEventListener* listener) override { mListener = listener; }
  IEventListener* getEventListener() const override { return mListener; }
  const char* getName() const override { return "BenchPassThrough"; }
  uint32_t getInputCount() const override { return mInputs; }
  uint32_t getOutputCount() const override { return mOutputs; }
  int32_t getInputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override {
    return getType(port, index, mInputs, type);
  }
  int32_t getOutputAvailableType(uint32_t port, uint32_t index, uint32_t& type) override {
    return getType(port, index, mOutputs, type);
  }
  int32_t setInputType(uint32_t port, uint32_t) override { return port < mInputs ? 0 : -1; }
  int32_t getInputType(uint32_t, uint32_t& type) override {
    type = getBenchDesc().mId;
    return 0;
  }
  int32_t setOutputType(uint32_t port, uint32_t) override { return port < mOutputs ? 0 : -1; }
  int32_t getOutputType(uint32_t, uint32_t& type) override {
    type = getBenchDesc().mId;
    return 0;
  }
  bool canInputAcceptData(uint32_t) override { return mOutputs == 0 || !mQueue.isFull(); }
  bool hasOutputAvailable(uint32_t) override { return !mQueue.isEmpty(); }
  void processInput(uint32_t, const void* data, uint32_t) override {
    SBenchSample sample = *static_cast<const SBenchSample*>(data);
    passThrough(sample);
    if (mOutputs == 0) {
      mSink->add(nowNs() - sample.mEmittedNs);
      mReceived.fetch_add(1, std::memory_order_release);
      return;
    }
    (void)push(sample);
  }
  int32_t getOutput(uint32_t, void* destination, uint32_t) override {
    SBenchSample* oldest = mQueue.front();
    if (oldest == nullptr) return zq::DPFStatusNoOutput;
    if (destination != nullptr) new (destination) SBenchSample(*oldest);
    mQueue.pop();
    return 0;
  }
  int32_t onStart() override { return 0; }
  int32_t onStop() override { return 0; }
  zq::IDPFContext* getContext() const override { return mContext; }

  bool push(const SBenchSample& sample) {
    if (!mQueue.push(sample)) return false;
    (void)mListener->onOutputAvailable(0, 1);
    return true;
  }
  std::atomic<uint64_t> mReceived{0};

 private:
  static int32_t getType(uint32_t port, uint32_t index, uint32_t count, uint32_t& type) {
    type = 0;
    if (port >= count) return zq::DPFStatusNoSuchPort;
    if (index != 0) return zq::DPFStatusTypeIndexPastEnd;
    type = getBenchDesc().mId;
    return 0;
  }

  zq::IDPFContext* mContext;
  uint32_t mInputs;
  uint32_t mOutputs;
  CLatencies* mSink;
  IEventListener* mListener = nullptr;
  zq::CSPSCRingBuffer<SBenchSample, 1024> mQueue;
};

struct SFigures {
  double mSamplesPerS = 0;
  double mCpuNsPerHop = 0;
  double mP99HopNs = 0;
};
// The pipeline's figures by chain length, for the graph's ratios.
SFigures sPipeline[18];

SFigures setCounters(benchmark::State& state, uint64_t samples, int hops, double cpuNs,
                     double wallNs, double p99) {
  SFigures figures;
  figures.mSamplesPerS = static_cast<double>(samples) / (wallNs / 1e9);
  figures.mCpuNsPerHop = cpuNs / static_cast<double>(samples) / hops;
  figures.mP99HopNs = p99 / hops;
  state.counters["samples_per_s"] = figures.mSamplesPerS;
  state.counters["cpu_ns_per_hop"] = figures.mCpuNsPerHop;
  state.counters["p99_hop_latency_ns"] = figures.mP99HopNs;
  return figures;
}

// source -> hops pass-through nodes, the last of which is the sink.
void BM_GraphChain(benchmark::State& state) {
  const int hops = static_cast<int>(state.range(0));
  const unsigned workers = static_cast<unsigned>(state.range(1));
  const CCounterClock counterClock;
  const zq::IClock* clock = state.range(2) != 0 ? &counterClock : nullptr;
  zq::CWorkQueue queue(workers, 0, clock);
  if (!queue.initialize()) {
    state.SkipWithError("no workers");
    return;
  }
  zq::SDPFEnvironment environment;
  environment.mWorkQueue = &queue;
  environment.mClock = clock;
  zq::CDPFContext context(environment);
  (void)context.registerType(&getBenchDesc());
  std::unique_ptr<zq::IDPFTopology> topology(context.createTopology());
  CLatencies latencies(1 << 16);
  zq::IDPFTopology::INode* previous = nullptr;
  (void)topology->createNode("source", previous);
  auto* source = new CBenchOperator(&context, 0, 1, nullptr);
  (void)previous->setOperator(source);
  CBenchOperator* sink = nullptr;
  for (int h = 0; h < hops; ++h) {
    zq::IDPFTopology::INode* node = nullptr;
    (void)topology->createNode("pass", node);
    auto* op = new CBenchOperator(&context, 1, h + 1 < hops ? 1 : 0, &latencies);
    (void)node->setOperator(op);
    (void)previous->connectOutput(0, node, 0);
    previous = node;
    sink = op;
  }
  std::unique_ptr<zq::IDPFSession> session(context.createSession());
  (void)session->setTopology(topology.get());
  if (session->start() != 0) {
    state.SkipWithError("start failed");
    return;
  }
  const uint64_t batch = 100000;
  uint64_t sent = 0;
  const double cpuBefore = processCpuNs() - threadCpuNs();
  const int64_t wallBefore = nowNs();
  for (auto _ : state) {
    const uint64_t target = sent + batch;
    while (sent < target) {
      if (source->push(SBenchSample{sent, nowNs(), 1})) {
        ++sent;
      } else {
        pause();
      }
    }
    while (sink->mReceived.load(std::memory_order_acquire) < sent) pause();
  }
  const double wallNs = static_cast<double>(nowNs() - wallBefore);
  const double cpuNs = processCpuNs() - threadCpuNs() - cpuBefore;
  (void)session->stop();
  const SFigures ours = setCounters(state, sent, hops, cpuNs, wallNs, latencies.p99());
  const SFigures& pipeline = sPipeline[hops];
  if (pipeline.mSamplesPerS > 0) {
    state.counters["rate_vs_pipeline"] = ours.mSamplesPerS / pipeline.mSamplesPerS;
    state.counters["cpu_vs_pipeline"] = ours.mCpuNsPerHop / pipeline.mCpuNsPerHop;
    state.counters["p99_vs_pipeline"] = ours.mP99HopNs / pipeline.mP99HopNs;
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}

// The same 17 pass-throughs called one after the other on one thread.
void BM_PlainLoop(benchmark::State& state) {
  const int hops = static_cast<int>(state.range(0));
  uint64_t samples = 0;
  const double cpuBefore = processCpuNs();
  const int64_t wallBefore = nowNs();
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      SBenchSample sample{samples++, 0, 1};
      for (int h = 0; h < hops; ++h) {
        passThrough(sample);
        benchmark::DoNotOptimize(sample);
      }
    }
  }
  setCounters(state, samples, hops, processCpuNs() - cpuBefore,
              static_cast<double>(nowNs() - wallBefore), 0);
}
BENCHMARK(BM_PlainLoop)->ArgNames({"hops"})->Arg(17)->Unit(benchmark::kMillisecond);

// A bounded queue between two threads: mutex and condition variables.
class CBoundedQueue {
 public:
  void push(const SBenchSample& sample) {
    std::unique_lock<std::mutex> lock(mMutex);
    mNotFull.wait(lock, [this] { return mCount < kCapacity; });
    mRing[(mHead + mCount++) % kCapacity] = sample;
    lock.unlock();
    mNotEmpty.notify_one();
  }
  SBenchSample pop() {
    std::unique_lock<std::mutex> lock(mMutex);
    mNotEmpty.wait(lock, [this] { return mCount > 0; });
    const SBenchSample sample = mRing[mHead];
    mHead = (mHead + 1) % kCapacity;
    --mCount;
    lock.unlock();
    mNotFull.notify_one();
    return sample;
  }

 private:
  static constexpr size_t kCapacity = 1024;
  std::mutex mMutex;
  std::condition_variable mNotEmpty;
  std::condition_variable mNotFull;
  SBenchSample mRing[kCapacity];
  size_t mHead = 0;
  size_t mCount = 0;
};

// One std::thread per stage, bounded queues between them; a sequence of ~0 ends the run. The
// shape of the graph's chain: the feeder hands each sample to a source stage, which passes it
// on unchanged to the first of the hops stages, as the graph's source node takes the feeder's
// samples from its operator into the first node's channel.
void BM_ThreadPipeline(benchmark::State& state) {
  const int hops = static_cast<int>(state.range(0));
  const int stageCount = hops + 1;
  std::vector<std::unique_ptr<CBoundedQueue>> queues;
  for (int h = 0; h < stageCount; ++h) queues.push_back(std::make_unique<CBoundedQueue>());
  CLatencies latencies(1 << 16);
  std::atomic<uint64_t> received{0};
  std::vector<std::thread> stages;
  for (int h = 0; h < stageCount; ++h) {
    stages.emplace_back([&, h] {
      for (;;) {
        SBenchSample sample = queues[h]->pop();
        if (sample.mSequence == ~0ull) {
          if (h + 1 < stageCount) queues[h + 1]->push(sample);
          return;
        }
        if (h > 0) passThrough(sample);
        if (h + 1 < stageCount) {
          queues[h + 1]->push(sample);
        } else {
          latencies.add(nowNs() - sample.mEmittedNs);
          received.fetch_add(1, std::memory_order_release);
        }
      }
    });
  }
  uint64_t sent = 0;
  const double cpuBefore = processCpuNs() - threadCpuNs();
  const int64_t wallBefore = nowNs();
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) queues[0]->push(SBenchSample{sent++, nowNs(), 1});
    while (received.load(std::memory_order_acquire) < sent) pause();
  }
  const double wallNs = static_cast<double>(nowNs() - wallBefore);
  const double cpuNs = processCpuNs() - threadCpuNs() - cpuBefore;
  queues[0]->push(SBenchSample{~0ull, 0, 0});
  for (std::thread& stage : stages) stage.join();
  sPipeline[hops] = setCounters(state, sent, hops, cpuNs, wallNs, latencies.p99());
}
BENCHMARK(BM_ThreadPipeline)
    ->ArgNames({"hops"})
    ->Arg(1)
    ->Arg(4)
    ->Arg(17)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Registered after the pipeline, whose figures its ratios need.
BENCHMARK(BM_GraphChain)
    ->ArgNames({"hops", "workers", "clock"})
    ->ArgsProduct({{1, 4, 17}, {2, 4, 8}, {0}})
    ->Args({17, 1, 0})
    ->Args({4, 2, 1})
    ->Args({17, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
