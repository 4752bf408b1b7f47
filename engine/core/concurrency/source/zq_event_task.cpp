/*
 * Keeps one process-wide function that finds the platform work queue; getPlatformWorkQueue()
 * returns null while none is installed.
 */
#include "zq/concurrency/zq_event_task.h"

#include <atomic>

namespace zq {

namespace {
std::atomic<CWorkQueue* (*)()> sWorkQueueLookup{nullptr};
}  // namespace

void installPlatformWorkQueueLookup(CWorkQueue* (*lookup)()) {
  sWorkQueueLookup.store(lookup, std::memory_order_release);
}

CWorkQueue* getPlatformWorkQueue() {
  auto* lookup = sWorkQueueLookup.load(std::memory_order_acquire);
  return lookup != nullptr ? lookup() : nullptr;
}

}  // namespace zq
