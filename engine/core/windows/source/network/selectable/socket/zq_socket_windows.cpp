/*
 * Carries out socket operations on one Winsock handle and translates the results into statuses.
 * Callers pass addresses and ports in host byte order; makeAddress turns them into network order,
 * and the end point queries and receive turn them back. A typical operation rejects a closed
 * socket, makes one Winsock call and sends a failure through getWSAErrorCode. The closed,
 * shut-down and connected flags of the base class decide which calls are allowed, while mRemote
 * remembers the peer for stream receives. After a read that would block, control passes to the
 * selector to switch read reports on again.
 */
#include "network/selectable/socket/zq_socket_windows.h"

#include <cstring>

#include "network/selectable/zq_selector_windows.h"
#include "network/zq_message_buffer_array_windows.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/log/zq_log.h"
#include "zq_windows_system.h"

namespace zq {

namespace {

// These tables are indexed by the enumerators' values, so their order has to follow the enums.
constexpr int sSocketFamilies[2] = {AF_INET, AF_INET6};
constexpr int sSocketTypes[3] = {SOCK_STREAM, SOCK_DGRAM, SOCK_RAW};
// Protocol 0 lets Winsock choose the one that fits the socket type.
constexpr int sSocketProtocols[3] = {0, IPPROTO_TCP, IPPROTO_UDP};
constexpr int sShutdownDirections[3] = {SD_RECEIVE, SD_SEND, SD_BOTH};

struct SWinsockErrorStatus {
  int mError;
  TStatus mStatus;
};

// Searched from the top. A code that is not listed, such as WSAETIMEDOUT, becomes
// StatusUnknownError.
constexpr SWinsockErrorStatus sWinsockErrorTable[] = {
    {0, StatusOk},
    {WSAEWOULDBLOCK, StatusWouldBlock},
    {ERROR_IO_PENDING, StatusInProgress},
    {WSAENOTSOCK, StatusSocketInvalid},
    {WSAEADDRINUSE, StatusAddressInUse},
    {WSAEADDRNOTAVAIL, StatusAddressNotAvailable},
    {WSAECONNABORTED, StatusConnectionAborted},
    {WSAECONNRESET, StatusConnectionReset},
    {WSAEISCONN, StatusWrongConnectionState},
    {WSAENOTCONN, StatusNotConnected},
};

sockaddr_in makeAddress(int family, unsigned address, unsigned short port) {
  sockaddr_in result{};
  result.sin_family = static_cast<ADDRESS_FAMILY>(family);
  result.sin_port = htons(port);
  result.sin_addr.s_addr = htonl(address);
  return result;
}

// The cast to size_t makes a negative value huge, so one comparison covers both ends of the range.
// Value 2 gives the third entry, value 3 gives -1.
template <typename TEnum>
int mapped(const int (&table)[3], TEnum value) {
  const auto index = static_cast<size_t>(value);
  return index < 3 ? table[index] : -1;
}

// Only address 0 together with port 0 means no destination; address 0 with port 80 still counts as
// one.
bool hasDestination(unsigned address, unsigned short port) { return address != 0 || port != 0; }

}  // namespace

TStatus CSocketWindows::convertWSAError(int error) {
  for (const SWinsockErrorStatus& entry : sWinsockErrorTable) {
    if (entry.mError == error) return entry.mStatus;
  }
  return StatusUnknownError;
}

TStatus CSocketWindows::getWSAErrorCode() const {
  // Read before anything else here, because later system calls may replace the thread's last
  // error.
  const int error = WSAGetLastError();
  const TStatus status = convertWSAError(error);
  if (status == StatusOk || status == StatusWouldBlock) return status;
  char text[1024] = {};
  // No arguments are supplied, so inserts such as %1 must stay unexpanded. If the lookup fails,
  // the text stays empty and the code is still logged.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(error), 0, text, sizeof(text) - 1, nullptr);
  // The system's text ends in a line break of its own.
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
  ZQ_LOG_ERROR(getLogger()) << "Network error (code: " << error << ", 0x" << std::hex << error
                            << std::dec << "): " << text;
  return status;
}

CSocketWindows* CSocketWindows::create(EDomain domain, EType type, EPrototype prototype) {
  const int family = static_cast<size_t>(domain) < 2 ? sSocketFamilies[domain] : -1;
  const int nativeType = mapped(sSocketTypes, type);
  const int protocol = mapped(sSocketProtocols, prototype);
  // The test is for negative values because 0 is a valid protocol. It also protects the
  // constructor, which indexes the family table without a check.
  if (family < 0 || nativeType < 0 || protocol < 0) return nullptr;
  const SOCKET handle = ::socket(family, nativeType, protocol);
  if (handle == INVALID_SOCKET) return nullptr;
  return new CSocketWindows(handle, domain, type, prototype);
}

// Takes over the handle, which close or the destructor releases.
CSocketWindows::CSocketWindows(SOCKET handle, EDomain domain, EType type, EPrototype prototype)
    : ASocket(domain, type, prototype), mHandle(handle), mFamily(sSocketFamilies[domain]) {}

CSocketWindows::~CSocketWindows() {
  // An earlier shutdown call, even for one direction, sets the flag and skips this step. A failure
  // is only reported, and the handle is closed regardless.
  if (!isShutDown() && !isClosed()) {
    if (::shutdown(mHandle, SD_BOTH) != 0) static_cast<void>(getWSAErrorCode());
    setShutDown();
  }
  if (!isClosed()) {
    if (::closesocket(mHandle) != 0) static_cast<void>(getWSAErrorCode());
    mHandle = INVALID_SOCKET;
    setClosed();
  }
}

// The size must match SOCKET exactly. After a close this still returns true but yields
// INVALID_SOCKET, so a caller tests the value as well, as the selector does when registering.
bool CSocketWindows::getNativeHandle(void* handle, unsigned handleSize) const {
  if (handle == nullptr || handleSize != sizeof(SOCKET)) return false;
  std::memcpy(handle, &mHandle, sizeof(SOCKET));
  return true;
}

TStatus CSocketWindows::setBlockingModeEnabled(bool enabled) {
  if (isClosed()) return StatusSocketInvalid;
  // FIONBIO takes the opposite sense: 1 switches blocking off.
  u_long nonBlocking = enabled ? 0 : 1;
  if (::ioctlsocket(mHandle, FIONBIO, &nonBlocking) != 0) return getWSAErrorCode();
  mBlocking = enabled;
  return StatusOk;
}

// Winsock offers no query for the mode, so this reports the last one set through
// setBlockingModeEnabled, or blocking at the start.
TStatus CSocketWindows::getBlockingModeEnabled(bool& enabled) {
  enabled = mBlocking;
  return StatusOk;
}

TStatus CSocketWindows::setIntOption(int level, int name, int value) {
  if (isClosed()) return StatusSocketInvalid;
  if (::setsockopt(mHandle, level, name, reinterpret_cast<const char*>(&value), sizeof(value)) !=
      0) {
    return getWSAErrorCode();
  }
  return StatusOk;
}

// The value is 0 on every failure path.
TStatus CSocketWindows::getIntOption(int level, int name, unsigned& value) {
  value = 0;
  if (isClosed()) return StatusSocketInvalid;
  int result = 0;
  int length = sizeof(result);
  if (::getsockopt(mHandle, level, name, reinterpret_cast<char*>(&result), &length) != 0) {
    return getWSAErrorCode();
  }
  value = static_cast<unsigned>(result);
  return StatusOk;
}

TStatus CSocketWindows::setBroadcastingEnabled(bool enabled) {
  return setIntOption(SOL_SOCKET, SO_BROADCAST, enabled ? 1 : 0);
}

TStatus CSocketWindows::setReuseAddressEnabled(bool enabled) {
  return setIntOption(SOL_SOCKET, SO_REUSEADDR, enabled ? 1 : 0);
}

TStatus CSocketWindows::setSendBufferSize(unsigned bytes) {
  return setIntOption(SOL_SOCKET, SO_SNDBUF, static_cast<int>(bytes));
}

TStatus CSocketWindows::getSendBufferSize(unsigned& bytes) {
  return getIntOption(SOL_SOCKET, SO_SNDBUF, bytes);
}

TStatus CSocketWindows::setReceiveBufferSize(unsigned bytes) {
  return setIntOption(SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes));
}

