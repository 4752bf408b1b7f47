#include "zq/gev/channels/zq_gev_request_producer_channel.h"

#include <chrono>
#include <thread>
#include <utility>

#include "zq/base/io/zq_memory_stream.h"
#include "zq/base/zq_string.h"
#include "zq/gev/channels/zq_gev_control_channel_packet_reader.h"
#include "zq/network/zq_network_status.h"

namespace zq {

const CTimespan CGEVRequestProducerChannel::sDefaultTimeout = CTimespan::fromMilliseconds(20);
const CTimespan CGEVRequestProducerChannel::sMaxProcessDuration = CTimespan::fromMilliseconds(1);
const CTimespan CGEVRequestProducerChannel::sMinTimeout = CTimespan::fromMilliseconds(10);

namespace {

const CTimespan sPollSlice = CTimespan::fromMilliseconds(1);

std::string toText(const CTimestamp& timestamp) {
  return CString::formatString("%lld.%09d", static_cast<long long>(timestamp.mSeconds),
                               static_cast<int>(timestamp.mNanoseconds));
}

bool isEmpty(const CIpEndPoint& endPoint) {
  return endPoint.mIpAddress == 0 && endPoint.mPort == 0;
}

}  // namespace

CGEVRequestProducerChannel::CEventTask::CEventTask(CGEVRequestProducerChannel& channel,
                                                   const char* name)
    : AEventTask(channel.mEnvironment.mWorkQueue, name), mChannel(channel) {}

void CGEVRequestProducerChannel::CEventTask::getStartTimestamp(CTimestamp& timestamp) const {
  mChannel.getTaskStartTimestamp(timestamp);
}

void CGEVRequestProducerChannel::CEventTask::onProcess() { mChannel.runTask(); }

CGEVRequestProducerChannel::CGEVRequestProducerChannel(const char* taskName,
                                                       const SGEVChannelEnvironment& environment)
    : mEnvironment(environment),
      mLogger(getLogger(sLoggerName)),
      mClock(&mEnvironment.getClock()),
      mTask(new CEventTask(*this, taskName)) {
  mRequestDeadline.store(mClock->getTimestamp());
}

CGEVRequestProducerChannel::~CGEVRequestProducerChannel() {
  stopTaskAndListening();
  mSocket.reset();
}

void CGEVRequestProducerChannel::stopTaskAndListening() {
  stopListening();
  mTask->stop();
}

TStatus CGEVRequestProducerChannel::initialize() {
  if (mSocket) return StatusWrongState;
  return createAndInitializeSocket();
}

TStatus CGEVRequestProducerChannel::createAndInitializeSocket() {
  mSocket = mEnvironment.createUdpSocket();
  if (!mSocket) return StatusUnknownError;
  // Blocking, so that a waiting caller receives its answer in one call;
  // every other send and receive here says that it does not wait.
  return mSocket->setBlockingModeEnabled(true);
}

TStatus CGEVRequestProducerChannel::bind(const CIpEndPoint& endPoint) {
  if (!mSocket) return StatusWrongState;
  return mSocket->bind(endPoint);
}

TStatus CGEVRequestProducerChannel::connect(const CIpEndPoint& peer) {
  if (isEmpty(peer)) return StatusInvalidArgument;
  TStatus result;
  {
    CMutexGuard<CMutex> guard(mPeerMutex);
    if (!mSocket || !isEmpty(mRemoteEndPoint)) return StatusWrongState;
    result = mSocket->connect(peer);
    if (ZQ_FAILED(result)) return result;
    mRemoteEndPoint = peer;
    mConnectionGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  mTask->fire();
  return result;
}

void CGEVRequestProducerChannel::disconnect() {
  {
    CMutexGuard<CMutex> guard(mPeerMutex);
    if (isEmpty(mRemoteEndPoint)) return;
    (void)mSocket->disconnect();
    mRemoteEndPoint = CIpEndPoint();
    mConnectionGeneration.fetch_add(1, std::memory_order_acq_rel);
  }
  // The held request ends as lost on the task, now rather than at its deadline.
  mTask->fire();
}

CIpEndPoint CGEVRequestProducerChannel::getRemoteEndPoint() const {
  CMutexGuard<CMutex> guard(mPeerMutex);
  return mRemoteEndPoint;
}

TStatus CGEVRequestProducerChannel::getLocalEndPoint(CIpEndPoint& endPoint) const {
  if (!mSocket) return StatusWrongState;
  return mSocket->getLocalEndPoint(endPoint);
}

TStatus CGEVRequestProducerChannel::startListening() {
  if (!mSocket) return StatusUnknownError;
  if (mSocket->isRegistered()) return StatusWrongState;
  // Writable is watched only after a send would have blocked: watched all
  // the time, every datagram sent would wake the selector once more.
  {
    CMutexGuard<CMutex> guard(mChannelMutex);
    mWatchingWritable = false;
  }
  const TStatus result = mEnvironment.registerSelector(
      *mSocket,
      [this](ASelectable* selectable, unsigned events, void* context) {
        onSocketSelected(selectable, events, context);
      },
      SelectableReadable);
  if (result == StatusSelectableAlreadyRegistered) return StatusWrongState;
  return result;
}

void CGEVRequestProducerChannel::stopListening() {
  if (mSocket && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
}

void CGEVRequestProducerChannel::setTimeout(unsigned milliseconds) {
  mTimeoutInMS.store(milliseconds, std::memory_order_relaxed);
}

void CGEVRequestProducerChannel::setRetryCount(unsigned count) {
  mMaxRetryCount.store(count, std::memory_order_relaxed);
}

CTimespan CGEVRequestProducerChannel::getTimeout() const {
  const unsigned ms = mTimeoutInMS.load(std::memory_order_relaxed);
  return CTimespan(static_cast<time_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000000));
}

bool CGEVRequestProducerChannel::prepareRequestPacket(unsigned short,
                                                      CGEVControlChannelBuffer& buffer,
                                                      bool& ackRequired) {
  buffer.mSize = 0;
  ackRequired = false;
  return false;
}

bool CGEVRequestProducerChannel::onRequestAcknowledged(const SGEVAcknowledgeHeader&,
                                                       CMemoryStream&) {
  return false;
}

void CGEVRequestProducerChannel::onRequestLost() {}

bool CGEVRequestProducerChannel::hasRequestInQueue() const { return false; }

void CGEVRequestProducerChannel::onSocketSelected(ASelectable*, unsigned events, void*) {
  bool wake = false;
  if (events & SelectableReadable) {
    mCanRead.store(true, std::memory_order_seq_cst);
    // A lock holder waiting for its answer reads the socket itself and looks
    // at the flag again when it stops waiting.
    wake = !mSocketWaiter.load(std::memory_order_seq_cst);
    ZQ_LOG_TRACE(mLogger) << "Socket can read";
  }
  if (events & SelectableWritable) {
    // Reported after every datagram the peer took; news only after a send
    // that would have blocked.
    if (!mCanWrite.exchange(true, std::memory_order_acq_rel)) wake = true;
    ZQ_LOG_TRACE(mLogger) << "Socket can write";
  }
  if (wake) mTask->fire();
}

void CGEVRequestProducerChannel::getTaskStartTimestamp(CTimestamp& timestamp) const {
  if (mConnectionGeneration.load(std::memory_order_acquire) !=
      mObservedGeneration.load(std::memory_order_acquire)) {
    // A peer change ends the held request at once.
    timestamp = CTimestamp::getZero();
  } else if (mCanRead.load(std::memory_order_acquire)) {
    timestamp = CTimestamp::getZero();
  } else if (mCanWrite.load(std::memory_order_acquire)) {
    timestamp = mRequestDeadline.load();
  } else {
    timestamp = mClock->getTimestamp() + CTimespan(1, 0);
  }
  // Formatted only for an open record: this runs on every fire.
  CLogStream stream = std::move(ZQ_LOG_TRACE(mLogger));
  if (stream.isActive()) stream << "getTaskStartTimestamp returns " << toText(timestamp);
}

void CGEVRequestProducerChannel::advanceRequestId() {
  mRequestId = (mRequestId == 0xFFFF) ? 1 : static_cast<unsigned short>(mRequestId + 1);
}

void CGEVRequestProducerChannel::declareRequestLost() {
  ZQ_LOG_WARNING(mLogger) << "Request with id: " << mRequestId << " is lost!";
  if (mAckRequired) onRequestLost();
  mHasRequest = false;
  advanceRequestId();
}

void CGEVRequestProducerChannel::followConnectionGeneration() {
  unsigned current;
  bool connected;
  {
    CMutexGuard<CMutex> guard(mPeerMutex);
    current = mConnectionGeneration.load(std::memory_order_acquire);
    connected = !isEmpty(mRemoteEndPoint);
  }
  if (current == mObservedGeneration.load(std::memory_order_relaxed)) return;
  if (mHasRequest && mRequestGeneration != current) declareRequestLost();
  mObservedGeneration.store(current, std::memory_order_release);
  mObservedConnected = connected;
  if (mRestartRequestIdOnConnect && connected) mRequestId = 1;
}

bool CGEVRequestProducerChannel::watchWritable(bool watch) {
  if (watch == mWatchingWritable) return true;
  ISelectorKey* key = mSocket ? mSocket->getSelectorKey() : nullptr;
  if (key == nullptr ||
      ZQ_FAILED(key->getSelector()->modifySelectable(
          mSocket.get(), watch ? (SelectableReadable | SelectableWritable) : SelectableReadable)))
    return false;
  mWatchingWritable = watch;
  return true;
}

std::vector<std::function<void()>> CGEVRequestProducerChannel::takeCompletions() {
  std::vector<std::function<void()>> taken;
  taken.swap(mCompletions);
  return taken;
}

void CGEVRequestProducerChannel::callCompletions(std::vector<std::function<void()>>& completions) {
  for (std::function<void()>& completion : completions) {
    // Whatever one throws (reported as the task's failure), the others' waiters are still
    // released.
    (void)runReportingFailure(mTask->getName(), completion);
  }
  completions.clear();
}

void CGEVRequestProducerChannel::runTask() {
  const CTimestamp runEnd = mClock->getTimestamp() + sMaxProcessDuration;
  std::vector<std::function<void()>> completions;
  bool again = true;
  while (again) {
    {
      // Waits out a synchronous caller's exchange: one worker at most, since
      // the task runs once at a time.
      CMutexGuard<CMutex> guard(mChannelMutex);
      again = process(runEnd);
      completions = takeCompletions();
    }
    // A completion may queue the next request: within the budget this run
    // sends it, as a chained download does piece after piece.
    callCompletions(completions);
  }
}

void CGEVRequestProducerChannel::runRequestHere() {
  followConnectionGeneration();
  prepareRequest();
  if (!mHasRequest) return;
  mSocketWaiter.store(true, std::memory_order_seq_cst);
  while (mHasRequest) {
    const CTimestamp now = mClock->getTimestamp();
    if (mRequestDeadline.load() > now) {
      // Bounded, so that a peer change is seen within it even on a silent link.
      CTimespan wait = mRequestDeadline.load() - now;
      // Whole milliseconds, so that the socket's receive time-out seldom
      // changes (each change is one more system call).
      const int64_t ms = (wait.getTotalNanoseconds() + 999999) / 1000000;
      wait = CTimespan::fromMilliseconds(ms);
      if (wait > sMinTimeout) wait = sMinTimeout;
      bool waited = false;
      if (mSocket) (void)readSocket(true, wait, &waited);
      if (!waited) {
        // No socket, or a platform without the wait: look again in a while.
        if (wait > sPollSlice) wait = sPollSlice;
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait.getTotalNanoseconds()));
        if (mSocket) (void)readSocket();
      }
      followConnectionGeneration();
      continue;
    }
    if (mSendCount > mMaxRetryCount.load(std::memory_order_relaxed)) {
      declareRequestLost();
      break;
    }
    bool stale = false;
    const TStatus result = sendRequest(stale);
    if (stale) {
      followConnectionGeneration();
      continue;
    }
    // A send that would block counts as one that got no answer: this thread
    // has no writable report to wait for.
    mCanWrite.store(true, std::memory_order_release);
    if (ZQ_SUCCEEDED(result) && !mAckRequired) {
      mHasRequest = false;
      mRequestDeadline.store(now);
      advanceRequestId();
      break;
    }
    mRequestDeadline.store(now + getTimeout());
    ++mSendCount;
  }
  mSocketWaiter.store(false, std::memory_order_seq_cst);
}

