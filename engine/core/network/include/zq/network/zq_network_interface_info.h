#pragma once
// One local IPv4 interface address as the network manager lists it. Plain
// record.

#include <cstdint>

namespace zq {

struct SNetworkInterfaceInfo {
  // Host byte order; never 0 in a listed record.
  uint32_t mIpAddress = 0;
  uint32_t mSubnetMask = 0;
  // Gateway of the interface's default route; 0 when there is none.
  uint32_t mDefaultGateway = 0;
  // Wire order; all zero when it could not be read.
  uint8_t mHardwareAddress[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace zq
