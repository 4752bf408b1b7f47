#pragma once
// Anything a selector can watch. Registration and unregistration of one object
// are serialised by its own mutex, which is never held while waiting for the
// selector thread, so a callback may unregister while a worker does too.
// Thread-safe; the owner unregisters before destroying the object.

#include <atomic>

#include "zq/base/zq_status.h"
#include "zq/concurrency/zq_mutex.h"
#include "zq/network/selectable/zq_selector.h"

namespace zq {

class ASelectable {
 public:
  ASelectable() = default;
  virtual ~ASelectable() = default;
  ASelectable(const ASelectable&) = delete;
  ASelectable& operator=(const ASelectable&) = delete;

  // Copies the platform handle when handleSize is its size.
  virtual bool getNativeHandle(void* handle, unsigned handleSize) const = 0;

  // StatusInvalidArgument null selector; StatusSelectableAlreadyRegistered already registered; else
  // the selector's code.
  ZQ_NODISCARD TStatus registerSelector(ISelector* selector, TSelectorCallback callback,
                                        void* userData, unsigned interest);
  // With the platform network manager's selector; StatusUnknownError when there is none.
  ZQ_NODISCARD TStatus registerSelector(TSelectorCallback callback, void* userData,
                                        unsigned interest);
  // StatusWrongState when not registered, or while another thread is unregistering it
  // (that thread finishes the job); else the selector's code. May be called
  // from inside the object's own callback.
  ZQ_NODISCARD TStatus unregisterSelector();

  ISelectorKey* getSelectorKey() const { return mSelectorKey.load(std::memory_order_acquire); }
  bool isRegistered() const { return getSelectorKey() != nullptr; }

 protected:
  // For a platform whose receive restores read interest through the key (Windows).
  CMutex& getSelectableMutex() { return mMutex; }

 private:
  CMutex mMutex;
  std::atomic<ISelectorKey*> mSelectorKey{nullptr};
  // Under mMutex: an unregistration is on its way through the selector.
  bool mUnregistering = false;
};

}  // namespace zq
