#pragma once
// One IPv4 route of the kernel's routing table. Plain copyable record.

#include <cstdint>
#include <string>

namespace zq {

class CNetworkRoute {
 public:
  // Output interface; empty means none given.
  std::string mInterfaceName;
  // Host byte order; destination and mask 0 for a default route.
  uint32_t mDestination = 0;
  uint32_t mSubnetMask = 0;
  // Next hop; 0 when directly reachable.
  uint32_t mGateway = 0;
  uint32_t mMetric = 0;
};

}  // namespace zq
