/*
 * Keeps the set of the host's IPv4 addresses current and notifies each difference as Added or
 * Removed. A netlink socket bound to the IPv4 address group delivers changes; its selector
 * callback only fires mReaderTask, while readMessages drains the socket and passes datagrams down
 * to processAddressChangeMessage. That method compares them with mKnownAddresses, the state shared
 * by all paths. When messages were lost, resynchronize replaces the set with a fresh listing from
 * enumerateAddresses and notifies what differs.
 */
#include "network/zq_ip_interface_change_notifier_linux.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "zq/network/zq_network_status.h"

namespace zq {

namespace {

constexpr unsigned sHeaderSize = sizeof(nlmsghdr);
// 16 bytes of header plus 8 of ifaddrmsg: 24, where the attributes begin.
constexpr unsigned sAddressMessageSize = NLMSG_ALIGN(sizeof(nlmsghdr)) + sizeof(ifaddrmsg);
// Bounds a drain after an overflow; the kernel keeps queueing meanwhile.
constexpr unsigned sMaxDrainedDatagrams = 100000;

// Walks the messages of one datagram; visit returns false to stop.
template <typename F>
void walkMessages(const uint8_t* data, unsigned length, F visit) {
  unsigned offset = 0;
  // The offset never passes length, as an advance beyond the rest returns below, so the unsigned
  // difference cannot wrap.
  while (length - offset >= sHeaderSize) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, sizeof(header));
    // A length below the header size could be 0 and keep the loop on the same message for ever.
    if (header.nlmsg_len < sHeaderSize || header.nlmsg_len > length - offset) return;
    if (header.nlmsg_type == NLMSG_DONE) return;
    if (!visit(reinterpret_cast<const nlmsghdr*>(data + offset))) return;
    // Messages start on 4-byte boundaries: a length of 61 advances by 64. If the last message
    // lacks its padding, the walk ends after the visit.
    const unsigned advance = NLMSG_ALIGN(header.nlmsg_len);
    if (advance > length - offset) return;
    offset += advance;
  }
}

}  // namespace

CIpInterfaceChangeNotifierLinux::~CIpInterfaceChangeNotifierLinux() {
  deinitialize();
  mReceiveBuffer.reset();
}

TStatus CIpInterfaceChangeNotifierLinux::initialize(ISelector* selector) {
  // A start that failed later on leaves mSocket set, so deinitialize has to come before another
  // attempt.
  if (mSocket != nullptr) return StatusWrongState;
  if (selector == nullptr) return StatusInvalidArgument;
  mSocket.reset(CNetlinkSocket::create(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE));
  if (mSocket == nullptr) return StatusUnknownError;
  // readMessages receives until a call fails; on a blocking socket it would sit waiting for the
  // next change instead.
  TStatus status = mSocket->setBlockingModeEnabled(false);
  if (ZQ_FAILED(status)) return status;
  status = mSocket->bind(RTMGRP_IPV4_IFADDR);
  if (ZQ_FAILED(status)) return status;
  // Listed after the bind: a change in between is known and also queued,
  // and the queued message then changes nothing.
  mKnownAddresses.clear();
  // These addresses are recorded without a notification. If the listing fails, the set stays
  // empty.
  enumerateAddresses(mKnownAddresses);
  mReceiveBuffer.reset(new uint8_t[sReceiveBufferCapacity]());
  mReaderTask = std::make_unique<CReaderTask>(*this);
  // Last, because the callback may run at once and drops the event while mReaderTask is null; an
  // edge-triggered selector would not repeat it.
  return startListening(selector);
}

TStatus CIpInterfaceChangeNotifierLinux::startListening(ISelector* selector) {
  if (selector == nullptr) return StatusInvalidArgument;
  if (mSocket == nullptr) return StatusWrongState;
  // The selector keeps a bare pointer to this object, so it must be unregistered before the object
  // goes.
  return mSocket->registerSelector(
      selector,
      [](ASelectable* selectable, unsigned events, void* userData) {
        static_cast<CIpInterfaceChangeNotifierLinux*>(userData)->onSocketSelected(selectable,
                                                                                  events);
      },
      this, SelectableReadable);
}

