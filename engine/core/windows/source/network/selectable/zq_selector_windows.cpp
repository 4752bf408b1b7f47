#include "network/selectable/zq_selector_windows.h"

#include <array>
#include <string>
#include <utility>

#include "zq/concurrency/zq_task.h"
#include "zq/network/selectable/zq_selectable.h"
#include "zq/network/zq_network_status.h"
#include "zq/platform/zq_platform.h"

namespace zq {

namespace {

const std::string sThreadName("selector");

// Holds an SRW lock, shared or exclusive, for a scope.
class CSrwGuard {
 public:
  CSrwGuard(SRWLOCK& lock, bool exclusive) : mLock(lock), mExclusive(exclusive) {
    if (mExclusive) {
      AcquireSRWLockExclusive(&mLock);
    } else {
      AcquireSRWLockShared(&mLock);
    }
  }
  ~CSrwGuard() {
    if (mExclusive) {
      ReleaseSRWLockExclusive(&mLock);
    } else {
      ReleaseSRWLockShared(&mLock);
    }
  }
  CSrwGuard(const CSrwGuard&) = delete;
  CSrwGuard& operator=(const CSrwGuard&) = delete;

 private:
  SRWLOCK& mLock;
  bool mExclusive;
};

}  // namespace

ISelector* CSelectorKeyWindows::getSelector() const { return mSelector; }

long CSelectorWindows::selectedEvents(unsigned interest, bool readDisarmed) {
  long events = 0;
  if ((interest & SelectableReadable) != 0) events |= (readDisarmed ? 0 : FD_READ) | FD_CLOSE;
  if ((interest & SelectableWritable) != 0) events |= FD_WRITE;
  if ((interest & SelectableAcceptable) != 0) events |= FD_ACCEPT;
  return events;
}

unsigned CSelectorWindows::readinessOf(long networkEvents) {
  unsigned readiness = 0;
  if ((networkEvents & (FD_READ | FD_CLOSE)) != 0) readiness |= SelectableReadable;
  if ((networkEvents & FD_WRITE) != 0) readiness |= SelectableWritable;
  if ((networkEvents & FD_ACCEPT) != 0) readiness |= SelectableAcceptable;
  return readiness;
}

// One thread, 63 slots and 64 events (the last wakes the thread). Slots change only while the
// thread is paused or from the thread itself, under the processing mutex.
class CSelectorWindows::CEventGroup {
 public:
  struct SSlot {
    SOCKET mSocket = INVALID_SOCKET;
    ASelectable* mSelectable = nullptr;
    unsigned mInterest = 0;
    // Also read without the processing mutex, by a re-arm that finds nothing to do.
    std::atomic<bool> mReadDisarmed{false};
    CSelectorKeyWindows mKey;
    TSelectorCallback mCallback;
    void* mUserData = nullptr;
  };

  CEventGroup(CSelectorWindows& selector, size_t index) : mSelector(selector), mIndex(index) {
    mEvents.fill(WSA_INVALID_EVENT);
  }

  ~CEventGroup() {
    if (mThread.joinable()) {
      mStop.store(true);
      WSASetEvent(mEvents[sGroupCapacity]);
      mThread.join();
    }
    for (WSAEVENT event : mEvents) {
      if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
    }
    if (mPaused != nullptr) CloseHandle(mPaused);
    if (mResume != nullptr) CloseHandle(mResume);
  }

  TStatus initialize() {
    for (WSAEVENT& event : mEvents) {
      event = WSACreateEvent();
      if (event == WSA_INVALID_EVENT) return StatusUnknownError;
    }
    mPaused = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    mResume = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (mPaused == nullptr || mResume == nullptr) return StatusUnknownError;
    for (size_t i = 0; i < sGroupCapacity; ++i) resetKey(i);
    mThread = std::thread([this] { dispatch(); });
    mThreadId.store(mThread.get_id());
    CPlatform* platform = CPlatform::sInstance;
    if (platform != nullptr && platform->getConcurrencyManager() != nullptr) {
      platform->getConcurrencyManager()->setThreadName(mThread, sThreadName);
    }
    return StatusOk;
  }

  bool isFull() const { return mRegistered.load() >= sGroupCapacity; }
  size_t getRegistered() const { return mRegistered.load(); }

  TStatus registerSlot(ASelectable* selectable, TSelectorCallback callback, void* userData,
                       unsigned interest, ISelectorKey*& key) {
    return operate([&]() -> TStatus {
      if (isFull()) return StatusTooLong;
      size_t index = 0;
      while (mSlots[index].mSocket != INVALID_SOCKET) ++index;
      SOCKET socket = INVALID_SOCKET;
      if (!selectable->getNativeHandle(&socket, sizeof(socket)) || socket == INVALID_SOCKET) {
        return StatusUnknownError;
      }
      if (WSAEventSelect(socket, mEvents[index], selectedEvents(interest, false)) != 0) {
        return StatusUnknownError;
      }
      SSlot& slot = mSlots[index];
      slot.mSocket = socket;
      slot.mSelectable = selectable;
      slot.mInterest = interest;
      slot.mReadDisarmed.store(false);
      slot.mKey.mSelector = &mSelector;
      slot.mKey.mGroupIndex = mIndex;
      slot.mKey.mSlotIndex = index;
      slot.mCallback = std::move(callback);
      slot.mUserData = userData;
      key = &slot.mKey;
      mRegistered.fetch_add(1);
      return StatusOk;
    });
  }

