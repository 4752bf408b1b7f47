/*
 * Implements the socket interface on Linux system calls. create() checks its arguments, opens a
 * descriptor and wraps it; accept() wraps the descriptor of an incoming connection, already marked
 * as connected. Addresses and ports are in host byte order for callers and are converted where a
 * sockaddr_in is filled or read. Failed system calls go through getErrorCode(), which reads errno,
 * so errno has to survive until then. mDescriptor, mBlocking and mReceiveTimeoutNs are atomic,
 * while the stored local and remote addresses are plain fields without a lock.
 */
#include "network/selectable/socket/zq_socket_linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "network/zq_message_buffer_array_linux.h"
#include "zq/base/zq_string.h"
#include "zq/log/zq_log.h"

#ifndef SO_ZEROCOPY
// Lets the code build with headers that lack the name. A kernel that does not know the option
// refuses it at run time.
#define SO_ZEROCOPY 60
#endif

namespace zq {

// The four tables are indexed by enumerator value, so their order has to follow the enums.
const int CSocketLinux::sPSDomainTypes[2] = {AF_INET, AF_INET6};
const int CSocketLinux::sPSSocketTypes[3] = {SOCK_STREAM, SOCK_DGRAM, SOCK_RAW};
const int CSocketLinux::sPSPrototypeTypes[3] = {0, IPPROTO_TCP, IPPROTO_UDP};
const int CSocketLinux::sPSShutdownTypes[3] = {SHUT_RD, SHUT_WR, SHUT_RDWR};

namespace {

// Guards the table lookups: for a table of 3, the values 0 to 2 pass, while -1 and 3 fail.
template <typename E, size_t N>
bool inTable(E value, const int (&)[N]) {
  return static_cast<int32_t>(value) >= 0 && static_cast<size_t>(value) < N;
}

void toEndPoint(const sockaddr_in& address, CIpEndPoint& endPoint) {
  endPoint.mIpAddress = ntohl(address.sin_addr.s_addr);
  endPoint.mPort = ntohs(address.sin_port);
}

}  // namespace

// The arguments are checked before they index the tables, and null covers every failure. If
// initialize() fails, deleting the object also closes the descriptor if it is still open.
CSocketLinux* CSocketLinux::create(EDomain domain, EType type, EPrototype prototype) {
  if (!inTable(domain, sPSDomainTypes) || !inTable(type, sPSSocketTypes) ||
      !inTable(prototype, sPSPrototypeTypes)) {
    return nullptr;
  }
  const int descriptor =
      ::socket(sPSDomainTypes[domain], sPSSocketTypes[type], sPSPrototypeTypes[prototype]);
  if (descriptor < 0) return nullptr;
  CSocketLinux* socket = new CSocketLinux(descriptor, domain, type, prototype);
  if (ZQ_FAILED(socket->initialize())) {
    delete socket;
    return nullptr;
  }
  return socket;
}

// Takes over the descriptor. The domain must already have been checked, because it indexes a table
// here.
CSocketLinux::CSocketLinux(int descriptor, EDomain domain, EType type, EPrototype prototype)
    : ASocket(domain, type, prototype),
      mDescriptor(descriptor),
      mSystemDomain(sPSDomainTypes[domain]) {
  std::memset(&mLocalAddress, 0, sizeof(mLocalAddress));
  std::memset(&mRemoteAddress, 0, sizeof(mRemoteAddress));
}

// Used for accepted connections. The delegated constructor zeroes the addresses first, and the
// real ones are copied in afterwards.
CSocketLinux::CSocketLinux(int descriptor, EDomain domain, EType type, EPrototype prototype,
                           const sockaddr_in& local, const sockaddr_in& remote)
    : CSocketLinux(descriptor, domain, type, prototype) {
  mLocalAddress = local;
  mRemoteAddress = remote;
  setConnected(true);
}

CSocketLinux::~CSocketLinux() {
  // Best effort on the way out: the descriptor is released whatever the peer's state.
  if (!isShutDown() && getPrototype() == PrototypeTCP) (void)shutdown(ShutdownBoth);
  if (!isClosed()) (void)close();
}

// Must follow the failed call directly, and copies errno before logging can change it. Would-block
// returns before the log line, since it is an everyday answer on a non-blocking socket.
TStatus CSocketLinux::getErrorCode() {
  const int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) return StatusWouldBlock;
  ZQ_LOG_ERROR(getLogger()) << "Network error (code: " << error << ", 0x"
                            << CString::formatString("%x", static_cast<unsigned>(error)) << ")";
  switch (error) {
    case EBADF:
      return StatusSocketInvalid;
    case EINVAL:
      return StatusInvalidArgument;
    case EADDRNOTAVAIL:
      return StatusAddressNotAvailable;
    case EINPROGRESS:
      return StatusInProgress;
    default:
      return StatusUnknownError;
  }
}

