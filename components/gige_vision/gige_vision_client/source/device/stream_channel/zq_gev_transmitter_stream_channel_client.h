#pragma once
// The host's receiver of one GVSP stream channel: reads datagrams in batches
// straight into the slots of one packet buffer, reassembles blocks in a ring,
// requests lost packets again, asks the device's transfer queue when a running
// stream goes quiet, finds the packet size with test packets, and hands every
// block in order to its listener without copying.
// Threading: the selector thread marks the socket readable and fires the
// reading task ("_recv"), which alone fills slots. The manager's body
// ("_mgr") alone owns the block ring and calls the listener under
// mListenerMutex; it never runs twice at once, but not always on its own
// task: after each round of up to sReadRoundSize datagrams the reading task
// runs it on its own thread when it is idle (runHereOrFire), and only fires it
// when it is busy elsewhere, then reads on while the socket stays readable
// (sReadRounds rounds, then it yields to the queue). So a steady stream costs
// one hand-over per wake-up of the socket, not two per batch. While a stream
// of bursts flows (reports muted) the reading task waits for the next burst
// on its own thread, up to sStreamLingerTime, and yields to the queue at
// least every sMaxReadRunTime: no selector round and no hand-over a burst.
// Resend and queue-check times arm the timer task ("_tmr"), which runs the
// manager the same way, so that the manager is never left queued for a later
// time. The discovery task ("_mtu") runs packet-size discovery while the
// channel opens; slots come back under mFreeSlotLock from any thread (during
// a delivery run, those the delivering thread releases come back at its
// end). The owner's thread calls initialize, open, close, the acquisition
// hooks and the setters; the run hand-over is lock-free (atomics). An owner
// that drives the task bodies itself (tests, benchmarks) gets no tasks and
// calls run*Task on one thread.
// The reading task's read path (all of it but the delivery it runs) runs
// only while the channel is open: a close waits for it to leave and holds it
// off, an open lets it in once the socket is connected and the slots and
// receive offload are set up (mReadingGate); runs meanwhile skip. Slots are
// cut anew only for another datagram size, and then only while every slot is
// home and the manager is held off (mManagerGate).
// The member functions live in files by concern: this name's .cpp (set-up,
// open and close, acquisition), _reading (socket and slots), _reassembly
// (blocks and delivery), _resends (resends and the device-queue check) and
// _packet_size_discovery.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/time/zq_clock.h"
#include "zq/base/time/zq_timespan.h"
#include "zq/base/time/zq_timestamp.h"
#include "zq/concurrency/zq_condition_variable.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/concurrency/zq_spin_lock.h"
#include "zq/concurrency/zq_thread_annotations.h"
#include "zq/concurrency/zq_triple_buffer.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_base.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_data.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_channel_device.h"
#include "zq/gev/client/stream_channel/zq_gev_stream_listener.h"

