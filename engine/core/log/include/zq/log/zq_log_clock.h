#pragma once
// The time stamps of log records: the clock's wall-clock time in nanoseconds
// since 1970-01-01 UTC. When the clock reads the system's clocks and the
// processor's time-stamp counter runs at a constant rate, log sites read the
// counter and scale it from an anchor that the first site past it renews
// every few milliseconds; otherwise they ask the clock. Thread-safe.

#include <atomic>
#include <cstdint>

#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_time_stamp_counter.h"

namespace zq {

class CLogClock {
 public:
  explicit CLogClock(const IClock& clock);
  CLogClock(const CLogClock&) = delete;
  CLogClock& operator=(const CLogClock&) = delete;

  int64_t nowNanoseconds() {
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
    if (mUsesCounter) {
      // A seqlock: an odd or changed version means a renewal is under way.
      // Acquire loads instead of a fence keep the second version read after
      // the data (plain loads on x86; the thread sanitizer has no fences).
      const uint32_t version = mVersion.load(std::memory_order_acquire);
      const uint64_t anchorTicks = mAnchorTicks.load(std::memory_order_acquire);
      const int64_t anchorNanoseconds = mAnchorNanoseconds.load(std::memory_order_acquire);
      const uint64_t scale = mScale.load(std::memory_order_acquire);
      const uint64_t ticks = CTimeStampCounter::read();
      if ((version & 1) == 0 && mVersion.load(std::memory_order_relaxed) == version) {
        // Counters of two cores may differ by a few ticks: never before the anchor.
        const int64_t elapsed = static_cast<int64_t>(ticks - anchorTicks);
        if (elapsed < 0) return anchorNanoseconds;
        if (static_cast<uint64_t>(elapsed) < mRenewTicks) {
          return anchorNanoseconds +
                 static_cast<int64_t>((static_cast<uint64_t>(elapsed) * scale) >> sScaleShift);
        }
      }
      return renew();
    }
#endif
    return toNanoseconds(mClock.now());
  }

  bool usesCounter() const { return mUsesCounter; }

  static int64_t toNanoseconds(const CTimestamp& time) {
    return static_cast<int64_t>(time.mSeconds) * 1000000000LL + time.mNanoseconds;
  }

 private:
  // Nanoseconds per tick in units of 2^-sScaleShift; an elapsed count below
  // 2^32 ticks keeps the product within 64 bits for counters above 1 GHz.
  static constexpr unsigned sScaleShift = 32;

  // Reads the clock and, unless another thread is at it, makes that reading
  // the new anchor and refines the rate over the whole time since the first.
  int64_t renew();

  const IClock& mClock;
  bool mUsesCounter = false;
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  uint64_t mRenewTicks = 0;
#endif
  std::atomic<uint32_t> mVersion{0};
  std::atomic<uint64_t> mAnchorTicks{0};
  std::atomic<int64_t> mAnchorNanoseconds{0};
  std::atomic<uint64_t> mScale{0};
  std::atomic<bool> mRenewing{false};
#if ZQ_TIME_STAMP_COUNTER_AVAILABLE
  // The first anchor on the monotonic clock; written only while renewing.
  uint64_t mFirstTicks = 0;
  int64_t mFirstMonotonicNanoseconds = 0;
#endif
};

}  // namespace zq
