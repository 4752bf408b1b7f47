#pragma once
// Sends and receives on one TCP connection without blocking a library
// thread: the socket is non-blocking and registered with the platform's
// selector; the selector callback only records readiness and fires the
// "TcpClientSend" or "TcpClientReceive" task, which does the system call on
// a worker. One send and one receive may be pending at a time. The send and
// receive states are atomic words (no lock on the data path); of the threads
// that could carry an operation forward (the beginning thread, the task, a
// readiness report arriving mid-call) exactly one runs it at a time.
// Completions run on whichever thread finished the operation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_async_result.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/network/selectable/socket/zq_socket.h"
#include "zq/network/zq_ip_end_point.h"

namespace zq {

class CLogger;

class CTcpClient {
 public:
  using TCompletion = std::function<void(CAsyncResult*)>;

  class CAsyncSendResult : public CAsyncResult {
   public:
    CAsyncSendResult(void* source, void* userData, TStatus status, unsigned bytesSent)
        : CAsyncResult(source, userData), mStatus(status), mBytesSent(bytesSent) {}
    TStatus mStatus;
    unsigned mBytesSent;
  };

  class CAsyncReceiveResult : public CAsyncResult {
   public:
    CAsyncReceiveResult(void* source, void* userData, TStatus status, unsigned bytesReceived)
        : CAsyncResult(source, userData), mStatus(status), mBytesReceived(bytesReceived) {}
    TStatus mStatus;
    unsigned mBytesReceived;
  };

  class CSendTask : public AEventTask {
   public:
    explicit CSendTask(CTcpClient& owner) : AEventTask(nullptr, sTaskName), mOwner(owner) {}
    ~CSendTask() override { stop(); }
    void onProcess() override { mOwner.processSendOperation(); }
    static constexpr const char* sTaskName = "TcpClientSend";

   private:
    CTcpClient& mOwner;
  };

  class CReceiveTask : public AEventTask {
   public:
    explicit CReceiveTask(CTcpClient& owner) : AEventTask(nullptr, sTaskName), mOwner(owner) {}
    ~CReceiveTask() override { stop(); }
    void onProcess() override { mOwner.processReceiveOperation(); }
    static constexpr const char* sTaskName = "TcpClientReceive";

   private:
    CTcpClient& mOwner;
  };

  // Takes ownership of a connected socket.
  explicit CTcpClient(std::unique_ptr<ASocket> socket);
  // Unregisters, stops both tasks, then closes the connection.
  ~CTcpClient();
  CTcpClient(const CTcpClient&) = delete;
  CTcpClient& operator=(const CTcpClient&) = delete;

  // Connects a new blocking socket; the caller owns the client and must
  // still initialize() it.
  ZQ_NODISCARD static TStatus connect(const CIpEndPoint& endPoint,
                                      std::unique_ptr<CTcpClient>& client);
  // Non-blocking, tasks created, registered for readable and writable.
  // StatusWrongState without a socket, StatusSelectableAlreadyRegistered when registered already.
  ZQ_NODISCARD TStatus initialize();

  // 0 when begun; the outcome arrives through the completion. StatusInvalidArgument for no
  // data, zero length or no completion; StatusWrongState without a socket or while a
  // send is pending.
  ZQ_NODISCARD TStatus beginSend(const void* data, unsigned length, TCompletion completion,
                                 void* userData);
  ZQ_NODISCARD static TStatus endSend(CAsyncResult* result, TStatus& status, unsigned& bytesSent);
  // Returns once every byte has gone to the system or a send failed.
  ZQ_NODISCARD TStatus send(const void* data, unsigned length, unsigned& bytesSent);

  // Completes after the first successful read; 0 bytes: the peer closed.
  ZQ_NODISCARD TStatus beginReceive(void* buffer, unsigned size, TCompletion completion,
                                    void* userData);
  ZQ_NODISCARD static TStatus endReceive(CAsyncResult* result, TStatus& status,
                                         unsigned& bytesReceived);
  ZQ_NODISCARD TStatus receive(unsigned char* buffer, unsigned size, unsigned& bytesReceived);

  ZQ_NODISCARD TStatus setSendBufferSize(unsigned bytes);
  ZQ_NODISCARD TStatus getSendBufferSize(unsigned& bytes) const;
  ZQ_NODISCARD TStatus setReceiveBufferSize(unsigned bytes);
  ZQ_NODISCARD TStatus getReceiveBufferSize(unsigned& bytes) const;
  ZQ_NODISCARD TStatus getLocaleEndPoint(CIpEndPoint& endPoint) const;
  ZQ_NODISCARD TStatus getRemoteEndPoint(CIpEndPoint& endPoint) const;

  static constexpr uint32_t sReadyBit = 1u;    // may try the system call at once
  static constexpr uint32_t sPendingBit = 2u;  // an operation is begun and not completed
  static constexpr uint32_t sRunningBit = 4u;  // one thread is carrying the operation forward

 private:
  void unregisterFromSelector();
  void onSocketSelected(ASelectable* selectable, unsigned readiness, void* userData);
  void doSend();
  void processSendOperation();
  void onSendCompleted(TStatus status);
  void doReceive();
  void processReceiveOperation();
  void onReceiveCompleted(TStatus status, unsigned bytes);

  std::unique_ptr<ASocket> mSocket;
  CLogger* mLogger;
  std::atomic<uint32_t> mReceiveState{0};
  std::atomic<uint32_t> mSendState{0};

  const unsigned char* mSendPosition = nullptr;
  unsigned mSendRemaining = 0;
  unsigned mSendTotal = 0;
  TCompletion mSendCompletion;
  void* mSendUserData = nullptr;

  void* mReceiveBuffer = nullptr;
  unsigned mReceiveSize = 0;
  TCompletion mReceiveCompletion;
  void* mReceiveUserData = nullptr;

  std::unique_ptr<CSendTask> mSendTask;
  std::unique_ptr<CReceiveTask> mReceiveTask;
};

}  // namespace zq