bool CGEVRequestProducerChannel::process(const CTimestamp& runEnd) {
  ZQ_LOG_TRACE(mLogger) << "Process begins";
  followConnectionGeneration();
  if (mWatchingWritable && mCanWrite.load(std::memory_order_acquire)) (void)watchWritable(false);
  bool moreToRead = mCanRead.load(std::memory_order_acquire) ? readSocket() : false;
  CTimestamp now = mClock->getTimestamp();

  bool wouldBlock = !mCanWrite.load(std::memory_order_acquire);
  unsigned budget = sMaxNewRequestOneTime;
  while (!wouldBlock) {
    if (!mHasRequest) {
      if (!mCompletions.empty() && mClock->getTimestamp() < runEnd) {
        // Completed first, without the lock; their next request comes back here.
        ZQ_LOG_TRACE(mLogger) << "Process ends";
        return true;
      }
      prepareRequest();
      if (!mHasRequest) break;
    }
    if (!mCanWrite.load(std::memory_order_acquire)) break;
    now = mClock->getTimestamp();
    if (now > runEnd) break;
    if (mRequestDeadline.load() > now) break;
    if (mSendCount > mMaxRetryCount.load(std::memory_order_relaxed)) {
      declareRequestLost();
      continue;
    }
    bool stale = false;
    const TStatus result = sendRequest(stale);
    if (stale) {
      followConnectionGeneration();
      continue;
    }
    if (result == StatusWouldBlock) {
      // Not a transmission: the next writable report resumes the request;
      // the change reports a buffer that has room again by now at once.
      if (!watchWritable(true)) mCanWrite.store(true, std::memory_order_release);
      wouldBlock = true;
      break;
    }
    if (ZQ_FAILED(result) || mAckRequired) {
      mRequestDeadline.store(now + getTimeout());
      ++mSendCount;
      if (ZQ_FAILED(result) || !waitForAcknowledge(runEnd, moreToRead)) break;
      continue;
    }
    mHasRequest = false;
    mRequestDeadline.store(now);
    advanceRequestId();
    if (--budget == 0) break;
  }

  if (wouldBlock) {
    if (moreToRead || mHasRequest) mTask->fire();
  } else if (moreToRead || mHasRequest || hasRequestInQueue()) {
    mTask->fire();
  }
  ZQ_LOG_TRACE(mLogger) << "Process ends";
  return false;
}

