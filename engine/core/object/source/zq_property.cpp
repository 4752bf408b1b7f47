/*
 * Implements the description of one member: its place in the object, its type, its flags and
 * optional accessors. Properties are built by chaining rvalue setters on a temporary, and are
 * afterwards used through const methods that take the object as an argument. Strings and enums are
 * read and written through an accessor if there is one, otherwise directly at the member's offset.
 * Array operations first check the type, then let withArrayType choose the vector type to apply at
 * that offset.
 */
#include "zq/object/zq_property.h"

#include <utility>

#include "zq/object/zq_object.h"

namespace zq {

namespace {

// Calls fn with a null pointer of the vector type that holds the elements of
// an array property of value type valueType; false for unknown types.
template <class TFunction>
bool withArrayType(unsigned valueType, TFunction&& fn) {
  // The null pointer is never dereferenced: it only carries a type, which the generic lambdas
  // recover with decltype. The member must be declared as exactly the vector type listed here,
  // since memberAt reinterprets its memory. A new element type needs a case here and must also
  // pass isArrayAccessible.
  switch (valueType) {
    case CProperty::eTypeBool:
      return fn(static_cast<std::vector<bool>*>(nullptr));
    case CProperty::eTypeUInt8:
      return fn(static_cast<std::vector<unsigned char>*>(nullptr));
    case CProperty::eTypeInt8:
      return fn(static_cast<std::vector<signed char>*>(nullptr));
    case CProperty::eTypeUInt16:
      return fn(static_cast<std::vector<unsigned short>*>(nullptr));
    case CProperty::eTypeInt16:
      return fn(static_cast<std::vector<short>*>(nullptr));
    case CProperty::eTypeUInt32:
      return fn(static_cast<std::vector<unsigned int>*>(nullptr));
    case CProperty::eTypeInt32:
      return fn(static_cast<std::vector<int>*>(nullptr));
    case CProperty::eTypeUInt64:
      return fn(static_cast<std::vector<unsigned long long>*>(nullptr));
    case CProperty::eTypeInt64:
      return fn(static_cast<std::vector<long long>*>(nullptr));
    case CProperty::eTypeFloat:
      return fn(static_cast<std::vector<float>*>(nullptr));
    case CProperty::eTypeDouble:
      return fn(static_cast<std::vector<double>*>(nullptr));
    case CProperty::eTypeString:
      return fn(static_cast<std::vector<std::string>*>(nullptr));
    case CProperty::eTypeEnum:
      return fn(static_cast<std::vector<CEnumBase>*>(nullptr));
    case CProperty::eTypeObjectPtr:
      return fn(static_cast<std::vector<CObject*>*>(nullptr));
    default:
      return false;
  }
}

}  // namespace

CProperty::CProperty(unsigned index, const char* name, unsigned offset, unsigned short type,
                     unsigned size, bool isArray, const CClassDesc* classDesc,
                     const CEnumDesc* enumDesc)
    : mIndex(index),
      mName(name),
      mOffset(offset),
      mType(type),
      mSize(size),
      mIsArray(isArray),
      mClassDesc(classDesc),
      mEnumDesc(enumDesc) {}

// Serves as the filler element of CObject's empty property table.
CProperty CProperty::invalid() { return CProperty(0, nullptr, 0, 0, 0, false, nullptr, nullptr); }

// The accessors are owned raw pointers, so the source gives them up; otherwise both destructors
// would delete them.
CProperty::CProperty(CProperty&& other) noexcept
    : mIndex(other.mIndex),
      mName(other.mName),
      mOffset(other.mOffset),
      mType(other.mType),
      mSize(other.mSize),
      mIsArray(other.mIsArray),
      mFlags(other.mFlags),
      mClassDesc(other.mClassDesc),
      mEnumDesc(other.mEnumDesc),
      mTooltip(other.mTooltip),
      mPlaceholder(other.mPlaceholder),
      mShortcut(other.mShortcut),
      mNotify(other.mNotify),
      mSetter(std::exchange(other.mSetter, nullptr)),
      mGetter(std::exchange(other.mGetter, nullptr)) {}

CProperty::~CProperty() {
  delete mSetter;
  delete mGetter;
}

// Like the other && setters, returns a reference to the same temporary, not a new object. The
// chain has to end in a move into lasting storage within the same full expression.
CProperty&& CProperty::setReadOnly() && {
  mFlags |= sFlagReadOnly;
  return std::move(*this);
}

CProperty&& CProperty::setHexadecimalRepresentation() && {
  mFlags |= sFlagHexadecimal;
  return std::move(*this);
}

CProperty&& CProperty::setUnwrapSingleElementArray() && {
  mFlags |= sFlagUnwrapSingleElementArray;
  return std::move(*this);
}

CProperty&& CProperty::setTooltip(const std::string& tooltip) && {
  mTooltip = tooltip;
  return std::move(*this);
}

CProperty&& CProperty::setPlaceholder(const std::string& placeholder) && {
  mPlaceholder = placeholder;
  return std::move(*this);
}

CProperty&& CProperty::setShortcut(char shortcut) && {
  mShortcut = shortcut;
  return std::move(*this);
}

CProperty&& CProperty::setNotify(TNotifyFunction notify) && {
  mNotify = notify;
  return std::move(*this);
}

// Takes ownership: the setter must come from new, and the one held before is deleted. Null brings
// back direct access to the member.
CProperty&& CProperty::setSetter(CPropertySetter* setter) && {
  delete mSetter;
  mSetter = setter;
  return std::move(*this);
}

CProperty&& CProperty::setGetter(CPropertyGetter* getter) && {
  delete mGetter;
  mGetter = getter;
  return std::move(*this);
}

void CProperty::notify(CObject* object) const {
  if (mNotify != nullptr) mNotify(CPropertyRef(object, this));
}

// A null object is of no class, and isKindOf answers false for a null base.
bool CProperty::isObjectKindOf(const CObject* object, const CClassDesc* base) {
  if (object == nullptr) return false;
  const CClassDesc* desc = object->getClassDesc();
  return desc != nullptr && desc->isKindOf(base);
}

bool CProperty::getValue(CObject* object, std::string& value) const {
  if (object == nullptr) return false;
  if (mType == typeCode(eTypeString)) {
    // The recorded size must match before the memory is treated as a std::string. The test comes
    // before the getter, so a mismatch fails even when a getter is set.
    if (mSize != sizeof(std::string)) return false;
    if (mGetter != nullptr) return mGetter->invoke(object, value);
    value = *memberAt<std::string>(object);
    return true;
  }
  if (mType == typeCode(eTypeEnum)) {
    // The getter delivers the entry's name as text, just as toString does for the plain member.
    if (mGetter != nullptr) return mGetter->invoke(object, value);
    return memberAt<CEnumBase>(object)->toString(value);
  }
  return false;
}

// Shared write path for text; ignoreReadOnly lets a caller fill a property that is marked
// read-only.
bool CProperty::setValueInternal(CObject* object, const std::string& value,
                                 bool ignoreReadOnly) const {
  if (object == nullptr || (!ignoreReadOnly && isReadOnly())) return false;
  if (mType == typeCode(eTypeString)) {
    if (mSize != sizeof(std::string)) return false;
    if (mSetter != nullptr) {
      if (!mSetter->invoke(object, value)) return false;
    } else {
      *memberAt<std::string>(object) = value;
    }
    // Runs after the store, so the callback sees the new value; a setter that reports failure has
    // already returned.
    notify(object);
    return true;
  }
  if (mType == typeCode(eTypeEnum)) {
    if (mSetter != nullptr) return mSetter->invoke(object, value);
    return memberAt<CEnumBase>(object)->assign(value);
  }
  return false;
}

bool CProperty::storePointer(CObject* object, CObject* value, bool ignoreReadOnly) const {
  if (object == nullptr || mType != typeCode(eTypeObjectPtr)) return false;
  if (!ignoreReadOnly && isReadOnly()) return false;
  // Null is accepted for an object pointer even without a class description. Any other value must
  // be of class mClassDesc or derived from it: if D derives from B, a B property takes a D, but a
  // D property refuses a plain B.
  if (value != nullptr && (mClassDesc == nullptr || !isObjectKindOf(value, mClassDesc))) {
    return false;
  }
  *memberAt<CObject*>(object) = value;
  // Only the pointer is replaced; the object it pointed to before is not deleted.
  return true;
}

// Returns the member itself, not a copy, so the result is valid only as long as the object; getter
// and setter are not consulted.
CEnumBase* CProperty::getEnumValue(CObject* object) const {
  if (object == nullptr || mType != typeCode(eTypeEnum)) return nullptr;
  return memberAt<CEnumBase>(object);
}

bool CProperty::isArrayAccessible(const CObject* object) const {
  if (object == nullptr || getContainerType() != eContainerArray || !mIsArray) return false;
  const unsigned valueType = getValueType();
  // Relies on the numeric order of the enumerators: whatever lies between eTypeBool and eTypeEnum
  // passes. One that withArrayType does not know still fails there, through its default case.
  return (valueType >= eTypeBool && valueType <= eTypeEnum) || valueType == eTypeObjectPtr;
}

bool CProperty::getArraySize(const CObject* object, unsigned& size) const {
  // Set first, so every failure leaves 0.
  size = 0;
  if (!isArrayAccessible(object)) return false;
  return withArrayType(getValueType(), [&](auto* type) {
    using TVector = std::remove_pointer_t<decltype(type)>;
    size = static_cast<unsigned>(memberAt<TVector>(object)->size());
    return true;
  });
}

bool CProperty::clearArray(CObject* object) const {
  if (!isArrayAccessible(object)) return false;
  return withArrayType(getValueType(), [&](auto* type) {
    using TVector = std::remove_pointer_t<decltype(type)>;
    // For object pointers this drops the pointers alone; the objects stay alive.
    memberAt<TVector>(object)->clear();
    return true;
  });
}

bool CProperty::removeArrayItem(CObject* object, unsigned index) const {
  if (!isArrayAccessible(object)) return false;
  return withArrayType(getValueType(), [&](auto* type) {
    using TVector = std::remove_pointer_t<decltype(type)>;
    TVector* items = memberAt<TVector>(object);
    // erase needs an existing element, so index == size() is refused too. Later items move down:
    // removing 1 from [a, b, c] leaves c at index 1, so remove several from the highest index
    // down.
    if (index >= items->size()) return false;
    items->erase(items->begin() + index);
    return true;
  });
}

}  // namespace zq
