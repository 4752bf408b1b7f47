/*
 * Gives typed access to members by raw address: a property holds a byte offset, and object plus
 * offset is reinterpreted as the requested C++ type once the stored type code matches that type.
 * Scalar access runs through getValue and storeValue, which also compare sizes and hand over to a
 * getter or setter hook when one is set; a successful store ends in notify. Object access adds a
 * class check before casting down. The typed array item calls share getArray as their gate and
 * then work on the vector directly. generatePropertyInfo derives code, size and descriptions from
 * the member's C++ type, so offset, code and size must describe the same member.
 */
#pragma once
// Description of one data member of a described class: its place in the
// object, its 16-bit type code, flags, command-line texts and optional hooks,
// with typed access to the member in a given object. Tables of properties are
// built once and immutable afterwards; access to an object is not
// thread-safe (the object's owner serialises it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "zq/object/zq_class_desc.h"
#include "zq/object/zq_enum_base.h"
#include "zq/object/zq_property_ref.h"

namespace zq {

// A declaration is enough because the downcasts below depend on TExpected and are checked at
// instantiation; by then TExpected, and with it CObject, must be complete.
class CObject;

// Write hooks, one invoke per value type; the base implementations refuse.
class CPropertySetter {
 public:
  virtual ~CPropertySetter() = default;
  // A hook overrides just the overloads it supports, and the others keep refusing. Overriding one
  // overload hides the rest by name, so a derived hook needs a using declaration for invoke to
  // keep them callable on its own type.
  virtual bool invoke(CObject*, const bool&) const { return false; }
  virtual bool invoke(CObject*, const unsigned char&) const { return false; }
  virtual bool invoke(CObject*, const signed char&) const { return false; }
  virtual bool invoke(CObject*, const unsigned short&) const { return false; }
  virtual bool invoke(CObject*, const short&) const { return false; }
  virtual bool invoke(CObject*, const unsigned int&) const { return false; }
  virtual bool invoke(CObject*, const int&) const { return false; }
  virtual bool invoke(CObject*, const unsigned long long&) const { return false; }
  virtual bool invoke(CObject*, const long long&) const { return false; }
  virtual bool invoke(CObject*, const float&) const { return false; }
  virtual bool invoke(CObject*, const double&) const { return false; }
  virtual bool invoke(CObject*, const std::string&) const { return false; }
  // Binds only to an lvalue of type CObject const*. A CObject* argument does not match and would
  // convert to bool, selecting the first overload, so callers need a variable of the exact pointer
  // type.
  virtual bool invoke(CObject*, CObject const*&) const { return false; }
  virtual bool invoke(CObject*, CEnumBase const*) const { return false; }
};

// Read hooks, one invoke per value type; the base implementations refuse.
class CPropertyGetter {
 public:
  virtual ~CPropertyGetter() = default;
  // Non-const references take only the exact type, so a variable of an unlisted type fails to
  // compile instead of being filled through a converted temporary.
  virtual bool invoke(CObject*, bool&) const { return false; }
  virtual bool invoke(CObject*, unsigned char&) const { return false; }
  virtual bool invoke(CObject*, signed char&) const { return false; }
  virtual bool invoke(CObject*, unsigned short&) const { return false; }
  virtual bool invoke(CObject*, short&) const { return false; }
  virtual bool invoke(CObject*, unsigned int&) const { return false; }
  virtual bool invoke(CObject*, int&) const { return false; }
  virtual bool invoke(CObject*, unsigned long long&) const { return false; }
  virtual bool invoke(CObject*, long long&) const { return false; }
  virtual bool invoke(CObject*, float&) const { return false; }
  virtual bool invoke(CObject*, double&) const { return false; }
  virtual bool invoke(CObject*, std::string&) const { return false; }
};

namespace detail {

// Scalar type codes (value part of the type code); 0 for other types.
template <class T>
struct SPropertyValueType {
  // The match is on the exact type, not the width: plain char, long and unsigned long are distinct
  // from the types below and get 0, even where long is as wide as long long.
  static constexpr unsigned short sValue = 0;
};
// The codes from here to std::string repeat CProperty::EBasicType by number (bool is 1, as
// eTypeBool). Change both together, since typeCodeOf reads these and typeCode reads the
// enumeration.
template <>
struct SPropertyValueType<bool> {
  static constexpr unsigned short sValue = 1;
};
template <>
struct SPropertyValueType<unsigned char> {
  static constexpr unsigned short sValue = 2;
};
template <>
struct SPropertyValueType<signed char> {
  static constexpr unsigned short sValue = 3;
};
template <>
struct SPropertyValueType<unsigned short> {
  static constexpr unsigned short sValue = 4;
};
template <>
struct SPropertyValueType<short> {
  static constexpr unsigned short sValue = 5;
};
template <>
struct SPropertyValueType<unsigned int> {
  static constexpr unsigned short sValue = 6;
};
template <>
struct SPropertyValueType<int> {
  static constexpr unsigned short sValue = 7;
};
template <>
struct SPropertyValueType<unsigned long long> {
  static constexpr unsigned short sValue = 8;
};
template <>
struct SPropertyValueType<long long> {
  static constexpr unsigned short sValue = 9;
};
template <>
struct SPropertyValueType<float> {
  static constexpr unsigned short sValue = 10;
};
template <>
struct SPropertyValueType<double> {
  static constexpr unsigned short sValue = 11;
};
template <>
struct SPropertyValueType<std::string> {
  static constexpr unsigned short sValue = 12;
};

// Strings have a code but are kept out, so that they reach the non-template std::string overloads
// of CProperty, which also serve enums by name.
template <class T>
constexpr bool isPropertyScalar =
    SPropertyValueType<T>::sValue != 0 && !std::is_same_v<T, std::string>;

template <class T>
struct SIsVector : std::false_type {};
// Makes U depend on T. generatePropertyInfo uses it to put off sizeof(CObject) until
// instantiation, as CObject is incomplete where that template is defined.
template <class T, class U>
struct SDependent {
  using type = U;
};
// Matches vectors with the default allocator only; one with a custom allocator counts as a
// non-array type without a code.
template <class T>
struct SIsVector<std::vector<T>> : std::true_type {};

}  // namespace detail

class CProperty {
 public:
  enum EContainerType : unsigned short { eContainerNone = 0, eContainerArray = 1 };
  enum EBasicType : unsigned short {
    eTypeNone = 0,
    eTypeBool = 1,
    eTypeUInt8 = 2,
    eTypeInt8 = 3,
    eTypeUInt16 = 4,
    eTypeInt16 = 5,
    eTypeUInt32 = 6,
    eTypeInt32 = 7,
    eTypeUInt64 = 8,
    eTypeInt64 = 9,
    eTypeFloat = 10,
    eTypeDouble = 11,
    eTypeString = 12,
    eTypeEnum = 13,
    eTypeObject = 14,
    eTypeObjectPtr = 15,
  };
  static constexpr uint32_t sFlagReadOnly = 1u << 0;
  static constexpr uint32_t sFlagHexadecimal = 1u << 1;
  static constexpr uint32_t sFlagUnwrapSingleElementArray = 1u << 2;
  // Equals eContainerArray shifted left by 12 bits. With no other container defined, a code of at
  // least this value marks an array, which getArray's compile-time check relies on.
  static constexpr unsigned short sArrayContainerCode = 0x1000;

