#include <algorithm>
#include <cstring>

#include "device/stream_channel/zq_gev_transmitter_stream_channel_client.h"
#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_string.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/gev/channels/stream_channel/zq_gev_stream_channel_packet_reader.h"
#include "zq/log/zq_log.h"

namespace zq {

namespace {

constexpr uint16_t sStatusPacketUnavailable = 0x800C;
// A packet id this far behind the block's last record's successor is taken as
// corrupt: it would open that many pending records at once.
constexpr uint32_t sMaxPacketIdJump = 4096;

// The receiver whose delivery run this thread is in, if any.
thread_local const CGEVTransmitterStreamChannelClient* tDeliveringReceiver = nullptr;

uint16_t slotStatus(const CGEVTransmitterStreamChannelBufferRef* slot) {
  const unsigned char* data = slot->getData();
  return static_cast<uint16_t>(data[0] | (data[1] << 8));
}

}  // namespace

bool CGEVTransmitterStreamChannelClient::isPending(const SPacketRef* record) {
  const uint8_t state = stateOf(record);
  return record->mSlot == nullptr && (state & sWillNotArrive) == 0 &&
         (state & sAttemptMask) < sGivenUpAttempts;
}

void IGevStreamListener::CPacketRef::release() noexcept {
  if (mChannel != nullptr && mSlot != nullptr) mChannel->releaseHeldSlot(mSlot);
  mChannel = nullptr;
  mSlot = nullptr;
}

class CGEVTransmitterStreamChannelClient::CDeliveryRun {
 public:
  explicit CDeliveryRun(CGEVTransmitterStreamChannelClient& owner)
      : mOwner(owner), mOuter(tDeliveringReceiver) {
    tDeliveringReceiver = &owner;
  }
  ~CDeliveryRun() {
    tDeliveringReceiver = mOuter;
    mOwner.flushReleasedSlots();
  }
  CDeliveryRun(const CDeliveryRun&) = delete;
  CDeliveryRun& operator=(const CDeliveryRun&) = delete;

 private:
  CGEVTransmitterStreamChannelClient& mOwner;
  const CGEVTransmitterStreamChannelClient* mOuter;
};

void CGEVTransmitterStreamChannelClient::flushReleasedSlots() {
  const unsigned count = mReleasedCount;
  if (count == 0) return;
  CMutexGuard<CMutex> guard(mFreeSlotLock);
  unsigned free = mFreeCount.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < count; ++i) mFreeRing[free++] = mReleasedSlots[i];
  mFreeCount.store(free, std::memory_order_release);
  mReleasedCount = 0;
  fireStalledReader();
  if (mHeldRefs.fetch_sub(count, std::memory_order_acq_rel) == count &&
      mIsDropping.load(std::memory_order_acquire)) {
    mDropCondition.broadcast();
  }
}

void CGEVTransmitterStreamChannelClient::releaseHeldSlot(
    CGEVTransmitterStreamChannelBufferRef* slot) {
  if (tDeliveringReceiver == this) {
    if (mReleasedCount == sReleaseBatchSize) flushReleasedSlots();
    mReleasedSlots[mReleasedCount++] = slot;
    return;
  }
  // All under the lock: the destructor's wait for the last reference takes it
  // too, so nothing of the receiver is touched once the count reached zero.
  CMutexGuard<CMutex> guard(mFreeSlotLock);
  releaseBufferRef(slot);
  if (mHeldRefs.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      mIsDropping.load(std::memory_order_acquire)) {
    mDropCondition.broadcast();
  }
}

CGEVTransmitterStreamChannelClient::SPacketRef*
CGEVTransmitterStreamChannelClient::acquirePacketRef() {
  SPacketRef* record = mFreePacketRefs;
  if (record != nullptr) {
    mFreePacketRefs = record->mNext;
  } else if (mFreshRecordCount < mRecordCount) {
    record = mRecordBase + mFreshRecordCount++;
    *record = SPacketRef{CTimestamp(), nullptr, nullptr, nullptr, nullptr, 0};
    stateOf(record) = 0;
  }
  if (record == nullptr) mIsOutOfRecords = true;
  return record;
}

void CGEVTransmitterStreamChannelClient::releasePacketRef(SPacketRef* record) {
  record->mDeadline = CTimestamp();
  record->mNextMissing = nullptr;
  record->mPreviousMissing = nullptr;
  record->mSlot = nullptr;
  stateOf(record) = 0;
  record->mNext = mFreePacketRefs;
  mFreePacketRefs = record;
}

