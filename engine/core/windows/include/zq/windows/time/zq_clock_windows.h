#pragma once
// Reads the system time as a file time (now) and the performance counter (timestamps), through
// a source that tests replace. Stateless after construction, thread-safe.

#include <cstdint>
#include <memory>

#include "zq/base/time/zq_clock.h"

namespace zq {

class CClockWindows : public IClock {
 public:
  // The system's readings: file times in 100-nanosecond units since 1601-01-01 UTC.
  class ISource {
   public:
    virtual ~ISource() = default;
    virtual uint64_t getSystemTimeAsFileTime() const = 0;
    // The file time of 1970-01-01 00:00:00 UTC.
    virtual uint64_t getUnixEpochFileTime() const = 0;
    virtual int64_t getPerformanceCounter() const = 0;
    // Counts per second; never 0 on a running system.
    virtual int64_t getPerformanceFrequency() const = 0;
  };

  CClockWindows();
  explicit CClockWindows(std::unique_ptr<ISource> source);

  CTimestamp now() const override;
  CTimestamp getTimestamp() const override;
  bool readsSystemClocks() const override { return true; }

  static std::unique_ptr<ISource> createSystemSource();

 private:
  std::unique_ptr<ISource> mSource;
  uint64_t mEpochFileTime;
  int64_t mFrequency;
};

}  // namespace zq