  using TNotifyFunction = void (*)(const CPropertyRef&);

  // For example, typeCode(eTypeInt32, true) is 0x1000 | 7 = 0x1007. The cast undoes the promotion
  // to int made by the | operator.
  static constexpr unsigned short typeCode(EBasicType valueType, bool array = false) {
    return static_cast<unsigned short>((array ? sArrayContainerCode : 0) | valueType);
  }
  // The code of a member type: scalars, strings and their vectors.
  template <class T>
  static constexpr unsigned short typeCodeOf() {
    if constexpr (detail::SIsVector<T>::value) {
      // A std::vector<float> gives 0x1000 | 10 = 0x100A. A nested vector has element code 0 and
      // falls through to the final 0.
      constexpr unsigned short element = detail::SPropertyValueType<typename T::value_type>::sValue;
      if constexpr (element != 0) return sArrayContainerCode | element;
      // Codes 13 and 15 with the array bit. The element type must be exactly CEnumBase or
      // CObject*: a vector of a derived enum wrapper or of pointers to a subclass gives 0, because
      // array access later addresses the member as precisely the vector type its code stands for.
      if constexpr (std::is_same_v<typename T::value_type, CEnumBase>) return 0x100D;
      if constexpr (std::is_same_v<typename T::value_type, CObject*>) return 0x100F;
      return 0;
    } else {
      // A single enum wrapper, object or object pointer also gives 0 here; generatePropertyInfo
      // recognises those by their base class instead.
      return detail::SPropertyValueType<T>::sValue;
    }
  }

