#pragma once
// GVCP command and answer codes; an answer code is its command code plus one.
// Value type; any thread.

#include <cstdint>

namespace zq {

enum class EGEVPacketType : uint16_t {
  DiscoveryCmd = 0x0002,
  DiscoveryAck = 0x0003,
  PacketResendCmd = 0x0040,
  ReadRegCmd = 0x0080,
  ReadRegAck = 0x0081,
  WriteRegCmd = 0x0082,
  WriteRegAck = 0x0083,
  ReadMemCmd = 0x0084,
  ReadMemAck = 0x0085,
  WriteMemCmd = 0x0086,
  WriteMemAck = 0x0087,
  EventCmd = 0x00C0,
  EventAck = 0x00C1,
  EventDataCmd = 0x00C2,
  EventDataAck = 0x00C3,
};

constexpr EGEVPacketType getAnswerCode(EGEVPacketType command) {
  return static_cast<EGEVPacketType>(static_cast<uint16_t>(command) + 1u);
}

}  // namespace zq
