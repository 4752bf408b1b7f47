#pragma once
// Status codes of the socket layer, selectors and the route table; the core
// codes of base/zq_status.h are used beside them. Stateless.

#include "zq/base/zq_status.h"

namespace zq {

enum ENetworkStatus : TStatus {
  // The socket is closed or the descriptor is not a socket (EBADF).
  StatusSocketInvalid = -20481,
  StatusConnectionAborted = -20482,
  // A TCP connect on a connected socket or a disconnect on an unconnected one.
  StatusWrongConnectionState = -20483,
  // StatusWouldBlock (EAGAIN) is declared with the core codes in zq/base/zq_status.h, since the
  // log's ring below the network answers it too; it is never logged.
  StatusInProgress = -20485,
  StatusAddressInUse = -20486,
  StatusNotConnected = -20487,
  StatusSelectableAlreadyRegistered = -20488,
  StatusSelectableNotRegistered = -20489,
  StatusConnectionReset = -20491,
  StatusSelectableOtherSelector = -20492,
  StatusAddressNotAvailable = -20493,
};

}  // namespace zq
