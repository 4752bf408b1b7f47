#pragma once
// Status messages to the host: formatted and queued on the sender's thread, delivered one per
// run of its task on the platform's work queue, in queue order. Thread-safe: any thread may
// send; the status callback is never entered twice at once. Each queue's mutex is held only for
// one link operation, never while formatting, logging or calling the host.

#include <cstdarg>
#include <cstddef>
#include <memory>

#include "api_manager/zq_api_delegate_manager.h"
#include "api_manager/zq_api_manager_interface.h"
#include "zq/concurrency/zq_event_task.h"
#include "zq/concurrency/zq_mutex.h"

namespace zq {

class CApiSensor;

class CApiNotificationManager {
 public:
  // Text room including the terminator: time prefix and body.
  static constexpr size_t sTextSize = 512;
  // Beyond this many undelivered messages the oldest are dropped, so that a host callback that
  // blocks cannot make the queue grow without limit.
  static constexpr size_t sMaxPendingMessages = 1024;

  struct SMessageData {
    char mText[sTextSize];
    int mValue;
    ZQSensor* mSensor;
    MessageType mType;
    SubMessageType mSubType;
    SMessageData* mNext;
  };

  struct SMessageQueue {
    CMutex mMutex;
    SMessageData* mFirst = nullptr;
    SMessageData* mLast = nullptr;
    size_t mCount = 0;
  };

  CApiNotificationManager(IApiManager& manager, const CApiDelegateManager& delegates);
  ~CApiNotificationManager();
  CApiNotificationManager(const CApiNotificationManager&) = delete;
  CApiNotificationManager& operator=(const CApiNotificationManager&) = delete;

  // The format must be a constant: text from devices or files goes in as a "%s" argument.
  // sensor is null for the library's own messages.
  void sendMessage(CApiSensor* sensor, MessageType type, SubMessageType subType, int value,
                   const char* format, ...) __attribute__((format(printf, 6, 7)));
  // A separate name: on i386 va_list is a char*, so an overload would catch "%s" arguments.
  void sendMessageV(CApiSensor* sensor, MessageType type, SubMessageType subType, int value,
                    const char* format, va_list arguments) __attribute__((format(printf, 6, 0)));

  // Delivers one pending message; run only by the task.
  void processMessages();

 private:
  class CCallbackTask : public AEventTask {
   public:
    explicit CCallbackTask(CApiNotificationManager& owner)
        : AEventTask(nullptr, "NotificationMgrTask"), mOwner(owner) {}
    ~CCallbackTask() override { stop(); }
    void onProcess() override { mOwner.processMessages(); }

   private:
    CApiNotificationManager& mOwner;
  };

  // The caller holds the queue's mutex.
  static void appendLocked(SMessageQueue& queue, SMessageData* record);
  static void addToQueue(SMessageQueue& queue, SMessageData* record);
  static SMessageData* removeFromQueue(SMessageQueue& queue, bool& more);
  static void cleanQueue(SMessageQueue& queue);
  SMessageData* getFreeMessageData();
  // Appends to the pending queue; the oldest records beyond the bound go back to the pool.
  void addToPendingQueue(SMessageData* record);

  IApiManager& mManager;
  const CApiDelegateManager& mDelegates;
  std::unique_ptr<CCallbackTask> mTask;
  SMessageQueue mFreeQueue;
  SMessageQueue mPendingQueue;
  // Guarded by the pending queue's mutex: one warning per overflow, until the queue drains.
  bool mOverflowing = false;
};

}  // namespace zq