void CIpInterfaceChangeNotifierLinux::stopListening() {
  // Only a concurrent unregistering can refuse, and that one stops the watching too.
  if (mSocket != nullptr && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
}

void CIpInterfaceChangeNotifierLinux::deinitialize() {
  // Unregistering comes first, so that no callback reaches for the task or the socket while they
  // are being released.
  stopListening();
  mReaderTask.reset();
  mSocket.reset();
}

void CIpInterfaceChangeNotifierLinux::onSocketSelected(ASelectable* /*selectable*/,
                                                       unsigned events) {
  if ((events & SelectableReadable) != 0 && mReaderTask != nullptr) mReaderTask->fire();
}

TStatus CIpInterfaceChangeNotifierLinux::readMessages() {
  if (mSocket == nullptr || mReceiveBuffer == nullptr) return StatusWrongState;
  // Left only through a failed status, which is returned to the caller even when datagrams were
  // handled before it.
  for (;;) {
    unsigned received = 0;
    uint32_t sender = 0;
    const TStatus status =
        mSocket->receive(mReceiveBuffer.get(), sReceiveBufferCapacity, 0, received, &sender);
    // Taken as a sign that messages were lost: the set can no longer be kept by increments and is
    // compared with a full listing.
    if (status == StatusNoRoom) {
      resynchronize();
      continue;
    }
    if (ZQ_FAILED(status)) return status;
    // Only the kernel speaks for the addresses: a local process must not
    // make discovery open interfaces.
    if (sender != 0) continue;
    processMessages(mReceiveBuffer.get(), received);
  }
}

void CIpInterfaceChangeNotifierLinux::processMessages(const uint8_t* data, unsigned length) {
  walkMessages(data, length, [this](const nlmsghdr* header) {
    switch (header->nlmsg_type) {
      case NLMSG_ERROR:
        processErrorMessage(header);
        break;
      case RTM_NEWADDR:
      case RTM_DELADDR:
      // Passed on but without effect, since processAddressMessage acts on new and deleted
      // addresses only.
      case RTM_GETADDR:
        processAddressMessage(header);
        break;
      default:
        break;
    }
    return true;
  });
}

void CIpInterfaceChangeNotifierLinux::processAddressMessage(const nlmsghdr* header) {
  // walkMessages vouches for the header alone, so the ifaddrmsg behind it needs its own length
  // check.
  if (header->nlmsg_len < sAddressMessageSize) return;
  const auto* ifaddr = reinterpret_cast<const ifaddrmsg*>(reinterpret_cast<const uint8_t*>(header) +
                                                          NLMSG_ALIGN(sizeof(nlmsghdr)));
  if (header->nlmsg_type == RTM_NEWADDR) {
    processAddressChangeMessage(header, ifaddr, Added);
  } else if (header->nlmsg_type == RTM_DELADDR) {
    processAddressChangeMessage(header, ifaddr, Removed);
  }
}

void CIpInterfaceChangeNotifierLinux::processAddressChangeMessage(const nlmsghdr* header,
                                                                  const ifaddrmsg* ifaddr,
                                                                  EChangeType type) {
  if (ifaddr->ifa_family != AF_INET) return;
  SAddressInfo info;
  getAddressInfo(header, ifaddr, info);
  // Goes by IFA_LOCAL, because on a point-to-point link IFA_ADDRESS names the peer. A message
  // without a local address is ignored.
  if (info.mLocalIpAddress == 0) return;
  // Index and mask belong to the identity: one address on two interfaces makes two entries, and a
  // new mask makes a new entry.
  const TKnownAddress known(ifaddr->ifa_index, info.mLocalIpAddress, info.mSubnetMask);
  // A refresh of a known address, or one listed again after an overflow, is
  // no change.
  const bool changed =
      type == Added ? mKnownAddresses.insert(known).second : mKnownAddresses.erase(known) != 0;
  // For example, two RTM_NEWADDR for one entry notify once, as the second insert finds it present;
  // of two RTM_DELADDR only the first erases something.
  if (changed) notify(type, SIpAddressInfo{info.mLocalIpAddress, info.mSubnetMask});
}

void CIpInterfaceChangeNotifierLinux::getAddressInfo(const nlmsghdr* header,
                                                     const ifaddrmsg* ifaddr, SAddressInfo& info) {
  info = SAddressInfo();
  info.mSubnetMask = getSubnetMask(ifaddr->ifa_prefixlen);
  // Also keeps the subtraction below from wrapping. The mask is already set at this point, while
  // the addresses stay as SAddressInfo initialises them.
  if (header->nlmsg_len < sAddressMessageSize) return;
  const auto* attributes =
      reinterpret_cast<const uint8_t*>(ifaddr) + NLMSG_ALIGN(sizeof(ifaddrmsg));
  unsigned remaining = header->nlmsg_len - NLMSG_ALIGN(sAddressMessageSize);
  unsigned offset = 0;
  // With a message length of 48, 24 bytes remain after the fixed part. Attributes of 8, 8 and 7
  // bytes advance by 8 each: 24, 16, 8, and the third ends the loop because its advance uses up
  // the rest.
  while (remaining >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, attributes + offset, sizeof(attribute));
    // A length under 4 could stop the offset from moving, and one beyond the rest would read past
    // the message. Values found so far are kept.
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > remaining) return;
    if ((attribute.rta_type == IFA_ADDRESS || attribute.rta_type == IFA_LOCAL) &&
        attribute.rta_len >= RTA_LENGTH(sizeof(uint32_t))) {
      uint32_t value = 0;
      // The value follows the 4-byte attribute header. It arrives in network order and is stored
      // in host order.
      std::memcpy(&value, attributes + offset + RTA_LENGTH(0), sizeof(value));
      (attribute.rta_type == IFA_ADDRESS ? info.mIpAddress : info.mLocalIpAddress) = ntohl(value);
    }
    const unsigned advance = RTA_ALIGN(attribute.rta_len);
    if (advance >= remaining) return;
    remaining -= advance;
    offset += advance;
  }
}