bool CGEVRequestProducerChannel::waitForAcknowledge(const CTimestamp& runEnd, bool& moreToRead) {
  const CTimestamp now = mClock->getTimestamp();
  if (!(now < runEnd)) return false;
  mSocketWaiter.store(true, std::memory_order_seq_cst);
  bool readable = false;
  const bool waited = !ZQ_FAILED(mSocket->waitUntilReadable(runEnd - now, readable));
  if (waited && readable && readSocket()) moreToRead = true;
  mSocketWaiter.store(false, std::memory_order_seq_cst);
  // A report that came while waiting did not fire the task.
  if (mCanRead.load(std::memory_order_seq_cst)) moreToRead = true;
  return waited && readable;
}

void CGEVRequestProducerChannel::prepareRequest() {
  mHasRequest = prepareRequestPacket(mRequestId, mSendBuffer, mAckRequired);
  if (mHasRequest) {
    mRequestDeadline.store(mClock->getTimestamp());
    mSendCount = 0;
    mRequestGeneration = mObservedGeneration.load(std::memory_order_relaxed);
  }
}

TStatus CGEVRequestProducerChannel::sendRequest(bool& stale) {
  stale = false;
  mCanWrite.store(false, std::memory_order_release);
  TStatus result;
  {
    // Held across the send, so that a peer change never lets this request
    // reach the next peer.
    CMutexGuard<CMutex> guard(mPeerMutex);
    if (mRequestGeneration != mConnectionGeneration.load(std::memory_order_acquire)) {
      stale = true;
      mCanWrite.store(true, std::memory_order_release);
      return StatusWrongState;
    }
    if (!mSocket || isEmpty(mRemoteEndPoint)) {
      result = StatusWrongState;
    } else {
      unsigned sent = 0;
      // To the connected peer: with a name the system looks the route up anew.
      result = mSocket->sendWithoutWaiting(mSendBuffer.mData, mSendBuffer.mSize, sent);
    }
  }
  if (result == StatusWouldBlock) return result;
  mCanWrite.store(true, std::memory_order_release);
  if (ZQ_FAILED(result)) {
    ZQ_LOG_ERROR(mLogger) << "Failed to send packet, statusCode: " << static_cast<int>(result);
    return result;
  }
  ZQ_LOG_TRACE(mLogger) << "Request " << mRequestId << " was sent for " << (mSendCount + 1)
                        << ". time";
  return result;
}

