#pragma once
// The 16-bit GigE Vision status of acknowledgements and stream packets; a
// failure when bit 15 is set. Value type; any thread.

#include <cstdint>

namespace zq {

// Devices send codes beyond these; a status holds any 16-bit value.
enum class EGigEVisionStatus : uint16_t {
  Success = 0x0000,
  NotImplemented = 0x8001,
  InvalidParameter = 0x8002,
  BadAlignment = 0x8005,
  PacketUnavailable = 0x800C,
  InvalidHeader = 0x800E,
  Error = 0x8FFF,
};

constexpr bool isGigEVisionFailure(EGigEVisionStatus status) {
  return (static_cast<uint16_t>(status) & 0x8000u) != 0;
}

}  // namespace zq