sockaddr_in CSocketLinux::makeAddress(unsigned address, unsigned short port) const {
  sockaddr_in record;
  std::memset(&record, 0, sizeof(record));
  record.sin_family = static_cast<sa_family_t>(mSystemDomain);
  record.sin_port = htons(port);
  record.sin_addr.s_addr = htonl(address);
  return record;
}

// The size must match exactly, which catches a caller that expects a handle of another width. The
// socket still owns the descriptor, so the receiver must not close it.
bool CSocketLinux::getNativeHandle(void* handle, unsigned handleSize) const {
  if (handle == nullptr || handleSize != sizeof(int)) return false;
  const int value = descriptor();
  std::memcpy(handle, &value, sizeof(value));
  return true;
}

TStatus CSocketLinux::setIntOption(int level, int name, int value) {
  if (isClosed()) return StatusSocketInvalid;
  if (::setsockopt(descriptor(), level, name, &value, sizeof(value)) != 0) return getErrorCode();
  return StatusOk;
}

// On failure value keeps what the caller put there.
TStatus CSocketLinux::getIntOption(int level, int name, unsigned& value) {
  if (isClosed()) return StatusSocketInvalid;
  int result = 0;
  socklen_t length = sizeof(result);
  if (::getsockopt(descriptor(), level, name, &result, &length) != 0) return getErrorCode();
  value = static_cast<unsigned>(result);
  return StatusOk;
}

// Changes one bit and keeps the other status flags. mBlocking follows once the kernel has agreed,
// because receiveWithin() chooses its way of waiting by it.
TStatus CSocketLinux::setBlockingModeEnabled(bool enabled) {
  if (isClosed()) return StatusSocketInvalid;
  const int flags = ::fcntl(descriptor(), F_GETFL);
  if (flags == -1) return getErrorCode();
  const int wanted = enabled ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(descriptor(), F_SETFL, wanted) == -1) return getErrorCode();
  mBlocking.store(enabled, std::memory_order_release);
  return StatusOk;
}

// Asks the kernel and not mBlocking, so a change made through the native handle shows up too.
TStatus CSocketLinux::getBlockingModeEnabled(bool& enabled) {
  const int flags = ::fcntl(descriptor(), F_GETFL);
  if (flags == -1) return getErrorCode();
  enabled = (flags & O_NONBLOCK) == 0;
  return StatusOk;
}

TStatus CSocketLinux::setBroadcastingEnabled(bool enabled) {
  return setIntOption(SOL_SOCKET, SO_BROADCAST, enabled ? 1 : 0);
}

TStatus CSocketLinux::setReuseAddressEnabled(bool enabled) {
  return setIntOption(SOL_SOCKET, SO_REUSEADDR, enabled ? 1 : 0);
}

TStatus CSocketLinux::setSendBufferSize(unsigned bytes) {
  return setIntOption(SOL_SOCKET, SO_SNDBUF, static_cast<int>(bytes));
}

// Linux doubles the requested size for its own bookkeeping, so after setting 8192 this normally
// reports 16384.
TStatus CSocketLinux::getSendBufferSize(unsigned& bytes) {
  return getIntOption(SOL_SOCKET, SO_SNDBUF, bytes);
}

TStatus CSocketLinux::setReceiveBufferSize(unsigned bytes) {
  return setIntOption(SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes));
}

TStatus CSocketLinux::getReceiveBufferSize(unsigned& bytes) {
  return getIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
}

// When enabled, a datagram larger than the path allows is refused by send and not split up.
TStatus CSocketLinux::setDoNotFragment(bool enabled) {
  return setIntOption(IPPROTO_IP, IP_MTU_DISCOVER, enabled ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);
}