  CProperty(unsigned index, const char* name, unsigned offset, unsigned short type, unsigned size,
            bool isArray, const CClassDesc* classDesc, const CEnumDesc* enumDesc);
  // The table terminator: no name, type 0.
  static CProperty invalid();
  // Takes over the hooks; the source keeps none.
  CProperty(CProperty&& other) noexcept;
  // Hooks are owned through plain pointers, so a copy would leave two properties owning the same
  // ones.
  CProperty(const CProperty&) = delete;
  CProperty& operator=(const CProperty&) = delete;
  // Without assignment an entry can be move-constructed into a table but not replaced in place;
  // container operations that assign elements, such as erasing from a vector, do not compile.
  CProperty& operator=(CProperty&&) = delete;
  ~CProperty();

  // Modifiers chained while a table entry is built.
  CProperty&& setReadOnly() &&;
  // The rvalue qualifier limits these calls to temporaries and moved properties. The result is a
  // reference, not a new object: construct the entry from it within the same expression, because
  // keeping the reference does not extend the temporary's life.
  CProperty&& setHexadecimalRepresentation() &&;
  CProperty&& setUnwrapSingleElementArray() &&;
  CProperty&& setTooltip(const std::string& tooltip) &&;
  CProperty&& setPlaceholder(const std::string& placeholder) &&;
  CProperty&& setShortcut(char shortcut) &&;
  CProperty&& setNotify(TNotifyFunction notify) &&;
  // Owned from here on.
  CProperty&& setSetter(CPropertySetter* setter) &&;
  CProperty&& setGetter(CPropertyGetter* getter) &&;

  // Property of member type T; member is the member's offset as a pointer.
  template <class T>
  static CProperty generatePropertyInfo(unsigned index, const T* member, const char* name);

  unsigned getIndex() const { return mIndex; }
  const char* getName() const { return mName; }
  unsigned getOffset() const { return mOffset; }
  unsigned short getType() const { return mType; }
  unsigned getSize() const { return mSize; }
  bool isArray() const { return mIsArray; }
  uint32_t getFlags() const { return mFlags; }
  bool isReadOnly() const { return (mFlags & sFlagReadOnly) != 0; }
  bool hasHexadecimalRepresentation() const { return (mFlags & sFlagHexadecimal) != 0; }
  bool unwrapsSingleElementArray() const { return (mFlags & sFlagUnwrapSingleElementArray) != 0; }
  const CClassDesc* getClassDesc() const { return mClassDesc; }
  const CEnumDesc* getEnumDesc() const { return mEnumDesc; }
  const std::string& getTooltip() const { return mTooltip; }
  const std::string& getPlaceholder() const { return mPlaceholder; }
  char getShortcut() const { return mShortcut; }
  TNotifyFunction getNotify() const { return mNotify; }
  const CPropertySetter* getSetter() const { return mSetter; }
  const CPropertyGetter* getGetter() const { return mGetter; }
  // Bits 0-5 hold the value type, 6-11 the key type and 12-15 the container. For 0x100D that
  // yields value 13, key 0 and container 1.
  unsigned getValueType() const { return mType & 0x3Fu; }
  unsigned getKeyType() const { return (mType >> 6) & 0x3Fu; }
  unsigned getContainerType() const { return mType >> 12; }
  // Compares the whole code, so an int array (0x1007) is not of type int (0x0007).
  bool isType(unsigned short type) const { return mType == type; }

