/*
 * Queues device events from caller threads in a fixed ring and packs them into event requests on
 * the channel's task. addEvent stamps an event with the current connection generation, copies it
 * into the ring under mQueueMutex and fires the task. prepareRequestPacket then stages one event
 * at a time in mNextEvent, lets judge decide whether it is sent, held or dropped for the observed
 * peer, and writes it out. onRequestAcknowledged checks the answer against the command of the
 * packet built last.
 */
#include "channels/zq_gev_request_producer_message_channel.h"

#include <cstring>

#include "base/io/zq_memory_stream.h"
#include "channels/zq_gev_control_channel_packet_writer.h"
#include "channels/zq_gev_message_channel_packet_writer.h"
#include "channels/zq_gev_packet_type.h"

namespace zq {

CGEVRequestProducerMessageChannel::CGEVRequestProducerMessageChannel(
    const SGEVChannelEnvironment& environment)
    : CGEVRequestProducerChannel(sTaskName, environment), mQueue(new SEventInfo[sQueueSize]()) {
  setRestartRequestIdOnConnect(true);
  updateAcknowledgeFields();
}

CGEVRequestProducerMessageChannel::~CGEVRequestProducerMessageChannel() {
  // mQueue is destroyed right after this body, so the task that reads it has to be stopped here.
  disconnect();
  stopTaskAndListening();
}

bool CGEVRequestProducerMessageChannel::addEvent(uint64_t timestamp, uint16_t streamChannelIndex,
                                                 uint64_t blockId, uint16_t eventId,
                                                 const void* data, unsigned size) {
  if (size > sMaxEventDataSize || (size != 0 && data == nullptr)) return false;
  {
    // Keeps producers apart from each other; takeEvent reads the ring without this lock and relies
    // on mQueuedCount alone.
    CMutexGuard<CMutex> guard(mQueueMutex);
    // A full ring refuses the new event and keeps the older ones.
    if (mQueuedCount.load(std::memory_order_acquire) == sQueueSize) return false;
    SEventInfo& slot = mQueue[mWriteIndex];
    slot.mConnectionGeneration = getConnectionGeneration();
    slot.mTimestamp = timestamp;
    slot.mBlockId = blockId;
    slot.mEventId = eventId;
    slot.mStreamChannelIndex = streamChannelIndex;
    slot.mDataSize = size;
    if (size != 0) std::memcpy(slot.mData, data, size);
    mWriteIndex = (mWriteIndex + 1) % sQueueSize;
    // Publishes the slot to the task.
    mQueuedCount.fetch_add(1, std::memory_order_release);
  }
  mTask->fire();
  return true;
}

void CGEVRequestProducerMessageChannel::setMaxNumberOfEventInOnePacket(unsigned count) {
  if (count > sMaxEventsPerPacket) count = sMaxEventsPerPacket;
  // At 0 the --toWrite in prepareRequestPacket would wrap around and lift the limit.
  if (count == 0) count = 1;
  mMaxNumberOfEventInOnePacket.store(count, std::memory_order_relaxed);
}

void CGEVRequestProducerMessageChannel::setTimeout(unsigned milliseconds) {
  // The base call comes first because the flags are derived from getTimeoutInMS().
  CGEVRequestProducerChannel::setTimeout(milliseconds);
  updateAcknowledgeFields();
}

void CGEVRequestProducerMessageChannel::updateAcknowledgeFields() {
  const uint8_t flags = sGEVFlagExtendedIds | (getTimeoutInMS() != 0 ? sGEVFlagAcknowledge : 0);
  mHeaderFlags.store(flags, std::memory_order_relaxed);
}

TStatus CGEVRequestProducerMessageChannel::connect(const CIpEndPoint& host) {
  // The engine advances the generation and restarts the ids on its task.
  return CGEVRequestProducerChannel::connect(host);
}

void CGEVRequestProducerMessageChannel::disconnect() { CGEVRequestProducerChannel::disconnect(); }

bool CGEVRequestProducerMessageChannel::hasRequestInQueue() const {
  return mQueuedCount.load(std::memory_order_acquire) != 0;
}

bool CGEVRequestProducerMessageChannel::takeEvent() {
  if (mQueuedCount.load(std::memory_order_acquire) == 0) return false;
  mNextEvent = mQueue[mReadIndex];
  mReadIndex = (mReadIndex + 1) % sQueueSize;
  // Counted down only after the copy, since from here on a producer may overwrite the slot.
  mQueuedCount.fetch_sub(1, std::memory_order_release);
  mHasNextEvent = true;
  return true;
}

// An event belongs to the connection period it was added in; one added before
// the task followed a new peer waits for that peer.
CGEVRequestProducerMessageChannel::EEventFate CGEVRequestProducerMessageChannel::judge(
    const SEventInfo& event) const {
  // Signed distance between the periods: observed 6 and event 5 give 1, an old peer; observed 5
  // and event 6 give -1, a peer yet to be followed.
  const int age = static_cast<int>(getObservedGeneration() - event.mConnectionGeneration);
  if (age > 0) return Drop;
  if (age < 0) return Wait;
  return isObservedConnected() ? Send : Drop;
}

bool CGEVRequestProducerMessageChannel::prepareRequestPacket(unsigned short requestId,
                                                             CGEVControlChannelBuffer& buffer,
                                                             bool& ackRequired) {
  buffer.mSize = 0;
  ackRequired = false;
  for (;;) {
    // An event left staged by an earlier call goes before those in the ring, which keeps the
    // order.
    if (!mHasNextEvent && !takeEvent()) return false;
    const EEventFate fate = judge(mNextEvent);
    if (fate == Send) break;
    if (fate == Wait) return false;
    mHasNextEvent = false;
  }

  // Read once, so the header and ackRequired agree even if setTimeout runs meanwhile.
  const uint8_t flags = mHeaderFlags.load(std::memory_order_relaxed);
  const bool withData = mNextEvent.mDataSize != 0;
  const EGEVPacketType command = withData ? EGEVPacketType::EventDataCmd : EGEVPacketType::EventCmd;
  mPacketCommand = static_cast<uint16_t>(command);
  CMemoryStream stream(buffer.mData, CGEVControlChannelBuffer::sCapacity);
  const uint64_t headerEnd =
      CGEVControlChannelPacketWriter::writeCommandHeader(stream, flags, command, 0, requestId);
  unsigned toWrite = withData ? 1 : mMaxNumberOfEventInOnePacket.load(std::memory_order_relaxed);

  for (;;) {
    (void)CGEVMessageChannelPacketWriter::writeEventDataExtendedCmdPayload(
        stream, mNextEvent.mEventId, mNextEvent.mStreamChannelIndex, mNextEvent.mBlockId,
        mNextEvent.mTimestamp, mNextEvent.mDataSize != 0 ? mNextEvent.mData : nullptr,
        mNextEvent.mDataSize);
    mHasNextEvent = false;
    if (--toWrite == 0) break;
    // Later events join the packet only when they belong to this peer too.
    bool joined = false;
    while (takeEvent()) {
      const EEventFate fate = judge(mNextEvent);
      if (fate == Drop) {
        mHasNextEvent = false;
        continue;
      }
      // An event that may not join stays in mNextEvent and opens a later packet: with A and B
      // plain, C carrying data and a limit above 2, A and B share a packet and C follows alone.
      joined = fate == Send && mNextEvent.mDataSize == 0;
      break;
    }
    if (!joined) break;
  }

  unsigned long long length = 0;
  (void)stream.getLength(length);
  buffer.mSize = static_cast<unsigned>(length);
  (void)stream.seek(AStream::SeekBegin, 4);
  (void)stream.writeUInt16BigEndian(static_cast<unsigned short>(length - headerEnd));
  ackRequired = (flags & sGEVFlagAcknowledge) != 0;
  return true;
}

bool CGEVRequestProducerMessageChannel::onRequestAcknowledged(const SGEVAcknowledgeHeader& header,
                                                              CMemoryStream&) {
  // An acknowledge code is its command with the lowest bit set, so 0x00C0 is answered by 0x00C1.
  return header.mAnswer == static_cast<uint16_t>(mPacketCommand | 1u);
}

}  // namespace zq