  TStatus changeSlot(ASelectable* selectable, size_t index, EOperation operation,
                     unsigned interest) {
    return operate([&]() -> TStatus {
      // A re-arm names its slot by the key alone.
      if (index >= sGroupCapacity || mSlots[index].mSocket == INVALID_SOCKET ||
          (operation != eRearm && mSlots[index].mSelectable != selectable)) {
        return StatusSelectableNotRegistered;
      }
      SSlot& slot = mSlots[index];
      if (operation == eUnregister) {
        WSAEventSelect(slot.mSocket, mEvents[index], 0);
        // From inside the slot's own callback the function is still running: it is destroyed
        // once the callback has returned.
        if (isGroupThread()) {
          mRetiredCallback = std::move(slot.mCallback);
        }
        slot.mCallback = nullptr;
        slot.mSocket = INVALID_SOCKET;
        slot.mSelectable = nullptr;
        slot.mInterest = 0;
        slot.mReadDisarmed.store(false);
        slot.mUserData = nullptr;
        resetKey(index);
        mRegistered.fetch_sub(1);
        return StatusOk;
      }
      if (operation == eRearm) {
        slot.mReadDisarmed.store(false);
      } else {
        slot.mInterest = interest;
      }
      // A failure here leaves the previous selection; the next event or re-arm tries again.
      WSAEventSelect(slot.mSocket, mEvents[index],
                     selectedEvents(slot.mInterest, slot.mReadDisarmed.load()));
      return StatusOk;
    });
  }

  bool isReadDisarmed(size_t index) const {
    return index < sGroupCapacity && mSlots[index].mReadDisarmed.load();
  }

 private:
  bool isGroupThread() const { return std::this_thread::get_id() == mThreadId.load(); }

  void resetKey(size_t index) {
    CSelectorKeyWindows& key = mSlots[index].mKey;
    key.mSelector = nullptr;
    key.mGroupIndex = CSelectorKeyWindows::sNoIndex;
    key.mSlotIndex = CSelectorKeyWindows::sNoIndex;
  }

  // Runs a slot change with the group's thread out of the way: paused, or the caller itself.
  template <typename TChange>
  TStatus operate(TChange change) {
    std::lock_guard<std::mutex> operation(mOperationMutex);
    if (isGroupThread()) return change();
    // Signals left over from an earlier, withdrawn request must not pass for this one's.
    ResetEvent(mPaused);
    ResetEvent(mResume);
    mPauseRequest.store(true);
    WSASetEvent(mEvents[sGroupCapacity]);
    if (WaitForSingleObject(mPaused, sPauseTimeoutMs) != WAIT_OBJECT_0) {
      // Withdrawn: a thread that parks after all leaves its wait once it sees the request gone.
      mPauseRequest.store(false);
      return StatusUnknownError;
    }
    TStatus status = StatusUnknownError;
    {
      std::lock_guard<std::mutex> processing(mProcessingMutex);
      status = change();
    }
    mPauseRequest.store(false);
    SetEvent(mResume);
    return status;
  }

  void dispatch() {
    std::unique_lock<std::mutex> processing(mProcessingMutex);
    while (!mStop.load()) {
      const DWORD result = WSAWaitForMultipleEvents(static_cast<DWORD>(sGroupEvents),
                                                    mEvents.data(), FALSE, WSA_INFINITE, FALSE);
      if (result == WSA_WAIT_FAILED) {
        static_cast<void>(WSAGetLastError());
        continue;
      }
      if (mStop.load()) break;
      const size_t signalled = result - WSA_WAIT_EVENT_0;
      if (signalled == sGroupCapacity) {
        WSAResetEvent(mEvents[sGroupCapacity]);
      } else if (signalled < sGroupCapacity) {
        dispatchFrom(signalled);
      }
      if (mPauseRequest.load()) park(processing);
    }
  }

  // Lets go of the processing mutex until the operation that asked resumes the thread, or
  // withdrew its request. Parked, the thread acknowledges again and again, so that a request
  // made while it still parks for a withdrawn one finds it parked.
  void park(std::unique_lock<std::mutex>& processing) {
    processing.unlock();
    SetEvent(mPaused);
    while (WaitForSingleObject(mResume, sParkPollMs) != WAIT_OBJECT_0) {
      if (!mPauseRequest.load()) break;
      SetEvent(mPaused);
    }
    processing.lock();
  }