  // Scalars: the type code and size must be those of T.
  template <class T, std::enable_if_t<detail::isPropertyScalar<T>, int> = 0>
  bool getValue(CObject* object, T& value) const;
  // T is deduced from the argument and must fit the property exactly. The literal 5 is an int
  // (code 7), so an unsigned int property (code 6) refuses it rather than converting.
  template <class T, std::enable_if_t<detail::isPropertyScalar<T>, int> = 0>
  bool setValue(CObject* object, const T& value) const {
    return storeValue(object, value, false);
  }
  // As setValue, but ignores the read-only flag (what readers use).
  template <class T, std::enable_if_t<detail::isPropertyScalar<T>, int> = 0>
  bool loadValue(CObject* object, const T& value) const {
    return storeValue(object, value, true);
  }
  // Strings, and enums by entry name.
  bool getValue(CObject* object, std::string& value) const;
  bool setValue(CObject* object, const std::string& value) const {
    return setValueInternal(object, value, false);
  }
  bool loadValue(CObject* object, const std::string& value) const {
    return setValueInternal(object, value, true);
  }
  bool setValueInternal(CObject* object, const std::string& value, bool ignoreReadOnly) const;
  // Object pointers: null, or an object of the property's class or a subclass.
  bool setValue(CObject* object, CObject* value) const {
    return storePointer(object, value, false);
  }
  bool loadValue(CObject* object, CObject* value) const {
    return storePointer(object, value, true);
  }
  // The embedded object (code 14), when its class is TExpected or derives from it.
  template <class TExpected>
  bool getObjectValueInternal(CObject* object, TExpected*& value) const;
  // The stored object pointer (code 15), checked against TExpected.
  template <class TExpected>
  bool getObjectPtrValueInternal(CObject* object, TExpected*& value) const;
  // The embedded enum value (code 13).
  CEnumBase* getEnumValue(CObject* object) const;

  // Arrays (container 1, value types 1-13 and 15).
  bool getArraySize(const CObject* object, unsigned& size) const;
  bool clearArray(CObject* object) const;
  bool removeArrayItem(CObject* object, unsigned index) const;
  // TVector cannot be deduced from its value_type, so callers name it, as in
  // addArrayItem<std::vector<int>>(object, 5). The same goes for getArrayItem and setArrayItem.
  template <class TVector>
  bool addArrayItem(CObject* object, const typename TVector::value_type& item) const;
  template <class TVector>
  bool getArrayItem(const CObject* object, unsigned index,
                    typename TVector::value_type& item) const;
  template <class TVector>
  bool setArrayItem(CObject* object, unsigned index,
                    const typename TVector::value_type& item) const;
  // The member itself when the code is exactly that of TVector; else null.
  template <class TVector>
  TVector* getArray(const CObject* object) const;

 private:
  // Does no checks: callers must first have ruled out a null object and matched the type code. The
  // offset is added in bytes, hence the char pointer, and counts from the CObject address passed
  // in. Constness is dropped, so even a const object yields a writable member.
  template <class T>
  T* memberAt(const CObject* object) const {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(const_cast<CObject*>(object)) + mOffset);
  }
  // Has to be false for a null object, since getArray makes no null test of its own before
  // addressing the member.
  bool isArrayAccessible(const CObject* object) const;
  template <class T>
  bool storeValue(CObject* object, const T& value, bool ignoreReadOnly) const;
  bool storePointer(CObject* object, CObject* value, bool ignoreReadOnly) const;
  void notify(CObject* object) const;
  static bool isObjectKindOf(const CObject* object, const CClassDesc* base);

