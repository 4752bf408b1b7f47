#pragma once
// The Linux selector: one edge-triggered epoll instance watched by the thread
// "selector", which calls the registered callbacks one after another.
// Register, modify and unregister from any thread. A worker that unregisters
// waits, under the selector's mutex, until the thread has parked between two
// rounds; the thread itself never takes that mutex: a callback that
// unregisters removes its key at once and the key is freed after the round.

#include <atomic>
#include <thread>
#include <vector>

#include "zq/concurrency/zq_event.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/network/selectable/zq_selectable.h"

namespace zq {

class CSelectorLinux : public ISelector {
 public:
  static constexpr const char* sThreadName = "selector";
  static constexpr unsigned sFiredEventBufferSize = 16;
  static constexpr int sWaitTimeoutMilliseconds = 500;

  // A selector with its thread running; null when a step failed.
  static CSelectorLinux* create();
  ~CSelectorLinux() override;

  // StatusWrongState for a step already done, StatusUnknownError when the system refuses one.
  ZQ_NODISCARD TStatus initialize();
  ZQ_NODISCARD TStatus startThread();
  ZQ_NODISCARD TStatus stopThread();
  void deinitialize();

  ZQ_NODISCARD TStatus registerSelectable(ASelectable* selectable, TSelectorCallback callback,
                                          void* userData, unsigned interest,
                                          ISelectorKey*& key) override;
  ZQ_NODISCARD TStatus modifySelectable(ASelectable* selectable, unsigned interest) override;
  ZQ_NODISCARD TStatus unregisterSelectable(ASelectable* selectable) override;

  static uint32_t convertEventFlags(unsigned interest);

 private:
  class CSelectorKey : public ISelectorKey {
   public:
    CSelectorKey(CSelectorLinux* selector, ASelectable* selectable, unsigned interest,
                 TSelectorCallback callback, void* userData);
    ISelector* getSelector() const override { return mSelector; }

    int getDescriptor() const { return mDescriptor; }
    unsigned getInterest() const { return mInterest.load(std::memory_order_acquire); }
    void setInterest(unsigned interest) { mInterest.store(interest, std::memory_order_release); }
    // A dead key is skipped by the selector thread from then on.
    bool isDead() const { return mDead.load(std::memory_order_acquire); }
    void setDead(bool dead) { mDead.store(dead, std::memory_order_seq_cst); }
    void invoke(unsigned readiness) { mCallback(mSelectable, readiness, mUserData); }

   private:
    CSelectorLinux* mSelector;
    ASelectable* mSelectable;
    int mDescriptor = -1;
    std::atomic<unsigned> mInterest;
    TSelectorCallback mCallback;
    void* mUserData;
    std::atomic<bool> mDead{false};
  };

  CSelectorLinux() = default;
  ZQ_NODISCARD TStatus initializeEpoll();
  ZQ_NODISCARD TStatus initializeWakeUpEventFD();
  void fireWakeUpEvent();
  void process();
  bool isSelectorThread() const;
  // Removes the key's descriptor; a descriptor the system no longer knows
  // (closed before unregistering) counts as removed.
  bool removeDescriptor(const CSelectorKey& key);

  int mEpollDescriptor = -1;
  int mWakeUpDescriptor = -1;
  CEvent mParkedEvent;
  CEvent mResumeEvent;
  CMutex mMutex;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mThreadRunning{false};
  std::atomic<std::thread::id> mThreadId{std::thread::id()};
  // Selector thread only: keys unregistered by callbacks of the current round.
  std::vector<CSelectorKey*> mRetiredKeys;
};

}  // namespace zq