void CGEVTransmitterStreamChannelClient::manageReceivedPackets() {
  // Skipped while an open cuts the slots: it fires this task as it lets go.
  if (!mManagerGate.enter()) return;
  manage();
  mManagerGate.leave();
}

void CGEVTransmitterStreamChannelClient::manage() {
  updateAcquisitionState();
  unsigned n = mReceivedCount.load(std::memory_order_acquire);
  while (n > 0) {
    ZQ_LOG_TRACE(mReceiverLogger) << "ManagerReceivedPackets - state: " << mManagerState
                                  << "  remainingElementCount: " << n;
    const unsigned batch = std::min(n, sManagerBatchSize);
    // One reading of the clock a batch: its packets came together.
    const CTimestamp time = now();
    for (unsigned i = 0; i < batch; ++i) {
      // The system's copy leaves a slot's first line out of the caches: fetched
      // a few packets ahead (only queued entries are read).
      constexpr unsigned ahead = 4;
      if (i + ahead < n) {
        __builtin_prefetch(mReceivedRing[(mReceivedReadIndex + ahead) & (sReceivedRingSize - 1)],
                           1);
      }
      CGEVTransmitterStreamChannelBufferRef* slot = mReceivedRing[mReceivedReadIndex];
      // Written here, not by the reading task: the line is fetched once.
      slot->setLength(mReceivedLengths[mReceivedReadIndex]);
      mReceivedReadIndex = (mReceivedReadIndex + 1) & (sReceivedRingSize - 1);
      if (mManagerState != 2 || !processPacket(slot, time)) returnSlot(slot);
    }
    // Once a batch: the reading task only sees its room a little later.
    mReceivedCount.fetch_sub(batch, std::memory_order_acq_rel);
    mLastProcessedTime.write(time);
    if (mFreeCount.load(std::memory_order_acquire) != 0 &&
        mIsReaderStalled.exchange(false, std::memory_order_acq_rel)) {
      fire(mPacketReadingTask);
    }
    updateAcquisitionState();
    n -= batch;
    if (n == 0) break;
    if (mManagerState == 2) tryToSendNextPacket();
  }
  if (mManagerState == 2) {
    tryToSendNextPacket();
    if (mManagerState == 2) {
      const CTimestamp time = now();
      if (mMissingPacketCount != 0 && time >= mNextRetryTime) {
        retryMissingPackets();
        // Delivery may have yielded to this pass, or wait for a packet it just
        // gave up: nothing else would wake the manager for either.
        tryToSendNextPacket();
      }
      remainingPacketCheckStep(time);
    }
  }
  if (mManagerState == 0 && mBlockCount != 0) releaseAllBlocks();
  if (mReceivedCount.load(std::memory_order_acquire) != 0 || mMissingPacketCount != 0 ||
      (mManagerState != 0 && mRemainingCheckState.load(std::memory_order_acquire) == 1)) {
    scheduleManager();
  }
}

// Work for now queues the manager; a wake-up at a later time arms the timer
// task instead, so that the manager stays idle and the reading task can run
// it on its own thread. The timer is moved only to an earlier time: one that
// comes too early finds nothing due and arms it again.
void CGEVTransmitterStreamChannelClient::scheduleManager() {
  CTimestamp due;
  getReceiveTaskStartTimestamp(due);
  if (due.isZero() || !mManagerTimerTask) {
    fire(mPacketManagerTask);
    return;
  }
  const CTimestamp armed = mManagerTimerDue.load();
  if (!armed.isZero() && armed <= due) return;
  mManagerTimerDue.store(due);
  fire(mManagerTimerTask);
}

void CGEVTransmitterStreamChannelClient::getManagerTimerStartTimestamp(
    CTimestamp& timestamp) const {
  timestamp = mManagerTimerDue.load();
}

void CGEVTransmitterStreamChannelClient::onManagerTimer() {
  // Cleared first: the manager run that follows arms it again if need be.
  mManagerTimerDue.store(CTimestamp());
  if (mPacketManagerTask) mPacketManagerTask->runHereOrFire();
}