namespace zq {

class CGEVTransmitterStreamChannelClient : public CGEVStreamChannelBase {
 public:
  static constexpr unsigned sSocketReceiveBufferSize = 33554432;
  static constexpr unsigned sDefaultPacketBufferSize = 52428800;
  static constexpr unsigned sDefaultRecordsPerSlot = 2;
  static constexpr unsigned sMaxRecordsPerSlot = 8;
  static constexpr unsigned sReceivedRingSize = 8192;
  static constexpr unsigned sBlockRingSize = 0x4000;
  static constexpr unsigned sNumberOfPacketsToSendInARow = 24;
  static constexpr unsigned sManagerBatchSize = 32;
  // Messages one receive call asks the system for, filling at most
  // sReadCallSlots slots: what a round read is placed while it is still in
  // the caches (a whole burst of coalesced datagrams is megabytes).
  static constexpr unsigned sReadBatchSize = 64;
  static constexpr unsigned sReadCallSlots = 288;
  // The reading task delivers after this many datagrams, and yields to the
  // queue after this many rounds while the socket stays readable.
  static constexpr unsigned sReadRoundSize = 256;
  static constexpr unsigned sReadRounds = 64;
  // A round of at least this many datagrams turns the selector's readable
  // reports off while it is delivered (fewer: the reports stay on).
  static constexpr unsigned sMuteBurstSize = 64;
  // With receive offload (UDP_GRO) one receive may hold several datagrams:
  // each message is given slots for the largest one, up to this many; the
  // reading task holds at most sSpareSlotCapacity slots.
  static constexpr unsigned sMaxGroSegments = 128;
  static constexpr unsigned sSpareSlotCapacity = 1024;
  // A block more than this many ids ahead of the newest block created is
  // taken as corrupt and dropped; only a steady stream of such packets
  // (sResyncPacketCount in a row) moves the reading block there.
  static constexpr unsigned sMaxBlockIdJump = 64;
  static constexpr unsigned sResyncPacketCount = 16;
  static constexpr uint16_t sMaxTestPacketSize = 3800;
  static constexpr uint16_t sInitialFailedPacketSize = 3804;
  static constexpr unsigned sMaxDiscoverMTUAttemptCount = 3;
  static const CTimespan sDelayForRightCondition;
  static const CTimespan sReceivePacketTimeouts[4];
  static const CTimespan sRemainingPacketCheckDelay;
  static const CTimespan sMinIntervalBetweenAcquisitions;
  // What one run of the populate task faults in: a few milliseconds of a worker at most.
  static constexpr uintptr_t sPopulateRunBytes = uintptr_t{8} << 20;
  static const CTimespan sDiscoverMTUTimeouts;
  static const CTimespan sWaitForTestPacketInterval;
  static const CTimespan sOverrunWarningInterval;
  // A give-up found due while datagrams wait unread is looked at again after this.
  static const CTimespan sCatchUpRetryDelay;
  // Muted and drained, the reading task waits this long for the stream's
  // next datagram on its own thread before it listens to the selector again;
  // once one came it sleeps sCoalesceTime, so that one read takes what the
  // device sent meanwhile. It yields to the queue after sMaxReadRunTime.
  static const CTimespan sStreamLingerTime;
  static const CTimespan sCoalesceTime;
  static const CTimespan sMaxReadRunTime;
  // An open that would cut the slots anew waits this long for a manager's
  // run (it may be delivering) before it keeps the slots there are.
  static const CTimespan sSlotCutWait;
  static const std::string sLoggerName;
  static const std::string sMTUDiscoveryLoggerName;

  struct SOptions {
    const IClock* mClock = nullptr;  // null: the platform's clock
    CWorkQueue* mQueue = nullptr;    // null: the platform's work queue
    // No tasks and no selector registration: the owner calls run*Task.
    bool mDriveTasksByOwner = false;
    unsigned mPacketBufferSize = sDefaultPacketBufferSize;
    // Non-zero: open() uses this packet size and skips test-packet discovery.
    uint16_t mFixedPacketSize = 0;
    // UDP_GRO where the kernel offers it. Switching it on and off costs the
    // system a code patch (some 0.1 s at close): off for short-lived owners.
    bool mReceiveOffload = true;
    // Every resend window (sReceivePacketTimeouts) this many times as long:
    // for a sensor in the owner's own process on a loaded machine, which
    // answers later than a device would.
    unsigned mResendWindowFactor = 1;
    // Packet records this many times the slots (1 to sMaxRecordsPerSlot): a packet found
    // missing takes a record without a slot, and while delivery waits for the head block's
    // resends the blocks behind it hold every slot.
    unsigned mRecordsPerSlot = sDefaultRecordsPerSlot;
  };

  // Slot accounting; every slot is in exactly one place.
  struct SSlotCounts {
    unsigned mTotal = 0;
    unsigned mFree = 0;
    unsigned mSpare = 0;     // taken by the reading task, not yet filled
    unsigned mReceived = 0;  // queued for the manager
    unsigned mInBlocks = 0;  // placed in blocks, not yet delivered
    unsigned mHeld = 0;      // in packet references
  };

  CGEVTransmitterStreamChannelClient(IGevStreamChannelDevice& device, unsigned channelIndex,
                                     const CIpEndPoint& localEndPoint, const std::string& name);
  CGEVTransmitterStreamChannelClient(IGevStreamChannelDevice& device, unsigned channelIndex,
                                     const CIpEndPoint& localEndPoint, const std::string& name,
                                     const SOptions& options);
  // Waits until every packet reference handed out has been released.
  ~CGEVTransmitterStreamChannelClient() override;

  // -4098 a second time; -4105 without the stream-channel features.
  TStatus initialize();

  void setStreamListener(IGevStreamListener* listener);
  // Before arming: leader and trailer expected in every block.
  void setIsLeaderAndTrailerExpected(bool leader, bool trailer);
  // Before the start: the most a block holds whatever PayloadSize the device announces (what
  // its layout needs; 0 for no limit). The owner's thread, as the start.
  void setPayloadSizeLimit(uint32_t bytes) { mPayloadSizeLimit = bytes; }

