#pragma once
// Gives every asynchronous request of a port a bounded end: the request's
// completion runs once, with the transport's status when the transport
// completes in time, else with 0x8007 on a worker of the queue once the time
// limit passed. The transport works on a copy of the bytes that the timer
// owns, so a transport that completes late never touches the caller's buffer
// nor a gone node. Thread-safe. Requests still outstanding when the timer is
// destroyed are dropped without completion (their nodes go with it); the
// destructor waits for completions running on other threads.

#include <memory>

#include "zq/base/time/zq_timespan.h"
#include "zq/genicam/zq_genicam_status.h"
#include "zq/genicam/zq_genicam_transport_layer.h"

namespace zq {

class CWorkQueue;

class CGenICamClientRequestTimer {
 public:
  static constexpr CTimespan sDefaultTimeLimit{5, 0};

  // A null queue means the platform's; without one the timer runs a worker
  // of its own.
  explicit CGenICamClientRequestTimer(CWorkQueue* queue, CTimespan limit = sDefaultTimeLimit);
  ~CGenICamClientRequestTimer();
  CGenICamClientRequestTimer(const CGenICamClientRequestTimer&) = delete;
  CGenICamClientRequestTimer& operator=(const CGenICamClientRequestTimer&) = delete;

  // Requests started later get this limit.
  void setTimeLimit(CTimespan limit);
  // Outstanding and later requests never complete; returns once no
  // completion runs on another thread. The destructor closes.
  void close();

  void readAsync(IGenICamTransportLayer& layer, unsigned char* buffer, long long address,
                 long long length, const TGenICamCompletion& completion);
  void writeAsync(IGenICamTransportLayer& layer, const unsigned char* buffer, long long address,
                  long long length, const TGenICamCompletion& completion);

  struct SRequest;
  struct SShared;

 private:
  class CTask;

  std::shared_ptr<SRequest> start(long long length, const TGenICamCompletion& completion);

  std::unique_ptr<CWorkQueue> mOwnQueue;
  std::shared_ptr<SShared> mShared;
  std::unique_ptr<CTask> mTask;
};

}  // namespace zq
