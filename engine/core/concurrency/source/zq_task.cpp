#include "zq/concurrency/zq_task.h"

#include <cstdio>

namespace zq {

namespace {
std::atomic<TRunFailureReporter> sRunFailureReporter{nullptr};
}  // namespace

void installRunFailureReporter(TRunFailureReporter reporter) {
  sRunFailureReporter.store(reporter, std::memory_order_release);
}

void reportRunFailure(const std::string& name, const char* what) {
  const TRunFailureReporter reporter = sRunFailureReporter.load(std::memory_order_acquire);
  if (reporter != nullptr) {
    // The report must not throw where the failure was caught either.
    try {
      if (reporter(name, what)) return;
    } catch (const std::exception&) {
    }
  }
  std::fprintf(stderr, "%s: a run failed: %s\n", name.c_str(), what);
}

}  // namespace zq
