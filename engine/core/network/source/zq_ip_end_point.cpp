/*
 * Turns an IPv4 end point into text and parses its address from text. Parsing needs the manager
 * from getPlatformNetworkManager(), toString() falls back to its own formatting without one, and
 * the log operator never asks for it. The first octet sits in the top byte: 0x7F000001 prints as
 * 127.0.0.1.
 */
#include "zq/network/zq_ip_end_point.h"

#include <cstring>
#include <string_view>

#include "zq/base/zq_string.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_manager.h"

namespace zq {

TStatus CIpEndPoint::setIpAddress(const char* text) {
  const ANetworkManager* manager = getPlatformNetworkManager();
  if (manager == nullptr) return StatusWrongState;
  // Converted into a local, so a failure leaves mIpAddress as it was.
  unsigned address = 0;
  const TStatus status =
      manager->convertAddress(std::string_view(text != nullptr ? text : ""), address);
  if (ZQ_FAILED(status)) return status;
  mIpAddress = address;
  return StatusOk;
}

std::string CIpEndPoint::toString() const {
  char dotted[16];
  std::memset(dotted, 0, sizeof(dotted));
  const ANetworkManager* manager = getPlatformNetworkManager();
  if (manager != nullptr) {
    if (ZQ_FAILED(manager->convertAddress(mIpAddress, sizeof(dotted), dotted)))
      return std::string();
  } else {
    // Same text as the managers give, for end points printed before start-up.
    std::snprintf(dotted, sizeof(dotted), "%u.%u.%u.%u", (mIpAddress >> 24) & 0xFFu,
                  (mIpAddress >> 16) & 0xFFu, (mIpAddress >> 8) & 0xFFu, mIpAddress & 0xFFu);
  }
  return CString::formatString("%s:%u", dotted, static_cast<unsigned>(mPort));
}

CLogStream& operator<<(CLogStream& stream, const CIpEndPoint& endPoint) {
  if (!stream.isActive()) return stream;
  const uint32_t a = endPoint.mIpAddress;
  stream << static_cast<uint8_t>(a >> 24) << '.' << static_cast<uint8_t>(a >> 16) << '.'
         << static_cast<uint8_t>(a >> 8) << '.' << static_cast<uint8_t>(a) << ':' << endPoint.mPort;
  return stream;
}

}  // namespace zq