void CGEVTransmitterStreamChannelClient::getReceiveTaskStartTimestamp(CTimestamp& timestamp) const {
  const int32_t check = mRemainingCheckState.load(std::memory_order_acquire);
  if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount ||
      mRunSetupCount.load(std::memory_order_acquire) != mAppliedRunSetupCount ||
      mReceivedCount.load(std::memory_order_acquire) != 0 || check == 3) {
    timestamp = CTimestamp::getZero();
    return;
  }
  CTimestamp t = check == 1 ? mRemainingCheckTime : now() + CTimespan::fromMilliseconds(1000);
  if (mMissingPacketCount != 0 && mNextRetryTime < t) t = mNextRetryTime;
  timestamp = t;
}

void CGEVTransmitterStreamChannelClient::updateAcquisitionState() {
  const int32_t runCount = mRunChangeCount.load(std::memory_order_acquire);
  // After the run count: a start moves the setup count first, so a new run
  // never begins with the previous run's setup.
  takeRunSetup();
  if (runCount == mAppliedRunChangeCount) return;
  // A run that ends, or one replaced by the next: its blocks go undelivered.
  if (mBlockCount != 0) releaseAllBlocks();
  if ((runCount & 1) != 0) {
    mReadingBlockId = 1;
    mBlockCount = 0;
    mHasFirstBlock = false;
    mMissingPacketCount = 0;
    mMaxLastPacketId = 0;
    mIsBlockBegun = false;
    mFarAheadCount = 0;
    mNextRetryTime = now() + CTimespan::fromMilliseconds(10000);
    mManagerState = 2;
  } else {
    mManagerState = 0;
  }
  mAppliedRunChangeCount = runCount;
}

void CGEVTransmitterStreamChannelClient::takeRunSetup() {
  const uint32_t setupCount = mRunSetupCount.load(std::memory_order_acquire);
  if (setupCount == mAppliedRunSetupCount) return;
  SRunSetup setup;
  {
    CMutexGuard<CMutex> guard(mRunSetupMutex);
    setup = mRunSetup;
  }
  mRunStandardLastPacketId = setup.mStandardLastPacketId;
  mRunExtendedLastPacketId = setup.mExtendedLastPacketId;
  mNewestBlockId = 0;
  mNewestPacketId = 0;
  mLatestSeenBlockId = 0;
  mRemainingCheckTime = setup.mStartTime + sRemainingPacketCheckDelay;
  mAppliedRunSetupCount = setupCount;
}

bool CGEVTransmitterStreamChannelClient::isFromPeer(uint32_t address, uint16_t port) const {
  const uint64_t peer = mPeer.load(std::memory_order_acquire);
  const uint16_t peerPort = static_cast<uint16_t>(peer & 0xFFFFu);
  // A device whose source port reads 0 sends from any of its ports.
  return address == static_cast<uint32_t>(peer >> 16) && (peerPort == 0 || port == peerPort);
}

void CGEVTransmitterStreamChannelClient::warnOutOfWindow(uint64_t blockId) {
  const CTimestamp time = now();
  if (!mLastOverrunWarning.isZero() && time < mLastOverrunWarning + sOverrunWarningInterval) {
    ++mSuppressedOverrunWarnings;
    return;
  }
  ZQ_LOG_WARNING(mReceiverLogger) << "Circular block buffer overrun! (packet BlockId: " << blockId
                                  << ", ReadingBlockId: " << toDeviceBlockId(mReadingBlockId) << ")"
                                  << (mSuppressedOverrunWarnings != 0 ? " " : "")
                                  << (mSuppressedOverrunWarnings != 0
                                          ? std::to_string(mSuppressedOverrunWarnings) +
                                                " more since the last warning"
                                          : std::string());
  mSuppressedOverrunWarnings = 0;
  mLastOverrunWarning = time;
}

uint64_t CGEVTransmitterStreamChannelClient::toDeviceBlockId(uint64_t blockId) const {
  if (mIsExtendedIdRun) return blockId;
  return ((blockId - 1) % 65535) + 1;
}