  void onAcquisitionArmed() override;
  void onAcquisitionStarted() override;
  void onAcquisitionStopped() override;
  void onAcquisitionAborted() override;
  void resend(unsigned long long blockId, unsigned firstPacketId, unsigned lastPacketId) override;

  // The packet size agreed with the device (IP and UDP headers counted).
  uint16_t getAgreedPacketSize() const { return mAgreedPacketSize; }
  uint16_t getMaxDatagramSize() const { return mMaxDatagramSize; }
  unsigned getSlotCount() const { return mSlotCount; }
  unsigned getRecordCount() const { return mRecordCount; }
  // Whether the populate went through the whole packet buffer (or gave up where the system
  // populates nothing on request).
  bool isPacketBufferPopulated() const {
    return mIsBufferPopulated.load(std::memory_order_acquire);
  }
  // What the system granted of sSocketReceiveBufferSize; 0 without a socket.
  unsigned getEffectiveReceiveBufferSize() const;
  // Valid on the manager's thread or while no task runs.
  SSlotCounts getSlotCounts() const;
  unsigned getOutstandingReferenceCount() const {
    return mHeldRefs.load(std::memory_order_acquire);
  }
  uint64_t getDeliveredBlockCount() const {
    return mDeliveredBlockCount.load(std::memory_order_relaxed);
  }
  uint64_t getReceivedBytes() const { return mReceivedBytes.load(std::memory_order_relaxed); }
  uint64_t getRequestedPacketCount() const {
    return mRequestedPacketCount.load(std::memory_order_relaxed);
  }
  uint64_t getResendRequestCount() const {
    return mResendRequestCount.load(std::memory_order_relaxed);
  }
  uint64_t getGivenUpPacketCount() const {
    return mGivenUpPacketCount.load(std::memory_order_relaxed);
  }
  // Blocks delivered with a gap (a packet without data, or ended before their end), and what
  // made the gaps: packets given up (above), packets the device answered it cannot send,
  // packets that came with another failing status, and blocks of which nothing came that
  // ended because the stream moved on. Since the start.
  uint64_t getGapBlockCount() const { return mGapBlockCount.load(std::memory_order_relaxed); }
  uint64_t getUnavailablePacketCount() const {
    return mUnavailablePacketCount.load(std::memory_order_relaxed);
  }
  uint64_t getFailedStatusPacketCount() const {
    return mFailedStatusPacketCount.load(std::memory_order_relaxed);
  }
  uint64_t getEmptyBlockCount() const { return mEmptyBlockCount.load(std::memory_order_relaxed); }
  // Packets that came while every packet record was in use (the blocks behind a gap filled
  // the buffer): dropped, and asked for again as missing.
  uint64_t getNoRoomPacketCount() const {
    return mNoRoomPacketCount.load(std::memory_order_relaxed);
  }
  // Receive calls that returned data, the messages they returned and the
  // datagrams those carried (with receive offload several per message):
  // since the receiver was made.
  uint64_t getReceiveCallCount() const { return mReceiveCallCount.load(std::memory_order_relaxed); }
  uint64_t getReceivedMessageCount() const {
    return mReceivedMessageCount.load(std::memory_order_relaxed);
  }
  uint64_t getReceivedDatagramCount() const {
    return mReceivedDatagramCount.load(std::memory_order_relaxed);
  }
  uint32_t getStandardLastPacketId() const { return mStandardLastPacketId; }
  uint32_t getExtendedLastPacketId() const { return mExtendedLastPacketId; }
  bool isReaderStalled() const { return mIsReaderStalled.load(std::memory_order_acquire); }

  // Owner-driven bodies (SOptions::mDriveTasksByOwner): the reading task
  // (after marking the socket readable), the manager task, discovery.
  void runReadingTask();
  void runManagerTask();
  void runMTUDiscoveryTask();

  // Statistics arithmetic, for the end-of-acquisition log record.
  struct SStatistics {
    uint64_t mDurationMs = 0;
    uint64_t mBlocksPerSecond = 0;
    uint64_t mMbps = 0;
    uint64_t mMBps = 0;
  };
  static SStatistics computeStatistics(const CTimespan& duration, uint64_t blocks, uint64_t bytes);
  // Payload packets per block: the 8-byte and the 20-byte header forms.
  static void computePacketCounts(uint32_t payloadSize, uint32_t maxDatagramSize,
                                  uint32_t& standardCount, uint32_t& extendedCount);
  // Slots of a buffer of bufferSize bytes for datagrams of maxDatagramSize.
  static unsigned computeSlotCount(unsigned bufferSize, unsigned maxDatagramSize);

