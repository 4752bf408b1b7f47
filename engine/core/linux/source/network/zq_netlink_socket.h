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
  ZQ_NODISCARD TStatus bind(unsigned groups);
  ZQ_NODISCARD TStatus setBlockingModeEnabled(bool enabled);
  // One datagram; senderPortId (when given) receives the sender's netlink
  // port id, 0 for the kernel.
  ZQ_NODISCARD TStatus receive(void* buffer, unsigned size, int flags, unsigned& received,
                               uint32_t* senderPortId = nullptr);
  // The system's raw result: byte count or -1.
  long sendMsg(const msghdr* message, int flags) const;
  bool getNativeHandle(void* handle, unsigned handleSize) const override;

  // EINVAL StatusInvalidArgument, EBADF StatusSocketInvalid, EAGAIN StatusWouldBlock, EINPROGRESS
  // StatusInProgress, EADDRNOTAVAIL StatusAddressNotAvailable, ENOBUFS (notifications dropped)
  // StatusNoRoom, else StatusUnknownError.
  ZQ_NODISCARD static TStatus getErrorCode();

 private:
  explicit CNetlinkSocket(int descriptor) : mNativeHandle(descriptor) {}

  int mNativeHandle;
};

}  // namespace zq