  void dispatchFrom(size_t first) {
    for (size_t index = first; index < sGroupCapacity; ++index) {
      SSlot& slot = mSlots[index];
      if (slot.mSocket == INVALID_SOCKET) continue;
      WSANETWORKEVENTS events{};
      if (WSAEnumNetworkEvents(slot.mSocket, mEvents[index], &events) != 0) {
        static_cast<void>(WSAGetLastError());
        continue;
      }
      if ((events.lNetworkEvents & FD_READ) != 0) {
        slot.mReadDisarmed.store(true);
        WSAEventSelect(slot.mSocket, mEvents[index], selectedEvents(slot.mInterest, true));
      }
      const unsigned readiness = readinessOf(events.lNetworkEvents);
      if (readiness != 0 && slot.mCallback) {
        // Nothing may leave the thread, and a callback that threw does not end the round.
        (void)runReportingFailure(sThreadName, [&slot, readiness] {
          slot.mCallback(slot.mSelectable, readiness, slot.mUserData);
        });
        mRetiredCallback = nullptr;
      }
    }
  }

  CSelectorWindows& mSelector;
  size_t mIndex;
  std::array<WSAEVENT, sGroupEvents> mEvents{};
  std::array<SSlot, sGroupCapacity> mSlots{};
  std::atomic<size_t> mRegistered{0};
  std::thread mThread;
  std::atomic<std::thread::id> mThreadId{};
  std::atomic<bool> mStop{false};
  std::mutex mProcessingMutex;
  std::mutex mOperationMutex;
  std::atomic<bool> mPauseRequest{false};
  HANDLE mPaused = nullptr;
  HANDLE mResume = nullptr;
  // Under the processing mutex: a callback unregistered from inside itself.
  TSelectorCallback mRetiredCallback;
};

CSelectorWindows::CSelectorWindows() = default;

CSelectorWindows::~CSelectorWindows() {
  CSrwGuard guard(mLock, true);
  mGroups.clear();
}

size_t CSelectorWindows::getGroupCount() const {
  CSrwGuard guard(mLock, false);
  return mGroups.size();
}

TStatus CSelectorWindows::registerSelectable(ASelectable* selectable, TSelectorCallback callback,
                                             void* userData, unsigned interest,
                                             ISelectorKey*& key) {
  key = nullptr;
  if (selectable == nullptr || !callback || interest == 0) return StatusInvalidArgument;
  CSrwGuard guard(mLock, true);
  CEventGroup* group = nullptr;
  for (const std::unique_ptr<CEventGroup>& candidate : mGroups) {
    if (!candidate->isFull()) {
      group = candidate.get();
      break;
    }
  }
  if (group == nullptr) {
    auto created = std::make_unique<CEventGroup>(*this, mGroups.size());
    const TStatus status = created->initialize();
    if (status != StatusOk) return status;
    group = created.get();
    mGroups.push_back(std::move(created));
  }
  return group->registerSlot(selectable, std::move(callback), userData, interest, key);
}

TStatus CSelectorWindows::operateOnSlot(ASelectable* selectable, EOperation operation,
                                        unsigned interest) {
  if (selectable == nullptr) return StatusInvalidArgument;
  const auto* key = static_cast<const CSelectorKeyWindows*>(selectable->getSelectorKey());
  if (key == nullptr) return StatusSelectableNotRegistered;
  if (key->mSelector != this) {
    // A key reset by its unregistration names no group of this selector.
    if (key->mSelector == nullptr) return StatusAccessDenied;
    return StatusSelectableOtherSelector;
  }
  CSrwGuard guard(mLock, false);
  if (key->mGroupIndex >= mGroups.size()) return StatusAccessDenied;
  return mGroups[key->mGroupIndex]->changeSlot(selectable, key->mSlotIndex, operation, interest);
}

TStatus CSelectorWindows::modifySelectable(ASelectable* selectable, unsigned interest) {
  if (interest == 0) return StatusInvalidArgument;
  return operateOnSlot(selectable, eModify, interest);
}

TStatus CSelectorWindows::unregisterSelectable(ASelectable* selectable) {
  return operateOnSlot(selectable, eUnregister, 0);
}

void CSelectorWindows::rearmSelectable(ISelectorKey* key) {
  auto* windowsKey = static_cast<CSelectorKeyWindows*>(key);
  if (windowsKey == nullptr || windowsKey->mSelector != this) return;
  CSrwGuard guard(mLock, false);
  if (windowsKey->mGroupIndex >= mGroups.size()) return;
  CEventGroup& group = *mGroups[windowsKey->mGroupIndex];
  // Armed, or a report is on its way that a later read cycle answers: no pause needed.
  if (!group.isReadDisarmed(windowsKey->mSlotIndex)) return;
  static_cast<void>(group.changeSlot(nullptr, windowsKey->mSlotIndex, eRearm, 0));
}

}  // namespace zq