TStatus CSocketWindows::getReceiveBufferSize(unsigned& bytes) {
  return getIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
}

TStatus CSocketWindows::setDoNotFragment(bool enabled) {
  return setIntOption(IPPROTO_IP, IP_DONTFRAGMENT, enabled ? 1 : 0);
}

// Accepts either setting and leaves the socket unchanged.
TStatus CSocketWindows::setZeroCopyEnabled(bool) { return StatusOk; }

TStatus CSocketWindows::shutdown(EShutdownType type) {
  if (isClosed()) return StatusSocketInvalid;
  const int direction = mapped(sShutdownDirections, type);
  if (direction < 0) return StatusInvalidArgument;
  const int result = ::shutdown(mHandle, direction);
  // Set even when the call failed, so the destructor does not try a second time.
  setShutDown();
  return result != 0 ? getWSAErrorCode() : StatusOk;
}

TStatus CSocketWindows::close() {
  if (isClosed()) return StatusSocketInvalid;
  const int result = ::closesocket(mHandle);
  // The handle is forgotten even on failure. Windows can reuse handle values, and a second close
  // could then hit an unrelated socket.
  mHandle = INVALID_SOCKET;
  setClosed();
  return result != 0 ? getWSAErrorCode() : StatusOk;
}

TStatus CSocketWindows::bind(unsigned address, unsigned short port) {
  if (isClosed()) return StatusSocketInvalid;
  // Keeps the address as requested, which accept later copies to its clients. With port 0 the
  // system picks the port, and getLocalEndPoint reports the real one.
  mLocal = makeAddress(mFamily, address, port);
  if (::bind(mHandle, reinterpret_cast<const sockaddr*>(&mLocal), sizeof(mLocal)) != 0) {
    return getWSAErrorCode();
  }
  return StatusOk;
}

