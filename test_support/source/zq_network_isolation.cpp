#include "zq_test/zq_network_isolation.h"

#include <net/if.h>

namespace zq_test {

std::vector<std::string> foreignInterfaces() {
  std::vector<std::string> result;
  // if_nameindex asks the kernel through a socket of this process, so it sees
  // the network namespace the process runs in (unlike /sys/class/net).
  struct if_nameindex* list = if_nameindex();
  if (list == nullptr) {
    result.push_back("<interface list unavailable>");
    return result;
  }
  for (struct if_nameindex* it = list; it->if_index != 0 && it->if_name != nullptr; ++it) {
    const std::string name = it->if_name;
    if (name == "lo" || name.rfind(sTestLinkPrefix, 0) == 0) continue;
    result.push_back(name);
  }
  if_freenameindex(list);
  return result;
}

testing::AssertionResult isolatedNetwork() {
  const std::vector<std::string> foreign = foreignInterfaces();
  if (foreign.empty()) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "network tests must run through scripts/netns-run (visible interfaces:";
  for (const std::string& name : foreign) failure << " " << name;
  return failure << ")";
}

}  // namespace zq_test
