// Fire-to-run latency, event-task throughput and chains of event tasks that
// fire one another (the operator graph's pattern) on the work queue, beside a
// plain std::thread + std::condition_variable pool as the baseline.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_work_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

// The baseline: one mutex, one condition variable, a deque of jobs.
class CPlainPool {
 public:
  // The threads start in the constructor's body, after every member is initialised, so a worker
  // never reads mStop too early even though it is declared after mThreads.
  explicit CPlainPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) mThreads.emplace_back([this] { run(); });
  }
  // Sets mStop under the mutex, so a worker that has just found nothing to do cannot slip into its
  // wait and miss the notification. A job already running is finished before join() returns; jobs
  // still queued are dropped.
  ~CPlainPool() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStop = true;
    }
    mCondition.notify_all();
    for (std::thread& t : mThreads) t.join();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mJobs.push_back(std::move(job));
    }
    // Notifies after the lock is released, so the woken worker does not run straight into a mutex
    // its poster still holds.
    mCondition.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [this] { return mStop || !mJobs.empty(); });
        // Tested before the queue is touched, so stopping wins over jobs that are still waiting.
        if (mStop) return;
        job = std::move(mJobs.front());
        mJobs.pop_front();
      }
      // Runs without the lock: other workers can take jobs meanwhile, and a job may call post() on
      // this same pool, as the job chains below do. With the mutex held that would deadlock.
      job();
    }
  }
  std::mutex mMutex;
  std::condition_variable mCondition;
  std::deque<std::function<void()>> mJobs;
  std::vector<std::thread> mThreads;
  bool mStop = false;
};

class CStampTask : public zq::AEventTask {
 public:
  explicit CStampTask(zq::CWorkQueue* queue) : zq::AEventTask(queue, "Stamp") {}
  // Calls stop() here, while the override and the two atomics still exist; by the time the base
  // destructor runs they are gone.
  ~CStampTask() override { stop(); }
  // The stamp goes in before the flag. The release store to mDone pairs with the acquire load in
  // the benchmark's spin, so whoever sees true also sees this run's mRanAt.
  void onProcess() override {
    mRanAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    mDone.store(true, std::memory_order_release);
  }
  // Ticks of Clock since its epoch, turned back into a time_point by the reader.
  std::atomic<int64_t> mRanAt{0};
  std::atomic<bool> mDone{false};
};

