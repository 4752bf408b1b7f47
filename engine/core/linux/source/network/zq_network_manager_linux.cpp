/*
 * Linux side of the network manager: it creates sockets, selectors and message arrays, converts
 * IPv4 addresses, lists interfaces and forwards route operations. initialize creates the selector
 * first, because the address change notifier registers with it. Route calls go through
 * withRouteTable, which opens a fresh netlink connection each time, so no route state is kept
 * between calls. Addresses are in host byte order on the caller's side and are converted where
 * system structures are read.
 */
#include "zq/linux/network/zq_network_manager_linux.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "network/selectable/socket/zq_socket_linux.h"
#include "network/selectable/zq_selector_linux.h"
#include "network/zq_ip_interface_change_notifier_linux.h"
#include "network/zq_message_buffer_array_linux.h"
#include "network/zq_network_routing_linux.h"
#include "zq/log/zq_log.h"

namespace zq {

CNetworkManagerLinux::CNetworkManagerLinux() : mLogger(getLogger("Core.Network.ManagerLinux")) {}

// The notifier was given a raw pointer to the selector, so it is destroyed here in the body, while
// mSelector still exists.
CNetworkManagerLinux::~CNetworkManagerLinux() { deinitializeIpInterfaceChangeNotifier(); }

bool CNetworkManagerLinux::initialize() {
  mSelector = createSelector();
  if (mSelector == nullptr) return false;
  return initializeIpInterfaceChangeNotifier();
}

bool CNetworkManagerLinux::initializeIpInterfaceChangeNotifier() {
  auto notifier = std::make_unique<CIpInterfaceChangeNotifierLinux>();
  // The notifier becomes a member only once it has started; on failure the local pointer destroys
  // it and the member keeps its former value.
  if (ZQ_FAILED(notifier->initialize(mSelector.get()))) return false;
  mIpInterfaceChangeNotifier = std::move(notifier);
  return true;
}

void CNetworkManagerLinux::deinitializeIpInterfaceChangeNotifier() {
  mIpInterfaceChangeNotifier.reset();
}

std::unique_ptr<ASocket> CNetworkManagerLinux::createSocket(ASocket::EDomain domain,
                                                            ASocket::EType type,
                                                            ASocket::EPrototype prototype) {
  return std::unique_ptr<ASocket>(CSocketLinux::create(domain, type, prototype));
}

std::unique_ptr<ISelector> CNetworkManagerLinux::createSelector() {
  return std::unique_ptr<ISelector>(CSelectorLinux::create());
}

std::unique_ptr<AMessageBufferArray> CNetworkManagerLinux::createMessageBufferArray(
    unsigned maxMessages, unsigned maxBuffers) {
  return std::make_unique<CMessageBufferArrayLinux>(maxMessages, maxBuffers);
}

TStatus CNetworkManagerLinux::convertAddress(const std::string_view& text,
                                             unsigned& address) const {
  if (text.empty()) return StatusInvalidArgument;
  // inet_aton reads up to a terminator, so exactly the view goes in.
  const std::string terminated(text);
  in_addr parsed{};
  if (inet_aton(terminated.c_str(), &parsed) == 0) return StatusUnknownError;
  address = ntohl(parsed.s_addr);
  return StatusOk;
}

TStatus CNetworkManagerLinux::convertAddress(unsigned address, unsigned bufferSize,
                                             char* buffer) const {
  // A caller told success would read a buffer that holds no text.
  if (buffer == nullptr || bufferSize < 16) return StatusInvalidArgument;
  std::snprintf(buffer, bufferSize, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                (address >> 8) & 0xFFu, address & 0xFFu);
  return StatusOk;
}

// Appends to interfaces without clearing it. getifaddrs yields one entry per address, so an
// interface with two IPv4 addresses is reported twice. Trouble with routes or the hardware address
// does not drop an entry; the field concerned is just not filled in.
TStatus CNetworkManagerLinux::getIPv4Interfaces(std::vector<SNetworkInterfaceInfo>& interfaces) {
  ifaddrs* list = nullptr;
  // An empty list is treated like a failed call.
  if (getifaddrs(&list) != 0 || list == nullptr) {
    if (list != nullptr) freeifaddrs(list);
    return StatusUnknownError;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    SNetworkInterfaceInfo info;
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
      info.mIpAddress =
          ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    }
    if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
      info.mSubnetMask =
          ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    }
    if (entry->ifa_name != nullptr) {
      CNetworkRoute filter;
      filter.mInterfaceName = entry->ifa_name;
      std::vector<CNetworkRoute> routes;
      // This opens and dumps the route table anew for each entry that has a name, which makes the
      // listing costly on hosts with many addresses.
      if (ZQ_FAILED(getRoutes(filter, routes))) {
        ZQ_LOG_WARNING(mLogger) << "Could not get network routes for this network interface";
      } else if (routes.empty()) {
        ZQ_LOG_WARNING(mLogger) << "No network routes found for this network interface";
      } else {
        bool found = false;
        for (const CNetworkRoute& route : routes) {
          // Destination and mask both 0 mark a default route. The first one in the kernel's order
          // supplies the gateway, even if others follow.
          if (route.mDestination == 0 && route.mSubnetMask == 0) {
            info.mDefaultGateway = route.mGateway;
            found = true;
            break;
          }
        }
        if (!found) {
          ZQ_LOG_WARNING(mLogger) << "Could not find default network route for this network "
                                     "interface";
        }
      }

      // The ioctl needs some socket as a handle to the network stack; it is neither bound nor
      // connected. The interface is chosen by the name in the request.
      const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (probe >= 0) {
        ifreq request;
        std::memset(&request, 0, sizeof(request));
        // Copying at most IFNAMSIZ - 1 characters keeps the last zero byte from the memset, so the
        // name stays terminated.
        std::strncpy(request.ifr_name, entry->ifa_name, IFNAMSIZ - 1);
        if (::ioctl(probe, SIOCGIFHWADDR, &request) == 0) {
          std::memcpy(info.mHardwareAddress, request.ifr_hwaddr.sa_data,
                      sizeof(info.mHardwareAddress));
        }
        ::close(probe);
      }
    }
    // Entries of other address families, such as AF_INET6 or AF_PACKET, had neither field set
    // above and are filtered out here.
    if (info.mIpAddress != 0 && info.mSubnetMask != 0) interfaces.push_back(info);
  }
  freeifaddrs(list);
  return StatusOk;
}

