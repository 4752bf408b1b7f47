#pragma once
// A point in time in seconds and nanoseconds (wall clock or monotonic,
// depending on the clock that made it). The zero timestamp means "as soon as
// possible" for tasks. Trivially copyable value type.

#include <cstdint>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "zq/base/time/zq_timespan.h"

namespace zq {

class CTimestamp {
 public:
  constexpr CTimestamp() = default;
  constexpr CTimestamp(time_t seconds, int32_t nanoseconds)
      : mSeconds(seconds), mNanoseconds(nanoseconds) {}

  static const CTimestamp& getZero() {
    static const CTimestamp sZero;
    return sZero;
  }

  constexpr bool isZero() const { return mSeconds == 0 && mNanoseconds == 0; }

  // Single carry: both operands are expected normalised.
  constexpr CTimestamp operator+(const CTimespan& span) const {
    CTimestamp result(mSeconds + span.mSeconds, mNanoseconds + span.mNanoseconds);
    if (result.mNanoseconds > 999999999) {
      result.mNanoseconds -= 1000000000;
      result.mSeconds += 1;
    }
    return result;
  }

  // The distance between the two, never negative.
  constexpr CTimespan operator-(const CTimestamp& other) const {
    const CTimestamp& earlier = (*this < other) ? *this : other;
    const CTimestamp& later = (*this < other) ? other : *this;
    time_t seconds = later.mSeconds - earlier.mSeconds;
    int32_t nanoseconds = later.mNanoseconds - earlier.mNanoseconds;
    if (nanoseconds < 0) {
      seconds -= 1;
      nanoseconds += 1000000000;
    }
    return CTimespan(seconds, nanoseconds);
  }

  constexpr bool operator==(const CTimestamp& o) const {
    return mSeconds == o.mSeconds && mNanoseconds == o.mNanoseconds;
  }
  constexpr bool operator!=(const CTimestamp& o) const { return !(*this == o); }
  constexpr bool operator<(const CTimestamp& o) const {
    return mSeconds < o.mSeconds || (mSeconds == o.mSeconds && mNanoseconds < o.mNanoseconds);
  }
  constexpr bool operator>(const CTimestamp& o) const { return o < *this; }
  constexpr bool operator<=(const CTimestamp& o) const { return !(o < *this); }
  constexpr bool operator>=(const CTimestamp& o) const { return !(*this < o); }

  time_t mSeconds = 0;
  int32_t mNanoseconds = 0;
};

// "12.000003456"; the stream's fill character stays '0' afterwards.
inline std::stringstream& operator<<(std::stringstream& stream, const CTimestamp& timestamp) {
  stream << static_cast<int64_t>(timestamp.mSeconds) << '.' << std::setw(9) << std::setfill('0')
         << timestamp.mNanoseconds;
  return stream;
}

}  // namespace zq