  // Returns a slot handed out in a packet reference.
  void releaseHeldSlot(CGEVTransmitterStreamChannelBufferRef* slot);

  // The place of one packet in a block. Its state byte (bits 0-2 resend
  // attempts, 4 = given up; bit 3 will not arrive) lives in a byte array
  // beside the records, so that no padding is paid for it: with the slot's
  // length and free-ring entry a slot costs 35 bytes of bookkeeping on 32-bit
  // systems.
  struct SPacketRef {
    CTimestamp mDeadline;
    SPacketRef* mNext;
    SPacketRef* mNextMissing;
    SPacketRef* mPreviousMissing;
    CGEVTransmitterStreamChannelBufferRef* mSlot;
    uint32_t mPacketId;
  };

 protected:
  EGigEVisionStatus onOpened() override;
  void onClosing() override;

 private:
  class CTask : public AEventTask {
   public:
    using TStart = void (CGEVTransmitterStreamChannelClient::*)(CTimestamp&) const;
    using TBody = void (CGEVTransmitterStreamChannelClient::*)();
    CTask(CGEVTransmitterStreamChannelClient& owner, CWorkQueue* queue, const std::string& name,
          TStart start, TBody body)
        : AEventTask(queue, name), mOwner(owner), mStart(start), mBody(body) {}
    void getStartTimestamp(CTimestamp& timestamp) const override { (mOwner.*mStart)(timestamp); }
    void onProcess() override { (mOwner.*mBody)(); }

   private:
    CGEVTransmitterStreamChannelClient& mOwner;
    TStart mStart;
    TBody mBody;
  };

  // A packet record's state byte.
  static constexpr uint8_t sAttemptMask = 0x07;
  static constexpr uint8_t sGivenUpAttempts = 4;
  static constexpr uint8_t sWillNotArrive = 0x08;

  struct SBlockInfo {
    uint64_t mBlockId;  // unwrapped; 0 = free record
    SPacketRef* mFirstPacket;
    SPacketRef* mLastPacket;
    SPacketRef* mFirstMissing;
    SPacketRef* mLastMissing;
    uint32_t mMissingCount;
    uint32_t mLastPacketId;
    // Delivery's progress, kept across runs that stop inside the block.
    uint32_t mLastDeliveredId;
    bool mHasDelivered;
    // A packet without data was delivered.
    bool mHasGap;
  };

  // What the device's completions hold of the receiver: they run only while
  // it is open, and close() waits for those that run. The destructor closes
  // it first, so a completion that comes later (a request still under way
  // at a disconnect) reaches nothing.
  class CCompletionGate {
   public:
    bool enter();
    void leave();
    void close();

   private:
    CMutex mMutex;
    CConditionVariable mLeft;
    bool mIsOpen ZQ_GUARDED_BY(mMutex) = true;
    unsigned mRunning ZQ_GUARDED_BY(mMutex) = 0;
  };
  // Keeps a task's runs off what the owner changes: hold() waits until no run
  // is inside; a run that comes while it is held skips. Lock-free, so that a
  // run pays two atomic steps; the owner spins (the runs it waits for are short).
  class CRunGate {
   public:
    explicit CRunGate(bool held) : mIsHeld(held) {}
    bool enter();
    void leave();
    bool isHeld() const { return mIsHeld.load(std::memory_order_relaxed); }
    // False when a run was still inside after `limit` (the gate stays held).
    bool hold(const CTimespan& limit);
    void release();

   private:
    std::atomic<bool> mIsHeld;
    std::atomic<unsigned> mInside{0};
  };

  // The body as a completion for the device, passed the gate first.
  template <typename TBody>
  auto gated(TBody body) const {
    return [gate = mCompletionGate, body](auto... arguments) {
      if (!gate->enter()) return;
      body(arguments...);
      gate->leave();
    };
  }

  CTimestamp now() const { return mClock->getTimestamp(); }
  void fire(const std::unique_ptr<CTask>& task) {
    if (task) task->fire();
  }
  void returnSlot(CGEVTransmitterStreamChannelBufferRef* slot);