  unsigned mIndex;
  const char* mName;
  unsigned mOffset;
  unsigned short mType;
  // Size of the member itself in bytes; for an array that is the vector object, not its elements.
  unsigned mSize;
  bool mIsArray;
  uint32_t mFlags = 0;
  // Set by generatePropertyInfo for object pointers only, to the declared pointee class; it stays
  // null for embedded objects.
  const CClassDesc* mClassDesc;
  const CEnumDesc* mEnumDesc;
  std::string mTooltip;
  std::string mPlaceholder;
  char mShortcut = 0;
  TNotifyFunction mNotify = nullptr;
  // Null means the member is accessed directly in memory; the same holds for mGetter.
  CPropertySetter* mSetter = nullptr;
  CPropertyGetter* mGetter = nullptr;
};

template <class T>
CProperty CProperty::generatePropertyInfo(unsigned index, const T* member, const char* name) {
  // The pointer is never dereferenced; its numeric value is the offset, so a pointer of value 0x18
  // gives 24.
  const unsigned offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(member));
  constexpr unsigned short code = typeCodeOf<T>();
  // Arrays of enums and object pointers are left out although they have codes: their element type
  // does not say which enum or class they hold, so they end at the static_assert below.
  if constexpr (code != 0 && code != 0x100D && code != 0x100F) {
    return CProperty(index, name, offset, code, sizeof(T), detail::SIsVector<T>::value, nullptr,
                     nullptr);
  } else if constexpr (std::is_base_of_v<CEnumBase, T>) {
    static_assert(sizeof(T) == sizeof(CEnumBase), "enum wrappers hold no data of their own");
    return CProperty(index, name, offset, typeCode(eTypeEnum), sizeof(T), false, nullptr,
                     T::getEnumDesc());
  } else if constexpr (std::is_pointer_v<T> &&
                       std::is_base_of_v<CObject, std::remove_pointer_t<T>>) {
    // The pointee must be a complete class here, for both the base test and classDesc(). The slot
    // is later read as a CObject*, so the CObject part must lie at the start of the pointee.
    return CProperty(index, name, offset, typeCode(eTypeObjectPtr), sizeof(T), false,
                     std::remove_pointer_t<T>::classDesc(), nullptr);
  } else if constexpr (std::is_base_of_v<CObject, T>) {
    using TObject = typename detail::SDependent<T, CObject>::type;
    // Records the size of CObject, whatever T is, and no class; getObjectValueInternal tests the
    // embedded object itself instead.
    return CProperty(index, name, offset, typeCode(eTypeObject), sizeof(TObject), false, nullptr,
                     nullptr);
  } else {
    // Enum arrays (std::vector<CEnumBase>) and object-pointer arrays
    // (std::vector<CObject*>) name their element type: ZQ_ENUM_ARRAY_PROPERTY
    // and ZQ_OBJECT_ARRAY_PROPERTY. 64-bit members are (unsigned) long long.
    static_assert(sizeof(T) == 0, "member type without a property type code");
  }
}

template <class T, std::enable_if_t<detail::isPropertyScalar<T>, int>>
bool CProperty::getValue(CObject* object, T& value) const {
  // On a mismatch value is left untouched. An int, for instance, needs code 7 and the size of an
  // int, which guards the reinterpreting read below.
  if (object == nullptr || mType != detail::SPropertyValueType<T>::sValue || mSize != sizeof(T)) {
    return false;
  }
  // A getter replaces the memory read entirely, and its refusal is passed on without falling back
  // to the member.
  if (mGetter != nullptr) return mGetter->invoke(object, value);
  value = *memberAt<T>(object);
  return true;
}

