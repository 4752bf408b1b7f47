/*
 * Provides the Windows side of the network manager: it starts Winsock, owns the address change
 * notifier and the selector, and creates sockets, selectors and message buffer arrays. It also
 * converts IPv4 addresses between text and host-order numbers and lists the addresses of active
 * Ethernet and wireless adapters. initialize has to succeed before the notifier and selector
 * exist, and the destructor takes them down before Winsock. Route operations are answered with
 * StatusNotSupported.
 */
#include "zq/windows/network/zq_network_manager_windows.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "network/selectable/socket/zq_socket_windows.h"
#include "network/selectable/zq_selector_windows.h"
#include "network/zq_ip_interface_change_notifier_windows.h"
#include "network/zq_message_buffer_array_windows.h"
#include "zq_windows_system.h"

namespace zq {

namespace {

constexpr ULONG sAdapterBufferSize = 16384;
constexpr int sAdapterListAttempts = 3;
constexpr unsigned sEthernetAdapter = 6;
constexpr unsigned sWirelessAdapter = 71;

// Answers 0 for a missing, non-IPv4 or too short address; the length is checked before the cast so
// that the whole sockaddr_in is there to read.
unsigned hostOrderOf(const SOCKET_ADDRESS& address) {
  if (address.lpSockaddr == nullptr || address.lpSockaddr->sa_family != AF_INET ||
      address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in))) {
    return 0;
  }
  return ntohl(reinterpret_cast<const sockaddr_in*>(address.lpSockaddr)->sin_addr.s_addr);
}

}  // namespace

CNetworkManagerWindows::~CNetworkManagerWindows() {
  // Goes first: its destructor cancels the notification and waits for a running callback.
  mIpInterfaceChangeNotifier.reset();
  // The selector's groups close their Winsock events: before Winsock goes.
  mSelector.reset();
  if (mWinsockStarted) WSACleanup();
}

bool CNetworkManagerWindows::initialize() {
  // The flag keeps a repeated call from starting Winsock twice. It stays set when a later step
  // fails, so the destructor still balances the startup.
  if (!mWinsockStarted) {
    WSADATA data{};
    mWinsockStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!mWinsockStarted) return false;
  }
  auto notifier = std::make_unique<CIpInterfaceChangeNotifierWindows>();
  if (notifier->start() != StatusOk) return false;
  // Stored only once started, so a failed start leaves the member untouched.
  mIpInterfaceChangeNotifier = std::move(notifier);
  mSelector = createSelector();
  return mSelector != nullptr;
}

std::unique_ptr<ASocket> CNetworkManagerWindows::createSocket(ASocket::EDomain domain,
                                                              ASocket::EType type,
                                                              ASocket::EPrototype prototype) {
  return std::unique_ptr<ASocket>(CSocketWindows::create(domain, type, prototype));
}

std::unique_ptr<ISelector> CNetworkManagerWindows::createSelector() {
  return std::make_unique<CSelectorWindows>();
}

std::unique_ptr<AMessageBufferArray> CNetworkManagerWindows::createMessageBufferArray(
    unsigned maxMessages, unsigned maxBuffers) {
  return std::make_unique<CMessageBufferArrayWindows>(maxMessages, maxBuffers);
}

TStatus CNetworkManagerWindows::convertAddress(const std::string_view& text,
                                               unsigned& address) const {
  if (text.empty()) return StatusInvalidArgument;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string terminated(text);
  in_addr parsed{};
  if (inet_pton(AF_INET, terminated.c_str(), &parsed) != 1) return StatusUnknownError;
  address = ntohl(parsed.s_addr);
  return StatusOk;
}

TStatus CNetworkManagerWindows::convertAddress(unsigned address, unsigned bufferSize,
                                               char* buffer) const {
  if (buffer == nullptr || bufferSize < 16) return StatusOk;
  std::snprintf(buffer, bufferSize, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return StatusOk;
}

// Yields one entry per usable IPv4 address, not per adapter: an adapter with two addresses gives
// two entries with the same gateway and hardware address.
TStatus CNetworkManagerWindows::getIPv4Interfaces(std::vector<SNetworkInterfaceInfo>& interfaces) {
  interfaces.clear();
  std::vector<unsigned char> buffer(sAdapterBufferSize, 0);
  ULONG size = sAdapterBufferSize;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < sAdapterListAttempts; ++attempt) {
    result =
        GetAdaptersAddresses(AF_INET, GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST, nullptr,
                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (result != ERROR_BUFFER_OVERFLOW) break;
    // On overflow the call has stored the needed size, so the buffer grows to it. The list may
    // grow again between calls, hence several attempts; if the last one still overflows, the
    // result is StatusUnknownError.
    buffer.assign(size, 0);
  }
  // No address at all is an empty list, not a failure.
  if (result == ERROR_NO_DATA) return StatusOk;
  if (result != NO_ERROR) return StatusUnknownError;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if ((adapter->IfType != sEthernetAdapter && adapter->IfType != sWirelessAdapter) ||
        adapter->OperStatus != IfOperStatusUp) {
      continue;
    }
    SNetworkInterfaceInfo record{};
    if (adapter->FirstGatewayAddress != nullptr) {
      // Only the first gateway is taken.
      record.mDefaultGateway = hostOrderOf(adapter->FirstGatewayAddress->Address);
    }
    // Takes at most 6 bytes, the length of an Ethernet address; a shorter one leaves the remaining
    // bytes as initialized.
    const size_t hardware = std::min<size_t>(adapter->PhysicalAddressLength, 6);
    for (size_t i = 0; i < hardware; ++i) record.mHardwareAddress[i] = adapter->PhysicalAddress[i];
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const unsigned ip = hostOrderOf(unicast->Address);
      ULONG mask = 0;
      if (ConvertLengthToIpv4Mask(unicast->OnLinkPrefixLength, &mask) != NO_ERROR) continue;
      // Drops addresses that hostOrderOf rejected, and those with a prefix length of 0, whose mask
      // is 0.
      if (ip == 0 || mask == 0) continue;
      SNetworkInterfaceInfo entry = record;
      entry.mIpAddress = ip;
      entry.mSubnetMask = ntohl(mask);
      interfaces.push_back(entry);
    }
  }
  return StatusOk;
}

TStatus CNetworkManagerWindows::addRoute(const CNetworkRoute&) { return StatusNotSupported; }

TStatus CNetworkManagerWindows::delRoute(const CNetworkRoute&) { return StatusNotSupported; }

TStatus CNetworkManagerWindows::getRoutes(const CNetworkRoute&,
                                          std::vector<CNetworkRoute>& routes) {
  // Emptied even though the call is not supported, so the caller is not left with old routes.
  routes.clear();
  return StatusNotSupported;
}

TStatus CNetworkManagerWindows::getAllRoutes(std::vector<CNetworkRoute>&) {
  return StatusNotSupported;
}

TStatus CNetworkManagerWindows::getDefaultRoute(CNetworkRoute&) { return StatusNotSupported; }

}  // namespace zq
