#pragma once
// ASocket over a BSD socket descriptor. Threading as ASocket: sends and
// receives may overlap on different threads; connect, shut-down and close
// belong to the owner while no other thread uses the socket.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "zq/network/selectable/socket/zq_socket.h"

namespace zq {

class CSocketLinux : public ASocket {
 public:
  static constexpr int gInvalidSocket = -1;
  static const int sPSDomainTypes[2];
  static const int sPSSocketTypes[3];
  static const int sPSPrototypeTypes[3];
  static const int sPSShutdownTypes[3];

  // A new open, unconnected, blocking socket; null (nothing logged) when the
  // system refuses one.
  static CSocketLinux* create(EDomain domain, EType type, EPrototype prototype);

  CSocketLinux(int descriptor, EDomain domain, EType type, EPrototype prototype);
  // An accepted connection: both records copied, connected.
  CSocketLinux(int descriptor, EDomain domain, EType type, EPrototype prototype,
               const sockaddr_in& local, const sockaddr_in& remote);
  // Shuts a TCP socket down and closes it unless the owner did.
  ~CSocketLinux() override;

  ZQ_NODISCARD TStatus initialize() { return StatusOk; }

  bool getNativeHandle(void* handle, unsigned handleSize) const override;
  ZQ_NODISCARD TStatus setBlockingModeEnabled(bool enabled) override;
  ZQ_NODISCARD TStatus getBlockingModeEnabled(bool& enabled) override;
  ZQ_NODISCARD TStatus setBroadcastingEnabled(bool enabled) override;
  ZQ_NODISCARD TStatus setReuseAddressEnabled(bool enabled) override;
  ZQ_NODISCARD TStatus setSendBufferSize(unsigned bytes) override;
  ZQ_NODISCARD TStatus getSendBufferSize(unsigned& bytes) override;
  ZQ_NODISCARD TStatus setReceiveBufferSize(unsigned bytes) override;
  ZQ_NODISCARD TStatus getReceiveBufferSize(unsigned& bytes) override;
  ZQ_NODISCARD TStatus setDoNotFragment(bool enabled) override;
  ZQ_NODISCARD TStatus setZeroCopyEnabled(bool enabled) override;
  ZQ_NODISCARD TStatus shutdown(EShutdownType type) override;
  ZQ_NODISCARD TStatus close() override;
  ZQ_NODISCARD TStatus bind(unsigned address, unsigned short port) override;
  ZQ_NODISCARD TStatus getLocalEndPoint(CIpEndPoint& endPoint) override;
  ZQ_NODISCARD TStatus getRemoteEndPoint(CIpEndPoint& endPoint) override;
  ZQ_NODISCARD TStatus connect(unsigned address, unsigned short port) override;
  ZQ_NODISCARD TStatus disconnect() override;
  ZQ_NODISCARD TStatus listen(unsigned backlog) override;
  ZQ_NODISCARD TStatus accept(std::unique_ptr<ASocket>& client) override;
  ZQ_NODISCARD TStatus send(const void* data, unsigned length, unsigned& sent) override;
  ZQ_NODISCARD TStatus send(const void* data, unsigned length, unsigned address,
                            unsigned short port, unsigned& sent) override;
  // Zero-copy (bit 0 of flags) is not used: the library never reads the
  // completions that would tell when the caller's buffers are free again.
  ZQ_NODISCARD TStatus send(const AMessageBufferArray* batch, const CIpEndPoint& destination,
                            unsigned flags, unsigned& sentMessages) override;
  ZQ_NODISCARD TStatus waitUntilReadable(const CTimespan& timeout, bool& readable) override;
  ZQ_NODISCARD TStatus receive(void* buffer, unsigned size, unsigned& received,
                               unsigned* sourceAddress, unsigned short* sourcePort) override;
  // Blocking mode: one recvfrom under SO_RCVTIMEO (set again only when the
  // time-out changes); else ppoll and recvfrom. Zero: MSG_DONTWAIT.
  ZQ_NODISCARD TStatus receiveWithin(void* buffer, unsigned size, unsigned& received,
                                     unsigned* sourceAddress, unsigned short* sourcePort,
                                     const CTimespan& timeout) override;
  ZQ_NODISCARD TStatus sendWithoutWaiting(const void* data, unsigned length,
                                          unsigned& sent) override;

  using ASocket::bind;
  using ASocket::connect;
  using ASocket::send;

  // Maps errno of the failed call; logs every error except EAGAIN once.
  ZQ_NODISCARD TStatus getErrorCode();

 private:
  sockaddr_in makeAddress(unsigned address, unsigned short port) const;
  ZQ_NODISCARD TStatus setIntOption(int level, int name, int value);
  ZQ_NODISCARD TStatus getIntOption(int level, int name, unsigned& value);
  using TNameQuery = int (*)(int, sockaddr*, socklen_t*);
  ZQ_NODISCARD TStatus getEndPoint(TNameQuery query, CIpEndPoint& endPoint);
  int descriptor() const { return mDescriptor.load(std::memory_order_acquire); }
  ZQ_NODISCARD TStatus receiveFrom(void* buffer, unsigned size, unsigned& received,
                                   unsigned* sourceAddress, unsigned short* sourcePort, int flags,
                                   bool interruptEndsWait = false);

  std::atomic<int> mDescriptor;
  sockaddr_in mLocalAddress;
  sockaddr_in mRemoteAddress;
  int mSystemDomain;
  // Sockets start blocking.
  std::atomic<bool> mBlocking{true};
  // The SO_RCVTIMEO last set, in ns; -1 for none.
  std::atomic<int64_t> mReceiveTimeoutNs{-1};
};

}  // namespace zq
