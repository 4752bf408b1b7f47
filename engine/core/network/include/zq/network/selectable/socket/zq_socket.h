#pragma once
// An IPv4 UDP or TCP socket that the library switches to non-blocking mode
// (or keeps blocking and uses the forms that never wait, as the GVCP
// request engine does) and registers with the selector. Sends and receives may run on different
// threads at once; connect, shut-down and close are called by the owner while
// no other thread uses the socket. Every socket error except would-block is
// logged once on "Core.Network.Socket".

#include <atomic>
#include <memory>
#include <string>

#include "zq/base/time/zq_timespan.h"
#include "zq/network/selectable/zq_selectable.h"
#include "zq/network/zq_ip_end_point.h"
#include "zq/network/zq_network_status.h"

namespace zq {

class AMessageBufferArray;
class CLogger;

class ASocket : public ASelectable {
 public:
  enum EDomain : int32_t { DomainIPv4 = 0, DomainIPv6 = 1 };
  enum EType : int32_t { TypeStream = 0, TypeDatagram = 1, TypeRaw = 2 };
  enum EPrototype : int32_t { PrototypeDefault = 0, PrototypeTCP = 1, PrototypeUDP = 2 };
  enum EShutdownType : int32_t { ShutdownReceive = 0, ShutdownSend = 1, ShutdownBoth = 2 };

  // Bit 0 of the batch send's flags. Zero-copy completions are never read,
  // so the batch send ignores it and always copies (see CSocketLinux).
  static constexpr unsigned sSendFlagZeroCopy = 1u;
  static constexpr const char* sLoggerName = "Core.Network.Socket";

  ASocket(EDomain domain, EType type, EPrototype prototype);
  ~ASocket() override = default;

  // Every operation answers StatusSocketInvalid once the socket is closed.
  ZQ_NODISCARD virtual TStatus setBlockingModeEnabled(bool enabled) = 0;
  ZQ_NODISCARD virtual TStatus getBlockingModeEnabled(bool& enabled) = 0;
  ZQ_NODISCARD virtual TStatus setBroadcastingEnabled(bool enabled) = 0;
  ZQ_NODISCARD virtual TStatus setReuseAddressEnabled(bool enabled) = 0;
  ZQ_NODISCARD virtual TStatus setSendBufferSize(unsigned bytes) = 0;
  ZQ_NODISCARD virtual TStatus getSendBufferSize(unsigned& bytes) = 0;
  ZQ_NODISCARD virtual TStatus setReceiveBufferSize(unsigned bytes) = 0;
  ZQ_NODISCARD virtual TStatus getReceiveBufferSize(unsigned& bytes) = 0;
  ZQ_NODISCARD virtual TStatus setDoNotFragment(bool enabled) = 0;
  ZQ_NODISCARD virtual TStatus setZeroCopyEnabled(bool enabled) = 0;
  ZQ_NODISCARD virtual TStatus shutdown(EShutdownType type) = 0;
  ZQ_NODISCARD virtual TStatus close() = 0;
  // Address 0 means any local address, port 0 any port.
  ZQ_NODISCARD virtual TStatus bind(unsigned address, unsigned short port) = 0;
  ZQ_NODISCARD virtual TStatus getLocalEndPoint(CIpEndPoint& endPoint) = 0;
  ZQ_NODISCARD virtual TStatus getRemoteEndPoint(CIpEndPoint& endPoint) = 0;
  // TCP: connect (StatusWrongConnectionState when connected); UDP: fix the default destination
  // and accept datagrams only from it.
  ZQ_NODISCARD virtual TStatus connect(unsigned address, unsigned short port) = 0;
  ZQ_NODISCARD virtual TStatus disconnect() = 0;
  ZQ_NODISCARD virtual TStatus listen(unsigned backlog) = 0;
  // client: a new connected, blocking socket owned by the caller.
  ZQ_NODISCARD virtual TStatus accept(std::unique_ptr<ASocket>& client) = 0;
  ZQ_NODISCARD virtual TStatus send(const void* data, unsigned length, unsigned& sent) = 0;
  // To the given destination when address and port are both non-zero, else
  // to the connected peer.
  ZQ_NODISCARD virtual TStatus send(const void* data, unsigned length, unsigned address,
                                    unsigned short port, unsigned& sent) = 0;
  // Every committed message of the batch to destination (given when address
  // or port is non-zero), else to the connected peer; sentMessages may be
  // fewer than committed.
  ZQ_NODISCARD virtual TStatus send(const AMessageBufferArray* batch,
                                    const CIpEndPoint& destination, unsigned flags,
                                    unsigned& sentMessages) = 0;
  // One read; the source pointers may be null. 0 bytes on TCP: peer closed.
  ZQ_NODISCARD virtual TStatus receive(void* buffer, unsigned size, unsigned& received,
                                       unsigned* sourceAddress, unsigned short* sourcePort) = 0;
  // Blocks up to timeout until a receive would not block; readable tells
  // which. Lets a request/answer exchange wait for its answer without a
  // hand-over through the selector. StatusNotSupported where the platform has no such wait.
  ZQ_NODISCARD virtual TStatus waitUntilReadable(const CTimespan& timeout, bool& readable) {
    (void)timeout;
    readable = false;
    return StatusNotSupported;
  }

