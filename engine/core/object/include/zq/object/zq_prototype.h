#pragma once
// Abstract described base of prototypes from which instances are made; no
// class derives from it yet. Immutable; usable from any thread.

#include "zq/object/zq_object.h"

namespace zq {

class APrototype : public CObject {
  ZQ_DECLARE_CLASS(APrototype, CObject)
  // Which prototype-specific operation subclasses provide is left to them.
  virtual void prototypeOperation() const = 0;
};

}  // namespace zq
