#pragma once
// GVCP request engine: sends one request at a time over a non-blocking UDP
// socket with ids, time-outs and retries, and matches acknowledges by sender
// and id; derived classes supply the requests and judge the acknowledges.
// Threading (docs/threading.md): all request state belongs to whoever holds
// the channel lock. Queued requests run on the channel's task, which the
// selector thread fires; a synchronous request runs on its caller, which
// holds the lock from the send to the answer. Completions found while the
// lock is held are kept and called after it is released. connect,
// disconnect, setTimeout and setRetryCount may be called from any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_thread_annotations.h"
#include "zq/gev/channels/zq_gev_channel_environment.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_data.h"
#include "zq/log/zq_log.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

class CMemoryStream;

// One GVCP datagram as the engine sends or receives it.
struct CGEVControlChannelBuffer {
  static constexpr unsigned sCapacity = 548;
  unsigned mSize = 0;
  unsigned char mData[sCapacity] = {};
};

class CGEVRequestProducerChannel {
 public:
  static constexpr unsigned sDefaultTimeoutInMS = 20;
  static const CTimespan sDefaultTimeout;
  static constexpr unsigned sDefaultMaxRetryCount = 4;
  static constexpr unsigned sMaxNewRequestOneTime = 32;
  static constexpr unsigned sMaxReadOneTime = 8;
  static const CTimespan sMaxProcessDuration;
  static const CTimespan sMinTimeout;
  static constexpr const char* sLoggerName = "Gev.RequestChannel";

  explicit CGEVRequestProducerChannel(const char* taskName,
                                      const SGEVChannelEnvironment& environment = {});
  virtual ~CGEVRequestProducerChannel();
  CGEVRequestProducerChannel(const CGEVRequestProducerChannel&) = delete;
  CGEVRequestProducerChannel& operator=(const CGEVRequestProducerChannel&) = delete;

  ZQ_NODISCARD TStatus initialize();
  ZQ_NODISCARD TStatus bind(const CIpEndPoint& endPoint);
  // A request held when the peer changes ends as lost on the task; it never
  // reaches the next peer.
  ZQ_NODISCARD virtual TStatus connect(const CIpEndPoint& peer);
  virtual void disconnect();
  ZQ_NODISCARD TStatus getLocalEndPoint(CIpEndPoint& endPoint) const;
  ZQ_NODISCARD TStatus startListening();
  void stopListening();
  virtual void setTimeout(unsigned milliseconds);
  virtual void setRetryCount(unsigned count);

  CIpEndPoint getRemoteEndPoint() const;
  unsigned getTimeoutInMS() const { return mTimeoutInMS.load(std::memory_order_relaxed); }
  unsigned getRetryCount() const { return mMaxRetryCount.load(std::memory_order_relaxed); }

 protected:
  class CEventTask : public AEventTask {
   public:
    CEventTask(CGEVRequestProducerChannel& channel, const char* name);
    void getStartTimestamp(CTimestamp& timestamp) const override;
    void onProcess() override;

   private:
    CGEVRequestProducerChannel& mChannel;
  };

  ZQ_NODISCARD TStatus createAndInitializeSocket();

