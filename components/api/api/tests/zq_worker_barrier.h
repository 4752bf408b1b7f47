#pragma once
// Runs a function once on every worker of a work queue: one task per worker, each holding its
// worker until all have arrived, so that no worker runs two. Test thread only.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_work_queue.h"

namespace zq {
namespace test {

// False when not every worker came within the bounded wait.
inline bool runOnEveryWorker(CWorkQueue& queue, unsigned workers,
                             const std::function<void()>& run) {
  struct CBarrierTask : ATask {
    CBarrierTask(const std::function<void()>& run, std::atomic<unsigned>& arrived, unsigned workers)
        : ATask("EveryWorker"), mRun(run), mArrived(arrived), mWorkers(workers) {}
    void onProcess() override {
      mRun();
      mArrived.fetch_add(1);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (mArrived.load() < mWorkers && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      mDone.store(true);
    }
    const std::function<void()>& mRun;
    std::atomic<unsigned>& mArrived;
    const unsigned mWorkers;
    std::atomic<bool> mDone{false};
  };
  std::atomic<unsigned> arrived{0};
  std::vector<std::unique_ptr<CBarrierTask>> tasks;
  for (unsigned i = 0; i < workers; ++i) {
    tasks.push_back(std::make_unique<CBarrierTask>(run, arrived, workers));
    queue.addTask(tasks.back().get());
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const auto& task : tasks)
    while (!task->mDone.load() && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
  for (const auto& task : tasks)
    if (!task->mDone.load()) return false;
  return arrived.load() == workers;
}

}  // namespace test
}  // namespace zq
