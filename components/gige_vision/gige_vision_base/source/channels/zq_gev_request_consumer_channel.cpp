/*
 * Runs a UDP socket that takes in requests and sends back answers, driven by a selector and a task
 * on a work queue. The selector's callback does no input or output itself: it records what the
 * socket is ready for in atomic flags and fires the task. The task sends a waiting answer first,
 * then receives datagrams and passes each to processReceivedData, which a derived class overrides.
 * A send that would block halts reading until the socket is writable again.
 */
#include "zq/gev/channels/zq_gev_request_consumer_channel.h"

#include "zq/base/io/zq_memory_stream.h"
#include "zq/network/zq_network_status.h"

namespace zq {

CGEVRequestConsumerChannel::CTask::CTask(CGEVRequestConsumerChannel& channel, const char* name)
    : AEventTask(channel.mEnvironment.mWorkQueue, name), mChannel(channel) {}

void CGEVRequestConsumerChannel::CTask::getStartTimestamp(CTimestamp& timestamp) const {
  mChannel.getTaskStartTimestamp(timestamp);
}

void CGEVRequestConsumerChannel::CTask::onProcess() { mChannel.onTaskProcess(); }

// The clock and the task are both set up from mEnvironment, so it has to be declared ahead of
// them.
CGEVRequestConsumerChannel::CGEVRequestConsumerChannel(const CIpEndPoint& localEndPoint,
                                                       const char* taskName,
                                                       const SGEVChannelEnvironment& environment)
    : mEnvironment(environment),
      mLogger(getLogger(sLoggerName)),
      mClock(&mEnvironment.getClock()),
      mLocalEndPoint(localEndPoint),
      mTask(*this, taskName) {}

CGEVRequestConsumerChannel::~CGEVRequestConsumerChannel() {
  stopTaskAndListening();
  mSocket.reset();
}

// Listening ends first, so that no socket event fires the task once it is stopped. A derived class
// must call this in its own destructor, because the task calls virtual methods that use its
// members; the base destructor's second call then finds nothing registered.
void CGEVRequestConsumerChannel::stopTaskAndListening() {
  stopListening();
  mTask.stop();
}

// Refused with StatusWrongState while a socket exists.
TStatus CGEVRequestConsumerChannel::initialize() {
  if (mSocket) return StatusWrongState;
  const TStatus result = createAndInitializeSocket();
  if (ZQ_FAILED(result)) return result;
  return startListening();
}

TStatus CGEVRequestConsumerChannel::createAndInitializeSocket() {
  mSocket = mEnvironment.createUdpSocket();
  if (!mSocket) return StatusUnknownError;
  // readSocket depends on this: it receives until StatusWouldBlock, and a blocking socket would
  // hold up the work queue instead.
  TStatus result = mSocket->setBlockingModeEnabled(false);
  if (ZQ_FAILED(result)) return result;
  result = mSocket->bind(mLocalEndPoint);
  if (ZQ_FAILED(result)) return result;
  // Read back after the bind, because a requested port of 0 makes the system choose one.
  result = mSocket->getLocalEndPoint(mLocalEndPoint);
  if (ZQ_FAILED(result)) return result;
  ZQ_LOG_DEBUG(mLogger) << "Channel local address: " << mLocalEndPoint;
  return result;
}

// The callback captures this, so the socket must be unregistered before the channel goes away. A
// registration found by the selector itself gives the same StatusWrongState as the check up front.
TStatus CGEVRequestConsumerChannel::startListening() {
  if (!mSocket) return StatusUnknownError;
  if (mSocket->isRegistered()) return StatusWrongState;
  const TStatus result = mEnvironment.registerSelector(
      *mSocket,
      [this](ASelectable* selectable, unsigned events, void* context) {
        onSocketSelected(selectable, events, context);
      },
      SelectableReadable | SelectableWritable);
  return result == StatusSelectableAlreadyRegistered ? StatusWrongState : result;
}

void CGEVRequestConsumerChannel::stopListening() {
  if (mSocket && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
}

void CGEVRequestConsumerChannel::processReceivedData(CMemoryStream&, const CIpEndPoint&) {}

// The result tells whether something is still waiting to be sent; with nothing to send, the base
// answers false.
bool CGEVRequestConsumerChannel::writeSocket() { return false; }

// The flags outlast the event that set them, so a readable event that comes while sending is
// blocked is not lost: the later writable event finds mCanRead set and fires the task.
void CGEVRequestConsumerChannel::onSocketSelected(ASelectable*, unsigned events, void*) {
  if (events & SelectableReadable) mCanRead.store(true, std::memory_order_release);
  if (events & SelectableWritable) {
    mCanWrite.store(true, std::memory_order_release);
  } else if (!mCanWrite.load(std::memory_order_acquire)) {
    return;  // nothing is read while an answer is blocked
  }
  if (!mCanRead.load(std::memory_order_acquire) && !mWritePending.load(std::memory_order_acquire))
    return;
  mTask.fire();
}

void CGEVRequestConsumerChannel::getTaskStartTimestamp(CTimestamp& timestamp) const {
  timestamp = mTaskStartTimestamp.load();
}

// A blocked send gets one new try per run. Reading goes on only if that try did not block again,
// since further requests would produce answers with nowhere to go.
void CGEVRequestConsumerChannel::onTaskProcess() {
  mSendBlocked = false;
  bool readCalled = false;
  bool moreToRead = false;
  if (mWritePending.load(std::memory_order_acquire)) {
    mWritePending.store(writeSocket(), std::memory_order_release);
    if (mCanRead.load(std::memory_order_acquire) && !mSendBlocked) {
      readCalled = true;
      moreToRead = readSocket();
    }
  } else if (mCanRead.load(std::memory_order_acquire)) {
    readCalled = true;
    moreToRead = readSocket();
  }
  mTaskStartTimestamp.store(mClock->getTimestamp());
  // Fires again only when readSocket used up its quota; otherwise the next socket event does it.
  if (readCalled && moreToRead) mTask.fire();
}

// Reads at most mMaxReadOneTime datagrams, so that one busy channel does not keep the work queue
// to itself. Returns true only when that quota is used up and more may be waiting.
bool CGEVRequestConsumerChannel::readSocket() {
  if (mSendBlocked) return false;
  for (unsigned i = 0; i < mMaxReadOneTime; ++i) {
    // Cleared before the receive, not after: an event that arrives during the call sets it again,
    // and clearing it afterwards would wipe that out.
    mCanRead.store(false, std::memory_order_release);
    unsigned received = 0;
    unsigned address = 0;
    unsigned short port = 0;
    const TStatus result = mSocket->receive(mReceiveBuffer, sBufferSize, received, &address, &port);
    if (ZQ_FAILED(result)) {
      // StatusWouldBlock means the socket is drained, so the flag stays down until the next event.
      // After another error data may still be there.
      if (result != StatusWouldBlock) mCanRead.store(true, std::memory_order_release);
      return false;
    }
    mCanRead.store(true, std::memory_order_release);
    CMemoryStream stream(static_cast<const unsigned char*>(mReceiveBuffer), received);
    processReceivedData(stream, CIpEndPoint(address, port));
    // mCanRead is still set here, so the run that gets the answer out carries on reading.
    if (mSendBlocked) return false;
  }
  return true;
}

// Clears mCanWrite ahead of the send for the same reason as readSocket does with mCanRead. If the
// send would block, the flag stays down and the record stays pending for the next writable event.
// After any other error the record stays pending too, but the socket counts as writable.
void CGEVRequestConsumerChannel::sendBuffer(SOutgoingData& record) {
  if (!record.mPending || mSendBlocked) return;
  mCanWrite.store(false, std::memory_order_release);
  unsigned sent = 0;
  const TStatus result = mSocket->send(record.mData, record.mSize, record.mDestination, sent);
  if (ZQ_SUCCEEDED(result)) {
    mCanWrite.store(true, std::memory_order_release);
    record.mPending = false;
  } else if (result == StatusWouldBlock) {
    mSendBlocked = true;
  } else {
    mCanWrite.store(true, std::memory_order_release);
  }
}

}  // namespace zq
