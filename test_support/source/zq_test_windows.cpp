// The Windows build's part of the test support: the isolation check over the adapters the IP
// Helper lists (under wine, the namespace's own interfaces by their Linux names) and the bounded
// wait. Child processes and namespaces stay Linux's.
// Winsock first: the IP Helper's header needs its types.
#include <winsock2.h>
// The IP Helper: the adapters and their names.
#include <iphlpapi.h>

#include <thread>
#include <vector>

#include "zq_test/zq_network_isolation.h"
#include "zq_test/zq_test_process.h"

namespace zq_test {

std::vector<std::string> foreignInterfaces() {
  std::vector<std::string> result;
  ULONG size = 64 * 1024;
  std::vector<unsigned char> buffer(size);
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status == ERROR_NO_DATA) return result;
  if (status != NO_ERROR) {
    result.push_back("<interface list unavailable>");
    return result;
  }
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    const std::wstring wide = adapter->FriendlyName != nullptr ? adapter->FriendlyName : L"";
    const std::string name(wide.begin(), wide.end());
    if (name.rfind(sTestLinkPrefix, 0) == 0) continue;
    result.push_back(name);
  }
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

namespace zq {
namespace test {

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test
}  // namespace zq