// This merely permits zero-copy sends. The send methods here do not pass MSG_ZEROCOPY, so data is
// still copied.
TStatus CSocketLinux::setZeroCopyEnabled(bool enabled) {
  return setIntOption(SOL_SOCKET, SO_ZEROCOPY, enabled ? 1 : 0);
}

TStatus CSocketLinux::shutdown(EShutdownType type) {
  if (isClosed()) return StatusSocketInvalid;
  if (!inTable(type, sPSShutdownTypes)) return StatusInvalidArgument;
  const int result = ::shutdown(descriptor(), sPSShutdownTypes[type]);
  // Marked even if the call failed, as it does for a TCP socket without a peer, so the destructor
  // does not try again.
  setShutDown();
  if (result != 0) return getErrorCode();
  return StatusOk;
}

TStatus CSocketLinux::close() {
  if (isClosed()) return StatusSocketInvalid;
  // The number is swapped out before it is closed. Of two threads closing at once, just one gets
  // the real number, so a descriptor the kernel has meanwhile given to someone else is not closed
  // by mistake.
  const int result = ::close(mDescriptor.exchange(gInvalidSocket, std::memory_order_acq_rel));
  setClosed();
  if (result != 0) return getErrorCode();
  return StatusOk;
}

TStatus CSocketLinux::bind(unsigned address, unsigned short port) {
  if (isClosed()) return StatusSocketInvalid;
  const sockaddr_in record = makeAddress(address, port);
  if (::bind(descriptor(), reinterpret_cast<const sockaddr*>(&record), sizeof(record)) != 0) {
    return getErrorCode();
  }
  // Holds the address as requested: after binding to port 0 the port here stays 0, and
  // getLocalEndPoint() has to be asked for the real one. disconnect() takes a filled-in family as
  // the sign that bind() was called.
  mLocalAddress = record;
  return StatusOk;
}

// Serves both end point getters, which differ in the system call passed as query. The result is
// reset first, so after a failure it holds the default and no old address.
TStatus CSocketLinux::getEndPoint(TNameQuery query, CIpEndPoint& endPoint) {
  endPoint = CIpEndPoint();
  sockaddr_in record;
  std::memset(&record, 0, sizeof(record));
  socklen_t length = sizeof(record);
  if (query(descriptor(), reinterpret_cast<sockaddr*>(&record), &length) != 0) {
    return getErrorCode();
  }
  toEndPoint(record, endPoint);
  return StatusOk;
}

TStatus CSocketLinux::getLocalEndPoint(CIpEndPoint& endPoint) {
  return getEndPoint(&::getsockname, endPoint);
}

TStatus CSocketLinux::getRemoteEndPoint(CIpEndPoint& endPoint) {
  return getEndPoint(&::getpeername, endPoint);
}

TStatus CSocketLinux::connect(unsigned address, unsigned short port) {
  if (isClosed()) return StatusSocketInvalid;
  // A connected TCP socket has to be disconnected first, but a datagram socket may connect again
  // to change its peer.
  if (getPrototype() == PrototypeTCP && isConnected()) return StatusWrongConnectionState;
  const sockaddr_in record = makeAddress(address, port);
  const int result =
      ::connect(descriptor(), reinterpret_cast<const sockaddr*>(&record), sizeof(record));
  // Kept aside because the log line below may overwrite errno. On a non-blocking socket
  // EINPROGRESS becomes StatusInProgress, and the socket is not marked as connected here.
  const int error = errno;
  ZQ_LOG_DEBUG(getLogger()) << "Connect to " << CIpEndPoint(address, port)
                            << ", result: " << result;
  if (result != 0) {
    errno = error;
    return getErrorCode();
  }
  mRemoteAddress = record;
  setConnected(true);
  return StatusOk;
}

