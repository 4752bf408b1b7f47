/*
 * Sends the packets of a stream in batches from an event task. Producers put references into one
 * queue for new packets or another for resends; a run of the task works out a budget from the
 * packet interval and the rate limiter, gathers packets under read locks, sends them in one call
 * and hands those taken back to their producers. A full socket buffer leaves packets queued until
 * the selector reports room. Aborting and closing post a numbered request, fire the task and wait
 * until a run has discarded the queued packets and answered.
 */
#include "zq/gev/channels/stream_channel/zq_gev_transmitter_stream_channel.h"

#include <algorithm>

#include "zq/network/zq_network_manager.h"
#include "zq/network/zq_network_status.h"
#include "zq/platform/zq_platform.h"

namespace zq {

const CTimespan CGEVTransmitterStreamChannel::sMaxElapsedTime = CTimespan::fromMilliseconds(500);

namespace {

constexpr unsigned sUnlimited = 0xFFFFFFFFu;

int64_t toNanoseconds(const CTimespan& span) { return span.getTotalNanoseconds(); }

// Splits the count into seconds and the rest: 1500000000 ns becomes 1 s and 500000000 ns.
CTimespan fromNanoseconds(int64_t ns) {
  return CTimespan(static_cast<time_t>(ns / 1000000000LL), static_cast<int32_t>(ns % 1000000000LL));
}

}  // namespace

CGEVTransmitterStreamChannel::CPacketRefRingBuffer::CPacketRefRingBuffer(unsigned capacity)
    : mCapacity(capacity), mElements(new CGEVTransmitterPacketReference[capacity]()) {}

bool CGEVTransmitterStreamChannel::CPacketRefRingBuffer::addNewElement(
    const CGEVTransmitterPacketReference& reference) {
  bool wasEmpty = false;
  return addNewElement(reference, wasEmpty);
}

// One thread at a time may add to a queue, as mWriteIndex advances without a lock. mCount tells a
// full queue from an empty one, since the two indices are equal in both cases. wasEmpty comes from
// the count at the moment of the add, so it holds even if the sender emptied the queue just
// before.
bool CGEVTransmitterStreamChannel::CPacketRefRingBuffer::addNewElement(
    const CGEVTransmitterPacketReference& reference, bool& wasEmpty) {
  wasEmpty = false;
  if (mCount.load(std::memory_order_acquire) == mCapacity) return false;
  mElements[mWriteIndex] = reference;
  mWriteIndex = (mWriteIndex + 1) % mCapacity;
  // Publishes the entry (and the packet's bytes) to the sender task.
  wasEmpty = mCount.fetch_add(1, std::memory_order_acq_rel) == 0;
  return true;
}

CGEVTransmitterStreamChannel::CTask::CTask(CGEVTransmitterStreamChannel& channel)
    : AEventTask(nullptr, sTaskName), mChannel(channel) {}

void CGEVTransmitterStreamChannel::CTask::getStartTimestamp(CTimestamp& timestamp) const {
  mChannel.getStartTimestamp(timestamp);
}

void CGEVTransmitterStreamChannel::CTask::onProcess() {
  // After a send that would block, the selector's writable report fires us.
  if (mChannel.sendPackets() && mChannel.mCanWrite.load(std::memory_order_acquire)) fire();
}

CGEVTransmitterStreamChannel::CGEVTransmitterStreamChannel(const CIpEndPoint& localEndPoint,
                                                           CGevRateLimiterBase* rateLimiter,
                                                           const IClock* clock)
    : CGEVStreamChannelBase(EGEVStreamChannelDirection::Transmitter, localEndPoint,
                            sPacketBufferSize),
      mRateLimiter(rateLimiter),
      mClock(clock != nullptr ? clock : &getPlatformClock()),
      mNewPacketQueue(sQueueCapacity),
      mResendPacketQueue(sQueueCapacity) {}

CGEVTransmitterStreamChannel::~CGEVTransmitterStreamChannel() {
  // The selector goes first: its callback fires mTask, which is freed below.
  if (mSocket && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
  // Stopped while it is still whole: a run in progress calls its overrides.
  if (mTask) mTask->stop();
  mTask.reset();
}

// The message array is made before the task that uses it, and the task before the selector
// registration whose callback fires it. Until the task exists, queuePacket() refuses packets.
TStatus CGEVTransmitterStreamChannel::initialize() {
  if (mSocket) return StatusWrongState;
  TStatus result = createAndInitializeSocket();
  if (ZQ_FAILED(result)) return result;
  result = initializeTestPacketBuffer();
  if (ZQ_FAILED(result)) return result;
  result = createPacketBuffer();
  if (ZQ_FAILED(result)) return result;
  result = createMessageBufferArray();
  if (ZQ_FAILED(result)) return result;
  mTask.reset(new CTask(*this));
  // Writable is watched only after a send found the buffer full: watched all
  // the time, every datagram the receiver takes would wake the selector.
  result = mSocket->registerSelector(
      [this](ASelectable*, unsigned events, void*) { onSocketSelected(events); }, nullptr,
      SelectableReadable);
  return ZQ_FAILED(result) ? result : StatusOk;
}

TStatus CGEVTransmitterStreamChannel::createAndInitializeSocket() {
  TStatus result = createBoundSocket();
  if (ZQ_FAILED(result)) return result;
  result = mSocket->setSendBufferSize(sSendBufferSize);
  if (ZQ_FAILED(result)) return result;
  unsigned size = 0;
  result = mSocket->getSendBufferSize(size);
  if (ZQ_FAILED(result)) return result;
  return mSocket->setDoNotFragment(true);
}

TStatus CGEVTransmitterStreamChannel::initializeTestPacketBuffer() {
  if (mTestPacketBuffer) return StatusWrongState;
  mTestPacketBuffer.reset(new unsigned char[sTestPacketSize]());
  // A shift register fills the buffer from byte 8 on; bytes 0 to 7 stay zero. Each byte is the
  // register's low half, then the register moves one bit, with feedback if a 1 fell out: 0xFFFF
  // gives 0xFF, becomes 0x7FFF ^ 0x8016 = 0xFFE9 and gives 0xE9 next. Starting from a nonzero
  // value it cannot reach zero and get stuck.
  unsigned short shiftRegister = 0xFFFF;
  for (unsigned i = 8; i < sTestPacketSize; ++i) {
    mTestPacketBuffer[i] = static_cast<unsigned char>(shiftRegister & 0xFF);
    const bool out = (shiftRegister & 1u) != 0;
    shiftRegister = static_cast<unsigned short>(shiftRegister >> 1);
    if (out) shiftRegister ^= 0x8016;
  }
  return StatusOk;
}

TStatus CGEVTransmitterStreamChannel::createMessageBufferArray() {
  if (mMessageBufferArray) return StatusWrongState;
  ANetworkManager* manager =
      CPlatform::sInstance != nullptr ? CPlatform::sInstance->getNetworkManager() : nullptr;
  if (manager != nullptr)
    mMessageBufferArray = manager->createMessageBufferArray(sMaxBatchPackets, sMaxBatchBuffers);
  return mMessageBufferArray ? StatusOk : StatusUnknownError;
}

void CGEVTransmitterStreamChannel::setPacketProducer(IGEVPacketProducer* producer) {
  mPacketProducer.store(producer, std::memory_order_release);
}

void CGEVTransmitterStreamChannel::setPacketInterval(const CTimespan& interval) {
  // A negative interval is stored as 0, which means no pacing by interval.
  mPacketIntervalNs.store(std::max<int64_t>(0, toNanoseconds(interval)), std::memory_order_release);
}

bool CGEVTransmitterStreamChannel::queueNewPacket(const CGEVTransmitterPacketReference& reference) {
  return queuePacket(mNewPacketQueue, reference);
}

bool CGEVTransmitterStreamChannel::queueResendPacket(
    const CGEVTransmitterPacketReference& reference) {
  return queuePacket(mResendPacketQueue, reference);
}

bool CGEVTransmitterStreamChannel::queuePacket(CPacketRefRingBuffer& queue,
                                               const CGEVTransmitterPacketReference& reference) {
  // Never report success for a packet nobody will send or hand back.
  if (getState() != Open || !mTask) return false;
  bool wasEmpty = false;
  if (!queue.addNewElement(reference, wasEmpty)) return false;
  // Unpaced, a run ends by looking at both counts and goes on while either
  // is not zero (or a writable report resumes it): only a queue that was
  // empty needs the task fired, and in a burst only at its end. Paced, each
  // firing also takes up the pacer's new start time.
  const bool paced =
      mRateLimiter != nullptr || mPacketIntervalNs.load(std::memory_order_acquire) != 0;
  if (paced) {
    mTask->fire();
  } else if (wasEmpty) {
    if (mInBurst.load(std::memory_order_relaxed)) {
      mBurstNeedsFire.store(true, std::memory_order_relaxed);
    } else {
      mTask->fire();
    }
  }
  return true;
}

// Until endPacketBurst(), an unpaced queue that was empty only notes that a firing is due, so 50
// packets queued in a row cost one. Without the closing call they could wait with nothing to start
// a run.
void CGEVTransmitterStreamChannel::beginPacketBurst() {
  mInBurst.store(true, std::memory_order_relaxed);
}

void CGEVTransmitterStreamChannel::endPacketBurst() {
  mInBurst.store(false, std::memory_order_relaxed);
  if (mBurstNeedsFire.exchange(false, std::memory_order_relaxed) && mTask) mTask->fire();
}

void CGEVTransmitterStreamChannel::setDoNotFragment(bool enabled) {
  mDoNotFragment = enabled;
  if (mSocket) (void)mSocket->setDoNotFragment(enabled);
}

void CGEVTransmitterStreamChannel::fireTestPacket() {
  if (!mTestPacketBuffer || !mSocket) return;
  const bool remembered = mDoNotFragment;
  (void)mSocket->setDoNotFragment(true);
  // mPacketSize includes the datagram overhead, so that is taken off. A packet size not above the
  // overhead gives 0; the bare unsigned subtraction would wrap to a huge number, and min() would
  // then pick the whole test buffer.
  const unsigned size = std::min<unsigned>(
      sTestPacketSize, mPacketSize > sDatagramOverhead ? mPacketSize - sDatagramOverhead : 0);
  unsigned sent = 0;
  (void)mSocket->send(mTestPacketBuffer.get(), size, mRemoteEndPoint, sent);
  (void)mSocket->setDoNotFragment(remembered);
}

void CGEVTransmitterStreamChannel::resend(unsigned long long blockId, unsigned firstPacketId,
                                          unsigned lastPacketId) {
  // Loaded once, so that the null test and the call use the same producer even if
  // setPacketProducer() runs in between.
  IGEVPacketProducer* producer = mPacketProducer.load(std::memory_order_acquire);
  if (producer != nullptr) producer->resendPackets(blockId, firstPacketId, lastPacketId);
}

void CGEVTransmitterStreamChannel::onSocketSelected(unsigned events) {
  if ((events & SelectableWritable) == 0) return;
  // Reported after every batch the receiver takes; news only after a send
  // that would have blocked.
  if (!mCanWrite.exchange(true, std::memory_order_acq_rel) && mTask) mTask->fire();
}

void CGEVTransmitterStreamChannel::getStartTimestamp(CTimestamp& timestamp) const {
  // Zero is a time long past, so pacing does not hold up a caller waiting in an abort or close.
  // Given both an interval and a limiter, the interval sets the start time and the limiter only
  // cuts the budget in sendPackets().
  if (mIsAborting.load(std::memory_order_acquire) || getState() == Closing) {
    timestamp = CTimestamp::getZero();
  } else if (mPacketIntervalNs.load(std::memory_order_acquire) != 0) {
    timestamp = mNextStartTimestamp.load();
  } else if (mRateLimiter != nullptr) {
    mRateLimiter->getTimestampForAvailableTransmittingData(sLimiterLookAhead, timestamp);
  } else {
    timestamp = CTimestamp::getZero();
  }
}

// Swaps the interest: writable replaces readable and the other way round. The flag changes only
// after the selector accepted it, so a later call tries a failed change again.
bool CGEVTransmitterStreamChannel::watchWritable(bool watch) {
  if (watch == mWatchingWritable) return true;
  ISelectorKey* key = mSocket ? mSocket->getSelectorKey() : nullptr;
  if (key == nullptr || ZQ_FAILED(key->getSelector()->modifySelectable(
                            mSocket.get(), watch ? SelectableWritable : SelectableReadable)))
    return false;
  mWatchingWritable = watch;
  return true;
}

// One run of the sender task: send within the budget, then answer an abort, then a close. The
// result tells onProcess() whether packets are left, which fires the task again unless the socket
// buffer is full.
bool CGEVTransmitterStreamChannel::sendPackets() {
  if (mWatchingWritable && mCanWrite.load(std::memory_order_acquire)) (void)watchWritable(false);
  if (getState() == Open && !mIsAborting.load(std::memory_order_acquire)) {
    unsigned packetBudget = sMaxBatchPackets;
    unsigned byteBudget = sUnlimited;
    const int64_t intervalNs = mPacketIntervalNs.load(std::memory_order_acquire);
    if (intervalNs != 0) {
      const CTimestamp now = mClock->getTimestamp();
      const CTimespan elapsed = now - mLastSendTimestamp;
      const CTimespan interval = fromNanoseconds(intervalNs);
      // After a long pause the elapsed time would earn a whole batch at once: 600 ms at 100 us per
      // packet is worth 6000 packets. The pace restarts with a single one instead.
      if (elapsed >= sMaxElapsedTime) {
        packetBudget = 1;
        mNextStartTimestamp.store(now + interval);
      } else {
        const int64_t quotient = toNanoseconds(elapsed) / intervalNs;
        // Whole intervals since the last send: 35 us at 10 us each allows 3 packets, and less than
        // 10 us allows none. The cap is applied in 64 bits, before the cast could cut off a large
        // quotient.
        packetBudget = static_cast<unsigned>(std::min<int64_t>(quotient, sMaxBatchPackets));
        mNextStartTimestamp.store(mNextStartTimestamp.load() + interval);
      }
    }
    if (mRateLimiter != nullptr) {
      unsigned limiterPackets = 0;
      unsigned limiterBytes = 0;
      mRateLimiter->getAvailableTransmittingData(limiterPackets, limiterBytes);
      packetBudget = std::min(packetBudget, limiterPackets);
      byteBudget = limiterBytes;
    }
    if (packetBudget != 0 && byteBudget != 0) {
      unsigned sentPackets = 0;
      unsigned sentBytes = 0;
      sendPackets(packetBudget, byteBudget, sentPackets, sentBytes);
      if (mRateLimiter != nullptr && sentPackets != 0)
        mRateLimiter->onTransmitted(sentPackets, sentBytes);
    }
  }
  if (mIsAborting.load(std::memory_order_acquire)) {
    // Read before discarding, so the answer does not cover a request that arrives halfway, when
    // this pass may already have missed packets queued before it.
    const unsigned request = mAbortRequests.load(std::memory_order_acquire);
    // What was queued by now: a producer that keeps queueing would otherwise
    // keep the abort from ever ending.
    discardQueuedPackets(mNewPacketQueue, mNewPacketQueue.getCount());
    discardQueuedPackets(mResendPacketQueue, mResendPacketQueue.getCount());
    mAbortsDone.store(request, std::memory_order_release);
    mAbortEvent.fire();
  }
  if (getState() == Closing) {
    const unsigned request = mCloseRequests.load(std::memory_order_acquire);
    // No count is passed as for the abort, because queuePacket() refuses packets once the state is
    // not Open.
    discardQueuedPackets(mNewPacketQueue);
    discardQueuedPackets(mResendPacketQueue);
    mClosesDone.store(request, std::memory_order_release);
    mClosingEvent.fire();
  }
  return mNewPacketQueue.getCount() != 0 || mResendPacketQueue.getCount() != 0;
}

void CGEVTransmitterStreamChannel::sendPackets(unsigned maxPackets, unsigned maxBytes,
                                               unsigned& sentPackets, unsigned& sentBytes) {
  sentPackets = 0;
  sentBytes = 0;
  mMessageBufferArray->clear();
  // Holds back until a full packet is allowed: with 1000 bytes of budget and a packet size of
  // 1500, this run leaves the queues as they are.
  if (maxPackets == 0 || maxBytes < mPacketSize) return;
  maxPackets = std::min(maxPackets, sMaxBatchPackets);

  unsigned resendPackets = 0;
  unsigned resendBytes = 0;
  unsigned newPackets = 0;
  unsigned newBytes = 0;
  // Resends go first and new packets fill the rest. With a limit of 8 packets and 3 resends, up to
  // 5 new ones follow, their sizes stored from mBatchBytes[3] on, so that entry i belongs to
  // message i.
  if (mResendPacketQueue.getCount() != 0) {
    addQueuedPackets(mResendPacketQueue, maxPackets, maxBytes, mBatchBytes, resendPackets,
                     resendBytes);
    const unsigned packetsLeft = maxPackets - resendPackets;
    const unsigned bytesLeft = maxBytes - resendBytes;
    if (packetsLeft != 0 && bytesLeft >= mPacketSize && mNewPacketQueue.getCount() != 0)
      addQueuedPackets(mNewPacketQueue, packetsLeft, bytesLeft, mBatchBytes + resendPackets,
                       newPackets, newBytes);
  } else {
    addQueuedPackets(mNewPacketQueue, maxPackets, maxBytes, mBatchBytes, newPackets, newBytes);
  }
  const unsigned collected = resendPackets + newPackets;
  if (collected == 0) return;

  // Cleared before the send, so that a writable report coming right after a blocked send finds
  // false, sets it and fires the task. Cleared afterwards, it could wipe out that report and the
  // queue would stall.
  mCanWrite.store(false, std::memory_order_release);
  unsigned taken = 0;
  // To the peer open() connected: a name on each message would have the
  // system look the route up for every datagram instead of keeping it.
  const TStatus result = mSocket->send(mMessageBufferArray.get(), CIpEndPoint(), 0, taken);
  // The packets stay queued for a later run to gather again. If the writable watch cannot be set,
  // mCanWrite returns to true so that onProcess() fires again, since no report would come to wake
  // the task.
  if (result == StatusWouldBlock) {
    taken = 0;  // wait for writable
    // The change reports a buffer that has room again by now at once.
    if (!watchWritable(true)) mCanWrite.store(true, std::memory_order_release);
  } else {
    mCanWrite.store(true, std::memory_order_release);
    // A failure other than would-block is not retried: the host asks for resends.
    if (ZQ_FAILED(result)) taken = collected;
  }
  // Before the packets go back, so that whoever learns of them sees it too.
  if (taken != 0) mLastSendTimestamp = mClock->getTimestamp();
  sentPackets = taken;
  for (unsigned i = 0; i < taken; ++i) sentBytes += mBatchBytes[i];
  // What the system did not take stays at the head of its queue.
  const unsigned resendTaken = std::min(taken, resendPackets);
  // Messages were added resends first, so taken is split in that order: 5 taken from 3 resends and
  // 4 new packets are 3 resends and 2 new ones.
  const unsigned newTaken = std::min(taken - resendTaken, newPackets);
  // Packets left behind are unlocked first, while mReadIndex still marks the start of the batch;
  // removeQueuedPackets() moves it.
  releaseQueuedPackets(mResendPacketQueue, resendTaken, resendPackets - resendTaken);
  releaseQueuedPackets(mNewPacketQueue, newTaken, newPackets - newTaken);
  uint64_t lastBlockId = 0;
  removeQueuedPackets(mResendPacketQueue, resendTaken, lastBlockId);
  if (newTaken != 0) {
    removeQueuedPackets(mNewPacketQueue, newTaken, lastBlockId);
    // Follows new packets only: a resend may belong to an older block and must not set it back.
    mLastBlockId.store(lastBlockId, std::memory_order_release);
  }
}

void CGEVTransmitterStreamChannel::addQueuedPackets(CPacketRefRingBuffer& queue,
                                                    unsigned maxPackets, unsigned maxBytes,
                                                    unsigned* packetBytes, unsigned& addedPackets,
                                                    unsigned& addedBytes) {
  addedPackets = 0;
  addedBytes = 0;
  const unsigned toLook = std::min(maxPackets, queue.getCount());
  // Walks with its own index and leaves mReadIndex alone, so packets that are not sent keep their
  // place. Packets added stay locked until sendPackets() releases or removes them.
  unsigned index = queue.mReadIndex;
  for (unsigned i = 0; i < toLook; ++i) {
    if (mIsAborting.load(std::memory_order_acquire)) return;
    const CGEVTransmitterPacketReference& reference = queue.mElements[index];
    IGEVPacketProducer* producer = reference.mProducer;
    // A packet that cannot be locked ends the batch instead of being skipped, which keeps the
    // order.
    if (!producer->acquireReadLock(reference.mPacket)) return;
    const unsigned buffers = producer->getBufferCount(reference.mPacket);
    if (!mMessageBufferArray->beginMessage(buffers)) {
      producer->releaseReadLock(reference.mPacket);
      return;
    }
    unsigned datagramBytes = 0;
    for (unsigned b = 0; b < buffers; ++b) {
      void* data = nullptr;
      uint32_t size = 0;
      producer->getBuffer(reference.mPacket, b, data, size);
      (void)mMessageBufferArray->addBuffer(data, size);
      datagramBytes += size;
    }
    // Summed in 64 bits: near a budget of 0xFFFFFFFF a 32-bit sum could wrap to a small value and
    // pass. A total equal to maxBytes fits, so 3000 bytes take two packets of 1500, overhead
    // included.
    const unsigned long long total =
        static_cast<unsigned long long>(addedBytes) + datagramBytes + sDatagramOverhead;
    const bool fits = total <= maxBytes;
    mMessageBufferArray->endMessage(fits);
    if (!fits) {
      producer->releaseReadLock(reference.mPacket);
      return;
    }
    packetBytes[addedPackets++] = datagramBytes + sDatagramOverhead;
    addedBytes = static_cast<unsigned>(total);
    index = (index + 1) % queue.mCapacity;
  }
}

void CGEVTransmitterStreamChannel::releaseQueuedPackets(CPacketRefRingBuffer& queue, unsigned from,
                                                        unsigned count) {
  unsigned index = (queue.mReadIndex + from) % queue.mCapacity;
  for (unsigned i = 0; i < count; ++i) {
    const CGEVTransmitterPacketReference& reference = queue.mElements[index];
    reference.mProducer->releaseReadLock(reference.mPacket);
    index = (index + 1) % queue.mCapacity;
  }
}

void CGEVTransmitterStreamChannel::removeQueuedPackets(CPacketRefRingBuffer& queue, unsigned count,
                                                       uint64_t& lastBlockId) {
  lastBlockId = 0;
  for (unsigned i = 0; i < count; ++i) {
    // A copy, because the slot is cleared below and the producer may fill it again as soon as
    // mCount drops.
    CGEVTransmitterPacketReference reference = queue.mElements[queue.mReadIndex];
    if (i + 1 == count) lastBlockId = reference.mProducer->getBlockId(reference.mPacket);
    reference.mProducer->releaseReadLock(reference.mPacket);
    queue.mElements[queue.mReadIndex] = CGEVTransmitterPacketReference();
    queue.mReadIndex = (queue.mReadIndex + 1) % queue.mCapacity;
    queue.mCount.fetch_sub(1, std::memory_order_acq_rel);
    // Last: the producer may reuse the packet's storage at once.
    reference.mProducer->onDequeued(reference.mPacket);
  }
}

void CGEVTransmitterStreamChannel::discardQueuedPackets(CPacketRefRingBuffer& queue,
                                                        unsigned limit) {
  // The limit ends the loop even if a producer keeps adding: with a limit of 5 and 3 more queued
  // meanwhile, 5 go and 3 stay.
  for (unsigned i = 0; i < limit && queue.getCount() != 0; ++i) {
    CGEVTransmitterPacketReference reference = queue.mElements[queue.mReadIndex];
    reference.mProducer->releaseReadLock(reference.mPacket);
    queue.mElements[queue.mReadIndex] = CGEVTransmitterPacketReference();
    queue.mReadIndex = (queue.mReadIndex + 1) % queue.mCapacity;
    queue.mCount.fetch_sub(1, std::memory_order_acq_rel);
    reference.mProducer->onDequeued(reference.mPacket);
  }
}

// Blocks until the sender task has answered, so calling it from that task, say out of
// onDequeued(), would make the run wait for itself. The mutex admits one abort at a time;
// otherwise the first to finish would clear mIsAborting under the next.
void CGEVTransmitterStreamChannel::onAcquisitionAborted() {
  if (!mTask) return;
  CMutexGuard<CMutex> guard(mAbortMutex);
  const unsigned request = mAbortRequests.fetch_add(1, std::memory_order_acq_rel) + 1;
  mIsAborting.store(true, std::memory_order_release);
  mTask->fire();
  // The signed difference stays right when the counter wraps: with request 0 and done 0xFFFFFFFF
  // it is -1 and the wait goes on; at done 0 it ends.
  while (static_cast<int>(mAbortsDone.load(std::memory_order_acquire) - request) < 0)
    mAbortEvent.wait();
  mIsAborting.store(false, std::memory_order_release);
}

// close() has set Closing by now, so the run fired here sends nothing more and discards both
// queues before close() disconnects the socket.
void CGEVTransmitterStreamChannel::onClosing() {
  if (!mTask) return;
  const unsigned request = mCloseRequests.fetch_add(1, std::memory_order_acq_rel) + 1;
  mTask->fire();
  while (static_cast<int>(mClosesDone.load(std::memory_order_acquire) - request) < 0)
    mClosingEvent.wait();
}

}  // namespace zq