// Maps the packet's block id onto the run's 64-bit ids (the 16-bit id of the
// 8-byte header wraps from 65535 to 1) and keeps it inside the window.
bool CGEVTransmitterStreamChannelClient::unwrapBlockId(
    const SStreamChannelPacketHeaderExtended& header, uint64_t& blockId) {
  const bool extended = (header.mPacketFormat & sGVSPExtendedIdFlag) != 0;
  if (!mHasFirstBlock) {
    // The run's first block: devices need not start at 1.
    mHasFirstBlock = true;
    mIsExtendedIdRun = extended;
    mReadingBlockId = header.mBlockId;
    mBlockCount = 0;
    blockId = header.mBlockId;
    return true;
  }
  if (extended) {
    blockId = header.mBlockId;
  } else {
    const int64_t reading = static_cast<int64_t>(toDeviceBlockId(mReadingBlockId));
    int64_t delta = (static_cast<int64_t>(header.mBlockId) - reading) % 65535;
    if (delta < 0) delta += 65535;
    if (delta > 32767) delta -= 65535;
    const int64_t unwrapped = static_cast<int64_t>(mReadingBlockId) + delta;
    if (unwrapped < 1) {
      warnOutOfWindow(header.mBlockId);
      return false;
    }
    blockId = static_cast<uint64_t>(unwrapped);
  }
  if (blockId < mReadingBlockId) {
    warnOutOfWindow(header.mBlockId);
    return false;
  }
  const uint64_t newest = mReadingBlockId + mBlockCount - 1;  // mReadingBlockId - 1 when none
  if (blockId > newest + sMaxBlockIdJump) {
    const bool agrees = mFarAheadCount != 0 && blockId + sMaxBlockIdJump >= mFarAheadBlockId &&
                        blockId <= mFarAheadBlockId + sMaxBlockIdJump;
    mFarAheadCount = agrees ? mFarAheadCount + 1 : 1;
    mFarAheadBlockId = std::max(blockId, agrees ? mFarAheadBlockId : 0);
    if (mFarAheadCount < sResyncPacketCount) {
      warnOutOfWindow(header.mBlockId);
      return false;
    }
    // The device really moved on: end what is open, lost packets as empty.
    ZQ_LOG_WARNING(mReceiverLogger)
        << "Stream moved on to block " << header.mBlockId << ", blocks before it are given up";
    giveUpAllBlocks();
    mReadingBlockId = blockId;
    mBlockCount = 0;
    mFarAheadCount = 0;
    return true;
  }
  mFarAheadCount = 0;
  if (blockId - mReadingBlockId > sBlockRingSize - 1) {
    warnOutOfWindow(header.mBlockId);
    return false;
  }
  return true;
}

