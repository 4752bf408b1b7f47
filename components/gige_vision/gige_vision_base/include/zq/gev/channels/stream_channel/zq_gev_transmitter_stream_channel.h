#pragma once
// Device end of a GVSP stream channel: queues a producer's new and resent
// packets and sends them in batches of up to 64 datagrams, resends first,
// paced by a packet interval or a rate limiter; sends never-fragmented test
// packets; hands every packet back to its producer after sending, on abort and
// on closing.
// Threading: one producer thread at a time queues (the queues are lock-free
// between it and the sender task "gvsp_send_task"); the owner's threads call
// open, close, resend, fireTestPacket and onAcquisitionAborted, the last and
// close blocking until the sender task has emptied the queues.

#include <atomic>
#include <memory>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/stream_channel/zq_gev_packet_producer.h"
#include "zq/gev/channels/stream_channel/zq_gev_rate_limiter_base.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_base.h"
#include "zq/network/zq_message_buffer_array.h"

namespace zq {

class CGEVTransmitterStreamChannel : public CGEVStreamChannelBase {
 public:
  static constexpr unsigned sSendBufferSize = 244480;
  static const CTimespan sMaxElapsedTime;
  static constexpr unsigned sPacketBufferSize = 52428800;
  static constexpr unsigned sQueueCapacity = 1024;
  static constexpr unsigned sMaxBatchPackets = 64;
  static constexpr unsigned sMaxBatchBuffers = 640;
  static constexpr unsigned sTestPacketSize = 3772;
  static constexpr unsigned sLimiterLookAhead = 76000;

  // One writer and one reader, no lock: only the count is shared.
  class CPacketRefRingBuffer {
   public:
    explicit CPacketRefRingBuffer(unsigned capacity);
    bool addNewElement(const CGEVTransmitterPacketReference& reference);
    // wasEmpty: nothing was queued before, so the sender may be idle.
    bool addNewElement(const CGEVTransmitterPacketReference& reference, bool& wasEmpty);
    unsigned getCount() const { return mCount.load(std::memory_order_acquire); }
    unsigned getCapacity() const { return mCapacity; }
    bool isFull() const { return getCount() == mCapacity; }

   private:
    friend class CGEVTransmitterStreamChannel;
    unsigned mCapacity;
    std::unique_ptr<CGEVTransmitterPacketReference[]> mElements;
    unsigned mWriteIndex = 0;
    unsigned mReadIndex = 0;
    std::atomic<unsigned> mCount{0};
  };

  // limiter is not owned; clock defaults to the platform's.
  CGEVTransmitterStreamChannel(const CIpEndPoint& localEndPoint, CGevRateLimiterBase* rateLimiter,
                               const IClock* clock = nullptr);
  ~CGEVTransmitterStreamChannel() override;

  ZQ_NODISCARD TStatus initialize();
  void setPacketProducer(IGEVPacketProducer* producer);
  // False when the channel is not open or the queue is full: the packet stays
  // the producer's and the channel never calls onDequeued for it.
  bool queueNewPacket(const CGEVTransmitterPacketReference& reference);
  bool queueResendPacket(const CGEVTransmitterPacketReference& reference);
  // Packets queued between the two (by the one producer thread) wake the
  // sender task once, at the end, so that it finds the burst and not only
  // its first packet.
  void beginPacketBurst();
  void endPacketBurst();
  bool isNewPacketQueueFull() const { return mNewPacketQueue.isFull(); }
  bool isResendPacketQueueFull() const { return mResendPacketQueue.isFull(); }
  void setDoNotFragment(bool enabled);
  void fireTestPacket();
  // Zero: unpaced, or paced by the rate limiter.
  void setPacketInterval(const CTimespan& interval);

  void resend(unsigned long long blockId, unsigned firstPacketId, unsigned lastPacketId) override;
  void onAcquisitionAborted() override;

  uint64_t getLastBlockId() const { return mLastBlockId.load(std::memory_order_acquire); }
  const unsigned char* getTestPacket() const { return mTestPacketBuffer.get(); }

 protected:
  void onClosing() override;

  // One run of the sender task; true while packets remain queued.
  bool sendPackets();
  void sendPackets(unsigned maxPackets, unsigned maxBytes, unsigned& sentPackets,
                   unsigned& sentBytes);
  void getStartTimestamp(CTimestamp& timestamp) const;

 private:
  class CTask : public AEventTask {
   public:
    static constexpr const char* sTaskName = "gvsp_send_task";
    explicit CTask(CGEVTransmitterStreamChannel& channel);
    void getStartTimestamp(CTimestamp& timestamp) const override;
    void onProcess() override;

   private:
    CGEVTransmitterStreamChannel& mChannel;
  };

  ZQ_NODISCARD TStatus createAndInitializeSocket();
  ZQ_NODISCARD TStatus initializeTestPacketBuffer();
  ZQ_NODISCARD TStatus createMessageBufferArray();
  bool queuePacket(CPacketRefRingBuffer& queue, const CGEVTransmitterPacketReference& reference);
  // Records each collected datagram's bytes (with the 28 of IP and UDP) in packetBytes.
  void addQueuedPackets(CPacketRefRingBuffer& queue, unsigned maxPackets, unsigned maxBytes,
                        unsigned* packetBytes, unsigned& addedPackets, unsigned& addedBytes);
  void removeQueuedPackets(CPacketRefRingBuffer& queue, unsigned count, uint64_t& lastBlockId);
  void releaseQueuedPackets(CPacketRefRingBuffer& queue, unsigned from, unsigned count);
  // Hands back up to limit queued packets, oldest first; closing takes all,
  // as nothing is queued once the state has left Open.
  void discardQueuedPackets(CPacketRefRingBuffer& queue, unsigned limit = ~0u);
  void onSocketSelected(unsigned events);
  // The sender task's: whether the selector reports writable; false on failure.
  bool watchWritable(bool watch);

  CGevRateLimiterBase* mRateLimiter;
  const IClock* mClock;
  bool mDoNotFragment = false;
  std::unique_ptr<unsigned char[]> mTestPacketBuffer;
  std::unique_ptr<AMessageBufferArray> mMessageBufferArray;
  std::atomic<int64_t> mPacketIntervalNs{0};
  CAtomicTimestamp mNextStartTimestamp;
  std::atomic<IGEVPacketProducer*> mPacketProducer{nullptr};
  CPacketRefRingBuffer mNewPacketQueue;
  CPacketRefRingBuffer mResendPacketQueue;
  CTimestamp mLastSendTimestamp;
  unsigned mBatchBytes[sMaxBatchPackets] = {};
  std::atomic<uint64_t> mLastBlockId{0};
  // False from a send that would block until the selector reports writable.
  std::atomic<bool> mCanWrite{true};
  bool mWatchingWritable = false;
  std::unique_ptr<CTask> mTask;
  std::atomic<bool> mIsAborting{false};
  // Used by the producer thread only.
  std::atomic<bool> mInBurst{false};
  std::atomic<bool> mBurstNeedsFire{false};
  // Each handshake waits for a run that began after its own request, so a
  // leftover signal of an earlier one cannot end it early.
  CMutex mAbortMutex;
  std::atomic<unsigned> mAbortRequests{0};
  std::atomic<unsigned> mAbortsDone{0};
  CEvent mAbortEvent;
  std::atomic<unsigned> mCloseRequests{0};
  std::atomic<unsigned> mClosesDone{0};
  CEvent mClosingEvent;
};

}  // namespace zq