  // Reading task.
  void onSocketSelected(ASelectable* selectable, unsigned events, void* context);
  void process();
  enum class EReadEnd {
    Ended,    // inside the reading gate
    Yielded,  // inside the reading gate; the task runs again
    Held,     // outside it: held during delivery (the next open fires the task)
  };
  EReadEnd tryToReadPacket();
  // The manager's run on this thread, outside the reading gate: it calls the
  // listener, which a close must not wait for. False when a hold came meanwhile.
  bool runManagerOutsideTheGate();
  void muteSelector(bool mute);
  bool waitForDatagrams();
  unsigned readBatches(bool& stalled);
  bool canRead() const;
  int receiveBatch(unsigned count);
  void queueSlot(CGEVTransmitterStreamChannelBufferRef* slot, unsigned length);
  // Slots of a batch no message used, taken from mNext on.
  struct SSlotPool {
    CGEVTransmitterStreamChannelBufferRef** mSlots;
    bool* mKept;
    unsigned mNext;
    unsigned mEnd;
  };
  int queueSegments(CGEVTransmitterStreamChannelBufferRef** slots, bool* kept, unsigned slotCount,
                    unsigned length, unsigned segment, bool truncated, SSlotPool& unused);
  void enableReceiveOffload();
  void forceReceiveBufferSize();
  // Faults in the next pages of the packet buffer (sPopulateRunBytes at most); true when pages
  // are left. Only the populate task calls it, or the owner where it drives the tasks.
  bool populatePacketBuffer();
  // The populate task's body: one step, then it fires itself again for the rest.
  void runPopulateTask();
  void getPopulateTaskStartTimestamp(CTimestamp& timestamp) const;
  void adviseLargePages();
  void getTaskStartTimestamp(CTimestamp& timestamp) const;
  // Slots for mMaxDatagramSize (cut anew or kept, see the threading note);
  // false when the buffer holds none.
  bool setUpSlots();
  void partitionPacketBuffer();
  void releaseBufferRef(CGEVTransmitterStreamChannelBufferRef* slot);
  void fireStalledReader();

  // Manager task (its runs pass mManagerGate, the body runs inside it).
  void manageReceivedPackets();
  void manage();
  void getReceiveTaskStartTimestamp(CTimestamp& timestamp) const;
  void scheduleManager();
  void getManagerTimerStartTimestamp(CTimestamp& timestamp) const;
  void onManagerTimer();
  void updateAcquisitionState();
  void takeRunSetup();
  bool processPacket(CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& time);
  bool placePacket(const SStreamChannelPacketHeaderExtended& header, uint64_t blockId,
                   CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& time);
  bool unwrapBlockId(const SStreamChannelPacketHeaderExtended& header, uint64_t& blockId);
  uint64_t toDeviceBlockId(uint64_t blockId) const;
  bool fillUpMissingBlocks(uint64_t lastBlockId, uint32_t lastId, const CTimestamp& deadline);
  void initBlockInfo(SBlockInfo& block, uint64_t blockId, uint32_t lastId);
  bool placePacketInExistingBlock(SBlockInfo& block,
                                  const SStreamChannelPacketHeaderExtended& header, uint32_t lastId,
                                  CGEVTransmitterStreamChannelBufferRef* slot,
                                  const CTimestamp& deadline);
  bool appendPacketToBlock(SBlockInfo& block, const SStreamChannelPacketHeaderExtended& header,
                           uint32_t lastId, CGEVTransmitterStreamChannelBufferRef* slot,
                           const CTimestamp& deadline);
  void addPacketToNormalChain(SBlockInfo& block, SPacketRef* record, uint32_t packetId,
                              CGEVTransmitterStreamChannelBufferRef* slot);
  void addPacketToMissingChain(SBlockInfo& block, SPacketRef* record, const CTimestamp& deadline);
  void removePacketFromMissingChain(SBlockInfo& block, SPacketRef* record);
  void moveMissingPacketToChainEnd(SBlockInfo& block, SPacketRef* record,
                                   const CTimestamp& deadline);
  bool addPendingPacket(SBlockInfo& block, uint32_t packetId, const CTimestamp& deadline);
  bool fillUpMissingPackets(SBlockInfo& block, uint32_t first, uint32_t last,
                            const CTimestamp& deadline);
  SPacketRef* findMissingPacketRef(SBlockInfo& block, uint32_t packetId);
  void tryToSendNextPacket();
  // Under mListenerMutex; false when the packet went without data (counted by its cause).
  bool deliverPacket(SPacketRef* record);
  // Calls the listener (its lock held). A call that throws is logged and otherwise taken as
  // returned: the exception would leave the receiver's bookkeeping half done and its task.
  template <typename F>
  void callListener(F&& call);
  // Counts a listener call that threw; logged at the first, second, fourth… failure.
  void onListenerFailure(const char* what);
  // References released on the delivering thread during a delivery run are
  // returned together at its end (one lock for the run, not one a packet).
  class CDeliveryRun;
  void flushReleasedSlots();
  void resetBlock(SBlockInfo& block);
  void releaseBlock(SBlockInfo& block);
  void releaseAllBlocks();
  void giveUpAllBlocks();
  SBlockInfo& blockAt(uint64_t blockId) { return mBlocks[(blockId - 1) & (sBlockRingSize - 1)]; }
  SPacketRef* acquirePacketRef();
  void releasePacketRef(SPacketRef* record);
  void warnOutOfWindow(uint64_t blockId);