bool CGEVTransmitterStreamChannelClient::processPacket(CGEVTransmitterStreamChannelBufferRef* slot,
                                                       const CTimestamp& time) {
  CMemoryStream stream(static_cast<const unsigned char*>(slot->getData()), slot->getLength());
  SStreamChannelPacketHeaderExtended header{};
  if (ZQ_FAILED(CGEVStreamChannelPacketReader::readPacketHeader(stream, header))) return false;
  {
    // Formatted only for an open record: this runs for every packet.
    CLogStream trace = std::move(ZQ_LOG_TRACE(mReceiverLogger));
    if (trace.isActive()) {
      trace << "Processing " << header.mBlockId << "[" << header.mPacketId << "], status: 0x"
            << CString::formatString("%x", static_cast<unsigned>(header.mStatus))
            << ", packet size: " << slot->getLength();
    }
  }
  if (header.mBlockId == 0) return false;
  uint64_t blockId = 0;
  if (!unwrapBlockId(header, blockId)) return false;
  mIsOutOfRecords = false;
  if (blockId > mLatestSeenBlockId) mLatestSeenBlockId = blockId;
  if (!placePacket(header, blockId, slot, time)) {
    // Every record in use (the blocks behind a gap fill the buffer): the
    // packet is lost here, and asked for again once it is missed.
    if (mIsOutOfRecords) mNoRoomPacketCount.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (static_cast<uint16_t>(header.mStatus) == 0) {
    if (blockId > mNewestBlockId) {
      mNewestBlockId = blockId;
      mNewestPacketId = header.mPacketId;
    } else if (blockId == mNewestBlockId && header.mPacketId > mNewestPacketId) {
      mNewestPacketId = header.mPacketId;
    } else {
      return true;
    }
    mRemainingCheckTime = time + sRemainingPacketCheckDelay;
    mRemainingCheckState.store(1, std::memory_order_release);
  }
  return true;
}

bool CGEVTransmitterStreamChannelClient::placePacket(
    const SStreamChannelPacketHeaderExtended& header, uint64_t blockId,
    CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& time) {
  const uint32_t lastId = (header.mPacketFormat & sGVSPExtendedIdFlag) != 0
                              ? mRunExtendedLastPacketId
                              : mRunStandardLastPacketId;
  const CTimestamp deadline = time + mReceivePacketTimeouts[0];
  if (!fillUpMissingBlocks(blockId - 1, lastId, deadline)) return false;
  SBlockInfo& block = blockAt(blockId);
  if (block.mBlockId == 0) {
    initBlockInfo(block, blockId, lastId);
    ++mBlockCount;
  }
  return placePacketInExistingBlock(block, header, lastId, slot, deadline);
}

bool CGEVTransmitterStreamChannelClient::fillUpMissingBlocks(uint64_t lastBlockId, uint32_t lastId,
                                                             const CTimestamp& deadline) {
  const uint64_t next = mReadingBlockId + mBlockCount;
  if (lastBlockId < next) return true;
  if (lastBlockId - mReadingBlockId > sBlockRingSize - 1) return false;
  if (deadline < mNextRetryTime) mNextRetryTime = deadline;
  for (uint64_t id = next; id <= lastBlockId; ++id) {
    ZQ_LOG_TRACE(mReceiverLogger) << "Create empty block: " << toDeviceBlockId(id);
    SBlockInfo& block = blockAt(id);
    initBlockInfo(block, id, lastId);
    ++mBlockCount;
    const bool ok = (lastId == 0 || mIsTrailerExpected)
                        ? addPendingPacket(block, mFirstPacketId, deadline)
                        : fillUpMissingPackets(block, mFirstPacketId, lastId, deadline);
    if (!ok) return false;
  }
  return true;
}

void CGEVTransmitterStreamChannelClient::initBlockInfo(SBlockInfo& block, uint64_t blockId,
                                                       uint32_t lastId) {
  if (!mAreBlocksUsed.load(std::memory_order_relaxed))
    mAreBlocksUsed.store(true, std::memory_order_release);
  block = SBlockInfo{};
  block.mBlockId = blockId;
  block.mLastPacketId = mIsTrailerExpected ? 0 : lastId;
  ZQ_LOG_TRACE(mReceiverLogger) << toDeviceBlockId(blockId) << ". block is initialized";
}

bool CGEVTransmitterStreamChannelClient::addPendingPacket(SBlockInfo& block, uint32_t packetId,
                                                          const CTimestamp& deadline) {
  SPacketRef* record = acquirePacketRef();
  if (record == nullptr) return false;
  addPacketToNormalChain(block, record, packetId, nullptr);
  addPacketToMissingChain(block, record, deadline);
  if (deadline < mNextRetryTime) mNextRetryTime = deadline;
  return true;
}

bool CGEVTransmitterStreamChannelClient::fillUpMissingPackets(SBlockInfo& block, uint32_t first,
                                                              uint32_t last,
                                                              const CTimestamp& deadline) {
  for (uint32_t id = first; id <= last; ++id) {
    if (!addPendingPacket(block, id, deadline)) return false;
    if (id == UINT32_MAX) break;
  }
  return true;
}

bool CGEVTransmitterStreamChannelClient::placePacketInExistingBlock(
    SBlockInfo& block, const SStreamChannelPacketHeaderExtended& header, uint32_t lastId,
    CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& deadline) {
  const uint32_t id = header.mPacketId;
  SPacketRef* last = block.mLastPacket;
  if (last == nullptr || last->mPacketId < id)
    return appendPacketToBlock(block, header, lastId, slot, deadline);
  SPacketRef* record = last->mPacketId == id ? last : findMissingPacketRef(block, id);
  if (record == nullptr) return false;
  if (record == last &&
      (last->mSlot != nullptr || (stateOf(last) & sAttemptMask) >= sGivenUpAttempts ||
       (stateOf(last) & sWillNotArrive) != 0)) {
    return false;
  }
  if (record->mNextMissing == nullptr && record->mPreviousMissing == nullptr &&
      block.mFirstMissing != record) {
    return false;
  }
  removePacketFromMissingChain(block, record);
  record->mSlot = slot;
  const uint16_t status = static_cast<uint16_t>(header.mStatus);
  if (status == sStatusPacketUnavailable) stateOf(record) |= sWillNotArrive;
  if (record != last) return true;
  const uint8_t format = header.mPacketFormat & sGVSPPacketFormatMask;
  if (mIsTrailerExpected) {
    if (format == static_cast<uint8_t>(EGVSPPacketFormat::Trailer) ||
        status == sStatusPacketUnavailable) {
      block.mLastPacketId = id;
      return true;
    }
  } else if (id >= lastId) {
    return true;
  }
  (void)addPendingPacket(block, id + 1, deadline);
  return true;
}

bool CGEVTransmitterStreamChannelClient::appendPacketToBlock(
    SBlockInfo& block, const SStreamChannelPacketHeaderExtended& header, uint32_t lastId,
    CGEVTransmitterStreamChannelBufferRef* slot, const CTimestamp& deadline) {
  const uint32_t id = header.mPacketId;
  const uint32_t first =
      block.mLastPacket != nullptr ? block.mLastPacket->mPacketId + 1 : mFirstPacketId.load();
  // Beyond a known end, before the first id, or so far ahead that it would
  // open thousands of pending records: corrupt.
  if (block.mLastPacketId != 0 && mIsTrailerExpected && id > block.mLastPacketId) return false;
  if (id < first || id - first > sMaxPacketIdJump) return false;
  if (deadline < mNextRetryTime) mNextRetryTime = deadline;
  for (uint32_t pending = first; pending < id; ++pending) {
    if (!addPendingPacket(block, pending, deadline)) return false;
  }
  SPacketRef* record = acquirePacketRef();
  if (record == nullptr) return false;
  addPacketToNormalChain(block, record, id, slot);
  if (static_cast<uint16_t>(header.mStatus) == sStatusPacketUnavailable)
    stateOf(record) |= sWillNotArrive;
  if (id < lastId || mIsTrailerExpected) {
    if ((header.mPacketFormat & sGVSPPacketFormatMask) ==
        static_cast<uint8_t>(EGVSPPacketFormat::Trailer)) {
      block.mLastPacketId = id;
      ZQ_LOG_TRACE(mReceiverLogger)
          << "Trailer packet: " << toDeviceBlockId(block.mBlockId) << "[" << id << "]";
    } else {
      (void)addPendingPacket(block, id + 1, deadline);
    }
  }
  return true;
}

void CGEVTransmitterStreamChannelClient::addPacketToNormalChain(
    SBlockInfo& block, SPacketRef* record, uint32_t packetId,
    CGEVTransmitterStreamChannelBufferRef* slot) {
  record->mPacketId = packetId;
  record->mSlot = slot;
  record->mNext = nullptr;
  record->mNextMissing = nullptr;
  record->mPreviousMissing = nullptr;
  stateOf(record) = 0;
  if (block.mLastPacket != nullptr) {
    block.mLastPacket->mNext = record;
  } else {
    block.mFirstPacket = record;
  }
  block.mLastPacket = record;
}

void CGEVTransmitterStreamChannelClient::addPacketToMissingChain(SBlockInfo& block,
                                                                 SPacketRef* record,
                                                                 const CTimestamp& deadline) {
  record->mDeadline = deadline;
  record->mNextMissing = nullptr;
  record->mPreviousMissing = block.mLastMissing;
  if (block.mLastMissing != nullptr) {
    block.mLastMissing->mNextMissing = record;
  } else {
    block.mFirstMissing = record;
  }
  block.mLastMissing = record;
  ++block.mMissingCount;
  ++mMissingPacketCount;
}

void CGEVTransmitterStreamChannelClient::removePacketFromMissingChain(SBlockInfo& block,
                                                                      SPacketRef* record) {
  if (record->mPreviousMissing != nullptr) {
    record->mPreviousMissing->mNextMissing = record->mNextMissing;
  } else {
    block.mFirstMissing = record->mNextMissing;
  }
  if (record->mNextMissing != nullptr) {
    record->mNextMissing->mPreviousMissing = record->mPreviousMissing;
  } else {
    block.mLastMissing = record->mPreviousMissing;
  }
  record->mNextMissing = nullptr;
  record->mPreviousMissing = nullptr;
  --block.mMissingCount;
  --mMissingPacketCount;
}

void CGEVTransmitterStreamChannelClient::moveMissingPacketToChainEnd(SBlockInfo& block,
                                                                     SPacketRef* record,
                                                                     const CTimestamp& deadline) {
  record->mDeadline = deadline;
  if (block.mLastMissing == record) return;
  removePacketFromMissingChain(block, record);
  addPacketToMissingChain(block, record, deadline);
}

CGEVTransmitterStreamChannelClient::SPacketRef*
CGEVTransmitterStreamChannelClient::findMissingPacketRef(SBlockInfo& block, uint32_t packetId) {
  for (SPacketRef* r = block.mFirstMissing; r != nullptr; r = r->mNextMissing)
    if (r->mPacketId == packetId) return r;
  return nullptr;
}

template <typename F>
void CGEVTransmitterStreamChannelClient::callListener(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    onListenerFailure(e.what());
  } catch (...) {
    // Past this the run of the manager would end with its bookkeeping half done.
    onListenerFailure("an exception of no standard type");
  }
}

