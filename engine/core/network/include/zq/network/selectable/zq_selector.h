#pragma once
// ISelector reports readiness of registered selectables to their callbacks on
// the selector's own thread; ISelectorKey is the receipt of one registration.
// Readiness is edge-triggered: after a report the owner reads (writes,
// accepts) until the call answers StatusWouldBlock before it can expect the next one.
// Thread-safe; see each implementation for the unregistration hand-shake.

#include <functional>

#include "zq/base/zq_status.h"

namespace zq {

class ASelectable;
class ISelector;

// Interest and readiness bits.
enum ESelectableEvent : unsigned {
  SelectableReadable = 1u,
  SelectableWritable = 2u,
  SelectableAcceptable = 4u,
};

using TSelectorCallback = std::function<void(ASelectable*, unsigned int, void*)>;

class ISelectorKey {
 public:
  virtual ~ISelectorKey() = default;
  virtual ISelector* getSelector() const = 0;
};

class ISelector {
 public:
  virtual ~ISelector() = default;
  // key is null unless 0 is returned. StatusInvalidArgument null selectable, zero interest or empty
  // callback; StatusSelectableAlreadyRegistered already registered; StatusUnknownError refused by
  // the system.
  ZQ_NODISCARD virtual TStatus registerSelectable(ASelectable* selectable,
                                                  TSelectorCallback callback, void* userData,
                                                  unsigned interest, ISelectorKey*& key) = 0;
  // StatusInvalidArgument null or zero mask; StatusSelectableNotRegistered not registered;
  // StatusSelectableOtherSelector another selector's.
  ZQ_NODISCARD virtual TStatus modifySelectable(ASelectable* selectable, unsigned interest) = 0;
  // On 0 the callback is not running on another thread and is not called
  // again; the key is gone. Errors as modifySelectable.
  ZQ_NODISCARD virtual TStatus unregisterSelectable(ASelectable* selectable) = 0;
};

}  // namespace zq
