#pragma once
// The Windows network manager: starts Winsock, creates Winsock sockets, the event selector and
// datagram batches, lists the IPv4 addresses of Ethernet and Wi-Fi adapters and owns the
// address-change notifier; routes are not supported. Operations may be called from any
// thread; initialize and destruction by the platform.

#include "zq/network/zq_network_manager.h"

namespace zq {

class CNetworkManagerWindows : public ANetworkManager {
 public:
  CNetworkManagerWindows() = default;
  // The notifier, Winsock, then (in the base) the selector and its threads.
  ~CNetworkManagerWindows() override;

  bool initialize() override;
  std::unique_ptr<ASocket> createSocket(ASocket::EDomain domain, ASocket::EType type,
                                        ASocket::EPrototype prototype) override;
  std::unique_ptr<ISelector> createSelector() override;
  std::unique_ptr<AMessageBufferArray> createMessageBufferArray(unsigned maxMessages,
                                                                unsigned maxBuffers) override;
  // The full dotted form only: StatusInvalidArgument empty, StatusUnknownError anything else.
  ZQ_NODISCARD TStatus convertAddress(const std::string_view& text,
                                      unsigned& address) const override;
  // Writes "%u.%u.%u.%u" when the buffer holds 16 bytes, else nothing; 0 either way.
  ZQ_NODISCARD TStatus convertAddress(unsigned address, unsigned bufferSize,
                                      char* buffer) const override;
  ZQ_NODISCARD TStatus getIPv4Interfaces(std::vector<SNetworkInterfaceInfo>& interfaces) override;
  // StatusNotSupported, nothing touched (getRoutes empties its list).
  ZQ_NODISCARD TStatus addRoute(const CNetworkRoute& route) override;
  ZQ_NODISCARD TStatus delRoute(const CNetworkRoute& route) override;
  ZQ_NODISCARD TStatus getRoutes(const CNetworkRoute& filter,
                                 std::vector<CNetworkRoute>& routes) override;
  ZQ_NODISCARD TStatus getAllRoutes(std::vector<CNetworkRoute>& routes) override;
  ZQ_NODISCARD TStatus getDefaultRoute(CNetworkRoute& route) override;

 private:
  bool mWinsockStarted = false;
};

}  // namespace zq
