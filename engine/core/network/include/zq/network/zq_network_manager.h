#pragma once
// The platform's factory for sockets, selectors and datagram batches; lists
// the local IPv4 interfaces, converts addresses and reaches the route table.
// Owns the process-wide selector and the address-change notifier. Operations
// may be called from any thread; initialize and destruction by the platform.

#include <memory>
#include <string_view>
#include <vector>

#include "zq/base/zq_status.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/selectable/zq_selector.h"
#include "zq/network/zq_ip_interface_change_notifier.h"
#include "zq/network/zq_message_buffer_array.h"
#include "zq/network/zq_network_interface_info.h"
#include "zq/network/zq_network_route.h"

namespace zq {

class ANetworkManager {
 public:
  ANetworkManager() = default;
  // Deletes the notifier, then the selector (joining its thread); every
  // selectable must have been unregistered before.
  virtual ~ANetworkManager();
  ANetworkManager(const ANetworkManager&) = delete;
  ANetworkManager& operator=(const ANetworkManager&) = delete;

  virtual bool initialize() { return true; }
  // A blocking socket owned by the caller; null when the system refuses.
  virtual std::unique_ptr<ASocket> createSocket(ASocket::EDomain domain, ASocket::EType type,
                                                ASocket::EPrototype prototype) = 0;
  // A selector with its thread running, owned by the caller; null on failure.
  virtual std::unique_ptr<ISelector> createSelector() = 0;
  virtual std::unique_ptr<AMessageBufferArray> createMessageBufferArray(unsigned maxMessages,
                                                                        unsigned maxBuffers) = 0;
  // Dotted text (inet_aton rules, exactly the view's characters) to a host-order address:
  // StatusInvalidArgument empty, StatusUnknownError no address; address untouched then.
  ZQ_NODISCARD virtual TStatus convertAddress(const std::string_view& text,
                                              unsigned& address) const = 0;
  // Writes "%u.%u.%u.%u" when buffer is given and holds 16 bytes; else writes nothing and
  // answers StatusInvalidArgument.
  ZQ_NODISCARD virtual TStatus convertAddress(unsigned address, unsigned bufferSize,
                                              char* buffer) const = 0;
  // Appends one record per usable local IPv4 address; StatusUnknownError when the system's
  // list cannot be read.
  ZQ_NODISCARD virtual TStatus getIPv4Interfaces(
      std::vector<SNetworkInterfaceInfo>& interfaces) = 0;
  // Route table operations: 1 when there was nothing to do, negative on failure.
  ZQ_NODISCARD virtual TStatus addRoute(const CNetworkRoute& route) = 0;
  ZQ_NODISCARD virtual TStatus delRoute(const CNetworkRoute& route) = 0;
  ZQ_NODISCARD virtual TStatus getRoutes(const CNetworkRoute& filter,
                                         std::vector<CNetworkRoute>& routes) = 0;
  ZQ_NODISCARD virtual TStatus getAllRoutes(std::vector<CNetworkRoute>& routes) = 0;
  ZQ_NODISCARD virtual TStatus getDefaultRoute(CNetworkRoute& route) = 0;

  ISelector* getSelector() const { return mSelector.get(); }
  AIpInterfaceChangeNotifier* getIpInterfaceChangeNotifier() const {
    return mIpInterfaceChangeNotifier.get();
  }

 protected:
  // Destroyed in reverse order: the notifier first.
  std::unique_ptr<ISelector> mSelector;
  std::unique_ptr<AIpInterfaceChangeNotifier> mIpInterfaceChangeNotifier;
};

// The platform's network manager, or null while there is none.
ANetworkManager* getPlatformNetworkManager();
// Installed by the platform, which the network layer does not know.
void installNetworkManagerLookup(ANetworkManager* (*lookup)());

}  // namespace zq