bool CGEVRequestProducerChannel::readSocket(bool untilAnswered, const CTimespan& firstWait,
                                            bool* waited) {
  ZQ_LOG_TRACE(mLogger) << "ReadSocket";
  if (waited != nullptr) *waited = false;
  for (unsigned i = 0; i < sMaxReadOneTime; ++i) {
    if (untilAnswered && !mHasRequest) {
      // Saves the caller the read that would block. What came after the
      // answer is read with the next exchange, or on the task at the next
      // datagram's report. A selector that suspended its reports when it
      // reported this answer (Windows) waits for that read to report again:
      // re-armed here, or the next request's answer would go unreported and
      // the request, and all queued behind it, wait for its time-out.
      mCanRead.store(false, std::memory_order_release);
      mSocket->rearmReadReports();
      return false;
    }
    mCanRead.store(false, std::memory_order_release);
    mReceiveBuffer.mSize = 0;
    ZQ_LOG_TRACE(mLogger) << "Receiving";
    unsigned received = 0;
    unsigned address = 0;
    unsigned short port = 0;
    TStatus result;
    if (i == 0 && !firstWait.isZero()) {
      // Not under the peer mutex, which a peer change would wait for: what
      // comes from a peer no longer ours is dropped by its sender.
      result = mSocket->receiveWithin(mReceiveBuffer.mData, CGEVControlChannelBuffer::sCapacity,
                                      received, &address, &port, firstWait);
      // Any other failure did not wait either: the caller sleeps instead.
      if (waited != nullptr) *waited = result == StatusOk || result == StatusWouldBlock;
    } else {
      // Ordered with connect and disconnect, which re-aim the same socket.
      CMutexGuard<CMutex> guard(mPeerMutex);
      result = mSocket->receiveWithin(mReceiveBuffer.mData, CGEVControlChannelBuffer::sCapacity,
                                      received, &address, &port, CTimespan());
    }
    if (ZQ_FAILED(result)) {
      if (result != StatusWouldBlock) mCanRead.store(true, std::memory_order_release);
      return false;
    }
    const CIpEndPoint sender(address, port);
    ZQ_LOG_TRACE(mLogger) << "Received " << received << " bytes from " << sender;
    mCanRead.store(true, std::memory_order_release);
    mReceiveBuffer.mSize = received;
    CMemoryStream datagram(static_cast<const unsigned char*>(mReceiveBuffer.mData), received);
    processReceivedData(sender, datagram);
  }
  return true;
}

void CGEVRequestProducerChannel::processReceivedData(const CIpEndPoint& sender,
                                                     CMemoryStream& datagram) {
  if (sender != getRemoteEndPoint()) return;
  SGEVAcknowledgeHeader header{};
  if (isGigEVisionFailure(CGEVControlChannelPacketReader::readAcknowledgeHeader(datagram, header)))
    return;
  {
    // Formatted only for an open record: this runs on every answer.
    CLogStream trace = std::move(ZQ_LOG_TRACE(mLogger));
    if (trace.isActive())
      trace << "Acknowledge header: ackId: " << header.mAckId << "  status: 0x"
            << CString::formatString("%04x", static_cast<unsigned>(header.mStatus));
  }
  if (header.mAckId != mRequestId) return;
  // Nothing is held: an answer to the id that comes next cannot be ours yet.
  if (!mHasRequest) return;
  ZQ_LOG_TRACE(mLogger) << "Request " << mRequestId << " is acknowledged";
  if (onRequestAcknowledged(header, datagram)) {
    mHasRequest = false;
    advanceRequestId();
    mRequestDeadline.store(CTimestamp::getZero());
  }
}

}  // namespace zq