template <class T>
bool CProperty::storeValue(CObject* object, const T& value, bool ignoreReadOnly) const {
  if (object == nullptr || (!ignoreReadOnly && isReadOnly())) return false;
  if (mType != detail::SPropertyValueType<T>::sValue || mSize != sizeof(T)) return false;
  // With a setter the member is not written here, so the setter has to store the value itself. If
  // it refuses, the store fails and notify is skipped.
  if (mSetter != nullptr) {
    if (!mSetter->invoke(object, value)) return false;
  } else {
    *memberAt<T>(object) = value;
  }
  // Comes after the write so that the new value is already in place. Old and new values are not
  // compared: storing 5 over 5 gets here too.
  notify(object);
  return true;
}

template <class TExpected>
bool CProperty::getObjectValueInternal(CObject* object, TExpected*& value) const {
  // Cleared first, so every failing path leaves the caller with null.
  value = nullptr;
  if (object == nullptr || mType != typeCode(eTypeObject)) return false;
  // The object lies inside its owner, so the member's address is already the result and no pointer
  // is loaded.
  CObject* embedded = memberAt<CObject>(object);
  if (!isObjectKindOf(embedded, TExpected::classDesc())) return false;
  value = static_cast<TExpected*>(embedded);
  return true;
}

template <class TExpected>
bool CProperty::getObjectPtrValueInternal(CObject* object, TExpected*& value) const {
  value = nullptr;
  if (object == nullptr || mType != typeCode(eTypeObjectPtr)) return false;
  // Tests the declared class: asking for a subclass of it fails even when the stored object is of
  // that subclass.
  if (mClassDesc == nullptr || !mClassDesc->isKindOf(TExpected::classDesc())) return false;
  CObject* stored = *memberAt<CObject*>(object);
  // A null pointer is a valid value and counts as success, so callers must check value as well as
  // the result.
  if (stored == nullptr) return true;
  // The static_cast below checks nothing at run time, so the stored object's actual class is
  // tested first.
  if (!isObjectKindOf(stored, TExpected::classDesc())) return false;
  value = static_cast<TExpected*>(stored);
  return true;
}

template <class TVector>
TVector* CProperty::getArray(const CObject* object) const {
  // Rejects element types without a code at compile time: std::vector<long> has code 0, below
  // 0x1000.
  static_assert(typeCodeOf<TVector>() >= sArrayContainerCode, "not an array member type");
  // Equality of the full code is what justifies treating the member as a TVector; unlike getValue,
  // no size is compared.
  if (!isArrayAccessible(object) || mType != typeCodeOf<TVector>()) return nullptr;
  return memberAt<TVector>(object);
}

template <class TVector>
bool CProperty::addArrayItem(CObject* object, const typename TVector::value_type& item) const {
  TVector* items = getArray<TVector>(object);
  if (items == nullptr) return false;
  // Appends straight to the member, with neither the setter nor notify called. Growth may
  // reallocate, so element pointers and references taken earlier may no longer be valid.
  items->push_back(item);
  return true;
}

template <class TVector>
bool CProperty::getArrayItem(const CObject* object, unsigned index,
                             typename TVector::value_type& item) const {
  const TVector* items = getArray<TVector>(object);
  // Also covers an empty array, where even index 0 is refused; item keeps its old value on
  // failure.
  if (items == nullptr || index >= items->size()) return false;
  item = (*items)[index];
  return true;
}

template <class TVector>
bool CProperty::setArrayItem(CObject* object, unsigned index,
                             const typename TVector::value_type& item) const {
  TVector* items = getArray<TVector>(object);
  // Replaces existing items and never grows the array: with 3 items, index 3 is refused and
  // addArrayItem is the way to append.
  if (items == nullptr || index >= items->size()) return false;
  (*items)[index] = item;
  return true;
}

}  // namespace zq
