#pragma once
// Accepts TCP connections without blocking a library thread: the listening
// socket is non-blocking and registered with the platform's selector while
// an accept is pending; the accept itself runs on a worker through the
// "TcpListenerAccept" task, which hands the new socket to the callback.
// start and stop are serialised by the listener's mutex; beginAccept is
// called before the first connection or from the accept callback.

#include <atomic>
#include <memory>

#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_async_result.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"
#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_async_result.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"
#include "zq/base/time/zq_atomic_timestamp.h"

namespace zq {

class CTcpListener {
 public:
  using TAcceptCallback = void (*)(CAsyncResult*);

  class CAsyncAcceptResult : public CAsyncResult {
   public:
    CAsyncAcceptResult(void* source, void* userData, ASocket* clientSocket)
        : CAsyncResult(source, userData), mClientSocket(clientSocket) {}
    ASocket* getClientSocket() const { return mClientSocket; }

   private:
    ASocket* mClientSocket;
  };

  class CAcceptTask : public AEventTask {
   public:
    explicit CAcceptTask(CTcpListener& owner) : AEventTask(nullptr, sTaskName), mOwner(owner) {}
    ~CAcceptTask() override { stop(); }
    void onProcess() override { mOwner.acceptConnection(); }
    void getStartTimestamp(CTimestamp& timestamp) const override { timestamp = mNotBefore.load(); }
    // The next run starts at this time, not before.
    void setNotBefore(const CTimestamp& time) { mNotBefore.store(time); }

    static constexpr const char* sTaskName = "TcpListenerAccept";

   private:
    CTcpListener& mOwner;
    CAtomicTimestamp mNotBefore;
  };

  CTcpListener() = default;
  ~CTcpListener();
  CTcpListener(const CTcpListener&) = delete;
  CTcpListener& operator=(const CTcpListener&) = delete;

  // -4098 while started (a failed start too, until stop), -4097 for port 0,
  // else the first failing socket step. The bound end point is read back.
  TStatus start(const CIpEndPoint& endPoint, unsigned backlog);
  // On every local address.
  TStatus start(unsigned short port, unsigned backlog);
  // -4096 without a socket, -4097 without a callback, -4098 while an accept
  // is pending; else the selector registration's answer. A connection that
  // is already waiting is reported at once.
  TStatus beginAccept(TAcceptCallback callback, void* userData);
  // The caller owns clientSocket from now on; -4097 for a null result.
  static TStatus endAccept(CAsyncResult* result, ASocket*& clientSocket);
  TStatus stop();

  const CIpEndPoint& getEndPoint() const { return mEndPoint; }

 private:
  TStatus createAndInitializeSocket();
  TStatus startListening(unsigned backlog);
  void unregisterFromSelector();
  void onSocketSelected(ASelectable* selectable, unsigned readiness, void* userData);
  TStatus acceptConnection();

  CMutex mMutex;
  bool mStarted = false;
  CIpEndPoint mEndPoint;
  std::unique_ptr<ASocket> mSocket;
  std::unique_ptr<CAcceptTask> mAcceptTask;
  std::atomic<TAcceptCallback> mCallback{nullptr};
  std::atomic<void*> mUserData{nullptr};
};

}  // namespace zq
