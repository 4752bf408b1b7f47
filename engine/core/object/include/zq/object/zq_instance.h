#pragma once
// Abstract described base of objects made from a prototype (borrowed, not
// owned); no class derives from it yet. Not thread-safe.

#include "zq/object/zq_object.h"

namespace zq {

class APrototype;

class AInstance : public CObject {
  ZQ_DECLARE_CLASS(AInstance, CObject)
  explicit AInstance(APrototype const* prototype) : mPrototype(prototype) {}
  APrototype const* getPrototype() const { return mPrototype; }

 private:
  APrototype const* mPrototype;
};

}  // namespace zq