TStatus CSocketLinux::disconnect() {
  if (isClosed()) return StatusSocketInvalid;
  if (getPrototype() == PrototypeTCP && !isConnected()) return StatusWrongConnectionState;
  // Linux lets a datagram socket that was bound to port 0 lose its port on disconnect, and the
  // next connect picks another one. A bound socket keeps its end point here: a peer that knows
  // the sender by its port (a host filters a device's events on the source port it announced)
  // would drop everything sent after a reconnection.
  sockaddr_in bound;
  std::memset(&bound, 0, sizeof(bound));
  socklen_t boundLength = sizeof(bound);
  // Read before the disconnect, because afterwards the port may already be gone. A socket that
  // never called bind() has family 0 in mLocalAddress and is left alone.
  const bool keepBound =
      getType() == TypeDatagram && mLocalAddress.sin_family == AF_INET &&
      ::getsockname(descriptor(), reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0 &&
      bound.sin_port != 0;
  sockaddr_in record;
  std::memset(&record, 0, sizeof(record));
  // Connecting to AF_UNSPEC is how Linux drops the current peer.
  record.sin_family = AF_UNSPEC;
  const int result =
      ::connect(descriptor(), reinterpret_cast<const sockaddr*>(&record), sizeof(record));
  const int error = errno;
  ZQ_LOG_DEBUG(getLogger()) << "Disconnect, result: " << result;
  if (result != 0) {
    errno = error;
    return getErrorCode();
  }
  setConnected(false);
  std::memset(&mRemoteAddress, 0, sizeof(mRemoteAddress));
  if (keepBound) {
    sockaddr_in now;
    std::memset(&now, 0, sizeof(now));
    socklen_t nowLength = sizeof(now);
    if (::getsockname(descriptor(), reinterpret_cast<sockaddr*>(&now), &nowLength) != 0)
      return getErrorCode();
    // Suppose bind() asked for port 0 and the kernel chose 40000. If the port reads 0 after the
    // disconnect, 40000 is bound again; if it is still there, a second bind would fail and is
    // skipped. An error here leaves the socket disconnected all the same.
    if (now.sin_port == 0 &&
        ::bind(descriptor(), reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0) {
      return getErrorCode();
    }
  }
  return StatusOk;
}

TStatus CSocketLinux::listen(unsigned backlog) {
  if (getPrototype() != PrototypeTCP) return StatusWrongState;
  if (::listen(descriptor(), static_cast<int>(backlog)) != 0) return getErrorCode();
  return StatusOk;
}

TStatus CSocketLinux::accept(std::unique_ptr<ASocket>& client) {
  // Dropped first, so a failed accept leaves the caller with null and not with an earlier client.
  client.reset();
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof(peer));
  socklen_t length = sizeof(peer);
  const int accepted = ::accept(descriptor(), reinterpret_cast<sockaddr*>(&peer), &length);
  if (accepted == -1) return getErrorCode();
  // The client starts with the listener's stored address, which may be a wildcard;
  // getLocalEndPoint() gives the actual one. Linux does not pass O_NONBLOCK on to accepted
  // sockets, so the mode has to be set on the client separately.
  client.reset(
      new CSocketLinux(accepted, getDomain(), getType(), getPrototype(), mLocalAddress, peer));
  return StatusOk;
}

TStatus CSocketLinux::send(const void* data, unsigned length, unsigned& sent) {
  // Zero for address and port selects the connected peer in the overload below.
  return send(data, length, 0u, static_cast<unsigned short>(0), sent);
}

// TCP may accept fewer bytes than length, so a caller has to check sent even on StatusOk.
TStatus CSocketLinux::send(const void* data, unsigned length, unsigned address, unsigned short port,
                           unsigned& sent) {
  sent = 0;
  if (isClosed()) return StatusSocketInvalid;
  ssize_t result;
  int error;
  // Both must be nonzero to name a destination. An address with port 0 goes to the connected peer
  // and is not reported as an error.
  if (address != 0 && port != 0) {
    const sockaddr_in record = makeAddress(address, port);
    result = ::sendto(descriptor(), data, length, 0, reinterpret_cast<const sockaddr*>(&record),
                      sizeof(record));
    error = errno;
    ZQ_LOG_DEBUG(getLogger()) << "Send " << length << " bytes to " << CIpEndPoint(address, port)
                              << ", result: " << static_cast<long>(result);
  } else {
    result = ::send(descriptor(), data, length, 0);
    error = errno;
    ZQ_LOG_DEBUG(getLogger()) << "Send " << length
                              << " bytes, result: " << static_cast<long>(result);
  }
  if (result == -1) {
    errno = error;
    return getErrorCode();
  }
  sent = static_cast<unsigned>(result);
  return StatusOk;
}

// Hands a batch of messages to the kernel in one call. The message headers are written to during
// the call although the batch is const, so two threads must not send the same batch at once.
TStatus CSocketLinux::send(const AMessageBufferArray* batch, const CIpEndPoint& destination,
                           unsigned /*flags*/, unsigned& sentMessages) {
  sentMessages = 0;
  if (isClosed()) return StatusSocketInvalid;
  // The kernel needs the mmsghdr array of the Linux class. A null batch or one of another class
  // ends up as null here and is refused.
  const auto* linuxBatch = dynamic_cast<const CMessageBufferArrayLinux*>(batch);
  if (linuxBatch == nullptr) return StatusInvalidArgument;
  // Unlike in the single send, one nonzero part is enough to count as a destination.
  const bool destinationGiven = destination.mIpAddress != 0 || destination.mPort != 0;
  if (getPrototype() == PrototypeTCP && destinationGiven) return StatusWrongState;

  const unsigned count = linuxBatch->getMessageCount();
  mmsghdr* messages = linuxBatch->getMessages();
  sockaddr_in record = makeAddress(destination.mIpAddress, destination.mPort);
  const bool named = destinationGiven && getPrototype() != PrototypeTCP;
  // The headers share one address record, so a batch goes to one destination. Without one, the
  // name is null and the socket's own peer applies.
  for (unsigned i = 0; i < count; ++i) {
    messages[i].msg_hdr.msg_name = named ? &record : nullptr;
    messages[i].msg_hdr.msg_namelen = named ? sizeof(record) : 0;
  }
  // Plain copies: MSG_ZEROCOPY would need the error-queue completions read
  // and the buffers held until then.
  const int result = ::sendmmsg(descriptor(), messages, count, 0);
  const int error = errno;
  // The record lives on this stack only.
  for (unsigned i = 0; i < count; ++i) {
    messages[i].msg_hdr.msg_name = nullptr;
    messages[i].msg_hdr.msg_namelen = 0;
  }
  if (result == -1) {
    errno = error;
    return getErrorCode();
  }
  // May be lower than count with StatusOk: if 5 of 8 messages went out, this is 5, and the caller
  // sends the other 3 again. An error is returned when not even the first one was sent.
  sentMessages = static_cast<unsigned>(result);
  return StatusOk;
}

// Zero or a negative timeout leaves span at 0, which checks once without waiting. 2,500,000,000 ns
// becomes 2 s and 500,000,000 ns.
TStatus CSocketLinux::waitUntilReadable(const CTimespan& timeout, bool& readable) {
  readable = false;
  if (isClosed()) return StatusSocketInvalid;
  const int64_t ns = timeout.getTotalNanoseconds();
  timespec span{};
  if (ns > 0) {
    span.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    span.tv_nsec = static_cast<long>(ns % 1000000000LL);
  }
  pollfd entry{descriptor(), POLLIN, 0};
  // ppoll: poll's millisecond steps are coarser than a loopback answer.
  const int result = ::ppoll(&entry, 1, &span, nullptr);
  // A signal ends the wait early with StatusOk and readable false, so a caller cannot tell it from
  // a timeout.
  if (result < 0) return errno == EINTR ? StatusOk : getErrorCode();
  // POLLERR counts as readable, so that the next receive fetches the pending error.
  readable = result > 0 && (entry.revents & (POLLIN | POLLERR)) != 0;
  return StatusOk;
}

// On TCP, StatusOk with received 0 for a nonempty buffer means that the peer has finished sending.
// A datagram that does not fit is cut: 1500 bytes into a buffer of 1000 give received = 1000, and
// the rest is lost.
TStatus CSocketLinux::receive(void* buffer, unsigned size, unsigned& received,
                              unsigned* sourceAddress, unsigned short* sourcePort) {
  received = 0;
  if (isClosed()) return StatusSocketInvalid;
  if (getPrototype() == PrototypeTCP) {
    const ssize_t result = ::recv(descriptor(), buffer, size, 0);
    if (result == -1) return getErrorCode();
    received = static_cast<unsigned>(result);
    // recv() names no sender, so the peer stored by connect() or accept() is reported.
    if (sourceAddress != nullptr) *sourceAddress = ntohl(mRemoteAddress.sin_addr.s_addr);
    if (sourcePort != nullptr) *sourcePort = ntohs(mRemoteAddress.sin_port);
    return StatusOk;
  }
  return receiveFrom(buffer, size, received, sourceAddress, sourcePort, 0);
}

// Leaves received alone on failure, so callers set it to 0 first. interruptEndsWait is passed as
// true for the timed wait in receiveWithin().
TStatus CSocketLinux::receiveFrom(void* buffer, unsigned size, unsigned& received,
                                  unsigned* sourceAddress, unsigned short* sourcePort, int flags,
                                  bool interruptEndsWait) {
  sockaddr_in sender;
  std::memset(&sender, 0, sizeof(sender));
  socklen_t length = sizeof(sender);
  const ssize_t result =
      ::recvfrom(descriptor(), buffer, size, flags, reinterpret_cast<sockaddr*>(&sender), &length);
  // A signal ends a timed wait early, as its time-out would.
  if (result == -1 && interruptEndsWait && errno == EINTR) return StatusWouldBlock;
  if (result == -1) return getErrorCode();
  received = static_cast<unsigned>(result);
  if (sourceAddress != nullptr) *sourceAddress = ntohl(sender.sin_addr.s_addr);
  if (sourcePort != nullptr) *sourcePort = ntohs(sender.sin_port);
  return StatusOk;
}

// Picks the cheapest way to wait. TCP goes to the base class, a timeout of zero or less makes one
// attempt, a non-blocking socket waits in ppoll, and a blocking one lets the kernel time the
// receive itself, which saves a system call per datagram.
TStatus CSocketLinux::receiveWithin(void* buffer, unsigned size, unsigned& received,
                                    unsigned* sourceAddress, unsigned short* sourcePort,
                                    const CTimespan& timeout) {
  received = 0;
  if (isClosed()) return StatusSocketInvalid;
  if (getPrototype() == PrototypeTCP) {
    return ASocket::receiveWithin(buffer, size, received, sourceAddress, sourcePort, timeout);
  }
  const int64_t ns = timeout.getTotalNanoseconds();
  if (ns <= 0) return receiveFrom(buffer, size, received, sourceAddress, sourcePort, MSG_DONTWAIT);
  // A receive timeout has no effect on a non-blocking socket, so the wait has to come before the
  // receive.
  if (!mBlocking.load(std::memory_order_acquire)) {
    bool readable = false;
    const TStatus waited = waitUntilReadable(timeout, readable);
    if (waited != StatusOk) return waited;
    if (!readable) return StatusWouldBlock;
    return receiveFrom(buffer, size, received, sourceAddress, sourcePort, 0);
  }
  // The option stays set in the kernel, so repeating the same timeout costs no further setsockopt.
  if (mReceiveTimeoutNs.load(std::memory_order_acquire) != ns) {
    timeval span{};
    span.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    // At least 1 us: 0 would mean no limit.
    span.tv_usec = static_cast<suseconds_t>((ns % 1000000000LL + 999) / 1000);
    if (::setsockopt(descriptor(), SOL_SOCKET, SO_RCVTIMEO, &span, sizeof(span)) != 0) {
      return getErrorCode();
    }
    // Remembered after success, so a refused value is tried again next time.
    mReceiveTimeoutNs.store(ns, std::memory_order_release);
  }
  // When the time runs out the kernel answers EAGAIN, which getErrorCode() turns into
  // StatusWouldBlock, the same result as on the other datagram paths.
  return receiveFrom(buffer, size, received, sourceAddress, sourcePort, 0, true);
}

// MSG_DONTWAIT applies to this one call and leaves the socket's blocking mode as it is. A full
// send buffer gives StatusWouldBlock with sent at 0.
TStatus CSocketLinux::sendWithoutWaiting(const void* data, unsigned length, unsigned& sent) {
  sent = 0;
  if (isClosed()) return StatusSocketInvalid;
  const ssize_t result = ::send(descriptor(), data, length, MSG_DONTWAIT);
  if (result == -1) return getErrorCode();
  sent = static_cast<unsigned>(result);
  return StatusOk;
}

}  // namespace zq
