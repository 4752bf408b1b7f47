/*
 * Keeps the link between one object and its selector as a single key, null while unregistered.
 * Registering runs wholly under the mutex; unregistering takes it twice, to claim the job and to
 * record the result, with the selector call in between.
 */
#include "zq/network/selectable/zq_selectable.h"

#include "zq/concurrency/zq_mutex_guard.h"
#include "zq/network/zq_network_manager.h"
#include "zq/network/zq_network_status.h"

namespace zq {

TStatus ASelectable::registerSelector(ISelector* selector, TSelectorCallback callback,
                                      void* userData, unsigned interest) {
  if (selector == nullptr) return StatusInvalidArgument;
  CMutexGuard<CMutex> guard(mMutex);
  if (getSelectorKey() != nullptr) return StatusSelectableAlreadyRegistered;
  ISelectorKey* key = nullptr;
  const TStatus status =
      selector->registerSelectable(this, std::move(callback), userData, interest, key);
  // The release store pairs with the acquire load in getSelectorKey, which other threads may call
  // without the mutex.
  if (status == StatusOk) mSelectorKey.store(key, std::memory_order_release);
  return status;
}

TStatus ASelectable::registerSelector(TSelectorCallback callback, void* userData,
                                      unsigned interest) {
  const ANetworkManager* manager = getPlatformNetworkManager();
  if (manager == nullptr || manager->getSelector() == nullptr) return StatusUnknownError;
  return registerSelector(manager->getSelector(), std::move(callback), userData, interest);
}

TStatus ASelectable::unregisterSelector() {
  ISelectorKey* key = nullptr;
  {
    CMutexGuard<CMutex> guard(mMutex);
    key = getSelectorKey();
    if (key == nullptr || mUnregistering) return StatusWrongState;
    mUnregistering = true;
  }
  // Without the object's mutex: a worker may wait here for the selector
  // thread, whose callback may call this at the same time.
  const TStatus status = key->getSelector()->unregisterSelectable(this);
  CMutexGuard<CMutex> guard(mMutex);
  // On failure the key stays, so the object still counts as registered and unregistering can be
  // tried again.
  if (status == StatusOk) mSelectorKey.store(nullptr, std::memory_order_release);
  mUnregistering = false;
  return status;
}

}  // namespace zq
