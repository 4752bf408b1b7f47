#pragma once
// An IPv4 address and port in host byte order; printed as 192.168.0.10:3956.
// Plain copyable value; the text conversions use the platform's network
// manager and may be called from any thread.

#include <cstdint>
#include <string>

#include "zq/base/zq_status.h"

namespace zq {

class CLogStream;

class CIpEndPoint {
 public:
  CIpEndPoint() = default;
  CIpEndPoint(uint32_t ipAddress, uint16_t port) : mIpAddress(ipAddress), mPort(port) {}

  // Dotted text (inet_aton rules) into the address; the port is untouched. StatusInvalidArgument
  // empty text, StatusUnknownError no address, StatusWrongState without a network manager; the end
  // point is unchanged on failure.
  ZQ_NODISCARD TStatus setIpAddress(const char* text);
  // Empty when the address cannot be converted.
  std::string toString() const;

  bool operator==(const CIpEndPoint& other) const {
    return mIpAddress == other.mIpAddress && mPort == other.mPort;
  }
  bool operator!=(const CIpEndPoint& other) const { return !(*this == other); }

  // Most significant byte first: 10.0.0.5 is 0x0A000005.
  uint32_t mIpAddress = 0;
  uint16_t mPort = 0;
};

// Nine fragments: the four address bytes as 8-bit numbers between '.', then
// ':' and the 16-bit port; nothing on a disabled record.
CLogStream& operator<<(CLogStream& stream, const CIpEndPoint& endPoint);

}  // namespace zq
