#pragma once
// Minimum, maximum, total and number of timed calls, with merging and a
// one-line report. Not thread-safe: each thread keeps its own counters.

#include <cstdint>
#include <string>

namespace zq {

struct SMicroBenchmarkCounters {
  SMicroBenchmarkCounters() = default;

  void reset();
  // Sums totals and counts; a set without calls does not affect the extremes.
  static SMicroBenchmarkCounters merge(const SMicroBenchmarkCounters& first,
                                       const SMicroBenchmarkCounters& second);
  std::string print() const;

  // Kept from the record's layout; nothing reads them.
  uint32_t mStartSeconds = 0;
  uint32_t mStartNanoseconds = 0;
  uint32_t mReserved = 0;

  int64_t mMinimumNs = 0;
  int64_t mMaximumNs = 0;
  uint64_t mTotalNs = 0;
  uint64_t mCalls = 0;
};

}  // namespace zq
