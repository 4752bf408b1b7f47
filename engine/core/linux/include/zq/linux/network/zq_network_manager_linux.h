#pragma once
// The Linux network manager: sockets, the "selector" thread, datagram
// batches, address conversion, the IPv4 interface list (getifaddrs) and the
// netlink route table. Operations may be called from any thread; each route
// operation and enumeration uses a netlink connection of its own.

#include "zq/network/zq_network_manager.h"

namespace zq {

class CLogger;

class CNetworkManagerLinux : public ANetworkManager {
 public:
  CNetworkManagerLinux();
  ~CNetworkManagerLinux() override;

  // Creates the selector, then the address-change notifier on it; false
  // when either fails (a selector made stays).
  bool initialize() override;
  std::unique_ptr<ASocket> createSocket(ASocket::EDomain domain, ASocket::EType type,
                                        ASocket::EPrototype prototype) override;
  std::unique_ptr<ISelector> createSelector() override;
  std::unique_ptr<AMessageBufferArray> createMessageBufferArray(unsigned maxMessages,
                                                                unsigned maxBuffers) override;
  ZQ_NODISCARD TStatus convertAddress(const std::string_view& text,
                                      unsigned& address) const override;
  ZQ_NODISCARD TStatus convertAddress(unsigned address, unsigned bufferSize,
                                      char* buffer) const override;
  // Interfaces that are up and not loopback, one record per IPv4 address.
  ZQ_NODISCARD TStatus getIPv4Interfaces(std::vector<SNetworkInterfaceInfo>& interfaces) override;
  ZQ_NODISCARD TStatus addRoute(const CNetworkRoute& route) override;
  ZQ_NODISCARD TStatus delRoute(const CNetworkRoute& route) override;
  ZQ_NODISCARD TStatus getRoutes(const CNetworkRoute& filter,
                                 std::vector<CNetworkRoute>& routes) override;
  ZQ_NODISCARD TStatus getAllRoutes(std::vector<CNetworkRoute>& routes) override;
  ZQ_NODISCARD TStatus getDefaultRoute(CNetworkRoute& route) override;

  bool initializeIpInterfaceChangeNotifier();
  // Deletes the notifier, which unregisters from the selector first.
  void deinitializeIpInterfaceChangeNotifier();

 private:
  CLogger* mLogger;
};

}  // namespace zq
