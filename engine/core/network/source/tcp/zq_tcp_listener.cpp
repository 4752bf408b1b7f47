#include "zq/network/tcp/zq_tcp_listener.h"

#include "zq/base/time/zq_clock.h"
#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/network/selectable/zq_selector.h"
#include "zq/network/zq_network_status.h"

namespace zq {

CTcpListener::~CTcpListener() { (void)stop(); }  // never fails

TStatus CTcpListener::start(unsigned short port, unsigned backlog) {
  return start(CIpEndPoint(0, port), backlog);
}

TStatus CTcpListener::start(const CIpEndPoint& endPoint, unsigned backlog) {
  // Made outside the mutex: a new socket looks up its logger under the log
  // manager's logger lock, which a writer's destruction holds while it stops
  // its listener.
  std::unique_ptr<ASocket> socket = ASocket::createTcpSocket();
  CMutexGuard<CMutex> guard(mMutex);
  if (mStarted) return StatusWrongState;
  // Set whatever follows: a failed start is undone by stop().
  mStarted = true;
  if (endPoint.mPort == 0) return StatusInvalidArgument;
  mEndPoint = endPoint;
  if (mSocket == nullptr) mSocket = std::move(socket);
  TStatus status = createAndInitializeSocket();
  if (ZQ_FAILED(status)) return status;
  mAcceptTask = std::make_unique<CAcceptTask>(*this);
  return startListening(backlog);
}

TStatus CTcpListener::createAndInitializeSocket() {
  if (mSocket == nullptr) return StatusUnknownError;
  if (mSocket->isRegistered()) return StatusWrongState;
  TStatus status = mSocket->setBlockingModeEnabled(false);
  if (ZQ_FAILED(status)) return status;
  // A restarted listener must not wait for the old connections' TIME_WAIT.
  status = mSocket->setReuseAddressEnabled(true);
  if (ZQ_FAILED(status)) return status;
  status = mSocket->bind(mEndPoint);
  if (ZQ_FAILED(status)) return status;
  return mSocket->getLocalEndPoint(mEndPoint);
}

TStatus CTcpListener::startListening(unsigned backlog) {
  if (mSocket == nullptr) return StatusUnknownError;
  return mSocket->listen(backlog);
}

TStatus CTcpListener::beginAccept(TAcceptCallback callback, void* userData) {
  if (mSocket == nullptr) return StatusUnknownError;
  if (callback == nullptr) return StatusInvalidArgument;
  if (mSocket->isRegistered()) return StatusWrongState;
  mUserData.store(userData);
  mCallback.store(callback);
  return mSocket->registerSelector(
      [this](ASelectable* selectable, unsigned readiness, void* data) {
        onSocketSelected(selectable, readiness, data);
      },
      nullptr, SelectableAcceptable);
}

TStatus CTcpListener::endAccept(CAsyncResult* result, std::unique_ptr<ASocket>& clientSocket) {
  clientSocket.reset();
  auto* accepted = dynamic_cast<CAsyncAcceptResult*>(result);
  if (accepted == nullptr) return StatusInvalidArgument;
  clientSocket = accepted->takeClientSocket();
  return StatusOk;
}

void CTcpListener::unregisterFromSelector() {
  // Only a concurrent unregistering can refuse, and that one ends the watching too.
  if (mSocket != nullptr && mSocket->isRegistered()) (void)mSocket->unregisterSelector();
}

void CTcpListener::onSocketSelected(ASelectable* /*selectable*/, unsigned readiness,
                                    void* /*userData*/) {
  if ((readiness & SelectableAcceptable) != 0 && mAcceptTask != nullptr) mAcceptTask->fire();
}

TStatus CTcpListener::acceptConnection() {
  // A run without a pending accept leaves the connection in the backlog:
  // accepted now it would have no owner.
  if (mCallback.load() == nullptr) return StatusWrongState;
  std::unique_ptr<ASocket> client;
  const TStatus status = mSocket->accept(client);
  if (ZQ_FAILED(status)) {
    // Out of descriptors, say: the connection stays in the backlog and its edge has passed, so
    // nothing would wake the listener for it again.
    if (status != StatusWouldBlock && mAcceptTask != nullptr) {
      mAcceptTask->setNotBefore(getPlatformClock().getTimestamp() +
                                CTimespan::fromMilliseconds(100));
      mAcceptTask->fire();
    }
    return status;
  }

  const TAcceptCallback callback = mCallback.exchange(nullptr);
  void* userData = mUserData.load();
  unregisterFromSelector();
  if (callback == nullptr) return StatusWrongState;  // the connection closes here
  CAsyncAcceptResult result(this, userData, std::move(client));
  callback(&result);
  return StatusOk;
}

TStatus CTcpListener::stop() {
  CMutexGuard<CMutex> guard(mMutex);
  unregisterFromSelector();
  // A run in progress may re-arm the watching, and the selector thread may be firing the task
  // from a report: stopped, the task ignores reports; unregistered again (which waits out a
  // report being handled), nothing reaches it any more and it can go.
  if (mAcceptTask != nullptr) mAcceptTask->stop();
  unregisterFromSelector();
  mAcceptTask.reset();
  mSocket.reset();
  mStarted = false;
  return StatusOk;
}

}  // namespace zq