  // receive that waits up to timeout for a datagram whatever the socket's
  // mode, and with a zero timeout never waits: StatusWouldBlock when none
  // came. On a blocking socket a platform may wait and receive in one call.
  ZQ_NODISCARD virtual TStatus receiveWithin(void* buffer, unsigned size, unsigned& received,
                                             unsigned* sourceAddress, unsigned short* sourcePort,
                                             const CTimespan& timeout) {
    received = 0;
    if (!timeout.isZero()) {
      bool readable = false;
      const TStatus waited = waitUntilReadable(timeout, readable);
      if (waited != StatusOk) return waited;
      if (!readable) return StatusWouldBlock;
    }
    return receive(buffer, size, received, sourceAddress, sourcePort);
  }
  // After a reader stopped before a receive that would block (it had what it waited for):
  // a selector that suspends read reports once it made one, until such a receive, reports
  // the next datagram again. Nothing to do where every datagram is reported (the default).
  virtual void rearmReadReports() {}
  // send to the connected peer that never waits, whatever the socket's mode.
  ZQ_NODISCARD virtual TStatus sendWithoutWaiting(const void* data, unsigned length,
                                                  unsigned& sent) {
    return send(data, length, sent);
  }

  // Blocking sockets from the platform network manager; null on failure.
  static std::unique_ptr<ASocket> createUdpSocket();
  static std::unique_ptr<ASocket> createTcpSocket();

  ZQ_NODISCARD TStatus bind(const CIpEndPoint& endPoint) {
    return bind(endPoint.mIpAddress, endPoint.mPort);
  }
  ZQ_NODISCARD TStatus connect(const CIpEndPoint& endPoint) {
    return connect(endPoint.mIpAddress, endPoint.mPort);
  }
  // The conversion's code when the text is no address.
  ZQ_NODISCARD TStatus connect(const std::string& address, unsigned short port);
  ZQ_NODISCARD TStatus send(const void* data, unsigned length, const CIpEndPoint& destination,
                            unsigned& sent) {
    return send(data, length, destination.mIpAddress, destination.mPort, sent);
  }

  EDomain getDomain() const { return mDomain; }
  EType getType() const { return mType; }
  EPrototype getPrototype() const { return mPrototype; }
  bool isConnected() const { return mConnected.load(std::memory_order_acquire); }
  bool isShutDown() const { return mShutDown.load(std::memory_order_acquire); }
  bool isClosed() const { return mClosed.load(std::memory_order_acquire); }

 protected:
  CLogger* getLogger() const { return mLogger; }
  void setConnected(bool connected) { mConnected.store(connected, std::memory_order_release); }
  void setShutDown() { mShutDown.store(true, std::memory_order_release); }
  void setClosed() { mClosed.store(true, std::memory_order_release); }

 private:
  CLogger* mLogger;
  EDomain mDomain;
  EType mType;
  EPrototype mPrototype;
  std::atomic<bool> mConnected{false};
  std::atomic<bool> mShutDown{false};
  std::atomic<bool> mClosed{false};
};

}  // namespace zq
