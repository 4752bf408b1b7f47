#pragma once
// A minimal selectable netlink socket: create, bind to multicast groups,
// blocking mode, receive. Maps system errors to status codes without
// logging. Receives may run on any one thread at a time.

#include <cstdint>

#include "zq/base/zq_status.h"
#include "zq/network/selectable/zq_selectable.h"

struct msghdr;

namespace zq {

class CNetlinkSocket : public ASelectable {
 public:
  // Exactly these socket() arguments; null when the system refuses.
  static CNetlinkSocket* create(int domain, int type, int protocol);
  ~CNetlinkSocket() override;

  // Port id 0: the kernel picks a free one.
  TStatus bind(unsigned groups);
  TStatus setBlockingModeEnabled(bool enabled);
  // One datagram; senderPortId (when given) receives the sender's netlink
  // port id, 0 for the kernel.
  TStatus receive(void* buffer, unsigned size, int flags, unsigned& received,
                  uint32_t* senderPortId = nullptr);
  // The system's raw result: byte count or -1.
  long sendMsg(const msghdr* message, int flags) const;
  bool getNativeHandle(void* handle, unsigned handleSize) const override;

  // EINVAL -4097, EBADF -20481, EAGAIN -20484, EINPROGRESS -20485,
  // EADDRNOTAVAIL -20493, ENOBUFS (notifications dropped) -4101, else -4096.
  static TStatus getErrorCode();

 private:
  explicit CNetlinkSocket(int descriptor) : mNativeHandle(descriptor) {}

  int mNativeHandle;
};

}  // namespace zq
