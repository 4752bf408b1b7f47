/*
 * Queues device events until take() hands them over, and keeps the timers that say when a
 * temperature log or frame drop is due. Times come in from the caller, so nothing here reads a
 * clock. A due check also moves its timer on, so ask once per turn and act on a true answer.
 */
#include "zq/emulator/zq_emulator_device_events.h"

#include <algorithm>
#include <cstring>

namespace zq {

void CEmulatorDeviceEvents::add(SEmulatorEvent event) {
  // A full queue loses its oldest event, so the newest survive.
  if (mPending.size() >= sMaxPending) mPending.erase(mPending.begin());
  mPending.push_back(std::move(event));
}

void CEmulatorDeviceEvents::addFrameDrop(uint32_t hardware, uint32_t software, uint64_t ticks,
                                         uint64_t blockId) {
  SEmulatorEvent event{sFrameDropEventId, ticks, blockId, std::vector<uint8_t>(8)};
  for (int i = 0; i < 4; ++i) {
    event.mData[size_t(i)] = uint8_t(hardware >> (8 * i));
    event.mData[size_t(4 + i)] = uint8_t(software >> (8 * i));
  }
  add(std::move(event));
}

void CEmulatorDeviceEvents::startTemperatureLog(uint64_t nowMs, uint32_t intervalMs) {
  mLogging = true;
  mIntervalMs = std::max<uint32_t>(1, intervalMs);
  mNextLogMs = nowMs + mIntervalMs;
}

bool CEmulatorDeviceEvents::isTemperatureLogDue(uint64_t nowMs) {
  if (!mLogging || nowMs < mNextLogMs) return false;
  // A late turn does not make up for the intervals it missed.
  mNextLogMs += mIntervalMs;
  // With interval 1000 and a log due at 5000, a turn at 5300 sets 6000, but one at 7200 sets 8200.
  if (mNextLogMs <= nowMs) mNextLogMs = nowMs + mIntervalMs;
  return true;
}

void CEmulatorDeviceEvents::addTemperatureLog(const std::vector<std::pair<uint8_t, float>>& records,
                                              uint64_t ticks) {
  SEmulatorEvent event{sTemperatureLogEventId, ticks, 0, {}};
  event.mData.reserve(records.size() * 5);
  for (const auto& r : records) {
    uint32_t bits;
    std::memcpy(&bits, &r.second, 4);
    event.mData.push_back(r.first);
    // The float goes out highest byte first, unlike the frame drop counters.
    for (int i = 3; i >= 0; --i) event.mData.push_back(uint8_t(bits >> (8 * i)));
  }
  add(std::move(event));
}

std::vector<SEmulatorEvent> CEmulatorDeviceEvents::take() {
  std::vector<SEmulatorEvent> out;
  out.swap(mPending);
  return out;
}

void CEmulatorDeviceEvents::setFrameDropPeriod(uint32_t periodMs, uint64_t nowMs) {
  // Setting the same period again must not restart the wait.
  if (periodMs == mFrameDropPeriodMs) return;
  mFrameDropPeriodMs = periodMs;
  mNextFrameDropMs = nowMs + periodMs;
}

bool CEmulatorDeviceEvents::isFrameDropDue(uint64_t nowMs) {
  if (!mFrameDropPeriodMs || nowMs < mNextFrameDropMs) return false;
  mNextFrameDropMs = nowMs + mFrameDropPeriodMs;
  return true;
}

}  // namespace zq
