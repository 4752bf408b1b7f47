/*
 * Wraps one netlink descriptor from socket() to close(): create hands out an object only for a
 * descriptor the system granted, and the destructor closes it. The calls that return a status
 * translate errno through getErrorCode, while sendMsg passes the raw result on and leaves errno to
 * its caller.
 */
#include "network/zq_netlink_socket.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zq/network/zq_network_status.h"

namespace zq {

// The caller owns the returned object and must delete it, which also closes the descriptor.
CNetlinkSocket* CNetlinkSocket::create(int domain, int type, int protocol) {
  const int descriptor = ::socket(domain, type, protocol);
  if (descriptor < 0) return nullptr;
  return new CNetlinkSocket(descriptor);
}

CNetlinkSocket::~CNetlinkSocket() {
  if (mNativeHandle != -1) ::close(mNativeHandle);
  mNativeHandle = -1;
}

TStatus CNetlinkSocket::bind(unsigned groups) {
  sockaddr_nl address;
  std::memset(&address, 0, sizeof(address));
  address.nl_family = AF_NETLINK;
  address.nl_pid = 0;
  address.nl_groups = groups;
  if (::bind(mNativeHandle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return getErrorCode();
  }
  return StatusOk;
}

TStatus CNetlinkSocket::setBlockingModeEnabled(bool enabled) {
  const int flags = ::fcntl(mNativeHandle, F_GETFL);
  if (flags == -1) return getErrorCode();
  // Only O_NONBLOCK changes; the other flags just read are written back, as F_SETFL replaces the
  // whole set.
  const int wanted = enabled ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(mNativeHandle, F_SETFL, wanted) == -1) return getErrorCode();
  return StatusOk;
}

// A negative result leaves received at 0 and senderPortId untouched. A datagram longer than size
// is cut by the system, so the buffer must be large enough for a whole one.
TStatus CNetlinkSocket::receive(void* buffer, unsigned size, int flags, unsigned& received,
                                uint32_t* senderPortId) {
  received = 0;
  sockaddr_nl sender;
  std::memset(&sender, 0, sizeof(sender));
  socklen_t length = sizeof(sender);
  const ssize_t result =
      ::recvfrom(mNativeHandle, buffer, size, flags, reinterpret_cast<sockaddr*>(&sender), &length);
  if (result < 0) return getErrorCode();
  received = static_cast<unsigned>(result);
  if (senderPortId != nullptr) *senderPortId = sender.nl_pid;
  return StatusOk;
}

long CNetlinkSocket::sendMsg(const msghdr* message, int flags) const {
  return static_cast<long>(::sendmsg(mNativeHandle, message, flags));
}

bool CNetlinkSocket::getNativeHandle(void* handle, unsigned handleSize) const {
  if (handle == nullptr || handleSize != sizeof(int)) return false;
  std::memcpy(handle, &mNativeHandle, sizeof(mNativeHandle));
  return true;
}

// Reads errno, so it has to run straight after the failed call, before anything else can overwrite
// it.
TStatus CNetlinkSocket::getErrorCode() {
  switch (errno) {
    case EINVAL:
      return StatusInvalidArgument;
    case EBADF:
      return StatusSocketInvalid;
    case EAGAIN:
      return StatusWouldBlock;
    case EINPROGRESS:
      return StatusInProgress;
    case EADDRNOTAVAIL:
      return StatusAddressNotAvailable;
    case ENOBUFS:
      return StatusNoRoom;
    default:
      return StatusUnknownError;
  }
}

}  // namespace zq
