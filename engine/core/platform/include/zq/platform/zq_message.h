#pragma once
// A message of the platform's message queue: only its type. Plain copyable
// value.

#include <cstdint>

namespace zq {

class CMessage {
 public:
  enum EMessageType : int32_t { eNone = -1, eQuit = 2, eInterrupt = 3 };

  CMessage() = default;
  explicit CMessage(EMessageType type) : mType(type) {}

  EMessageType mType = eNone;
};

}  // namespace zq
