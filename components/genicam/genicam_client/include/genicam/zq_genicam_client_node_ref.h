#pragma once
// Typed references to features by name: members of their holders, bound to
// the node of their name after a connection (setNode with the map's lookup)
// and reset when it ends; an unbound reference answers 0x8001 (an
// asynchronous call completes at once with a zero value). Never own their
// node. Not thread-safe: the holder serialises binding and use.

#include "genicam/zq_genicam_client_node.h"

namespace zq {

class AGenICamClientNodeRefBase {
 public:
  // The name is not copied: holders pass literals.
  explicit AGenICamClientNodeRefBase(const char* featureName) : mFeatureName(featureName) {}
  virtual ~AGenICamClientNodeRefBase() = default;
  virtual void reset() = 0;
  virtual void setNode(CGenICamClientNode* node) = 0;
  const char* getFeatureName() const { return mFeatureName; }

 private:
  const char* mFeatureName;
};

namespace detail {
inline IGenICamInteger* castTo(CGenICamClientNode* node, IGenICamInteger*) {
  return node->asInteger();
}
}  // namespace detail

template <class TInterface>
class CGenICamClientNodeRefBase : public AGenICamClientNodeRefBase {
 public:
  using AGenICamClientNodeRefBase::AGenICamClientNodeRefBase;
  void reset() override { mpNode = nullptr; }
  // A node of another kind leaves the reference unbound.
  void setNode(CGenICamClientNode* node) override {
    mpNode = node != nullptr ? detail::castTo(node, static_cast<TInterface*>(nullptr)) : nullptr;
  }
  bool isBound() const { return mpNode != nullptr; }
  bool isImplemented() const {
    return mpNode != nullptr && mpNode->asNode() != nullptr && mpNode->asNode()->isImplemented();
  }
  TInterface* getInterface() const { return mpNode; }

 protected:
  TInterface* mpNode = nullptr;
};

class CGenICamClientIntegerRef : public CGenICamClientNodeRefBase<IGenICamInteger> {
 public:
  using CGenICamClientNodeRefBase::CGenICamClientNodeRefBase;

  EGenICamStatus setValue(long long value) {
    return mpNode != nullptr ? mpNode->setValue(value) : EGenICamStatus::NotImplemented;
  }
  void setValueAsync(long long value, const TGenICamCompletion& completion) {
    if (mpNode != nullptr) {
      mpNode->setValueAsync(value, completion);
    } else if (completion) {
      completion(EGenICamStatus::NotImplemented);
    }
  }
  EGenICamStatus getValue(long long& value) const {
    return mpNode != nullptr ? mpNode->getValue(value) : EGenICamStatus::NotImplemented;
  }
  void getValueAsync(const TGenICamIntegerCompletion& completion) const {
    if (mpNode != nullptr) {
      mpNode->getValueAsync(completion);
    } else if (completion) {
      completion(EGenICamStatus::NotImplemented, 0);
    }
  }
  EGenICamStatus getMin(long long& value) const {
    return mpNode != nullptr ? mpNode->getMin(value) : EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getMax(long long& value) const {
    return mpNode != nullptr ? mpNode->getMax(value) : EGenICamStatus::NotImplemented;
  }
  EGenICamStatus getInc(long long& value) const {
    return mpNode != nullptr ? mpNode->getInc(value) : EGenICamStatus::NotImplemented;
  }
};

}  // namespace zq
