#pragma once
// Marks every worker of a work queue as a thread whose allocations the counting allocator
// counts (zq_test/zq_counting_allocator.h, ECountedThreads::Marked). It brings the counting
// allocator with it: only in the one file of a program that defines the replacements. Test
// thread only.

#include "zq/concurrency/zq_work_queue.h"
#include "zq_test/zq_counting_allocator.h"
#include "zq_worker_barrier.h"

namespace zq {
namespace test {

// False when not every worker came within the bounded wait.
inline bool markWorkersForCounting(CWorkQueue& queue, unsigned workers) {
  return runOnEveryWorker(queue, workers, [] { countAllocationsOfThisThread(); });
}

}  // namespace test
}  // namespace zq
