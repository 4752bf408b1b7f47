#include "network/zq_network_manager.h"

#include "platform/zq_platform.h"

namespace zq {

ANetworkManager::~ANetworkManager() {
  // The notifier's socket is registered with the selector.
  mIpInterfaceChangeNotifier.reset();
  mSelector.reset();
}

ANetworkManager* getPlatformNetworkManager() {
  const CPlatform* platform = CPlatform::sInstance;
  return platform != nullptr ? platform->getNetworkManager() : nullptr;
}

}  // namespace zq
