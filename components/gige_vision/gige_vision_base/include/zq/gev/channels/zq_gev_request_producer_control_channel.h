#pragma once
// Host side of the GVCP control channel: queues register and memory reads and
// writes and packet-resend requests, turns each into one command for the
// request engine and completes it from the acknowledge or the loss.
// Threading (docs/threading.md): the operations may be called from any
// thread. Completions of the asynchronous forms and the event handler run on
// the channel's task (rejected arguments complete on the caller), always with
// no lock of the channel held. A synchronous form with wait true runs its
// request on the calling thread under the channel lock, after every request
// queued before it; it must not be called from a completion.

#include <functional>
#include <memory>

#include "zq/concurrency/zq_mutex.h"
#include "zq/gev/channels/zq_dynamic_ring_buffer.h"
#include "zq/gev/channels/zq_gev_control_channel_command_writer.h"
#include "zq/gev/channels/zq_gev_request_producer_channel.h"

namespace zq {

class CGEVRequestProducerControlChannel : public CGEVRequestProducerChannel,
                                          public CGEVControlChannelCommandWriter {
 public:
  class IEventHandler {
   public:
    virtual ~IEventHandler() = default;
    virtual void onRequestLost() = 0;
  };

  using TReadRegCompletion = std::function<void(EGigEVisionStatus status, unsigned value)>;
  using TWriteRegCompletion = std::function<void(EGigEVisionStatus status)>;
  using TReadMemCompletion =
      std::function<void(EGigEVisionStatus status, unsigned short bytesRead)>;
  using TWriteMemCompletion =
      std::function<void(EGigEVisionStatus status, unsigned short bytesWritten)>;

  static constexpr unsigned sInitialRingBufferCapacity = 512;
  static constexpr unsigned sMaxMemoryTransferSize = 536;

  CGEVRequestProducerControlChannel(const char* name, IEventHandler* eventHandler,
                                    const SGEVChannelEnvironment& environment = {});
  ~CGEVRequestProducerControlChannel() override;

  // Register values travel as their four wire bytes, unchanged.
  void readRegAsync(unsigned address, bool acknowledge, TReadRegCompletion completion);
  void writeRegAsync(unsigned address, unsigned value, bool acknowledge,
                     TWriteRegCompletion completion);
  // The destination must stay valid until the completion.
  void readMemAsync(unsigned address, void* destination, unsigned count, bool acknowledge,
                    TReadMemCompletion completion);
  // Without acknowledge the bytes are copied at once; otherwise the source must
  // stay valid until the completion.
  void writeMemAsync(unsigned address, const unsigned char* source, unsigned count,
                     bool acknowledge, TWriteMemCompletion completion);
  void packetResend(unsigned short streamChannelIndex, unsigned long long blockId,
                    unsigned firstPacketId, unsigned lastPacketId);

  EGigEVisionStatus readReg(unsigned address, unsigned& value, bool wait);
  EGigEVisionStatus writeReg(unsigned address, unsigned value, bool wait);
  // One WRITEREG with count (1 to sGEVMaxWriteRegCount) pairs of address and value image; the
  // device writes them in order up to the first it refuses. Waits for the acknowledgement: its
  // status, and in index its index field (the pairs written; on a failure the failing pair's
  // place) when it carries one, else 0. 0x8002 for a count out of range, 0x8005 for an address
  // that is not a multiple of 4 (nothing sent).
  EGigEVisionStatus writeRegs(const uint32_t* pairs, unsigned count, unsigned& index);
  EGigEVisionStatus readMem(unsigned address, void* destination, unsigned count,
                            unsigned& bytesRead, bool wait);
  EGigEVisionStatus writeMem(unsigned address, const unsigned char* source, unsigned count,
                             unsigned& bytesWritten, bool wait);

  unsigned getQueueCapacity() const;

 protected:
  bool prepareRequestPacket(unsigned short requestId, CGEVControlChannelBuffer& buffer,
                            bool& ackRequired) ZQ_REQUIRES(mChannelMutex) override;
  bool onRequestAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex) override;
  void onRequestLost() ZQ_REQUIRES(mChannelMutex) override;
  bool hasRequestInQueue() const ZQ_REQUIRES(mChannelMutex) override;

 private:
  // A command with, for a WRITEMEM sent without acknowledge, its own copy of
  // the bytes (on the heap, so that moving the record keeps the pointer).
  // With a ticket it is no command but the place of a synchronous caller.
  struct SQueuedCommand {
    SCommandInfo mInfo;
    std::unique_ptr<unsigned char[]> mOwnedData;
    unsigned mTicket = 0;
  };

  // here: run on this thread now (the synchronous forms), else queue it.
  template <typename TInfo>
  void queueCommand(EGEVPacketType code, bool acknowledge, TInfo&& info, bool here,
                    std::unique_ptr<unsigned char[]> ownedData = nullptr);
  void runHere(SQueuedCommand& command) ZQ_EXCLUDES(mChannelMutex);
  // Channel lock held: returns once every request queued before is done.
  void waitForTurn(CMutexGuard<CMutex>& guard) ZQ_REQUIRES(mChannelMutex);
  bool isQueueEmpty() const;
  void buildPacket(const SCommandInfo& info, unsigned short requestId,
                   CGEVControlChannelBuffer& buffer);
  void startReadReg(unsigned address, bool acknowledge, TReadRegCompletion completion, bool here);
  void startWriteReg(unsigned address, unsigned value, bool acknowledge,
                     TWriteRegCompletion completion, bool here);
  void startReadMem(unsigned address, void* destination, unsigned count, bool acknowledge,
                    TReadMemCompletion completion, bool here);
  void startWriteMem(unsigned address, const unsigned char* source, unsigned count,
                     bool acknowledge, TWriteMemCompletion completion, bool here);
  bool onReadRegAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex);
  bool onWriteRegAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex);
  bool onReadMemAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex);
  bool onWriteMemAcknowledged(const SGEVAcknowledgeHeader& header, CMemoryStream& payload)
      ZQ_REQUIRES(mChannelMutex);

  IEventHandler* mEventHandler;
  mutable CMutex mQueueMutex;
  CDynamicRingBuffer<SQueuedCommand> mQueue;
  // Guarded by the channel lock.
  bool mHasPendingCommand ZQ_GUARDED_BY(mChannelMutex) = false;
  SQueuedCommand mPendingCommand ZQ_GUARDED_BY(mChannelMutex);
  SQueuedCommand mInFlightCommand ZQ_GUARDED_BY(mChannelMutex);
  // The synchronous caller's command while it holds the lock.
  SQueuedCommand* mCallerCommand ZQ_GUARDED_BY(mChannelMutex) = nullptr;
  unsigned mLastTicket ZQ_GUARDED_BY(mChannelMutex) = 0;
  // The ticket whose caller may go now; 0 for none.
  unsigned mGrantedTicket ZQ_GUARDED_BY(mChannelMutex) = 0;
};

}  // namespace zq
