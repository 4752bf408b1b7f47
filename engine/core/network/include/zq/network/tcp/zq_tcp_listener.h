#pragma once
// Accepts TCP connections without blocking a library thread: the listening
// socket is non-blocking and registered with the platform's selector while
// an accept is pending; the accept itself runs on a worker through the
// "TcpListenerAccept" task, which hands the new socket to the callback.
// start and stop are serialised by the listener's mutex; beginAccept is
// called before the first connection or from the accept callback.

#include <atomic>
#include <memory>

#include "zq/base/time/zq_atomic_timestamp.h"
#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_async_result.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

class CTcpListener {
 public:
  using TAcceptCallback = void (*)(CAsyncResult*);

  class CAsyncAcceptResult : public CAsyncResult {
   public:
    CAsyncAcceptResult(void* source, void* userData, std::unique_ptr<ASocket> clientSocket)
        : CAsyncResult(source, userData), mClientSocket(std::move(clientSocket)) {}
    // Hands the connection over; a result nobody takes it from closes it.
    std::unique_ptr<ASocket> takeClientSocket() { return std::move(mClientSocket); }

   private:
    std::unique_ptr<ASocket> mClientSocket;
  };

  class CAcceptTask : public AEventTask {
   public:
    explicit CAcceptTask(CTcpListener& owner) : AEventTask(nullptr, sTaskName), mOwner(owner) {}
    ~CAcceptTask() override { stop(); }
    // A failure is answered inside: a retry after a delay, or the next connection's edge.
    void onProcess() override { (void)mOwner.acceptConnection(); }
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

  // StatusWrongState while started (a failed start too, until stop), StatusInvalidArgument for port
  // 0, else the first failing socket step. The bound end point is read back.
  ZQ_NODISCARD TStatus start(const CIpEndPoint& endPoint, unsigned backlog);
  // On every local address.
  ZQ_NODISCARD TStatus start(unsigned short port, unsigned backlog);
  // StatusUnknownError without a socket, StatusInvalidArgument without a callback, StatusWrongState
  // while an accept is pending; else the selector registration's answer. A connection that is
  // already waiting is reported at once.
  ZQ_NODISCARD TStatus beginAccept(TAcceptCallback callback, void* userData);
  // StatusInvalidArgument for a null result.
  ZQ_NODISCARD static TStatus endAccept(CAsyncResult* result,
                                        std::unique_ptr<ASocket>& clientSocket);
  ZQ_NODISCARD TStatus stop();

  const CIpEndPoint& getEndPoint() const { return mEndPoint; }

 private:
  ZQ_NODISCARD TStatus createAndInitializeSocket();
  ZQ_NODISCARD TStatus startListening(unsigned backlog);
  void unregisterFromSelector();
  void onSocketSelected(ASelectable* selectable, unsigned readiness, void* userData);
  ZQ_NODISCARD TStatus acceptConnection();

  CMutex mMutex;
  bool mStarted = false;
  CIpEndPoint mEndPoint;
  std::unique_ptr<ASocket> mSocket;
  std::unique_ptr<CAcceptTask> mAcceptTask;
  std::atomic<TAcceptCallback> mCallback{nullptr};
  std::atomic<void*> mUserData{nullptr};
};

}  // namespace zq
