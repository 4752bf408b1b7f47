/*
 * Releases the manager's parts in order and finds the platform's manager through an installable
 * function, null until one is set.
 */
#include "zq/network/zq_network_manager.h"

#include <atomic>

namespace zq {

ANetworkManager::~ANetworkManager() {
  // The notifier's socket is registered with the selector.
  mIpInterfaceChangeNotifier.reset();
  mSelector.reset();
}

namespace {
std::atomic<ANetworkManager* (*)()> sNetworkManagerLookup{nullptr};
}  // namespace

void installNetworkManagerLookup(ANetworkManager* (*lookup)()) {
  // Pairs with the acquire load, publishing what the installer wrote before.
  sNetworkManagerLookup.store(lookup, std::memory_order_release);
}

ANetworkManager* getPlatformNetworkManager() {
  auto* lookup = sNetworkManagerLookup.load(std::memory_order_acquire);
  return lookup != nullptr ? lookup() : nullptr;
}

}  // namespace zq
