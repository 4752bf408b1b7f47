/*
 * Receives events from one connected device, hands them to a listener and acknowledges them. A
 * datagram passes through the peer check, the header check and the check for repeats before the
 * command decides how it is handled. There is a single outgoing record, which is kept after
 * sending so that a repeated request can be answered with the same bytes. The peer is shared with
 * connect under a mutex.
 */
#include "zq/gev/channels/zq_gev_request_consumer_message_channel.h"

#include "zq/base/io/zq_memory_stream.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_writer.h"
#include "zq/gev/channels/zq_gev_message_channel_packet_reader.h"
#include "zq/gev/channels/zq_gev_packet_type.h"

namespace zq {

// The listener may be null; events are then still parsed and acknowledged.
CGEVRequestConsumerMessageChannel::CGEVRequestConsumerMessageChannel(
    IEventListener* listener, const CIpEndPoint& localEndPoint, const char* taskName,
    const SGEVChannelEnvironment& environment)
    : CGEVRequestConsumerChannel(localEndPoint, taskName, environment), mEventListener(listener) {}

// Stops the task here because it calls this class's overrides and uses mOutgoingData, which are
// gone by the time the base destructor runs.
CGEVRequestConsumerMessageChannel::~CGEVRequestConsumerMessageChannel() { stopTaskAndListening(); }

// Only marks the repeat state as outdated and leaves the reset to processReceivedData, so that the
// ids themselves are touched on the receiving side alone.
TStatus CGEVRequestConsumerMessageChannel::connect(const CIpEndPoint& peer) {
  CMutexGuard<CMutex> guard(mPeerMutex);
  mRemoteEndPoint = peer;
  // A reconnected device starts its ids at 1 again: nothing before counts as a repeat.
  mRepeatStateStale = true;
  return StatusOk;
}

bool CGEVRequestConsumerMessageChannel::writeSocket() {
  sendBuffer(mOutgoingData);
  return mOutgoingData.mPending;
}

// The record's data, size and destination must be set beforehand. If it does not get out, the
// pending mark makes the task call writeSocket in a later run. While a send blocks no datagram is
// processed, so the waiting answer is not overwritten.
void CGEVRequestConsumerMessageChannel::sendOutgoingData() {
  mOutgoingData.mPending = true;
  sendBuffer(mOutgoingData);
  if (mOutgoingData.mPending) setWritePending();
}

void CGEVRequestConsumerMessageChannel::processReceivedData(CMemoryStream& data,
                                                            const CIpEndPoint& sender) {
  {
    // Held only for the peer check and the reset, so the listener is called without the lock and
    // may itself call connect.
    CMutexGuard<CMutex> guard(mPeerMutex);
    if (sender != mRemoteEndPoint) return;
    if (mRepeatStateStale) {
      mRepeatStateStale = false;
      mPreviousRequestId = 0;
      mPreviousSender = CIpEndPoint();
    }
  }
  SGEVCommandHeader header{};
  if (CGEVControlChannelPacketReader::readCommandHeader(data, header) != EGigEVisionStatus::Success)
    return;
  // 0 stands for no previous request; it cannot match a real one, as the header reader refuses id
  // 0. If id 7 comes twice in a row from the same sender, the second one ends here.
  if (mPreviousRequestId != 0 && header.mRequestId == mPreviousRequestId &&
      sender == mPreviousSender) {
    // The device did not get our acknowledge: the same bytes again, no delivery.
    if (mOutgoingData.mSize != 0) sendOutgoingData();
    return;
  }
  // Any other id is new: one request lost for good must not silence the
  // channel until the ids wrap.
  mPreviousRequestId = header.mRequestId;
  mPreviousSender = sender;
  // Ids skip 0 when they wrap: 0xFFFF is followed by 1, and 0x0041 by 0x0042.
  mExpectedRequestId =
      header.mRequestId == 0xFFFF ? 1 : static_cast<uint16_t>(header.mRequestId + 1);
  switch (static_cast<EGEVPacketType>(header.mCommand)) {
    case EGEVPacketType::EventCmd:
      processEventCmd(header, data, sender);
      break;
    case EGEVPacketType::EventDataCmd:
      processEventDataCmd(header, data, sender);
      break;
    default:
      // An unknown command is answered whether or not it asked for an acknowledge.
      sendStatusPacket(header, EGigEVisionStatus::NotImplemented, sender);
      break;
  }
}

// One datagram may hold several events back to back, each reported separately. Two short events of
// 16 bytes behind an 8-byte header move the position from 8 to 24 and then to 40, the end. The
// acknowledge follows once for the whole datagram, after the listener has seen them all.
void CGEVRequestConsumerMessageChannel::processEventCmd(const SGEVCommandHeader& header,
                                                        CMemoryStream& stream,
                                                        const CIpEndPoint& sender) {
  for (;;) {
    SGEVEventCmdPayloadExtended event{};
    if (ZQ_FAILED(CGEVMessageChannelPacketReader::readEventCmdPayload(header, stream, event)))
      break;
    if (mEventListener != nullptr) {
      mEventListener->onEvent(event.mTimestamp, event.mStreamChannelIndex, event.mBlockId,
                              event.mEventId, nullptr, 0);
    }
    unsigned long long position = 0;
    unsigned long long length = 0;
    if (ZQ_FAILED(stream.getPosition(position)) || ZQ_FAILED(stream.getLength(length)) ||
        position >= length)
      break;
  }
  if (header.mFlags & sGEVFlagAcknowledge)
    sendStatusPacket(header, EGigEVisionStatus::Success, sender);
}

// Here the rest of the datagram is data, so it holds just one event. A payload that cannot be read
// is dropped with neither acknowledge nor delivery.
void CGEVRequestConsumerMessageChannel::processEventDataCmd(const SGEVCommandHeader& header,
                                                            CMemoryStream& stream,
                                                            const CIpEndPoint& sender) {
  SGEVEventCmdPayloadExtended event{};
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  if (ZQ_FAILED(CGEVMessageChannelPacketReader::readEventDataCmdPayload(header, stream, event, data,
                                                                        size)))
    return;
  // Sent ahead of the listener call, so the time the listener takes does not delay the
  // acknowledge.
  if (header.mFlags & sGEVFlagAcknowledge)
    sendStatusPacket(header, EGigEVisionStatus::Success, sender);
  if (mEventListener != nullptr) {
    // The data points into the datagram, so a listener that needs it after the call has to copy
    // it. Without data it gets null, not a pointer to the datagram's end.
    mEventListener->onEvent(event.mTimestamp, event.mStreamChannelIndex, event.mBlockId,
                            event.mEventId, size != 0 ? data : nullptr, size);
  }
}

// Builds a bare header with no payload in the outgoing record, replacing the previous answer. The
// answer's code is the command's plus 1, so 0x00C0 is answered with 0x00C1, and the request id is
// repeated.
void CGEVRequestConsumerMessageChannel::sendStatusPacket(const SGEVCommandHeader& header,
                                                         EGigEVisionStatus status,
                                                         const CIpEndPoint& destination) {
  CMemoryStream stream(mOutgoingData.mData, sBufferSize);
  mOutgoingData.mSize =
      static_cast<unsigned>(CGEVControlChannelPacketWriter::writeAcknowledgeHeader(
          stream, status, static_cast<uint16_t>(header.mCommand + 1), 0, header.mRequestId));
  mOutgoingData.mDestination = destination;
  sendOutgoingData();
}

}  // namespace zq
