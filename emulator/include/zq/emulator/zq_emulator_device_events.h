#pragma once
// The events one emulated sensor raises for its message channel: frame drops
// on demand, when the stream falls behind or by fault, and the temperature
// log while logging runs. Holds them until the channel takes them.
// Not thread-safe: the sensor calls it under its own lock.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zq {

struct SEmulatorEvent {
  uint16_t mId = 0;
  uint64_t mTimestamp = 0;  // ticks of the timestamp clock
  uint64_t mBlockId = 0;
  std::vector<uint8_t> mData;
};

// Where the host wants events: MCDA:MCP, with MCTT and MCRC.
struct SEmulatorMessageChannel {
  uint32_t mAddress = 0;
  uint16_t mPort = 0;
  uint32_t mTimeoutMs = 0;
  uint32_t mRetryCount = 0;
  bool operator==(const SEmulatorMessageChannel& o) const {
    return mAddress == o.mAddress && mPort == o.mPort && mTimeoutMs == o.mTimeoutMs &&
           mRetryCount == o.mRetryCount;
  }
  bool operator!=(const SEmulatorMessageChannel& o) const { return !(*this == o); }
};

class CEmulatorDeviceEvents {
 public:
  static constexpr uint16_t sFrameDropEventId = 0x9000;
  static constexpr uint16_t sTemperatureLogEventId = 0x9100;
  // Events wait at most this many; older ones go first.
  static constexpr size_t sMaxPending = 256;

  // u32 LE hardware drops, u32 LE software drops.
  void addFrameDrop(uint32_t hardware, uint32_t software, uint64_t ticks, uint64_t blockId = 0);
  void startTemperatureLog(uint64_t nowMs, uint32_t intervalMs);
  void stopTemperatureLog() { mLogging = false; }
  bool isTemperatureLogging() const { return mLogging; }
  // True once per interval while logging runs; the next one is due an interval later.
  bool isTemperatureLogDue(uint64_t nowMs);
  // One 5-byte record per sensor: u8 id, big-endian IEEE float.
  void addTemperatureLog(const std::vector<std::pair<uint8_t, float>>& records, uint64_t ticks);
  std::vector<SEmulatorEvent> take();
  // Every periodMs a frame drop of one hardware frame (0 is off); the same
  // period again changes nothing.
  void setFrameDropPeriod(uint32_t periodMs, uint64_t nowMs);
  bool isFrameDropDue(uint64_t nowMs);

 private:
  void add(SEmulatorEvent event);

  std::vector<SEmulatorEvent> mPending;
  bool mLogging = false;
  uint64_t mNextLogMs = 0;
  uint32_t mIntervalMs = 1000;
  uint32_t mFrameDropPeriodMs = 0;
  uint64_t mNextFrameDropMs = 0;
};

}  // namespace zq
