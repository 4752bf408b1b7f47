/*
 * Cuts a file into a leader, payload packets and a trailer and feeds them to a transmitter channel
 * from a task. Packets are built in the transmitter's packet buffer, used as a ring of slots that
 * begin with a length word: 0 means free, and a queued slot stays taken until onDequeued. start
 * prepares the transfer and fires the task; resendPackets queues id ranges that go ahead of new
 * packets. When room runs out production pauses, and onDequeued fires the task again. Where both
 * mutexes are held, mProductionMutex is taken before mResendQueueMutex.
 */
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_producer.h"

#include <algorithm>
#include <cstring>

#include "zq/base/time/zq_clock.h"
#include "zq/base/zq_math_i.h"
#include "zq/gev/channels/stream_channel/zq_gev_file_packet_writer.h"
#include "zq/gev/channels/stream_channel/zq_gev_transmitter_stream_channel.h"

namespace zq {

namespace {

constexpr unsigned sHeaderSize = 20;
constexpr unsigned sLengthWordSize = 2;

}  // namespace

CGEVFilePacketProducer::CTask::CTask(CGEVFilePacketProducer& producer)
    : AEventTask(nullptr, sTaskName), mProducer(producer) {}

void CGEVFilePacketProducer::CTask::onProcess() {
  bool more = false;
  (void)mProducer.produceBatch(more);
  // Behind the other queued work rather than holding the worker.
  if (more) fire();
}

CGEVFilePacketProducer::CGEVFilePacketProducer() : mTask(new CTask(*this)) {}

CGEVFilePacketProducer::~CGEVFilePacketProducer() {
  // Stopped while it is still whole: a run in progress calls its override.
  mTask->stop();
  mTask.reset();
}

uint16_t CGEVFilePacketProducer::loadLength(const unsigned char* slot) {
  // The length word hands the slot between this task and the sender task.
  return __atomic_load_n(reinterpret_cast<const uint16_t*>(slot), __ATOMIC_ACQUIRE);
}

void CGEVFilePacketProducer::storeLength(unsigned char* slot, uint16_t length) {
  // Release order makes the packet bytes visible before the length that announces them, to pair
  // with the acquire in loadLength.
  __atomic_store_n(reinterpret_cast<uint16_t*>(slot), length, __ATOMIC_RELEASE);
}

TStatus CGEVFilePacketProducer::start(CGEVTransmitterStreamChannel* transmitter,
                                      IGEVFileOperator* fileOperator, IEventHandler* eventHandler) {
  if (transmitter == nullptr || fileOperator == nullptr) return StatusInvalidArgument;
  {
    CMutexGuard<CMutex> guard(mProductionMutex);
    // Re-zeroing the packet buffer under packets the transmitter still holds
    // would corrupt them.
    if (mIsStarted.load(std::memory_order_acquire) ||
        mHasNewPackets.load(std::memory_order_acquire) ||
        mPacketsInFlight.load(std::memory_order_acquire) != 0)
      return StatusWrongState;
    if (transmitter->getPacketBuffer() == nullptr) return StatusWrongState;
    resetLocked(transmitter, fileOperator, eventHandler);
    if (mLeaderPacketLength == 0) {
      // The path does not fit a leader (more than 254 characters).
      mHasNewPackets.store(false, std::memory_order_release);
      return StatusInvalidArgument;
    }
    mIsStarted.store(true, std::memory_order_release);
  }
  // Fired after the mutex is released, so the task does not wake only to wait for it.
  mTask->fire();
  return StatusOk;
}

// Clears the started flag alone. A later start is still refused until no new packets are left and
// none are in flight.
void CGEVFilePacketProducer::stop() { mIsStarted.store(false, std::memory_order_release); }

void CGEVFilePacketProducer::reset(CGEVTransmitterStreamChannel* transmitter,
                                   IGEVFileOperator* fileOperator, IEventHandler* eventHandler) {
  if (transmitter == nullptr || fileOperator == nullptr) return;
  CMutexGuard<CMutex> guard(mProductionMutex);
  resetLocked(transmitter, fileOperator, eventHandler);
}

// The caller holds mProductionMutex. Takes the sizes from the transmitter, frees the slots, counts
// the packets and builds the leader, trailer and payload header once for the whole transfer.
void CGEVFilePacketProducer::resetLocked(CGEVTransmitterStreamChannel* transmitter,
                                         IGEVFileOperator* fileOperator,
                                         IEventHandler* eventHandler) {
  mTransmitter = transmitter;
  mFileOperator = fileOperator;
  mEventHandler = eventHandler;
  mTransmitter->setPacketProducer(this);
  mPacketBuffer = mTransmitter->getPacketBuffer();
  mPacketBufferSize = mTransmitter->getPacketBufferSize();
  (void)mFileOperator->seek(0);
  mFilePosition = 0;
  const unsigned packetSize = mTransmitter->getPacketSize();
  mFileSize = 0;
  mMaxPacketLength = static_cast<uint16_t>(packetSize - 28);
  // Two bytes more than the longest packet, for the length word. A packet size of 1500 gives
  // packets of up to 1472 bytes, slots of 1474 and 1452 file bytes per payload packet.
  mSlotSize = static_cast<uint16_t>(packetSize - 26);
  mSlotCount = mPacketBufferSize / mSlotSize;
  // Twice what both queues can hold is room enough; cycling through the
  // whole buffer would make every packet's write miss the caches.
  mSlotCount = std::min<uint32_t>(mSlotCount, sMaxSlotCount);
  // Every slot free: only the length words say so, not the 50 MiB behind them.
  if (mPacketBuffer != nullptr) {
    for (uint32_t i = 0; i < mSlotCount; ++i)
      storeLength(mPacketBuffer + static_cast<size_t>(i) * mSlotSize, 0);
  }
  (void)mFileOperator->getFileSize(mFileSize);
  mNextSlotIndex = 0;
  mNextPacketId = 0;
  mFailed = false;
  mPayloadSizePerPacket = static_cast<uint16_t>(mMaxPacketLength - sHeaderSize);
  // In 64 bits: a file near 4 GiB must not wrap the count.
  const uint64_t payloadPackets =
      (static_cast<uint64_t>(mFileSize) + mPayloadSizePerPacket - 1) / mPayloadSizePerPacket;
  // Adds the leader and the trailer. 10000 bytes at 1452 per packet need 7 payload packets, so the
  // count is 9: id 0 is the leader, 1 to 7 the data and 8 the trailer.
  mPacketCount = static_cast<uint32_t>(payloadPackets + 2);
  {
    CMutexGuard<CMutex> guard(mResendQueueMutex);
    // Ranges of an earlier transfer mean nothing for this one.
    mResendQueue.clear();
    mQueuedResendPackets = 0;
    mIsResendQueueEmpty.store(true, std::memory_order_release);
    // Set under the resend mutex because resendPackets takes only that one and checks its ids
    // against this count.
    mResendablePacketCount = mPacketCount;
  }
  // The packets below are not built yet, but production cannot start on them while the caller
  // holds mProductionMutex.
  mHasNewPackets.store(true, std::memory_order_release);

  const CTimestamp now = getPlatformClock().getTimestamp();
  const std::string path = mFileOperator->toString();
  // A length that stays 0 tells start that the leader could not be written.
  mLeaderPacketLength = 0;
  (void)CGEVFilePacketWriter::writeLeader(sBlockId, now, path.c_str(), mFileSize, sMaxLeaderLength,
                                          mLeaderPacket, mLeaderPacketLength);
  uint16_t length = 0;
  (void)CGEVFilePacketWriter::writePayloadHeader(sBlockId, 1, sHeaderSize, mPayloadPacketHeader,
                                                 length);
  mTrailerPacketLength = 0;
  (void)CGEVFilePacketWriter::writeTrailer(sBlockId, mPacketCount - 1, sizeof(mTrailerPacket),
                                           mTrailerPacket, mTrailerPacketLength);
}

// Looks without claiming: mNextSlotIndex moves on only once producePacketLocked has an id for the
// slot.
unsigned char* CGEVFilePacketProducer::peekNextSlot() const {
  if (mPacketBuffer == nullptr || mSlotCount == 0) return nullptr;
  unsigned char* slot = mPacketBuffer + static_cast<size_t>(mNextSlotIndex) * mSlotSize;
  return loadLength(slot) == 0 ? slot : nullptr;  // a busy slot is waited for, never skipped
}

// Builds packet id behind the slot's length word and stores the length last, which marks the slot
// as taken. False means the file could not supply the bytes. An id past the trailer writes nothing
// and leaves the length at 0.
bool CGEVFilePacketProducer::writePacket(uint32_t id, bool isResend, unsigned char* slot) {
  unsigned char* data = slot + sLengthWordSize;
  uint16_t length = 0;
  if (id == 0) {
    std::memcpy(data, mLeaderPacket, mLeaderPacketLength);
    length = mLeaderPacketLength;
  } else if (id < mPacketCount - 1) {
    // Payload ids start at 1, so with 1452 bytes per packet id 7 begins at 8712. For a file of
    // 10000 bytes it carries the last 1288.
    const uint64_t offset = static_cast<uint64_t>(id - 1) * mPayloadSizePerPacket;
    CMathI::writeUInt64BigEndian(sBlockId, mPayloadPacketHeader + 8);
    CMathI::writeUInt32BigEndian(id, mPayloadPacketHeader + 16);
    std::memcpy(data, mPayloadPacketHeader, sHeaderSize);
    const unsigned expected = static_cast<unsigned>(
        std::min<uint64_t>(mPayloadSizePerPacket, static_cast<uint64_t>(mFileSize) - offset));
    // Packets in sequence need no seek. A resend jumps back, and the next new packet then jumps
    // forward again.
    if (mFilePosition != offset) {
      mFilePosition = static_cast<uint32_t>(offset);
      if (mFileOperator->seek(mFilePosition) != IGEVFileOperator::EFileOperationStatus::Success)
        return false;
    }
    unsigned count = 0;
    if (mFileOperator->read(expected, data + sHeaderSize, count) !=
        IGEVFileOperator::EFileOperationStatus::Success)
      return false;
    mFilePosition += count;
    // A short read would shift the rest of the file.
    if (count != expected) return false;
    length = static_cast<uint16_t>(sHeaderSize + count);
  } else if (id == mPacketCount - 1) {
    std::memcpy(data, mTrailerPacket, mTrailerPacketLength);
    length = mTrailerPacketLength;
  }
  // The prepared headers carry no flags, so a resent packet gets its mark here, in the copy only.
  // The length check skips an id that wrote no packet.
  if (isResend && length >= 4) {
    data[2] |= mResendFlag[0];
    data[3] |= mResendFlag[1];
  }
  storeLength(slot, length);
  return true;
}

// Ends the transfer for good: mFailed stops production and a resendable count of 0 turns away
// resend requests, both until resetLocked. Called with mProductionMutex held and mResendQueueMutex
// free.
void CGEVFilePacketProducer::failTransfer() {
  mFailed = true;
  mHasNewPackets.store(false, std::memory_order_release);
  CMutexGuard<CMutex> guard(mResendQueueMutex);
  mResendQueue.clear();
  mQueuedResendPackets = 0;
  mIsResendQueueEmpty.store(true, std::memory_order_release);
  mResendablePacketCount = 0;
}

// Brackets up to sMaxPacketProductionAtOnce packets in one burst and returns how many were queued.
// more tells the task to run again; it is false when production ended or has to wait for room.
unsigned CGEVFilePacketProducer::produceBatch(bool& more) {
  unsigned produced = 0;
  more = false;
  CGEVTransmitterStreamChannel* transmitter = nullptr;
  {
    CMutexGuard<CMutex> production(mProductionMutex);
    transmitter = mTransmitter;
  }
  if (transmitter != nullptr) transmitter->beginPacketBurst();
  for (unsigned i = 0; i < sMaxPacketProductionAtOnce; ++i) {
    bool queued = false;
    more = producePacket(queued);
    if (queued) ++produced;
    if (!more) break;
  }
  if (transmitter != nullptr) transmitter->endPacketBurst();
  return produced;
}

// Takes the production mutex for one packet at a time, so start and reset can get in between
// packets of a batch.
bool CGEVFilePacketProducer::producePacket(bool& queued) {
  EOutcome outcome = Idle;
  bool again = false;
  IEventHandler* handler = nullptr;
  {
    CMutexGuard<CMutex> production(mProductionMutex);
    again = producePacketLocked(outcome);
    handler = mEventHandler;
  }
  queued = outcome == Produced || outcome == Finished;
  // The owner hears of the end with no lock of ours held.
  if (outcome == Finished || outcome == FileFailed || outcome == QueueRefused) stop();
  if (handler != nullptr) {
    // Finished means that the trailer was queued, not that it was sent. Packets may still be in
    // flight, and until they come back start returns StatusWrongState.
    if (outcome == Finished) handler->onFinished();
    if (outcome == FileFailed) handler->onFailed(StatusUnknownError);
    if (outcome == QueueRefused) handler->onFailed(StatusWrongState);
  }
  return again;
}

template <typename TBlocked>
bool CGEVFilePacketProducer::waitForRoom(TBlocked blocked) {
  // Both sides swap the mark: if onDequeued swapped first, this swap
  // reads its value and sees the room it made; otherwise it sees the mark.
  (void)mWaitingForRoom.exchange(true, std::memory_order_acq_rel);
  // True means room appeared after all and production goes on. The mark stays set then, which can
  // cost one needless run of the task.
  return !blocked();
}

// Checks for room before it takes an id, because an id taken and then dropped would be missing
// from the transfer. Returns whether another packet can follow at once; outcome tells what became
// of this one.
bool CGEVFilePacketProducer::producePacketLocked(EOutcome& outcome) {
  outcome = Idle;
  if (mTransmitter == nullptr || mFailed) return false;
  if (mTransmitter->isNewPacketQueueFull() &&
      !waitForRoom([this] { return mTransmitter->isNewPacketQueueFull(); }))
    return false;
  unsigned char* slot = peekNextSlot();
  if (slot == nullptr) {
    if (!waitForRoom([this] { return peekNextSlot() == nullptr; })) return false;
    slot = peekNextSlot();
  }

  uint32_t id = 0;
  bool isResend = false;
  bool resendLeft = false;
  {
    CMutexGuard<CMutex> guard(mResendQueueMutex);
    if (!mResendQueue.empty()) {
      // Resumes when the transmitter gives a resent packet back.
      if (mTransmitter->isResendPacketQueueFull() &&
          !waitForRoom([this] { return mTransmitter->isResendPacketQueueFull(); }))
        return false;
      isResend = true;
      SResendPacketInfo& front = mResendQueue.front();
      id = front.mFirstPacketId;
      --mQueuedResendPackets;
      // The range 5 to 7 hands out 5, 6 and 7 over three calls and is removed when the id handed
      // out equals the last one.
      if (front.mFirstPacketId++ == front.mLastPacketId) mResendQueue.pop_front();
      resendLeft = !mResendQueue.empty();
      mIsResendQueueEmpty.store(!resendLeft, std::memory_order_release);
    }
  }
  if (!isResend) {
    if (!mHasNewPackets.load(std::memory_order_acquire)) return false;
    id = mNextPacketId++;
    mHasNewPackets.store(mNextPacketId < mPacketCount, std::memory_order_release);
  }
  mNextSlotIndex = (mNextSlotIndex + 1 == mSlotCount) ? 0 : mNextSlotIndex + 1;

  if (!writePacket(id, isResend, slot)) {
    storeLength(slot, 0);
    failTransfer();
    outcome = FileFailed;
    return false;
  }
  if (loadLength(slot) == 0) return resendLeft || mHasNewPackets.load(std::memory_order_acquire);

  // Counted before queueing, because the transmitter may call onDequeued before the queue call
  // returns and the count would drop below zero.
  mPacketsInFlight.fetch_add(1, std::memory_order_acq_rel);
  const CGEVTransmitterPacketReference reference{this, slot};
  const bool queued = isResend ? mTransmitter->queueResendPacket(reference)
                               : mTransmitter->queueNewPacket(reference);
  if (!queued) {
    // Only a channel that is not open refuses here; the block cannot complete.
    storeLength(slot, 0);
    mPacketsInFlight.fetch_sub(1, std::memory_order_acq_rel);
    failTransfer();
    outcome = QueueRefused;
    return false;
  }
  // A resent trailer counts as Produced, so the owner hears of the end once per transfer.
  outcome = (!isResend && id == mPacketCount - 1) ? Finished : Produced;
  return resendLeft || mHasNewPackets.load(std::memory_order_acquire);
}

// Queues a range after cutting it to valid ids and to the room left, so no more ids wait than the
// block has packets. With 9 packets and 5 ids queued, a request for 3 to 20 becomes 3 to 8, then 3
// to 6. Bad or surplus requests are dropped silently.
void CGEVFilePacketProducer::resendPackets(uint64_t blockId, uint32_t firstPacketId,
                                           uint32_t lastPacketId) {
  if (blockId != sBlockId || firstPacketId > lastPacketId) return;
  {
    CMutexGuard<CMutex> guard(mResendQueueMutex);
    // Only ids of the block: one beyond the trailer would queue an empty slot.
    if (mResendablePacketCount == 0 || firstPacketId >= mResendablePacketCount) return;
    if (lastPacketId >= mResendablePacketCount) lastPacketId = mResendablePacketCount - 1;
    if (mResendQueue.size() >= sMaxResendRanges) return;
    const uint32_t room = mResendablePacketCount - mQueuedResendPackets;
    if (room == 0) return;
    if (lastPacketId - firstPacketId >= room) lastPacketId = firstPacketId + room - 1;
    mQueuedResendPackets += lastPacketId - firstPacketId + 1;
    mResendQueue.push_back({firstPacketId, lastPacketId});
    mIsResendQueueEmpty.store(false, std::memory_order_release);
  }
  mTask->fire();
}

// No lock is needed to read a packet: the length word keeps the producer off a slot until
// onDequeued frees it.
bool CGEVFilePacketProducer::acquireReadLock(void*) { return true; }

void CGEVFilePacketProducer::releaseReadLock(void*) {}

uint64_t CGEVFilePacketProducer::getBlockId(void* packet) const {
  const unsigned char* slot = static_cast<const unsigned char*>(packet);
  // A free slot has length 0, so its leftover bytes are not taken for a block id.
  if (loadLength(slot) < sHeaderSize) return 0;
  return CMathI::readUInt64BigEndian(slot + sLengthWordSize + 8);
}

// Header and payload lie next to each other in the slot, so one buffer covers the packet.
uint32_t CGEVFilePacketProducer::getBufferCount(void*) const { return 1; }

void CGEVFilePacketProducer::getBuffer(void* packet, uint32_t, void*& data, uint32_t& size) const {
  unsigned char* slot = static_cast<unsigned char*>(packet);
  data = slot + sLengthWordSize;
  size = loadLength(slot);
}

void CGEVFilePacketProducer::onDequeued(void* packet) {
  // The slot is freed before the mark is swapped below; the other way round, a producer could set
  // the mark, see no room and never be woken.
  storeLength(static_cast<unsigned char*>(packet), 0);
  mPacketsInFlight.fetch_sub(1, std::memory_order_acq_rel);
  if (!mWaitingForRoom.exchange(false, std::memory_order_acq_rel)) return;
  // With nothing left to produce, a run of the task would be idle.
  if (!mIsResendQueueEmpty.load(std::memory_order_acquire) ||
      mHasNewPackets.load(std::memory_order_acquire))
    mTask->fire();
}

}  // namespace zq
