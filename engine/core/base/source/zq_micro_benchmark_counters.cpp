/*
 * Joins and prints the call count and times of a benchmark. A set without calls has no meaningful
 * extremes and no average, so merge and print look at the count before using them.
 */
#include "zq/base/zq_micro_benchmark_counters.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace zq {

void SMicroBenchmarkCounters::reset() {
  mReserved = 0;
  mMinimumNs = 0;
  mMaximumNs = 0;
  mTotalNs = 0;
  mCalls = 0;
}

SMicroBenchmarkCounters SMicroBenchmarkCounters::merge(const SMicroBenchmarkCounters& first,
                                                       const SMicroBenchmarkCounters& second) {
  SMicroBenchmarkCounters merged;
  merged.mTotalNs = first.mTotalNs + second.mTotalNs;
  merged.mCalls = first.mCalls + second.mCalls;
  // The zero minimum of a reset set would otherwise win: 5 to 9 ns merged with an empty set stays
  // 5 to 9, not 0 to 9.
  if (second.mCalls == 0) {
    merged.mMinimumNs = first.mMinimumNs;
    merged.mMaximumNs = first.mMaximumNs;
  } else if (first.mCalls == 0) {
    merged.mMinimumNs = second.mMinimumNs;
    merged.mMaximumNs = second.mMaximumNs;
  } else {
    merged.mMinimumNs = std::min(first.mMinimumNs, second.mMinimumNs);
    merged.mMaximumNs = std::max(first.mMaximumNs, second.mMaximumNs);
  }
  return merged;
}

std::string SMicroBenchmarkCounters::print() const {
  if (mCalls == 0) return " *** There were 0 calls, performance statistics are pointless ***\n";
  char line[256];
  // Both divisions drop the remainder, so 1999 ns prints as 1 us; mCalls is not zero here.
  snprintf(line, sizeof(line),
           "Min time: %6" PRId64 "ns Max time: %9" PRId64 "ns Avg time: %7" PRIu64
           "ns, Runtime:  %7" PRIu64 "us in %" PRIu64 " calls\n",
           mMinimumNs, mMaximumNs, mTotalNs / mCalls, mTotalNs / 1000, mCalls);
  return line;
}

}  // namespace zq
