/*
 * Hands out the process's clock: each request calls the installed lookup, and a std::chrono clock
 * takes over when none is installed or it returns null. The lookup is one atomic pointer, whose
 * release store and acquire load make the installer's earlier writes visible to the caller.
 */
#include "zq/base/time/zq_clock.h"

#include <atomic>
#include <chrono>

namespace zq {

namespace {

// Stands in for the platform's clock while no platform exists.
class CStandardClock : public IClock {
 public:
  CTimestamp now() const override {
    return fromDuration(std::chrono::system_clock::now().time_since_epoch());
  }
  // Steady time does not go backwards, which suits intervals, but its zero point is unrelated to
  // that of now().
  CTimestamp getTimestamp() const override {
    return fromDuration(std::chrono::steady_clock::now().time_since_epoch());
  }
  bool readsSystemClocks() const override { return true; }

 private:
  template <typename D>
  static CTimestamp fromDuration(D duration) {
    // 1500000000 ns splits into 1 second and 500000000 ns.
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    return CTimestamp(static_cast<time_t>(ns / 1000000000LL),
                      static_cast<int32_t>(ns % 1000000000LL));
  }
};

std::atomic<const IClock* (*)()> sClockLookup{nullptr};

}  // namespace

void installPlatformClockLookup(const IClock* (*lookup)()) {
  sClockLookup.store(lookup, std::memory_order_release);
}

const IClock& getPlatformClock() {
  static const CStandardClock sFallback;
  auto* lookup = sClockLookup.load(std::memory_order_acquire);
  const IClock* clock = lookup != nullptr ? lookup() : nullptr;
  return clock != nullptr ? *clock : sFallback;
}

}  // namespace zq