  // Hooks, called with the channel lock held (on the task, or on a
  // synchronous caller).
  virtual bool prepareRequestPacket(unsigned short requestId, CGEVControlChannelBuffer& buffer,
                                    bool& ackRequired) ZQ_REQUIRES(mChannelMutex);
  virtual bool onRequestAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex);
  virtual void onRequestLost() ZQ_REQUIRES(mChannelMutex);
  virtual bool hasRequestInQueue() const ZQ_REQUIRES(mChannelMutex);

  // Advanced by every successful connect and by a disconnect of a connected
  // channel; a request or event of an older generation is never sent.
  unsigned getConnectionGeneration() const {
    return mConnectionGeneration.load(std::memory_order_acquire);
  }
  // The generation (and whether it has a peer) that the task follows; what a
  // hook prepares now belongs to it. Task only.
  unsigned getObservedGeneration() const {
    return mObservedGeneration.load(std::memory_order_relaxed);
  }
  bool isObservedConnected() const ZQ_REQUIRES(mChannelMutex) { return mObservedConnected; }
  // The event producer starts every connection at request id 1.
  void setRestartRequestIdOnConnect(bool restart) { mRestartRequestIdOnConnect = restart; }
  // Derived destructors call it first, so that no run reaches their members.
  void stopTaskAndListening();

  // Runs the request that prepareRequestPacket prepares now on this thread:
  // sends it, waits on the socket for the answer and resends it until it is
  // acknowledged or lost. The caller holds mChannelMutex and no request.
  void runRequestHere() ZQ_REQUIRES(mChannelMutex);
  // Kept under the channel lock, called by whoever releases it next, with no
  // lock held.
  void addCompletion(std::function<void()> completion) ZQ_REQUIRES(mChannelMutex) {
    mCompletions.push_back(std::move(completion));
  }
  // Moves out what addCompletion kept; channel lock held.
  std::vector<std::function<void()>> takeCompletions() ZQ_REQUIRES(mChannelMutex);
  // Calls each; one that throws is logged and the others still come (each is another request's).
  void callCompletions(std::vector<std::function<void()>>& completions);
  // Whether a request is held; channel lock held.
  bool isRequestHeld() const ZQ_REQUIRES(mChannelMutex) { return mHasRequest; }

  // The channel lock: request state, the socket's sends and receives and the
  // hooks. Order: channel lock, then the peer mutex and the derived queue
  // mutexes, then the task's and the work queue's.
  mutable CMutex mChannelMutex;
  // Signalled under the channel lock when a caller's turn comes (see the
  // control channel's synchronous forms).
  CConditionVariable mTurnCondition;

  SGEVChannelEnvironment mEnvironment;
  CLogger* mLogger;
  const IClock* mClock;
  std::unique_ptr<CEventTask> mTask;

 private:
  friend class CEventTask;

  // The task's run: takes the channel lock for process(), then completes.
  void runTask();
  // True when it stopped to have completions called and is to go on.
  bool process(const CTimestamp& runEnd) ZQ_REQUIRES(mChannelMutex);
  // Reads up to sMaxReadOneTime datagrams; true when there may be more.
  // untilAnswered: stops once no request is held. firstWait: the first read
  // waits that long for a datagram; waited tells whether the socket could.
  bool readSocket(bool untilAnswered = false, const CTimespan& firstWait = CTimespan(),
                  bool* waited = nullptr) ZQ_REQUIRES(mChannelMutex);
  void processReceivedData(const CIpEndPoint& sender, CMemoryStream& datagram)
      ZQ_REQUIRES(mChannelMutex);
  void prepareRequest() ZQ_REQUIRES(mChannelMutex);
  // Within the run's budget, waits on this thread for the answer to the
  // request just sent and reads it: on a fast link the hand-over from the
  // selector to a worker costs more than the round trip. True when read.
  // Channel lock held, as for every reader of the socket.
  bool waitForAcknowledge(const CTimestamp& runEnd, bool& moreToRead) ZQ_REQUIRES(mChannelMutex);
  // stale: the peer changed since the request was prepared; nothing was sent.
  ZQ_NODISCARD TStatus sendRequest(bool& stale) ZQ_REQUIRES(mChannelMutex);
  void getTaskStartTimestamp(CTimestamp& timestamp) const;
  void onSocketSelected(ASelectable* selectable, unsigned events, void* context);
  void advanceRequestId() ZQ_REQUIRES(mChannelMutex);
  void declareRequestLost() ZQ_REQUIRES(mChannelMutex);
  void followConnectionGeneration() ZQ_REQUIRES(mChannelMutex);
  // Whether the selector reports writable; false when it could not change.
  bool watchWritable(bool watch) ZQ_REQUIRES(mChannelMutex);
  CTimespan getTimeout() const;

  std::unique_ptr<ASocket> mSocket;
  // Guards the peer and the generation against the task's sends and reads.
  mutable CMutex mPeerMutex;
  CIpEndPoint mRemoteEndPoint;
  std::atomic<unsigned> mConnectionGeneration{0};
  std::atomic<unsigned> mTimeoutInMS{sDefaultTimeoutInMS};
  std::atomic<unsigned> mMaxRetryCount{sDefaultMaxRetryCount};
  // Set by the selector thread, cleared by the lock holder's reads and sends.
  std::atomic<bool> mCanRead{false};
  std::atomic<bool> mCanWrite{true};
  // Set while the lock holder waits on the socket itself: a readable report
  // then needs no run.
  std::atomic<bool> mSocketWaiter{false};
  // From here on guarded by the channel lock, unless said otherwise.
  bool mHasRequest ZQ_GUARDED_BY(mChannelMutex) = false;
  bool mWatchingWritable ZQ_GUARDED_BY(mChannelMutex) = false;
  std::vector<std::function<void()>> mCompletions ZQ_GUARDED_BY(mChannelMutex);
  // Read by the task's start-time hook without the lock.
  CAtomicTimestamp mRequestDeadline;
  unsigned mSendCount ZQ_GUARDED_BY(mChannelMutex) = 0;
  unsigned short mRequestId ZQ_GUARDED_BY(mChannelMutex) = 1;
  unsigned mRequestGeneration ZQ_GUARDED_BY(mChannelMutex) = 0;
  // Written under the lock, read by the start-time hook without it.
  std::atomic<unsigned> mObservedGeneration{0};
  bool mObservedConnected ZQ_GUARDED_BY(mChannelMutex) = false;
  bool mRestartRequestIdOnConnect = false;
  CGEVControlChannelBuffer mSendBuffer ZQ_GUARDED_BY(mChannelMutex);
  bool mAckRequired ZQ_GUARDED_BY(mChannelMutex) = true;
  CGEVControlChannelBuffer mReceiveBuffer ZQ_GUARDED_BY(mChannelMutex);
};

}  // namespace zq
