#pragma once
// Base of the GVCP end points that receive requests: a bound non-blocking UDP
// socket on the selector, an event task that reads datagrams on a worker, and
// one answer datagram that may wait until the socket takes it.
// Threading: the selector thread only sets the readiness flags and fires the
// task; reading, request handling and answering run on the task, one run at a
// time. Set-up and destruction belong to the owner's thread.

#include <atomic>
#include <memory>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/gev/channels/zq_gev_channel_environment.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/log/zq_log.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

class CMemoryStream;

class CGEVRequestConsumerChannel {
 public:
  static constexpr const char* sLoggerName = "Gev.RequestConsumerChannel";
  static constexpr unsigned sBufferSize = 548;

  struct SOutgoingData {
    bool mPending = false;
    unsigned mSize = 0;
    unsigned char mData[sBufferSize] = {};
    CIpEndPoint mDestination;
  };

  CGEVRequestConsumerChannel(const CIpEndPoint& localEndPoint, const char* taskName,
                             const SGEVChannelEnvironment& environment = {});
  virtual ~CGEVRequestConsumerChannel();
  CGEVRequestConsumerChannel(const CGEVRequestConsumerChannel&) = delete;
  CGEVRequestConsumerChannel& operator=(const CGEVRequestConsumerChannel&) = delete;

  ZQ_NODISCARD TStatus initialize();
  ZQ_NODISCARD TStatus startListening();
  void stopListening();
  // The bound address and port once initialised.
  const CIpEndPoint& getLocalEndPoint() const { return mLocalEndPoint; }

 protected:
  class CTask : public AEventTask {
   public:
    CTask(CGEVRequestConsumerChannel& channel, const char* name);
    void getStartTimestamp(CTimestamp& timestamp) const override;
    void onProcess() override;

   private:
    CGEVRequestConsumerChannel& mChannel;
  };

  ZQ_NODISCARD TStatus createAndInitializeSocket();
  virtual void processReceivedData(CMemoryStream& data, const CIpEndPoint& sender);
  // Sends what is pending; true while something still is.
  virtual bool writeSocket();
  // One send attempt of a pending record.
  void sendBuffer(SOutgoingData& record);
  void setWritePending() { mWritePending.store(true, std::memory_order_release); }
  // Derived destructors call it first, so that no run reaches their members.
  void stopTaskAndListening();

  SGEVChannelEnvironment mEnvironment;
  CLogger* mLogger;
  const IClock* mClock;

 private:
  void onSocketSelected(ASelectable* selectable, unsigned events, void* context);
  void getTaskStartTimestamp(CTimestamp& timestamp) const;
  void onTaskProcess();
  bool readSocket();

  CIpEndPoint mLocalEndPoint;
  std::unique_ptr<ASocket> mSocket;
  std::atomic<bool> mCanRead{false};
  std::atomic<bool> mCanWrite{true};
  bool mSendBlocked = false;
  unsigned char mReceiveBuffer[sBufferSize] = {};
  std::atomic<bool> mWritePending{false};
  unsigned mMaxReadOneTime = 8;
  CAtomicTimestamp mTaskStartTimestamp;
  CTask mTask;
};

}  // namespace zq
