/*
 * Keeps a list of callbacks under mMutex and calls them in the order they were registered.
 */
#include "zq/network/zq_ip_interface_change_notifier.h"

#include "zq/concurrency/zq_mutex_guard.h"

namespace zq {

void AIpInterfaceChangeNotifier::registerCallback(TCallback callback, void* userData) {
  CMutexGuard<CMutex> guard(mMutex);
  mCallbacks.push_back(SCallbackInfo{callback, userData});
}

// Compares the function only, not the user data, and removes the first match; a callback
// registered twice needs two calls.
void AIpInterfaceChangeNotifier::unregisterCallback(TCallback callback) {
  CMutexGuard<CMutex> guard(mMutex);
  for (auto it = mCallbacks.begin(); it != mCallbacks.end(); ++it) {
    if (it->mCallback == callback) {
      mCallbacks.erase(it);
      return;
    }
  }
}

// Holds mMutex throughout, so other threads' list changes wait.
void AIpInterfaceChangeNotifier::notify(EChangeType type, const SIpAddressInfo& info) const {
  CMutexGuard<CMutex> guard(mMutex);
  for (const SCallbackInfo& entry : mCallbacks) {
    if (entry.mCallback != nullptr) entry.mCallback(type, info, entry.mUserData);
  }
}

}  // namespace zq
