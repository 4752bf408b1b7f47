#pragma once
// The 16-bit status of every GenICam node operation, numbered as the GigE
// Vision status; a failure when its 16 bits are not zero. Value type; any
// thread.

#include <cstdint>
#include <functional>

namespace zq {

// Devices answer codes beyond these; a status holds any 16-bit value.
enum class [[nodiscard]] EGenICamStatus : uint16_t{
    Success = 0x0000,
    NotImplemented = 0x8001,  // also: an unbound reference, a node without a port
    InvalidParameter = 0x8002,
    BadAlignment = 0x8005,
    AccessDenied = 0x8006,
    Busy = 0x8007,  // also: a command not done within its wait, an asynchronous
                    // request its transport did not complete in time
    Error = 0x8FFF,
};

constexpr bool isGenICamFailure(EGenICamStatus status) {
  return static_cast<uint16_t>(status) != 0;
}

using TGenICamCompletion = std::function<void(EGenICamStatus)>;
using TGenICamBoolCompletion = std::function<void(EGenICamStatus, bool)>;
using TGenICamIntegerCompletion = std::function<void(EGenICamStatus, long long)>;
using TGenICamFloatCompletion = std::function<void(EGenICamStatus, double)>;

}  // namespace zq
