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
  ASocket* createSocket(ASocket::EDomain domain, ASocket::EType type,
                        ASocket::EPrototype prototype) override;
  ISelector* createSelector() override;
  AMessageBufferArray* createMessageBufferArray(unsigned maxMessages,
                                                unsigned maxBuffers) override;
  TStatus convertAddress(const std::string_view& text, unsigned& address) const override;
  TStatus convertAddress(unsigned address, unsigned bufferSize, char* buffer) const override;
  // Interfaces that are up and not loopback, one record per IPv4 address.
  TStatus getIPv4Interfaces(std::vector<SNetworkInterfaceInfo>& interfaces) override;
  TStatus addRoute(const CNetworkRoute& route) override;
  TStatus delRoute(const CNetworkRoute& route) override;
  TStatus getRoutes(const CNetworkRoute& filter, std::vector<CNetworkRoute>& routes) override;
  TStatus getAllRoutes(std::vector<CNetworkRoute>& routes) override;
  TStatus getDefaultRoute(CNetworkRoute& route) override;

  bool initializeIpInterfaceChangeNotifier();
  // Deletes the notifier, which unregisters from the selector first.
  void deinitializeIpInterfaceChangeNotifier();

 private:
  CLogger* mLogger;
};

}  // namespace zq