TStatus CSocketWindows::getLocalEndPoint(CIpEndPoint& endPoint) {
  endPoint = CIpEndPoint();
  if (isClosed()) return StatusSocketInvalid;
  sockaddr_in address{};
  int length = sizeof(address);
  // Winsock is asked instead of mLocal, so a port or address chosen by the system shows up.
  if (::getsockname(mHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return getWSAErrorCode();
  }
  endPoint.mIpAddress = ntohl(address.sin_addr.s_addr);
  endPoint.mPort = ntohs(address.sin_port);
  return StatusOk;
}

TStatus CSocketWindows::getRemoteEndPoint(CIpEndPoint& endPoint) {
  endPoint = CIpEndPoint();
  if (isClosed()) return StatusSocketInvalid;
  sockaddr_in address{};
  int length = sizeof(address);
  // Without a peer this fails and the end point stays at its default value.
  if (::getpeername(mHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return getWSAErrorCode();
  }
  endPoint.mIpAddress = ntohl(address.sin_addr.s_addr);
  endPoint.mPort = ntohs(address.sin_port);
  return StatusOk;
}

TStatus CSocketWindows::connect(unsigned address, unsigned short port) {
  if (isClosed()) return StatusSocketInvalid;
  // A TCP socket must be disconnected first, while a datagram socket may connect again to change
  // its default destination.
  if (isTcp() && isConnected()) return StatusWrongConnectionState;
  const sockaddr_in remote = makeAddress(mFamily, address, port);
  const int result = ::connect(mHandle, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
  ZQ_LOG_DEBUG(getLogger()) << "Connect to " << ((address >> 24) & 0xFF) << "."
                            << ((address >> 16) & 0xFF) << "." << ((address >> 8) & 0xFF) << "."
                            << (address & 0xFF) << ":" << port << ", result: " << result;
  // The peer and the connected flag change only when connect returns 0. On a non-blocking TCP
  // socket a connect still under way usually leaves here as StatusWouldBlock.
  if (result != 0) return getWSAErrorCode();
  mRemote = remote;
  setConnected(true);
  return StatusOk;
}

TStatus CSocketWindows::disconnect() {
  if (isClosed()) return StatusSocketInvalid;
  if (isTcp() && !isConnected()) return StatusWrongConnectionState;
  // The null address dissolves a datagram socket's default destination.
  const sockaddr_in none = makeAddress(mFamily, 0, 0);
  const int result = ::connect(mHandle, reinterpret_cast<const sockaddr*>(&none), sizeof(none));
  ZQ_LOG_DEBUG(getLogger()) << "Disconnect, result: " << result;
  if (result != 0) return getWSAErrorCode();
  // Cleared only after success, so a failed disconnect keeps the peer and the connected state.
  mRemote = sockaddr_in{};
  setConnected(false);
  return StatusOk;
}

TStatus CSocketWindows::listen(unsigned backlog) {
  if (!isTcp()) return StatusWrongState;
  // Failures here and in accept return StatusUnknownError without reading or logging the Winsock
  // code.
  if (::listen(mHandle, static_cast<int>(backlog)) != 0) return StatusUnknownError;
  return StatusOk;
}

TStatus CSocketWindows::accept(std::unique_ptr<ASocket>& client) {
  // Emptied first, so the caller holds no stale client after a failure.
  client.reset();
  sockaddr_in peer{};
  int length = sizeof(peer);
  const SOCKET handle = ::accept(mHandle, reinterpret_cast<sockaddr*>(&peer), &length);
  if (handle == INVALID_SOCKET) return StatusUnknownError;
  // Owned at once, so that the new handle is closed if a later step throws.
  std::unique_ptr<CSocketWindows> accepted(
      new CSocketWindows(handle, getDomain(), getType(), getPrototype()));
  accepted->mLocal = mLocal;
  // Stream receives report this stored peer as their source.
  accepted->mRemote = peer;
  accepted->setConnected(true);
  client = std::move(accepted);
  return StatusOk;
}

TStatus CSocketWindows::send(const void* data, unsigned length, unsigned& sent) {
  // Zero address and port select the connected peer.
  return send(data, length, 0, 0, sent);
}

TStatus CSocketWindows::send(const void* data, unsigned length, unsigned address,
                             unsigned short port, unsigned& sent) {
  sent = 0;
  if (isClosed()) return StatusSocketInvalid;
  const bool destination = hasDestination(address, port);
  // A TCP stream has a fixed peer, so naming a destination is refused instead of ignored.
  if (isTcp() && destination) return StatusWrongState;
  int result = 0;
  if (destination) {
    const sockaddr_in to = makeAddress(mFamily, address, port);
    result = ::sendto(mHandle, static_cast<const char*>(data), static_cast<int>(length), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  } else {
    result = ::send(mHandle, static_cast<const char*>(data), static_cast<int>(length), 0);
  }
  if (result == SOCKET_ERROR) return getWSAErrorCode();
  // A non-blocking stream may take only part of the data; the caller continues from this count.
  sent = static_cast<unsigned>(result);
  return StatusOk;
}

TStatus CSocketWindows::send(const AMessageBufferArray* batch, const CIpEndPoint& destination,
                             unsigned, unsigned& sentMessages) {
  sentMessages = 0;
  if (isClosed()) return StatusSocketInvalid;
  if (batch == nullptr) return StatusInvalidArgument;
  const bool hasTarget = hasDestination(destination.mIpAddress, destination.mPort);
  if (isTcp() && hasTarget) return StatusWrongState;
  // The cast is unchecked, so the batch has to be the Windows kind.
  const auto* messages = static_cast<const CMessageBufferArrayWindows*>(batch);
  const sockaddr_in to = makeAddress(mFamily, destination.mIpAddress, destination.mPort);
  // Messages go out in order and the first failure ends the loop. The count is stored only after
  // the last one succeeded, so it is either 0 or the full number.
  for (unsigned i = 0; i < messages->getMessageCount(); ++i) {
    const CMessageBufferArrayWindows::SMessage& message = messages->getMessage(i);
    DWORD bytes = 0;
    // Without an overlapped structure or completion routine these calls finish before they return,
    // so the buffers need to live no longer than the call.
    const int result =
        hasTarget
            ? WSASendTo(mHandle, message.mBuffers, message.mBufferCount, &bytes, 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof(to), nullptr, nullptr)
            : WSASend(mHandle, message.mBuffers, message.mBufferCount, &bytes, 0, nullptr, nullptr);
    if (result != 0) return getWSAErrorCode();
  }
  sentMessages = messages->getMessageCount();
  return StatusOk;
}

TStatus CSocketWindows::receive(void* buffer, unsigned size, unsigned& received,
                                unsigned* sourceAddress, unsigned short* sourcePort) {
  received = 0;
  if (isClosed()) return StatusSocketInvalid;
  int result = 0;
  sockaddr_in from{};
  if (isTcp()) {
    result = ::recv(mHandle, static_cast<char*>(buffer), static_cast<int>(size), 0);
    // recv names no sender, so the peer stored by connect or accept stands in.
    from = mRemote;
  } else {
    // In and out: recvfrom reads the room available and writes back the length used.
    int length = sizeof(from);
    result = ::recvfrom(mHandle, static_cast<char*>(buffer), static_cast<int>(size), 0,
                        reinterpret_cast<sockaddr*>(&from), &length);
  }
  if (result == SOCKET_ERROR) {
    const TStatus status = getWSAErrorCode();
    // The selector stops watching for FD_READ once it has reported it. A reader therefore drains
    // the socket until it would block, and this call turns the reports on again; stopping earlier
    // leaves them off.
    if (status == StatusWouldBlock) rearmReadReports();
    return status;
  }
  // On a stream, StatusOk with 0 bytes for a non-empty buffer means the peer has finished sending.
  received = static_cast<unsigned>(result);
  if (sourceAddress != nullptr) *sourceAddress = ntohl(from.sin_addr.s_addr);
  if (sourcePort != nullptr) *sourcePort = ntohs(from.sin_port);
  return StatusOk;
}

void CSocketWindows::rearmReadReports() {
  // Held while the key is fetched, its selector read and the re-arm carried out, so those steps
  // form one unit under this mutex.
  CMutexGuard<CMutex> guard(getSelectableMutex());
  ISelectorKey* key = getSelectorKey();
  // A key that an unregistration has just reset names no selector.
  ISelector* selector = key != nullptr ? key->getSelector() : nullptr;
  // Costs little when reading is still armed, since the selector then returns without pausing its
  // thread.
  if (selector != nullptr) static_cast<CSelectorWindows*>(selector)->rearmSelectable(key);
}

TStatus CSocketWindows::waitUntilReadable(const CTimespan& timeout, bool& readable) {
  readable = false;
  if (isClosed()) return StatusSocketInvalid;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(mHandle, &set);
  // For example, 1,500,000,000 ns becomes 1,500,000 microseconds, split into 1 s and 500,000
  // microseconds. Anything below 1,000 ns becomes 0 and makes select a plain poll.
  const long long microseconds = timeout.getTotalNanoseconds() / 1000;
  timeval wait{};
  wait.tv_sec = static_cast<long>(microseconds / 1000000);
  wait.tv_usec = static_cast<long>(microseconds % 1000000);
  // Winsock ignores the first argument, so 0 will do.
  const int result = ::select(0, &set, nullptr, nullptr, &wait);
  if (result == SOCKET_ERROR) return getWSAErrorCode();
  // A timeout gives 0, which is StatusOk with readable false. A stream closed by its peer also
  // counts as readable, and the next receive then returns 0 bytes.
  readable = result > 0;
  return StatusOk;
}

}  // namespace zq
