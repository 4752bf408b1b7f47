#pragma once
// Reports socket readiness on Winsock event objects: each group of 63 sockets (64 events with
// the wake-up event) is served by a thread of its own named "selector", created when every
// group is full. Read readiness is reported once, then suspended until a receive that would
// block re-arms it, or its reader does (ASocket::rearmReadReports: it stopped reading before
// that receive); edge-triggered, as the Linux selector. Thread-safe; callbacks run on the
// group's thread and may register, modify or unregister sockets.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zq/network/selectable/zq_selector.h"
#include "zq_windows_system.h"

namespace zq {

class CSelectorWindows;

class CSelectorKeyWindows : public ISelectorKey {
 public:
  static constexpr size_t sNoIndex = ~static_cast<size_t>(0);

  ISelector* getSelector() const override;

  CSelectorWindows* mSelector = nullptr;
  size_t mGroupIndex = sNoIndex;
  size_t mSlotIndex = sNoIndex;
};

class CSelectorWindows : public ISelector {
 public:
  static constexpr size_t sGroupCapacity = 63;
  static constexpr size_t sGroupEvents = sGroupCapacity + 1;
  // How long an operation waits for a busy group's thread to pause.
  static constexpr DWORD sPauseTimeoutMs = 5000;
  // How often a paused thread looks whether its pause was withdrawn.
  static constexpr DWORD sParkPollMs = 100;

  CSelectorWindows();
  // Stops and joins every group's thread; every socket must have been unregistered.
  ~CSelectorWindows() override;
  CSelectorWindows(const CSelectorWindows&) = delete;
  CSelectorWindows& operator=(const CSelectorWindows&) = delete;

  ZQ_NODISCARD TStatus registerSelectable(ASelectable* selectable, TSelectorCallback callback,
                                          void* userData, unsigned interest,
                                          ISelectorKey*& key) override;
  ZQ_NODISCARD TStatus modifySelectable(ASelectable* selectable, unsigned interest) override;
  ZQ_NODISCARD TStatus unregisterSelectable(ASelectable* selectable) override;
  // Restores the read interest of a registration (a receive answered would-block).
  void rearmSelectable(ISelectorKey* key);

  size_t getGroupCount() const;
  // Winsock events that an interest selects, with or without FD_READ.
  static long selectedEvents(unsigned interest, bool readDisarmed);
  // Readiness bits of reported Winsock events.
  static unsigned readinessOf(long networkEvents);

 private:
  class CEventGroup;
  enum EOperation { eModify, eRearm, eUnregister };

  ZQ_NODISCARD TStatus operateOnSlot(ASelectable* selectable, EOperation operation,
                                     unsigned interest);

  mutable SRWLOCK mLock = SRWLOCK_INIT;
  std::vector<std::unique_ptr<CEventGroup>> mGroups;
};

}  // namespace zq