  // Resends and the remaining-packet check.
  void retryMissingPackets();
  // The time up to which every datagram that came has been placed: now when
  // nothing waits unread, else when the reading task last drained the socket
  // (zero while the manager has datagrams queued).
  CTimestamp placedUpTo(const CTimestamp& time) const;
  // Whether the socket holds datagrams the reading task has not taken (it does not wait).
  bool hasUnreadDatagrams() const;
  void sendRange(const SBlockInfo& block, uint32_t first, uint32_t last);
  void checkRemainingPackets();
  void remainingPacketCheckStep(const CTimestamp& time);

  // Acquisition.
  void waitBeforeNewAcquisition() const;
  uint32_t calculateExpectedPacketCount();
  void logStatistics();

  // Packet-size discovery.
  EGigEVisionStatus startDiscoverMTU();
  void startDiscoverMTUAsync(const std::function<void(EGigEVisionStatus)>& completion);
  void prepareMTUDiscovery();
  void processMTUDiscovery();
  void fireTestPackAsync(uint16_t size);
  void failMTUDiscovery(EGigEVisionStatus status);
  void readTestPacket();
  uint16_t checkTestPacket(const unsigned char* data, unsigned length) const;
  void noteFiredPacketSize();
  void processMTUDiscoveryWaitingForTestPacketState();
  EGigEVisionStatus finishDiscoverMTU();
  void endMTUDiscoveryWith(uint16_t lower);
  void getMTUDiscoveryTaskStartTimestamp(CTimestamp& timestamp) const;

  IGevStreamChannelDevice& mDevice;
  std::shared_ptr<CCompletionGate> mCompletionGate = std::make_shared<CCompletionGate>();
  unsigned mChannelIndex;
  std::string mName;
  CLogger* mReceiverLogger;
  CLogger* mMTUDiscoveryLogger;
  const IClock* mClock;
  CWorkQueue* mQueue;
  bool mDriveTasksByOwner;
  uint16_t mFixedPacketSize;
  bool mReceiveOffload;
  CTimespan mReceivePacketTimeouts[4];
  std::unique_ptr<CTask> mMTUDiscoveryTask;
  std::unique_ptr<CTask> mPacketReadingTask;
  std::unique_ptr<CTask> mPacketManagerTask;
  // Runs the manager when its next resend or queue check is due.
  std::unique_ptr<CTask> mManagerTimerTask;
  // Faults in the packet buffer beside the start ("_pop"), fired by the arm, which then waits
  // for none of it.
  std::unique_ptr<CTask> mPopulateTask;
  CAtomicTimestamp mManagerTimerDue;
  int mSocketHandle = -1;
  // The device's end point for the tasks: address << 16 | port.
  std::atomic<uint64_t> mPeer{0};
  bool isFromPeer(uint32_t address, uint16_t port) const;
  // Set while receive offload is on: slots a message, room to move a datagram.
  unsigned mGroSlotsPerMessage = 0;
  std::unique_ptr<unsigned char[]> mGroScratch;
  // How far the buffer is faulted in, from its first page on; the populate task's (the owner's
  // where it drives the tasks).
  uintptr_t mPopulatedUpTo = 0;
  std::atomic<bool> mIsBufferPopulated{false};
  bool mIsLargePageAdvised = false;  // the owner's
  CRunGate mReadingGate{true};
  CRunGate mManagerGate{false};
  // The datagram size the slots were cut for (0: not cut yet); the owner's.
  unsigned mSlotRoom = 0;

