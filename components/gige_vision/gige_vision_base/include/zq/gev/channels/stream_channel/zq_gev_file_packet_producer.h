#pragma once
// Device side of a GVSP file transfer: reads one file through a file operator
// and sends it as one block (leader, payload packets, trailer) through a
// transmitter stream channel, writing the packets in place into the
// transmitter's packet buffer; serves packet-resend requests for that block.
// Threading: the owner calls start, stop and reset; production runs on the
// producer's own task "file_packet_producer"; the transmitter's sender task
// calls the packet operations; resendPackets may come from any thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_operator.h"
#include "zq/gev/channels/stream_channel/zq_gev_packet_producer.h"

namespace zq {

class CGEVTransmitterStreamChannel;

class CGEVFilePacketProducer : public IGEVPacketProducer {
 public:
  class IEventHandler {
   public:
    virtual ~IEventHandler() = default;
    // The trailer has been queued.
    virtual void onFinished() = 0;
    // The block was given up before its trailer (the file could not be read,
    // or the transmitter refused a packet); nothing more of it is sent.
    virtual void onFailed(TStatus status) = 0;
  };

  struct SResendPacketInfo {
    uint32_t mFirstPacketId = 0;
    uint32_t mLastPacketId = 0;
  };

  static constexpr unsigned sMaxPacketProductionAtOnce = 16;
  // Ranges beyond this many waiting are dropped; the host asks again. The packets they name are
  // bounded too: at most one copy of the block waits (the rest of a range is cut off), so that
  // requests for the whole block cannot make the device send it again and again.
  static constexpr unsigned sMaxResendRanges = 256;
  static constexpr uint64_t sBlockId = 1;
  static constexpr unsigned sMaxLeaderLength = 295;
  static constexpr uint32_t sMaxSlotCount = 4096;

  CGEVFilePacketProducer();
  ~CGEVFilePacketProducer() override;

  // StatusInvalidArgument for a null transmitter or file operator; StatusWrongState while started,
  // while packets of the last transfer are produced or in flight. The file operator must be open
  // for reading.
  ZQ_NODISCARD TStatus start(CGEVTransmitterStreamChannel* transmitter,
                             IGEVFileOperator* fileOperator, IEventHandler* eventHandler);
  void stop();
  // Prepares a transfer without starting production.
  void reset(CGEVTransmitterStreamChannel* transmitter, IGEVFileOperator* fileOperator,
             IEventHandler* eventHandler);

  void resendPackets(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId) override;
  bool acquireReadLock(void* packet) override;
  void releaseReadLock(void* packet) override;
  uint64_t getBlockId(void* packet) const override;
  uint32_t getBufferCount(void* packet) const override;
  void getBuffer(void* packet, uint32_t index, void*& data, uint32_t& size) const override;
  void onDequeued(void* packet) override;

  bool isStarted() const { return mIsStarted.load(std::memory_order_acquire); }
  uint32_t getPacketCount() const { return mPacketCount; }
  unsigned getPacketsInFlight() const { return mPacketsInFlight.load(std::memory_order_acquire); }

 protected:
  // One run of the task: up to 16 packets; the number queued; more when the
  // last call asked to be called again.
  unsigned produceBatch(bool& more);
  // True: call again. queued: a packet went to the transmitter.
  bool producePacket(bool& queued);

 private:
  class CTask : public AEventTask {
   public:
    static constexpr const char* sTaskName = "file_packet_producer";
    explicit CTask(CGEVFilePacketProducer& producer);
    void onProcess() override;

   private:
    CGEVFilePacketProducer& mProducer;
  };

  enum EOutcome { Idle, Produced, Finished, FileFailed, QueueRefused };

  void resetLocked(CGEVTransmitterStreamChannel* transmitter, IGEVFileOperator* fileOperator,
                   IEventHandler* eventHandler);
  bool producePacketLocked(EOutcome& outcome);
  // Marks production as waiting for room; true when the blocking condition
  // already passed, so that no hand-back is missed.
  template <typename TBlocked>
  bool waitForRoom(TBlocked blocked);
  // A slot: a 16-bit length (0 = free) and the packet bytes behind it.
  unsigned char* peekNextSlot() const;
  static uint16_t loadLength(const unsigned char* slot);
  static void storeLength(unsigned char* slot, uint16_t length);
  // False when the file could not be read for a payload packet.
  bool writePacket(uint32_t id, bool isResend, unsigned char* slot);
  void failTransfer();

  CGEVTransmitterStreamChannel* mTransmitter = nullptr;
  IGEVFileOperator* mFileOperator = nullptr;
  IEventHandler* mEventHandler = nullptr;
  unsigned char* mPacketBuffer = nullptr;
  uint32_t mPacketBufferSize = 0;
  uint32_t mFileSize = 0;
  uint16_t mMaxPacketLength = 0;
  uint16_t mPayloadSizePerPacket = 0;
  uint16_t mSlotSize = 0;
  uint32_t mSlotCount = 0;
  uint32_t mPacketCount = 0;
  uint32_t mFilePosition = 0;
  uint32_t mNextSlotIndex = 0;
  uint32_t mNextPacketId = 0;
  std::atomic<bool> mIsStarted{false};
  bool mFailed = false;
  std::unique_ptr<CTask> mTask;
  std::deque<SResendPacketInfo> mResendQueue;
  CMutex mResendQueueMutex;
  // Serialises production against start and reset.
  CMutex mProductionMutex;
  std::atomic<bool> mIsResendQueueEmpty{true};
  std::atomic<bool> mHasNewPackets{false};
  std::atomic<unsigned> mPacketsInFlight{0};
  // Set when production stopped for a full queue or a busy slot: only then
  // does a packet handed back need to fire the task.
  std::atomic<bool> mWaitingForRoom{false};
  // Under mResendQueueMutex: what resend requests are checked against, and the packets the
  // queued ranges still name (at most mResendablePacketCount).
  uint32_t mResendablePacketCount = 0;
  uint32_t mQueuedResendPackets = 0;
  unsigned char mLeaderPacket[sMaxLeaderLength] = {};
  uint16_t mLeaderPacketLength = 0;
  unsigned char mPayloadPacketHeader[20] = {};
  unsigned char mTrailerPacket[24] = {};
  uint16_t mTrailerPacketLength = 0;
  unsigned char mResendFlag[2] = {0x00, 0x01};
};

}  // namespace zq