// Sorts the caller's samples in place and picks by index: 2000 samples give the median at index
// 1000 and p99 at index 1980. Without samples no counter is set.
void reportLatencies(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Gives the workers 200 microseconds to run out of work and block; called while timing is paused.
void waitIdle() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

// The median and p99 come from the task's own stamps. The time the framework reports also holds
// the spin until this thread notices the flag.
void BM_WorkQueueFireToRunLatency(benchmark::State& state) {
  zq::CWorkQueue queue(static_cast<unsigned>(state.range(0)), 0);
  queue.initialize();
  // Declared after the queue and therefore destroyed before it, so the task's stop() still has a
  // live queue.
  CStampTask task(&queue);
  std::vector<double> latencies;
  for (auto _ : state) {
    state.PauseTiming();
    waitIdle();  // workers asleep, as in the idle case
    // Without this reset the spin below would end at once on the previous iteration's flag.
    task.mDone.store(false);
    state.ResumeTiming();
    const auto firedAt = Clock::now();
    task.fire();
    // Spins instead of blocking, so that no wake-up of the measuring thread adds to the
    // iteration's time.
    while (!task.mDone.load(std::memory_order_acquire)) {
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(
                            Clock::time_point(Clock::duration(task.mRanAt.load())) - firedAt)
                            .count());
  }
  reportLatencies(state, latencies);
}

void BM_PlainPoolPostToRunLatency(benchmark::State& state) {
  CPlainPool pool(static_cast<unsigned>(state.range(0)));
  std::atomic<int64_t> ranAt{0};
  std::atomic<bool> done{false};
  std::vector<double> latencies;
  for (auto _ : state) {
    state.PauseTiming();
    waitIdle();
    done.store(false);
    state.ResumeTiming();
    const auto postedAt = Clock::now();
    // The clock was read before this call, so building the std::function and taking the pool's
    // mutex count towards the latency. The job refers to locals of the benchmark; setting done is
    // its last access to them, and the loop waits for that.
    pool.post([&] {
      ranAt.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
      done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(
                            Clock::time_point(Clock::duration(ranAt.load())) - postedAt)
                            .count());
  }
  reportLatencies(state, latencies);
}

constexpr int kTasks = 1000;

class CCountTask : public zq::AEventTask {
 public:
  CCountTask(zq::CWorkQueue* queue, std::atomic<int>* counter)
      : zq::AEventTask(queue, "Count"), mCounter(counter) {}
  ~CCountTask() override { stop(); }
  // Relaxed is enough: the waiting thread needs the count alone and reads no other data on the
  // strength of it.
  void onProcess() override { mCounter->fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<int>* mCounter;
};

void BM_WorkQueueThousandEventTasks(benchmark::State& state) {
  zq::CWorkQueue queue(static_cast<unsigned>(state.range(0)), 0);
  queue.initialize();
  std::atomic<int> counter{0};
  // Declared last, so the tasks are destroyed first, while the counter they point to and their
  // queue still exist.
  std::vector<std::unique_ptr<CCountTask>> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(std::make_unique<CCountTask>(&queue, &counter));
  for (auto _ : state) {
    counter.store(0);
    for (auto& task : tasks) task->fire();
    // A round ends once 1000 runs are counted, before the counter is reset for the next.
    while (counter.load(std::memory_order_relaxed) < kTasks) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}

void BM_PlainPoolThousandJobs(benchmark::State& state) {
  CPlainPool pool(static_cast<unsigned>(state.range(0)));
  std::atomic<int> counter{0};
  for (auto _ : state) {
    counter.store(0);
    for (int i = 0; i < kTasks; ++i)
      pool.post([&] { counter.fetch_add(1, std::memory_order_relaxed); });
    while (counter.load(std::memory_order_relaxed) < kTasks) {
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}

// Chains of 8 tasks, each firing the next; the last starts the next chain
// until all have run. One chain runs at a time: every link is a hand-over.
constexpr int kChainLength = 8;
// One iteration makes 100000 * 8 = 800000 hand-overs, while the benchmarks below report chains as
// items, so an item stands for eight links.
constexpr int kChains = 100000;

// Set once by the last link of the last chain.
class CDoneSignal {
 public:
  // Notifies with the mutex held on purpose. The signal is a local of the waiting thread's loop;
  // were the lock released first, the waiter could see mDone, return and destroy the condition
  // variable before notify_all() had used it.
  void set() {
    std::lock_guard<std::mutex> lock(mMutex);
    mDone = true;
    mCondition.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [this] { return mDone; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mDone = false;
};

class CLinkTask : public zq::AEventTask {
 public:
  explicit CLinkTask(zq::CWorkQueue* queue) : zq::AEventTask(queue, "Link") {}
  ~CLinkTask() override { stop(); }
  // Links 0 to 6 fire their successor. Link 7 has none and counts the chain: results 1 to 99999
  // fire the first link again, 100000 sets the signal.
  void onProcess() override {
    if (mNext != nullptr) {
      mNext->fire();
    } else if (++*mChainsRun < kChains) {
      mFirst->fire();
    } else {
      mDone->set();
    }
  }
  CLinkTask* mNext = nullptr;
  // The last link's: where the chains start and how many have run.
  CLinkTask* mFirst = nullptr;
  // A plain int suffices because the last link alone changes it, and one chain runs at a time.
  int* mChainsRun = nullptr;
  CDoneSignal* mDone = nullptr;
};

void BM_WorkQueueEventTaskChains(benchmark::State& state) {
  zq::CWorkQueue queue(static_cast<unsigned>(state.range(0)), 0);
  queue.initialize();
  std::vector<std::unique_ptr<CLinkTask>> links;
  for (int i = 0; i < kChainLength; ++i) links.push_back(std::make_unique<CLinkTask>(&queue));
  // Leaves the last link's mNext null, which is how onProcess() recognises the end of a chain.
  for (int i = 0; i + 1 < kChainLength; ++i) links[i]->mNext = links[i + 1].get();
  for (auto _ : state) {
    int chainsRun = 0;
    CDoneSignal done;
    CLinkTask& last = *links.back();
    // The counter and signal are new in each iteration, so the last link must be pointed at them
    // before the first link is fired.
    last.mFirst = links.front().get();
    last.mChainsRun = &chainsRun;
    last.mDone = &done;
    links.front()->fire();
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kChains);
}

void BM_PlainPoolJobChains(benchmark::State& state) {
  CPlainPool pool(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    int chainsRun = 0;
    CDoneSignal done;
    // A std::function, so that the lambda can refer to itself by name. The posted jobs hold a
    // reference to it, so it has to outlive them; done.wait() keeps this scope open until the last
    // chain has signalled. Index 7 does the counting, as the last CLinkTask does.
    std::function<void(int)> link = [&](int index) {
      if (index + 1 < kChainLength) {
        pool.post([&link, index] { link(index + 1); });
      } else if (++chainsRun < kChains) {
        pool.post([&link] { link(0); });
      } else {
        done.set();
      }
    };
    pool.post([&link] { link(0); });
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kChains);
}

}  // namespace

// The argument is the number of workers. The fixed 2000 iterations set the number of latency
// samples, and real time is used because the work happens on other threads, whose CPU time the
// main thread's clock leaves out.
BENCHMARK(BM_WorkQueueFireToRunLatency)->Arg(8)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_PlainPoolPostToRunLatency)->Arg(8)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_WorkQueueThousandEventTasks)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_PlainPoolThousandJobs)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
// A single iteration is enough, as it already runs all 100000 chains.
BENCHMARK(BM_WorkQueueEventTaskChains)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPoolJobChains)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
