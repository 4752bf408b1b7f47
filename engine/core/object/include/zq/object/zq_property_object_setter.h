#pragma once
// Write hook that forwards a property write to a member function of the
// owning class, for string, scalar and (with bIsEnum) enum values. Immutable;
// calls are serialised by the owner of the target object.

#include <type_traits>

#include "zq/object/zq_object.h"

namespace zq {

template <class TOwner, class TValue, bool bIsEnum>
class CPropertyObjectSetter : public CPropertySetter {
 public:
  using TFunction = bool (TOwner::*)(const TValue&);
  using CPropertySetter::invoke;
  explicit CPropertyObjectSetter(TFunction function) : mFunction(function) {}

  // The type code of the values this hook takes.
  static constexpr unsigned short sValueTypeCode =
      bIsEnum ? CProperty::typeCode(CProperty::eTypeEnum) : CProperty::typeCodeOf<TValue>();

  bool invoke(CObject* object, const TValue& value) const override {
    TOwner* owner = getOwner(object);
    return owner != nullptr && (owner->*mFunction)(value);
  }

 private:
  TOwner* getOwner(CObject* object) const {
    if (object == nullptr || !object->getClassDesc()->isKindOf(TOwner::classDesc())) return nullptr;
    return static_cast<TOwner*>(object);
  }

  TFunction mFunction;
};

// Enum values arrive as entry names or as enum values.
template <class TOwner, class TValue>
class CPropertyObjectSetter<TOwner, TValue, true> : public CPropertySetter {
 public:
  using TFunction = bool (TOwner::*)(const TValue&);
  using CPropertySetter::invoke;
  explicit CPropertyObjectSetter(TFunction function) : mFunction(function) {}

  static constexpr unsigned short sValueTypeCode = CProperty::typeCode(CProperty::eTypeEnum);

  bool invoke(CObject* object, const std::string& name) const override {
    TOwner* owner = getOwner(object);
    TValue value;
    return owner != nullptr && value.assign(name) && (owner->*mFunction)(value);
  }
  bool invoke(CObject* object, CEnumBase const* value) const override {
    TOwner* owner = getOwner(object);
    if (owner == nullptr || value == nullptr) return false;
    TValue converted;
    converted.setValue(value->getValue());
    return (owner->*mFunction)(converted);
  }

 private:
  TOwner* getOwner(CObject* object) const {
    if (object == nullptr || !object->getClassDesc()->isKindOf(TOwner::classDesc())) return nullptr;
    return static_cast<TOwner*>(object);
  }

  TFunction mFunction;
};

// Attaches the hook only when its value type is the property's, as tables do.
template <bool bIsEnum, class TOwner, class TValue>
CProperty&& attachObjectSetter(CProperty&& property, bool (TOwner::*function)(const TValue&)) {
  using TSetter = CPropertyObjectSetter<TOwner, TValue, bIsEnum>;
  if (property.getType() != TSetter::sValueTypeCode) return std::move(property);
  return std::move(property).setSetter(new TSetter(function));
}

}  // namespace zq