void CGEVTransmitterStreamChannelClient::onListenerFailure(const char* what) {
  const uint64_t failures = mListenerFailures.fetch_add(1, std::memory_order_relaxed) + 1;
  if ((failures & (failures - 1)) == 0) {
    ZQ_LOG_ERROR(mReceiverLogger) << "The stream listener failed (" << failures
                                  << " times so far): " << what;
  }
}

bool CGEVTransmitterStreamChannelClient::deliverPacket(SPacketRef* record) {
  CGEVTransmitterStreamChannelBufferRef* slot = record->mSlot;
  // Only good data reaches the listener: a packet the device could not send,
  // or one with a failing status, is a packet that never arrived. (Without a
  // slot it was given up, and counted then.)
  if (slot != nullptr && ((stateOf(record) & sWillNotArrive) != 0 || slotStatus(slot) != 0)) {
    auto& cause = (stateOf(record) & sWillNotArrive) != 0 ? mUnavailablePacketCount
                                                          : mFailedStatusPacketCount;
    cause.fetch_add(1, std::memory_order_relaxed);
    returnSlot(slot);
    slot = nullptr;
  }
  ZQ_LOG_TRACE(mReceiverLogger) << "Push packet " << toDeviceBlockId(mReadingBlockId) << "["
                                << record->mPacketId
                                << "], has data: " << (slot != nullptr ? 1 : 0);
  if (mListener != nullptr) {
    if (slot != nullptr) mHeldRefs.fetch_add(1, std::memory_order_acq_rel);
    callListener([&] {
      mListener->onNextPacket(record->mPacketId, IGevStreamListener::CPacketRef(this, slot));
    });
  } else if (slot != nullptr) {
    returnSlot(slot);
  }
  return slot != nullptr;
}

