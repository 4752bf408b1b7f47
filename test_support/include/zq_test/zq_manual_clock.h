#pragma once
// Test clock that moves only when a test advances it, so that timing checks do not depend on
// how fast a loaded machine runs the threads. Thread-safe.

#include <atomic>
#include <cstdint>

#include "zq/base/time/zq_clock.h"

namespace zq::test {

class CManualClock : public IClock {
 public:
  CTimestamp now() const override { return getTimestamp(); }
  CTimestamp getTimestamp() const override {
    const int64_t ns = mNs.load();
    return CTimestamp(static_cast<time_t>(ns / 1000000000LL),
                      static_cast<int32_t>(ns % 1000000000LL));
  }
  void advanceMilliseconds(int64_t ms) { mNs.fetch_add(ms * 1000000LL); }
  int64_t getMilliseconds() const { return mNs.load() / 1000000LL; }

 private:
  std::atomic<int64_t> mNs{1000LL * 1000000000LL};
};

}  // namespace zq::test
