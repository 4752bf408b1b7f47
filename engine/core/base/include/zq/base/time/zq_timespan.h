/*
 * Spans built from milliseconds or microseconds keep whole seconds and the remainder apart, both
 * with the same sign, and the totals fold them back into one 64-bit count. Comparisons work on the
 * two fields directly, so they expect that split form.
 */
#pragma once
// A duration in seconds and nanoseconds; the zero span means "no limit" for
// waits. Trivially copyable value type.

#include <cstdint>
#include <ctime>

namespace zq {

class CTimespan {
 public:
  constexpr CTimespan() = default;
  constexpr CTimespan(time_t seconds, int32_t nanoseconds)
      : mSeconds(seconds), mNanoseconds(nanoseconds) {}

  // Both truncate toward zero: -1500 ms is (-1 s, -500,000,000 ns).
  static constexpr CTimespan fromMilliseconds(int64_t ms) {
    // The remainder stays within 999 either way, so its nanoseconds reach at most 999,000,000 and
    // fit 32 bits.
    return CTimespan(static_cast<time_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000000));
  }
  static constexpr CTimespan fromMicroseconds(int64_t us) {
    return CTimespan(static_cast<time_t>(us / 1000000),
                     static_cast<int32_t>((us % 1000000) * 1000));
  }

  constexpr int64_t getTotalNanoseconds() const {
    return static_cast<int64_t>(mSeconds) * 1000000000LL + mNanoseconds;
  }
  constexpr int64_t getTotalMilliseconds() const {
    // What is below a millisecond is dropped: (0 s, 999,999 ns) gives 0 although isZero() is
    // false.
    return static_cast<int64_t>(mSeconds) * 1000LL + mNanoseconds / 1000000;
  }

  constexpr bool isZero() const { return mSeconds == 0 && mNanoseconds == 0; }

  // Compares fields, not totals: (1 s, 0 ns) and (0 s, 1,000,000,000 ns) are unequal.
  constexpr bool operator==(const CTimespan& o) const {
    return mSeconds == o.mSeconds && mNanoseconds == o.mNanoseconds;
  }
  constexpr bool operator!=(const CTimespan& o) const { return !(*this == o); }
  constexpr bool operator<(const CTimespan& o) const {
    return mSeconds < o.mSeconds || (mSeconds == o.mSeconds && mNanoseconds < o.mNanoseconds);
  }
  constexpr bool operator>(const CTimespan& o) const { return o < *this; }
  constexpr bool operator<=(const CTimespan& o) const { return !(o < *this); }
  constexpr bool operator>=(const CTimespan& o) const { return !(*this < o); }

  time_t mSeconds = 0;
  int32_t mNanoseconds = 0;
};

}  // namespace zq