uint32_t CIpInterfaceChangeNotifierLinux::getSubnetMask(uint8_t prefixLength) {
  // The cast turns prefix 0 into 255, so 0 and everything above 32 give mask 0, and the shift
  // below never reaches 32, which would be undefined. Prefix 24 shifts by 8 to 0xFFFFFF00, prefix
  // 32 by 0 to all ones.
  if (static_cast<uint8_t>(prefixLength - 1) > 31) return 0;
  return 0xFFFFFFFFu << (32 - prefixLength);
}

bool CIpInterfaceChangeNotifierLinux::enumerateAddresses(TKnownAddresses& addresses) {
  // A socket of its own keeps the listing apart from the change messages queued on mSocket. The
  // caller's set is touched only on success.
  const int descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (descriptor < 0) return false;
  // The kernel answers at once; the time-out only bounds a broken answer.
  timeval timeout{1, 0};
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  struct {
    nlmsghdr header;
    ifaddrmsg message;
  } request;
  std::memset(&request, 0, sizeof(request));
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETADDR;
  // NLM_F_DUMP asks for all entries instead of one; the answer may span several datagrams and ends
  // with NLMSG_DONE.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET;
  sockaddr_nl kernel;
  std::memset(&kernel, 0, sizeof(kernel));
  kernel.nl_family = AF_NETLINK;
  if (::sendto(descriptor, &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof(kernel)) < 0) {
    ::close(descriptor);
    return false;
  }

  TKnownAddresses found;
  std::vector<uint8_t> buffer;
  bool done = false;
  bool failed = false;
  while (!done && !failed) {
    // Peeking with MSG_TRUNC returns the full size of the next datagram and leaves it queued, so
    // the buffer can be made to fit and nothing is cut off. An expired time-out gives -1 and ends
    // the listing as failed.
    const ssize_t size = ::recv(descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size <= 0) {
      failed = true;
      break;
    }
    buffer.assign(static_cast<size_t>(size), 0);
    sockaddr_nl sender;
    std::memset(&sender, 0, sizeof(sender));
    socklen_t senderLength = sizeof(sender);
    const ssize_t received = ::recvfrom(descriptor, buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received <= 0) {
      failed = true;
      break;
    }
    if (sender.nl_pid != 0) continue;
    const auto length = static_cast<unsigned>(received);
    // NLMSG_DONE ends the walk before the visitor sees it.
    unsigned seen = 0;
    walkMessages(buffer.data(), length, [&](const nlmsghdr* header) {
      // Adds up the visited messages the way walkMessages advances, so that after the walk it is
      // the offset where the walk ended.
      seen += NLMSG_ALIGN(header->nlmsg_len);
      if (header->nlmsg_type == NLMSG_ERROR) {
        failed = true;
        return false;
      }
      if (header->nlmsg_type != RTM_NEWADDR || header->nlmsg_len < sAddressMessageSize) return true;
      const auto* ifaddr = reinterpret_cast<const ifaddrmsg*>(
          reinterpret_cast<const uint8_t*>(header) + NLMSG_ALIGN(sizeof(nlmsghdr)));
      if (ifaddr->ifa_family != AF_INET) return true;
      SAddressInfo info;
      getAddressInfo(header, ifaddr, info);
      if (info.mLocalIpAddress != 0) {
        found.emplace(ifaddr->ifa_index, info.mLocalIpAddress, info.mSubnetMask);
      }
      return true;
    });
    if (failed) break;
    // A datagram holding only a 20-byte NLMSG_DONE leaves seen at 0; 0 + 16 fits, and the type
    // read there ends the loop. One filled with addresses gives seen equal to length, so the next
    // datagram is fetched.
    if (seen + sHeaderSize <= length) {
      nlmsghdr header;
      std::memcpy(&header, buffer.data() + seen, sizeof(header));
      done = header.nlmsg_type == NLMSG_DONE;
    }
  }
  ::close(descriptor);
  // A partial listing is discarded, otherwise resynchronize would report the unlisted addresses as
  // removed.
  if (!done) return false;
  addresses.swap(found);
  return true;
}