void CGEVTransmitterStreamChannelClient::tryToSendNextPacket() {
  for (;;) {
    if (mBlockCount == 0) return;
    SBlockInfo& block = blockAt(mReadingBlockId);
    if (block.mBlockId != mReadingBlockId) return;
    // An abort handed over meanwhile: no listener call belongs to the old run.
    if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) return;
    if (!mIsBlockBegun) {
      mIsBlockBegun = true;
      CMutexGuard<CMutex> guard(mListenerMutex);
      if (mListener != nullptr)
        callListener([&] { mListener->onBlockBegin(toDeviceBlockId(mReadingBlockId)); });
    }
    unsigned budget = sNumberOfPacketsToSendInARow;
    uint32_t lastDelivered = block.mLastDeliveredId;
    bool lastGivenUp = false;
    // The listener's lock once for the run of packets, not per packet.
    CMutexGuard<CMutex> listenerGuard(mListenerMutex);
    CDeliveryRun run(*this);
    for (;;) {
      SPacketRef* record = block.mFirstPacket;
      if (record == nullptr) {
        // The chain ran out before the block's known end (its successor could
        // not be anticipated for want of a record), or the block never had a
        // record (every one was in use when it was made): anticipate the next
        // packet, its first for an empty block, now that delivery freed
        // records, or wait. Only a resync ends a block early.
        const bool endKnown =
            mIsTrailerExpected ? block.mLastPacketId != 0
                               : block.mLastPacketId == 0 || lastDelivered >= block.mLastPacketId;
        if (mIsGivingUp || (block.mHasDelivered && (endKnown || lastGivenUp))) {
          // Ended before its end, with a gap: nothing of it came, or a resync.
          if (!block.mHasDelivered) mEmptyBlockCount.fetch_add(1, std::memory_order_relaxed);
          if (!endKnown || !block.mHasDelivered) block.mHasGap = true;
          break;
        }
        // Once a later block's packet came it is overdue, not reordered: asked
        // for at once (a full buffer would otherwise wait a window a block).
        const uint32_t next = block.mHasDelivered ? lastDelivered + 1 : mFirstPacketId.load();
        const CTimestamp time = now();
        const bool overdue = mLatestSeenBlockId > block.mBlockId;
        if (!addPendingPacket(block, next, overdue ? time : time + mReceivePacketTimeouts[0]))
          return;
        continue;
      }
      if (isPending(record)) return;
      // An abort meanwhile ends the delivery here (the run change releases the block).
      if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) return;
      lastGivenUp = record->mSlot == nullptr;
      if (!deliverPacket(record)) block.mHasGap = true;
      lastDelivered = record->mPacketId;
      block.mLastDeliveredId = lastDelivered;
      block.mHasDelivered = true;
      block.mFirstPacket = record->mNext;
      if (block.mFirstPacket == nullptr) block.mLastPacket = nullptr;
      releasePacketRef(record);
      if (--budget == 0) {
        // Yield to a due retry pass only: with nothing missing the retry time
        // is stale and would hold delivery to 24 packets a call.
        if (mMissingPacketCount != 0 && block.mFirstPacket != nullptr && now() >= mNextRetryTime)
          return;
        budget = sNumberOfPacketsToSendInARow;
      }
    }
    if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) return;
    mDeliveredBlockCount.fetch_add(1, std::memory_order_relaxed);
    if (block.mHasGap) mGapBlockCount.fetch_add(1, std::memory_order_relaxed);
    if (mListener != nullptr) callListener([&] { mListener->onBlockEnd(true); });
    listenerGuard.unlock();
    mMaxLastPacketId = std::max(mMaxLastPacketId, lastDelivered);
    resetBlock(block);
    mIsBlockBegun = false;
    --mBlockCount;
    ++mReadingBlockId;
  }
}