  std::atomic<int32_t> mStreamState{0};
  int32_t mManagerState = 0;
  std::atomic<int32_t> mRunChangeCount{0};
  int32_t mAppliedRunChangeCount = 0;
  mutable CTripleBuffer<CTimestamp> mLastProcessedTime;
  std::atomic<bool> mIsSocketReadable{false};
  std::atomic<bool> mIsReaderStalled{false};
  // The reading task's: readable reports are off while it reads on.
  bool mIsSelectorMuted = false;

  // Packet-size discovery (the task and the feature completions hand over by
  // firing the task; the flags the selector reads are atomic).
  std::atomic<bool> mIsDiscoveringMTU{false};
  std::atomic<int32_t> mMTUDiscoveryState{0};
  std::atomic<uint16_t> mMTUStatus{0};
  CTimestamp mMTUDiscoveryDeadline;
  CTimestamp mTestPacketDeadline;
  uint32_t mTestPacketFireCount = 0;
  uint16_t mRequestedPacketSize = 0;
  uint16_t mTestPacketSize = 0;
  uint16_t mMinPacketSize = 0;
  uint16_t mMaxPacketSize = 0;
  uint16_t mFailedPacketSize = sInitialFailedPacketSize;
  uint16_t mPassedPacketSize = 0;
  std::atomic<uint16_t> mReceivedTestPacketSize{0};
  // Sizes fired and sizes given up in this discovery, and the largest test packet that came
  // after its window (a fired size, still proof that the path carries it).
  std::vector<uint16_t> mFiredPacketSizes;
  std::vector<uint16_t> mDroppedPacketSizes;
  uint16_t mLateTestPacketSize = 0;
  std::function<void(EGigEVisionStatus)> mMTUDiscoveryCallback;
  CMutex mMTUDiscoveryMutex;
  uint16_t mAgreedPacketSize = 0;
  uint16_t mMaxDatagramSize = 0;

  // Set by the host (a parameter set sent while streaming) as the reader thread uses them.
  std::atomic<bool> mIsLeaderExpected{true};
  std::atomic<bool> mIsTrailerExpected{true};
  std::atomic<uint32_t> mLeaderPacketCount{1};
  std::atomic<uint32_t> mTrailerPacketCount{1};
  std::atomic<uint32_t> mFirstPacketId{0};

  // Free slots, a stack under mFreeSlotLock: the slot freed last is taken
  // first, so the slots in use stay few and warm in the caches (a ring would
  // cycle every receive through all 50 MiB). The count is read without the
  // lock to decide whether to read.
  CSpinLock mFreeSlotLock;
  CGEVTransmitterStreamChannelBufferRef** mFreeRing = nullptr;
  unsigned mSlotCount = 0;
  std::atomic<unsigned> mFreeCount{0};
  // Slots the reading task took for its next batch.
  CGEVTransmitterStreamChannelBufferRef* mSpareSlots[sSpareSlotCapacity] = {};
  std::atomic<unsigned> mSpareCount{0};
  // Received ring: the reading task writes, the manager task reads.
  std::unique_ptr<CGEVTransmitterStreamChannelBufferRef*[]> mReceivedRing;
  // The datagrams' lengths beside them; the manager writes them into the slots.
  std::unique_ptr<uint16_t[]> mReceivedLengths;
  std::atomic<unsigned> mReceivedCount{0};
  unsigned mReceivedWriteIndex = 0;
  unsigned mReceivedReadIndex = 0;

  SPacketRef* mFreePacketRefs = nullptr;
  // The records and their state bytes, mRecordsPerSlot for each slot: one a slot in the
  // buffer's record region, more in a pool of their own beside the buffer (so that the slots
  // stay as many); set at a partition, each record untouched until taken.
  const unsigned mRecordsPerSlot;
  std::unique_ptr<unsigned char[]> mRecordPool;
  size_t mRecordPoolBytes = 0;
  unsigned mRecordCount = 0;
  SPacketRef* mRecordBase = nullptr;
  uint8_t* mRecordStates = nullptr;
  uint8_t& stateOf(const SPacketRef* record) { return mRecordStates[record - mRecordBase]; }
  bool isPending(const SPacketRef* record);
  // Records never taken yet follow the free list; taken ones are set up then.
  unsigned mFreshRecordCount = 0;
  struct SBlockRingRelease {
    bool mMapped = false;
    void operator()(SBlockInfo* ring) const;
  };
  using TBlockRing = std::unique_ptr<SBlockInfo[], SBlockRingRelease>;
  static constexpr size_t sBlockRingBytes = sBlockRingSize * sizeof(SBlockInfo);
  static TBlockRing mapBlockRing();
  TBlockRing mBlocks;
  // Set when a block record is first written: a new partition clears the ring.
  std::atomic<bool> mAreBlocksUsed{false};