namespace {

// One table object per call: it opens its own connection and closes it.
template <typename F>
TStatus withRouteTable(CLogger* logger, const char* failure, F operation) {
  // The constructor has already tried to connect, so isInitialized tells whether that worked. The
  // operation's status goes back unchanged, including the 1 that an add or delete returns when
  // there was nothing to do.
  CLinuxRouteNetlink table;
  if (!table.isInitialized()) {
    ZQ_LOG_ERROR(logger) << "Connection to netlink system is not correctly initialized";
    return StatusUnknownError;
  }
  const TStatus status = operation(table);
  if (ZQ_FAILED(status)) ZQ_LOG_ERROR(logger) << failure;
  return status;
}

}  // namespace

TStatus CNetworkManagerLinux::addRoute(const CNetworkRoute& route) {
  return withRouteTable(mLogger, "Failed to add new network route",
                        [&](CLinuxRouteNetlink& table) { return table.addRoute(route); });
}

TStatus CNetworkManagerLinux::delRoute(const CNetworkRoute& route) {
  return withRouteTable(mLogger, "Failed to delete network route",
                        [&](CLinuxRouteNetlink& table) { return table.delRoute(route); });
}

TStatus CNetworkManagerLinux::getRoutes(const CNetworkRoute& filter,
                                        std::vector<CNetworkRoute>& routes) {
  return withRouteTable(mLogger, "Failed to get network routes from kernel netlink system",
                        [&](CLinuxRouteNetlink& table) { return table.getRoutes(filter, routes); });
}

TStatus CNetworkManagerLinux::getAllRoutes(std::vector<CNetworkRoute>& routes) {
  return withRouteTable(mLogger, "Failed to get all routes from kernel netlink system",
                        [&](CLinuxRouteNetlink& table) { return table.getAllRoutes(routes); });
}

TStatus CNetworkManagerLinux::getDefaultRoute(CNetworkRoute& route) {
  return withRouteTable(mLogger, "Failed to get default network route from kernel netlink system",
                        [&](CLinuxRouteNetlink& table) { return table.getDefaultRoute(route); });
}

}  // namespace zq
