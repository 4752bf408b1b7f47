#pragma once
// A timestamp that one thread may read while another replaces it (the work
// queue reads tasks' start times without their locks). Thread-safe.

#include <atomic>
#include <cstdint>

#include "zq/base/time/zq_timestamp.h"

namespace zq {

class CAtomicTimestamp {
 public:
  CTimestamp load() const {
    const int64_t ns = mNanoseconds.load(std::memory_order_acquire);
    return CTimestamp(static_cast<time_t>(ns / 1000000000LL),
                      static_cast<int32_t>(ns % 1000000000LL));
  }
  void store(const CTimestamp& t) {
    mNanoseconds.store(static_cast<int64_t>(t.mSeconds) * 1000000000LL + t.mNanoseconds,
                       std::memory_order_release);
  }

 private:
  std::atomic<int64_t> mNanoseconds{0};
};

}  // namespace zq
