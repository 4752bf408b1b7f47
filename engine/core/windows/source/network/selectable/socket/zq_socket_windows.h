#pragma once
// ASocket over a Winsock socket. Threading as ASocket: sends and receives may overlap on
// different threads; connect, shut-down and close belong to the owner while no other thread
// uses the socket. A receive that would block re-arms the socket's read interest with the
// selector it is registered with.

#include "zq/network/selectable/socket/zq_socket.h"
#include "zq_windows_system.h"

namespace zq {

class CSocketWindows : public ASocket {
 public:
  // A new open, unconnected, blocking socket; null when Winsock refuses one.
  static CSocketWindows* create(EDomain domain, EType type, EPrototype prototype);
  // Shuts the socket down and closes it unless the owner did.
  ~CSocketWindows() override;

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
  // One WSASend or WSASendTo per committed message; the flags have no effect here.
  ZQ_NODISCARD TStatus send(const AMessageBufferArray* batch, const CIpEndPoint& destination,
                            unsigned flags, unsigned& sentMessages) override;
  ZQ_NODISCARD TStatus receive(void* buffer, unsigned size, unsigned& received,
                               unsigned* sourceAddress, unsigned short* sourcePort) override;
  // select() on the one socket.
  ZQ_NODISCARD TStatus waitUntilReadable(const CTimespan& timeout, bool& readable) override;
  // Restores the selector's read interest, which a would-block receive restores too.
  void rearmReadReports() override;

  // The thread's last Winsock error as a status; every error but would-block is logged.
  ZQ_NODISCARD TStatus getWSAErrorCode() const;
  // A Winsock error code as a status.
  static TStatus convertWSAError(int error);

 private:
  CSocketWindows(SOCKET handle, EDomain domain, EType type, EPrototype prototype);

  bool isTcp() const { return getPrototype() == PrototypeTCP; }
  ZQ_NODISCARD TStatus setIntOption(int level, int name, int value);
  ZQ_NODISCARD TStatus getIntOption(int level, int name, unsigned& value);

  SOCKET mHandle;
  sockaddr_in mLocal{};
  sockaddr_in mRemote{};
  int mFamily;
  bool mBlocking = true;
};

}  // namespace zq