  // The owner's view of the run's packet counts (owner's thread only).
  uint32_t mPayloadSize = 0;
  uint32_t mPayloadSizeLimit = 0;
  uint32_t mStandardPacketCount = 0;
  uint32_t mExtendedPacketCount = 0;
  uint32_t mStandardLastPacketId = 0;
  uint32_t mExtendedLastPacketId = 0;

  // What a start hands the manager: the owner fills it under the lock and
  // moves mRunSetupCount before the run count, the manager copies it out.
  struct SRunSetup {
    uint32_t mStandardLastPacketId = 0;
    uint32_t mExtendedLastPacketId = 0;
    CTimestamp mStartTime;
  };
  CMutex mRunSetupMutex;
  SRunSetup mRunSetup ZQ_GUARDED_BY(mRunSetupMutex);
  std::atomic<uint32_t> mRunSetupCount{0};
  uint32_t mAppliedRunSetupCount = 0;
  // The manager's copies.
  uint32_t mRunStandardLastPacketId = 0;
  uint32_t mRunExtendedLastPacketId = 0;

  uint64_t mReadingBlockId = 1;
  uint64_t mBlockCount = 0;
  bool mHasFirstBlock = false;
  bool mIsExtendedIdRun = true;
  uint64_t mNewestBlockId = 0;
  uint32_t mNewestPacketId = 0;
  // The latest block any packet came for, placed or not (the manager's).
  uint64_t mLatestSeenBlockId = 0;
  std::atomic<uint32_t> mDeviceQueueAnswer{0};
  uint32_t mMaxLastPacketId = 0;
  uint64_t mFarAheadBlockId = 0;
  unsigned mFarAheadCount = 0;
  CTimestamp mLastOverrunWarning;
  uint64_t mSuppressedOverrunWarnings = 0;

  CTimestamp mNextRetryTime;
  // When a receive last found the socket empty (its clock before the call).
  CAtomicTimestamp mDrainedTime;
  uint32_t mMissingPacketCount = 0;
  CTimestamp mRemainingCheckTime;
  std::atomic<int32_t> mRemainingCheckState{0};

  CMutex mListenerMutex;
  IGevStreamListener* mListener = nullptr;
  // Listener calls that threw; the first and every power of two after it is logged.
  std::atomic<uint64_t> mListenerFailures{0};
  bool mIsBlockBegun = false;
  // Set while a resync ends the open blocks: no packet is anticipated then.
  bool mIsGivingUp = false;

  CTimestamp mStartTime;
  CTimestamp mStopTime;
  std::atomic<uint64_t> mReceivedBytes{0};
  std::atomic<uint64_t> mDeliveredBlockCount{0};
  std::atomic<uint64_t> mRequestedPacketCount{0};
  std::atomic<uint64_t> mResendRequestCount{0};
  std::atomic<uint64_t> mGivenUpPacketCount{0};
  std::atomic<uint64_t> mGapBlockCount{0};
  std::atomic<uint64_t> mUnavailablePacketCount{0};
  std::atomic<uint64_t> mFailedStatusPacketCount{0};
  std::atomic<uint64_t> mEmptyBlockCount{0};
  std::atomic<uint64_t> mNoRoomPacketCount{0};
  // Set when a record was asked for and none was left (the manager's).
  bool mIsOutOfRecords = false;
  std::atomic<uint64_t> mReceiveCallCount{0};
  std::atomic<uint64_t> mReceivedMessageCount{0};
  std::atomic<uint64_t> mReceivedDatagramCount{0};

  // Slots of references released during a delivery run (counted held until returned).
  static constexpr unsigned sReleaseBatchSize = 64;
  CGEVTransmitterStreamChannelBufferRef* mReleasedSlots[sReleaseBatchSize] = {};
  unsigned mReleasedCount = 0;

  // Packet references outstanding; the destructor waits for them.
  std::atomic<unsigned> mHeldRefs{0};
  CMutex mDropMutex;
  CConditionVariable mDropCondition;
  std::atomic<bool> mIsDropping{false};
};

}  // namespace zq
