#pragma once
// Marks every worker of a work queue as a thread whose allocations the counting allocator
// counts (zq_test/zq_counting_allocator.h, ECountedThreads::Marked): one task per worker, each
// holding its worker until all have arrived, so that no worker runs two. It brings the counting
// allocator with it: only in the one file of a program that defines the replacements. Test
// thread only.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_work_queue.h"
#include "zq_test/zq_counting_allocator.h"

namespace zq {
namespace test {

// False when not every worker came within the bounded wait.
inline bool markWorkersForCounting(CWorkQueue& queue, unsigned workers) {
  struct CMarkTask : ATask {
    CMarkTask(std::atomic<unsigned>& arrived, unsigned workers)
        : ATask("MarkCountedWorker"), mArrived(arrived), mWorkers(workers) {}
    void onProcess() override {
      countAllocationsOfThisThread();
      mArrived.fetch_add(1);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (mArrived.load() < mWorkers && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
      mDone.store(true);
    }
    std::atomic<unsigned>& mArrived;
    const unsigned mWorkers;
    std::atomic<bool> mDone{false};
  };
  std::atomic<unsigned> arrived{0};
  std::vector<std::unique_ptr<CMarkTask>> tasks;
  for (unsigned i = 0; i < workers; ++i) {
    tasks.push_back(std::make_unique<CMarkTask>(arrived, workers));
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