void CGEVTransmitterStreamChannelClient::resetBlock(SBlockInfo& block) { block = SBlockInfo{}; }

void CGEVTransmitterStreamChannelClient::releaseBlock(SBlockInfo& block) {
  SPacketRef* record = block.mFirstPacket;
  {
    CSpinLockGuard guard(mFreeSlotLock);
    while (record != nullptr) {
      SPacketRef* next = record->mNext;
      if (record->mSlot != nullptr) releaseBufferRef(record->mSlot);
      releasePacketRef(record);
      record = next;
    }
  }
  mMissingPacketCount -= block.mMissingCount;
  ZQ_LOG_TRACE(mReceiverLogger) << toDeviceBlockId(block.mBlockId) << ". block is released";
  resetBlock(block);
}

void CGEVTransmitterStreamChannelClient::releaseAllBlocks() {
  for (uint64_t i = 0; i < mBlockCount; ++i) {
    SBlockInfo& block = blockAt(mReadingBlockId + i);
    if (block.mBlockId != 0) releaseBlock(block);
  }
  mReadingBlockId += mBlockCount;
  mBlockCount = 0;
  mIsBlockBegun = false;
  ZQ_LOG_TRACE(mReceiverLogger) << "All Blocks are released";
}

void CGEVTransmitterStreamChannelClient::giveUpAllBlocks() {
  for (uint64_t i = 0; i < mBlockCount; ++i) {
    SBlockInfo& block = blockAt(mReadingBlockId + i);
    while (SPacketRef* record = block.mFirstMissing) {
      stateOf(record) = sGivenUpAttempts | sWillNotArrive;
      removePacketFromMissingChain(block, record);
      mGivenUpPacketCount.fetch_add(1, std::memory_order_relaxed);
    }
  }
  mIsGivingUp = true;
  for (uint64_t guard = 0; mBlockCount != 0 && guard <= sBlockRingSize * 64ull; ++guard) {
    // Delivery stops at a run change: nothing would move.
    if (mRunChangeCount.load(std::memory_order_acquire) != mAppliedRunChangeCount) break;
    const uint64_t before = mReadingBlockId;
    tryToSendNextPacket();
    if (mReadingBlockId == before && blockAt(mReadingBlockId).mBlockId != mReadingBlockId) break;
  }
  mIsGivingUp = false;
  if (mIsBlockBegun && mRunChangeCount.load(std::memory_order_acquire) == mAppliedRunChangeCount) {
    // Whatever still holds it, a begun block is ended before it is released.
    mGapBlockCount.fetch_add(1, std::memory_order_relaxed);
    CMutexGuard<CMutex> guard(mListenerMutex);
    if (mListener != nullptr) callListener([&] { mListener->onBlockEnd(false); });
  }
  if (mBlockCount != 0) releaseAllBlocks();
}

}  // namespace zq
