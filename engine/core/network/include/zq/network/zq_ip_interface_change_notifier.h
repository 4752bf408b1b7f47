#pragma once
// Calls registered plain-function callbacks when a local IPv4 address is added
// or removed. Callbacks run one at a time under the list's mutex, on a library
// worker; register and unregister from any thread except from inside a
// callback of the same notifier.

#include <cstdint>
#include <vector>

#include "zq/concurrency/zq_mutex.h"

namespace zq {

class AIpInterfaceChangeNotifier {
 public:
  enum EChangeType : int32_t { Added = 0, Removed = 1 };

  struct SIpAddressInfo {
    // Host byte order: 10.0.0.5 is 0x0A000005, prefix 24 is 0xFFFFFF00.
    uint32_t mIpAddress = 0;
    uint32_t mSubnetMask = 0;
  };

  using TCallback = void (*)(EChangeType type, const SIpAddressInfo& info, void* userData);

  struct SCallbackInfo {
    TCallback mCallback = nullptr;
    void* mUserData = nullptr;
  };

  AIpInterfaceChangeNotifier() = default;
  virtual ~AIpInterfaceChangeNotifier() = default;
  AIpInterfaceChangeNotifier(const AIpInterfaceChangeNotifier&) = delete;
  AIpInterfaceChangeNotifier& operator=(const AIpInterfaceChangeNotifier&) = delete;

  // Duplicates are allowed; each is called.
  void registerCallback(TCallback callback, void* userData);
  // Removes the first registration of callback, whatever its user data.
  void unregisterCallback(TCallback callback);
  // Calls every callback in registration order.
  void notify(EChangeType type, const SIpAddressInfo& info) const;

 private:
  CMutex mMutex;
  std::vector<SCallbackInfo> mCallbacks;
};

}  // namespace zq
