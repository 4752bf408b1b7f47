/*
 * Turns a status message into text on the sending thread and delivers it to the host later from a
 * task. sendMessageV takes a record from the free queue, fills and logs it, links it into the
 * pending queue and fires the task; processMessages takes one record, calls the status callback
 * through the delegate manager and returns the record to the free queue. A record is either linked
 * in one queue or held by one thread, so its fields are filled and read without a lock.
 */
#include "api_manager/zq_api_notification_manager.h"

#include <cstdio>
#include <ctime>

#include "api_manager/sensor/zq_api_sensor.h"
#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

// The task receives *this before the queues, which are declared after it, are constructed. That
// works because CCallbackTask only keeps the reference; the first fire comes from a later
// sendMessage.
CApiNotificationManager::CApiNotificationManager(IApiManager& manager,
                                                 const CApiDelegateManager& delegates)
    : mManager(manager), mDelegates(delegates), mTask(std::make_unique<CCallbackTask>(*this)) {}

CApiNotificationManager::~CApiNotificationManager() {
  // Waits for a delivery in progress; undelivered messages are dropped.
  mTask->stop();
  // The task goes before the queues are emptied, since a run uses both of them. Left to member
  // destruction it would outlive them, being declared first. No thread may still be sending at
  // this point.
  mTask.reset();
  cleanQueue(mPendingQueue);
  cleanQueue(mFreeQueue);
}

void CApiNotificationManager::sendMessage(CApiSensor* sensor, MessageType type,
                                          SubMessageType subType, int value, const char* format,
                                          ...) {
  va_list arguments;
  va_start(arguments, format);
  sendMessageV(sensor, type, subType, value, format, arguments);
  va_end(arguments);
}

void CApiNotificationManager::sendMessageV(CApiSensor* sensor, MessageType type,
                                           SubMessageType subType, int value, const char* format,
                                           va_list arguments) {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif

  SMessageData* record = getFreeMessageData();
  record->mSensor = sensor != nullptr ? sensor->getSensorRecord() : nullptr;
  record->mType = type;
  record->mSubType = subType;
  record->mValue = value;
  // strftime returns the length without the terminator, so the body overwrites it. A prefix such
  // as "[14:03:27]: " takes 12 characters and leaves 500 bytes: at most 499 characters of body,
  // the rest cut off by vsnprintf.
  const size_t prefixLength = std::strftime(record->mText, sTextSize, "[%X]: ", &local);
  std::vsnprintf(record->mText + prefixLength, sTextSize - prefixLength, format, arguments);

  CLogger* logger = sensor != nullptr ? sensor->getLogger() : mManager.getLogger();
  const char* text = record->mText;
  // Named after the operation the senders call, whichever form they took.
  CLogStream stream =
      CLogger::openStream(logger, type == MessageType_Error ? ELogLevel::Error : ELogLevel::Info,
                          __FILE__, "sendMessage", static_cast<unsigned short>(__LINE__));
  stream << "Status message: " << text;
  stream.endStream();

  // From here another thread may deliver and reuse the record, so logging its text had to come
  // first and nothing below may touch it.
  addToPendingQueue(record);
  mTask->fire();
}

void CApiNotificationManager::processMessages() {
  bool more = false;
  SMessageData* record = removeFromQueue(mPendingQueue, more);
  if (record != nullptr) {
    // A host callback that throws loses its own message only: the record comes back, the
    // messages behind it still go out.
    (void)runReportingFailure(mTask->getName(), [&] {
      mDelegates.invokeStatusMessageCallback(record->mSensor, record->mType, record->mSubType,
                                             record->mValue, record->mText);
    });
    // Only now may the record be reused: the callback was reading mText straight from it.
    addToQueue(mFreeQueue, record);
  }
  if (more) {
    // One message per run, so that a burst does not hold a worker of the shared queue.
    mTask->fire();
  } else {
    CMutexGuard<CMutex> guard(mPendingQueue.mMutex);
    // The count is read again under the mutex because a sender may have appended since
    // removeFromQueue reported nothing more; the overflow then continues and must not warn a
    // second time.
    if (mPendingQueue.mCount == 0) mOverflowing = false;
  }
}

void CApiNotificationManager::appendLocked(SMessageQueue& queue, SMessageData* record) {
  record->mNext = nullptr;
  if (queue.mLast == nullptr) {
    queue.mFirst = record;
  } else {
    queue.mLast->mNext = record;
  }
  queue.mLast = record;
  ++queue.mCount;
}

void CApiNotificationManager::addToQueue(SMessageQueue& queue, SMessageData* record) {
  CMutexGuard<CMutex> guard(queue.mMutex);
  appendLocked(queue, record);
}

CApiNotificationManager::SMessageData* CApiNotificationManager::removeFromQueue(
    SMessageQueue& queue, bool& more) {
  CMutexGuard<CMutex> guard(queue.mMutex);
  SMessageData* record = queue.mFirst;
  if (record != nullptr) {
    queue.mFirst = record->mNext;
    // appendLocked recognises an empty queue by a null mLast. A stale pointer here would make it
    // link the next record behind one already removed, leaving mFirst null.
    if (queue.mFirst == nullptr) queue.mLast = nullptr;
    --queue.mCount;
    record->mNext = nullptr;
  }
  more = queue.mFirst != nullptr;
  return record;
}

void CApiNotificationManager::cleanQueue(SMessageQueue& queue) {
  CMutexGuard<CMutex> guard(queue.mMutex);
  while (queue.mFirst != nullptr) {
    SMessageData* next = queue.mFirst->mNext;
    delete queue.mFirst;
    queue.mFirst = next;
  }
  queue.mLast = nullptr;
  queue.mCount = 0;
}

CApiNotificationManager::SMessageData* CApiNotificationManager::getFreeMessageData() {
  bool more = false;
  SMessageData* record = removeFromQueue(mFreeQueue, more);
  if (record == nullptr) {
    // The pool grows only when no free record is left, and its records are kept until the
    // destructor. A reused record still holds its old sensor, type and value, which sendMessageV
    // overwrites.
    record = new SMessageData();
    record->mType = MessageType_Information;
    record->mSubType = SubMessageType_1;
  }
  record->mText[0] = '\0';
  record->mNext = nullptr;
  return record;
}

void CApiNotificationManager::addToPendingQueue(SMessageData* record) {
  SMessageData* dropped = nullptr;
  bool warn = false;
  {
    CMutexGuard<CMutex> guard(mPendingQueue.mMutex);
    appendLocked(mPendingQueue, record);
    // The append comes first, so the 1025th record pushes out the oldest and 1024 remain. One drop
    // per append keeps the bound, and mLast stays valid because the queue cannot become empty
    // here.
    if (mPendingQueue.mCount > sMaxPendingMessages) {
      dropped = mPendingQueue.mFirst;
      mPendingQueue.mFirst = dropped->mNext;
      --mPendingQueue.mCount;
      warn = !mOverflowing;
      mOverflowing = true;
    }
  }
  if (dropped == nullptr) return;
  // Done after the pending mutex is released, so the two queue mutexes are never held together.
  addToQueue(mFreeQueue, dropped);
  if (warn) {
    ZQ_LOG_WARNING(mManager.getLogger())
        << "Status message queue is full: the oldest undelivered messages are dropped";
  }
}

}  // namespace zq
