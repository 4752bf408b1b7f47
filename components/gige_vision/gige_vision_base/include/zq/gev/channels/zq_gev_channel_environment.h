#pragma once
// What a GVCP or GVSP channel runs on: the clock its time-outs read, the work
// queue its task runs on, where its socket comes from and the selector that
// reports it. Each member left empty means the platform's, so tests may run
// a channel on a fake clock and a queue of their own without a platform.

#include <functional>
#include <memory>

#include "zq/base/time/zq_clock.h"
#include "zq/network/selectable/socket/zq_socket.h"

namespace zq {

class CWorkQueue;
class ISelector;

struct SGEVChannelEnvironment {
  using TSocketFactory = std::function<std::unique_ptr<ASocket>()>;

  const IClock* mClock = nullptr;
  CWorkQueue* mWorkQueue = nullptr;
  // A UDP socket, in blocking mode as the platform hands them out.
  TSocketFactory mSocketFactory;
  ISelector* mSelector = nullptr;

  const IClock& getClock() const;
  std::unique_ptr<ASocket> createUdpSocket() const;
  // Registers with mSelector, or with the platform's when it is null.
  ZQ_NODISCARD TStatus registerSelector(ASelectable& selectable, TSelectorCallback callback,
                                        unsigned interest) const;
};

}  // namespace zq