void CIpInterfaceChangeNotifierLinux::resynchronize() {
  // What is queued predates the listing below and is contained in it.
  for (unsigned i = 0; i < sMaxDrainedDatagrams; ++i) {
    unsigned received = 0;
    const TStatus status =
        mSocket->receive(mReceiveBuffer.get(), sReceiveBufferCapacity, 0, received, nullptr);
    // A further StatusNoRoom does not end the drain, as datagrams may still be queued behind it.
    if (status == StatusWouldBlock || (ZQ_FAILED(status) && status != StatusNoRoom)) break;
  }
  TKnownAddresses current;
  // Without a full listing the old set stays and nothing is notified.
  if (!enumerateAddresses(current)) return;
  // Removals go out before additions, so an address whose mask changed is reported as Removed with
  // the old mask, then as Added with the new one.
  for (const TKnownAddress& known : mKnownAddresses) {
    if (current.count(known) == 0) {
      notify(Removed, SIpAddressInfo{std::get<1>(known), std::get<2>(known)});
    }
  }
  for (const TKnownAddress& address : current) {
    if (mKnownAddresses.count(address) == 0) {
      notify(Added, SIpAddressInfo{std::get<1>(address), std::get<2>(address)});
    }
  }
  // Swapped only after both loops, which need the old set; unlike in processAddressChangeMessage,
  // listeners are notified before the set is updated.
  mKnownAddresses.swap(current);
}

}  // namespace zq
