/*
 * Turns Windows time readings into CTimestamp values. An ISource supplies the raw numbers: the
 * clock reads the epoch and the frequency once, in its constructor, and the time or counter on
 * each call. now() follows the system time and can jump when that is set; getTimestamp() has an
 * arbitrary start and suits only intervals.
 */
#include "zq/windows/time/zq_clock_windows.h"

#include "zq_windows_system.h"

namespace zq {

namespace {

uint64_t fileTimeValue(const FILETIME& time) {
  // Widening before the shift keeps the high half from being shifted out.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class CSystemClockSource : public CClockWindows::ISource {
 public:
  uint64_t getSystemTimeAsFileTime() const override {
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return fileTimeValue(time);
  }
  uint64_t getUnixEpochFileTime() const override {
    SYSTEMTIME epoch{};
    epoch.wYear = 1970;
    epoch.wMonth = 1;
    epoch.wDay = 1;
    FILETIME time{};
    SystemTimeToFileTime(&epoch, &time);
    return fileTimeValue(time);
  }
  int64_t getPerformanceCounter() const override {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
  }
  int64_t getPerformanceFrequency() const override {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
  }
};

constexpr uint64_t sFileTimeUnitsPerSecond = 10000000;

}  // namespace

std::unique_ptr<CClockWindows::ISource> CClockWindows::createSystemSource() {
  return std::make_unique<CSystemClockSource>();
}

CClockWindows::CClockWindows() : CClockWindows(createSystemSource()) {}

// The readings go through mSource because source has been moved from by then, so mSource must be
// declared before them.
CClockWindows::CClockWindows(std::unique_ptr<ISource> source)
    : mSource(std::move(source)),
      mEpochFileTime(mSource->getUnixEpochFileTime()),
      mFrequency(mSource->getPerformanceFrequency()) {
  // Guards the divisions; the system's frequency is fixed at boot and never 0.
  if (mFrequency <= 0) mFrequency = 1;
}

CTimestamp CClockWindows::now() const {
  const uint64_t fileTime = mSource->getSystemTimeAsFileTime();
  // A system time before 1970 reads as the epoch rather than as a wrapped far future.
  const uint64_t units = fileTime > mEpochFileTime ? fileTime - mEpochFileTime : 0;
  // 25000001 units give 2 s and 5000001 * 100 = 500000100 ns.
  return CTimestamp(static_cast<time_t>(units / sFileTimeUnitsPerSecond),
                    static_cast<int32_t>((units % sFileTimeUnitsPerSecond) * 100));
}

CTimestamp CClockWindows::getTimestamp() const {
  const int64_t counter = mSource->getPerformanceCounter();
  // Only the remainder is scaled, which keeps the product within 64 bits for frequencies up to
  // about 9.2 GHz. Counter 25 at frequency 10 gives 2 s and 5 * 1000000000 / 10 = 500000000 ns.
  return CTimestamp(static_cast<time_t>(counter / mFrequency),
                    static_cast<int32_t>((counter % mFrequency) * 1000000000LL / mFrequency));
}

}  // namespace zq
