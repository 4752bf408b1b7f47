/*
 * Runs each direction of a TCP connection as a state machine in one atomic word. A begin call
 * stores the buffer and completion and sets the pending bit, a selector report sets the ready bit,
 * and a thread that finds both set claims the operation and makes the system call. Would-block
 * parks it until the next report; a final answer runs the completion. The blocking calls wait on
 * the same path, and initialize has to come first.
 */
#include "zq/network/tcp/zq_tcp_client.h"

#include "zq/concurrency/zq_event.h"
#include "zq/log/zq_log.h"
#include "zq/network/zq_network_status.h"

namespace zq {

namespace {

// Ready 1 and pending 2 give 3, the state a claim starts from; pending 2 and running 4 give 6, the
// state it leaves.
constexpr uint32_t sClaimable = CTcpClient::sReadyBit | CTcpClient::sPendingBit;
constexpr uint32_t sClaimed = CTcpClient::sPendingBit | CTcpClient::sRunningBit;

// Takes the operation when it is pending and ready and nobody carries it;
// the ready bit is cleared while the system call is under way.
bool claim(std::atomic<uint32_t>& state) {
  // Only exactly 3 is exchanged. 2 (not ready), 1 (nothing begun) and 7 (running, with a new
  // report) all fail, so two threads cannot both win one operation.
  uint32_t expected = sClaimable;
  return state.compare_exchange_strong(expected, sClaimed);
}

}  // namespace

CTcpClient::CTcpClient(std::unique_ptr<ASocket> socket)
    : mSocket(std::move(socket)), mLogger(getLogger("Core.Network.TcpClient")) {}

// The order matters: ending the registration first keeps the selector callback from firing a task
// that is being deleted, and the tasks stop before the socket goes because their work calls into
// it.
CTcpClient::~CTcpClient() {
  unregisterFromSelector();
  mSendTask.reset();
  mReceiveTask.reset();
  mSocket.reset();
}

TStatus CTcpClient::connect(const CIpEndPoint& endPoint, std::unique_ptr<CTcpClient>& client) {
  client.reset();
  std::unique_ptr<ASocket> socket = ASocket::createTcpSocket();
  if (socket == nullptr) return StatusUnknownError;
  const TStatus status = socket->connect(endPoint);
  if (ZQ_FAILED(status)) return status;
  client = std::make_unique<CTcpClient>(std::move(socket));
  return StatusOk;
}

TStatus CTcpClient::initialize() {
  if (mSocket == nullptr) return StatusWrongState;
  if (mSocket->isRegistered()) return StatusSelectableAlreadyRegistered;
  const TStatus status = mSocket->setBlockingModeEnabled(false);
  if (ZQ_FAILED(status)) return status;
  // Both tasks exist before registering, because the selector thread may report readiness at once
  // and its callback reads these pointers.
  mSendTask = std::make_unique<CSendTask>(*this);
  mReceiveTask = std::make_unique<CReceiveTask>(*this);
  return mSocket->registerSelector(
      [this](ASelectable* selectable, unsigned readiness, void* userData) {
        onSocketSelected(selectable, readiness, userData);
      },
      nullptr, SelectableReadable | SelectableWritable);
}

void CTcpClient::unregisterFromSelector() {
  // Only a concurrent unregistering can refuse, and that one ends the watching too.
  if (mSocket != nullptr && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
}

void CTcpClient::onSocketSelected(ASelectable* /*selectable*/, unsigned readiness,
                                  void* /*userData*/) {
  if ((readiness & SelectableReadable) != 0) {
    // The bit stays set when nothing is pending, so a later begin can start without a new report.
    // If a call is under way, 6 becomes 7 and the fired task's claim fails unless that thread has
    // let go.
    const uint32_t before = mReceiveState.fetch_or(sReadyBit);
    ZQ_LOG_TRACE(mLogger) << "Socket can read";
    if ((before & sPendingBit) != 0 && mReceiveTask != nullptr) mReceiveTask->fire();
  }
  if ((readiness & SelectableWritable) != 0) {
    const uint32_t before = mSendState.fetch_or(sReadyBit);
    ZQ_LOG_TRACE(mLogger) << "Socket can write";
    if ((before & sPendingBit) != 0 && mSendTask != nullptr) mSendTask->fire();
  }
}

TStatus CTcpClient::beginSend(const void* data, unsigned length, TCompletion completion,
                              void* userData) {
  if (mSocket == nullptr) return StatusWrongState;
  if (data == nullptr || length == 0 || !completion) return StatusInvalidArgument;
  if ((mSendState.load() & sPendingBit) != 0) return StatusWrongState;
  mSendPosition = static_cast<const unsigned char*>(data);
  mSendRemaining = length;
  mSendTotal = 0;
  mSendCompletion = std::move(completion);
  mSendUserData = userData;
  const uint32_t before = mSendState.fetch_or(sPendingBit);
  // From 1 the state is now 3 and the first try runs on the caller's thread, so the completion may
  // run before beginSend returns. From 0 it is 2, and a writable report starts the work.
  if ((before & sReadyBit) != 0) doSend();
  return StatusOk;
}

void CTcpClient::processSendOperation() { doSend(); }

void CTcpClient::doSend() {
  while (claim(mSendState)) {
    unsigned sent = 0;
    const TStatus status = mSocket->send(mSendPosition, mSendRemaining, sent);
    // Without a report the state drops from 6 to 2 and the next claim ends the loop; after one it
    // drops from 7 to 3 and the claim succeeds.
    if (status == StatusWouldBlock) {
      // A writable report during the call set the ready bit again: go on.
      mSendState.fetch_and(~sRunningBit);
      continue;
    }
    if (ZQ_FAILED(status)) {
      onSendCompleted(status);
      return;
    }
    // If 600 of 1000 bytes are taken, 400 remain and the total is 600, which is also the count
    // reported should a later try fail.
    mSendPosition += sent;
    mSendTotal += sent;
    mSendRemaining -= sent;
    if (mSendRemaining == 0) {
      onSendCompleted(StatusOk);
      return;
    }
    // The system buffer is full; the next try tells whether it still is.
    mSendState.fetch_or(sReadyBit);
    // The state went from 6 to 7 and now to 3, so the loop claims again. Waiting for a report
    // could stall, since no would-block answer has been seen yet.
    mSendState.fetch_and(~sRunningBit);
  }
}

void CTcpClient::onSendCompleted(TStatus status) {
  // What the completion needs is moved to locals first: once the state is stored below, another
  // begin may overwrite these members.
  TCompletion completion = std::move(mSendCompletion);
  mSendCompletion = nullptr;
  const unsigned total = mSendTotal;
  void* userData = mSendUserData;
  mSendPosition = nullptr;
  mSendRemaining = 0;
  mSendTotal = 0;
  mSendUserData = nullptr;
  // Idle and ready before the completion runs, so that it may begin the next send.
  mSendState.store(sReadyBit);
  if (completion) {
    CAsyncSendResult result(this, userData, status, total);
    completion(&result);
  }
}

TStatus CTcpClient::endSend(CAsyncResult* result, TStatus& status, unsigned& bytesSent) {
  status = StatusUnknownError;
  bytesSent = 0;
  auto* sendResult = dynamic_cast<CAsyncSendResult*>(result);
  if (sendResult == nullptr) return StatusInvalidArgument;
  status = sendResult->mStatus;
  bytesSent = sendResult->mBytesSent;
  return StatusOk;
}

TStatus CTcpClient::beginReceive(void* buffer, unsigned size, TCompletion completion,
                                 void* userData) {
  if (mSocket == nullptr) return StatusWrongState;
  if (buffer == nullptr || size == 0 || !completion) return StatusInvalidArgument;
  if ((mReceiveState.load() & sPendingBit) != 0) return StatusWrongState;
  mReceiveBuffer = buffer;
  mReceiveSize = size;
  mReceiveCompletion = std::move(completion);
  mReceiveUserData = userData;
  const uint32_t before = mReceiveState.fetch_or(sPendingBit);
  if ((before & sReadyBit) != 0) doReceive();
  return StatusOk;
}

void CTcpClient::processReceiveOperation() { doReceive(); }

void CTcpClient::doReceive() {
  // Unlike a send, the first answer other than would-block finishes the operation, failures
  // included: 100 bytes read into a 4096-byte buffer complete it with 100.
  while (claim(mReceiveState)) {
    unsigned received = 0;
    const TStatus status =
        mSocket->receive(mReceiveBuffer, mReceiveSize, received, nullptr, nullptr);
    if (status == StatusWouldBlock) {
      mReceiveState.fetch_and(~sRunningBit);
      continue;
    }
    onReceiveCompleted(status, received);
    return;
  }
}

void CTcpClient::onReceiveCompleted(TStatus status, unsigned bytes) {
  TCompletion completion = std::move(mReceiveCompletion);
  mReceiveCompletion = nullptr;
  void* userData = mReceiveUserData;
  mReceiveBuffer = nullptr;
  mReceiveSize = 0;
  mReceiveUserData = nullptr;
  // Ready stays set because unread data brings no new edge: with 10000 bytes waiting and 4096
  // read, the next receive must try at once. If nothing is left, it just gets would-block.
  mReceiveState.store(sReadyBit);
  if (completion) {
    CAsyncReceiveResult result(this, userData, status, bytes);
    completion(&result);
  }
}

TStatus CTcpClient::endReceive(CAsyncResult* result, TStatus& status, unsigned& bytesReceived) {
  status = StatusUnknownError;
  bytesReceived = 0;
  auto* receiveResult = dynamic_cast<CAsyncReceiveResult*>(result);
  if (receiveResult == nullptr) return StatusInvalidArgument;
  status = receiveResult->mStatus;
  bytesReceived = receiveResult->mBytesReceived;
  return StatusOk;
}

namespace {

// Runs one operation to its completion on the caller's thread. The completion
// shares the state: the caller may return as soon as the event is set, while
// the completing thread is still inside fire().
template <typename TBegin, typename TEnd>
TStatus waitForCompletion(TBegin begin, TEnd end, unsigned& bytes) {
  struct SWait {
    CEvent mDone;
    TStatus mOutcome = StatusUnknownError;
    unsigned mBytes = 0;
  };
  const auto wait = std::make_shared<SWait>();
  const TStatus begun = begin([wait, end](CAsyncResult* result) {
    TStatus status = StatusUnknownError;
    unsigned count = 0;
    if (ZQ_SUCCEEDED(end(result, status, count))) {
      wait->mOutcome = status;
      wait->mBytes = count;
    }
    wait->mDone.fire();
  });
  // A refused begin never calls the completion, so waiting would not end; bytes keeps the 0 set by
  // the caller.
  if (ZQ_FAILED(begun)) return begun;
  wait->mDone.wait();
  bytes = wait->mBytes;
  return wait->mOutcome;
}

}  // namespace

TStatus CTcpClient::send(const void* data, unsigned length, unsigned& bytesSent) {
  bytesSent = 0;
  if (data == nullptr || length == 0) return StatusInvalidArgument;
  if (mSocket == nullptr) return StatusWrongState;
  return waitForCompletion(
      [&](TCompletion completion) {
        return beginSend(data, length, std::move(completion), nullptr);
      },
      &CTcpClient::endSend, bytesSent);
}

// Returns after one successful read, possibly with less than size, so a caller that needs an exact
// count has to loop.
TStatus CTcpClient::receive(unsigned char* buffer, unsigned size, unsigned& bytesReceived) {
  bytesReceived = 0;
  if (buffer == nullptr || size == 0) return StatusInvalidArgument;
  if (mSocket == nullptr) return StatusWrongState;
  return waitForCompletion(
      [&](TCompletion completion) {
        return beginReceive(buffer, size, std::move(completion), nullptr);
      },
      &CTcpClient::endReceive, bytesReceived);
}

// This and the calls below go straight to the socket and leave the send and receive states alone;
// without a socket, output arguments stay untouched.
TStatus CTcpClient::setSendBufferSize(unsigned bytes) {
  return mSocket != nullptr ? mSocket->setSendBufferSize(bytes) : StatusWrongState;
}

TStatus CTcpClient::getSendBufferSize(unsigned& bytes) const {
  return mSocket != nullptr ? mSocket->getSendBufferSize(bytes) : StatusWrongState;
}

TStatus CTcpClient::setReceiveBufferSize(unsigned bytes) {
  return mSocket != nullptr ? mSocket->setReceiveBufferSize(bytes) : StatusWrongState;
}

TStatus CTcpClient::getReceiveBufferSize(unsigned& bytes) const {
  return mSocket != nullptr ? mSocket->getReceiveBufferSize(bytes) : StatusWrongState;
}

TStatus CTcpClient::getLocaleEndPoint(CIpEndPoint& endPoint) const {
  return mSocket != nullptr ? mSocket->getLocalEndPoint(endPoint) : StatusWrongState;
}

TStatus CTcpClient::getRemoteEndPoint(CIpEndPoint& endPoint) const {
  return mSocket != nullptr ? mSocket->getRemoteEndPoint(endPoint) : StatusWrongState;
}

}  // namespace zq
