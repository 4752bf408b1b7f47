#pragma once
// Timing functions beside each other on a loaded machine: thread CPU time in rounds in which
// they take turns, so that what the machine's other work takes from one counts against the
// others as well; the median round of each.

#include <time.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace zq {
namespace bench {

inline double threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Ns per call of each function: the median of `rounds` rounds of `callsPerRound` calls each.
inline std::vector<double> alternatedNsPerCall(const std::vector<std::function<void()>>& functions,
                                               int rounds, int callsPerRound) {
  std::vector<std::vector<double>> times(functions.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t f = 0; f < functions.size(); ++f) {
      const double start = threadCpuNs();
      for (int i = 0; i < callsPerRound; ++i) functions[f]();
      times[f].push_back((threadCpuNs() - start) / callsPerRound);
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    std::nth_element(t.begin(), t.begin() + rounds / 2, t.end());
    medians.push_back(t[rounds / 2]);
  }
  return medians;
}

}  // namespace bench
}  // namespace zq
