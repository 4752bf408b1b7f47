/*
 * Ties sockets to the platform's network manager, which supplies the factory and the address
 * conversion. While there is no manager, the factories return null and the text connect answers
 * StatusWrongState.
 */
#include "zq/network/selectable/socket/zq_socket.h"

#include <string_view>

#include "zq/log/zq_log.h"
#include "zq/network/zq_network_manager.h"

namespace zq {

ASocket::ASocket(EDomain domain, EType type, EPrototype prototype)
    : mLogger(zq::getLogger(sLoggerName)), mDomain(domain), mType(type), mPrototype(prototype) {}

std::unique_ptr<ASocket> ASocket::createUdpSocket() {
  ANetworkManager* manager = getPlatformNetworkManager();
  if (manager == nullptr) return nullptr;
  return manager->createSocket(DomainIPv4, TypeDatagram, PrototypeUDP);
}

std::unique_ptr<ASocket> ASocket::createTcpSocket() {
  ANetworkManager* manager = getPlatformNetworkManager();
  if (manager == nullptr) return nullptr;
  return manager->createSocket(DomainIPv4, TypeStream, PrototypeTCP);
}

// Text that does not convert returns the conversion's code before any connect is tried; otherwise
// the host-order value goes to the integer overload.
TStatus ASocket::connect(const std::string& address, unsigned short port) {
  const ANetworkManager* manager = getPlatformNetworkManager();
  if (manager == nullptr) return StatusWrongState;
  unsigned value = 0;
  const TStatus status = manager->convertAddress(std::string_view(address), value);
  if (ZQ_FAILED(status)) return status;
  return connect(value, port);
}

}  // namespace zq
