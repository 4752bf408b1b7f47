#pragma once
// Root of every described class: class-level lookups of properties by name,
// index and shortcut, iteration over all properties and typed access by
// member name. Not thread-safe: an object's owner serialises access to it.
//
// A described class declares itself in its header and its table in a source:
//   class SRoi : public CObject {
//     ZQ_DECLARE_CLASS(SRoi, CObject)
//    public:
//     unsigned int mWidth = 0;
//     ELogLevel mLevel;
//   };
//   ZQ_DEFINE_CLASS(SRoi, true)
//   ZQ_PROPERTIES_BEGIN(SRoi)
//     ZQ_PROPERTY(mWidth).setTooltip("Width in pixels"),
//     ZQ_PROPERTY(mLevel),
//   ZQ_PROPERTIES_END()
// CObject must be the first base of a described class.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "zq/object/zq_class_desc.h"
#include "zq/object/zq_preprocessor.h"
#include "zq/object/zq_property.h"
#include "zq/object/zq_property_ref.h"

namespace zq {

class CObject {
 public:
  // A position over an object's properties: the object and a global index.
  class CPropertyPosition {
   public:
    CPropertyPosition(const CObject* object, unsigned index) : mObject(object), mIndex(index) {}
    unsigned getIndex() const { return mIndex; }
    CPropertyRef operator*() const { return mObject->getProperty(mIndex); }
    CPropertyPosition& operator++() {
      ++mIndex;
      return *this;
    }
    bool operator==(const CPropertyPosition& other) const {
      return mObject == other.mObject && mIndex == other.mIndex;
    }
    bool operator!=(const CPropertyPosition& other) const { return !(*this == other); }

   private:
    const CObject* mObject;
    unsigned mIndex;
  };

  virtual ~CObject() = default;

  static const CClassDesc* classDesc();
  virtual const CClassDesc* getClassDesc() const;
  static unsigned getPropertiesStorage(const CProperty*& properties);
  static unsigned getLastPropertyIndex() { return 0; }
  static CObject* constructObject() { return nullptr; }

  // By member name, this class first, then each ancestor.
  const CProperty* findPropertyInternal(const char* memberName) const;
  bool hasProperty(const char* memberName) const {
    return findPropertyInternal(memberName) != nullptr;
  }
  unsigned getPropertyCount() const;
  CPropertyRef getProperty(const char* memberName) const;
  CPropertyRef getProperty(unsigned int index) const;
  CPropertyRef getPropertyByShortcut(char shortcut) const;
  CPropertyPosition begin() const { return CPropertyPosition(this, 0); }
  CPropertyPosition end() const { return CPropertyPosition(this, getPropertyCount()); }

  // Typed access by member name; setPropertyValue honours the read-only flag.
  template <class T, std::enable_if_t<detail::isPropertyScalar<T>, int> = 0>
  bool getPropertyValue(const char* memberName, T& value) const {
    const CPropertyRef ref = getProperty(memberName);
    return !ref.isEmpty() && ref.getProperty()->getValue(ref.getObject(), value);
  }
  template <class T, std::enable_if_t<detail::isPropertyScalar<T>, int> = 0>
  bool setPropertyValue(const char* memberName, const T& value) {
    const CPropertyRef ref = getProperty(memberName);
    return !ref.isEmpty() && ref.getProperty()->setValue(ref.getObject(), value);
  }
  bool getPropertyValue(const char* memberName, std::string& value) const;
  bool setPropertyValue(const char* memberName, const std::string& value);
  bool setPropertyValue(const char* memberName, const char* value) {
    return value != nullptr && setPropertyValue(memberName, std::string(value));
  }
  bool setPropertyValue(const char* memberName, CObject* value);
  // Whole embedded objects are not assigned by value.
  bool setPropertyValue(const char* /*memberName*/, const CObject& /*value*/) { return false; }
};

}  // namespace zq

// Inside the class body of TClass, first thing; leaves the access public.
#define ZQ_DECLARE_CLASS(TClass, TParent)                                   \
 public:                                                                    \
  using TDescribedParent = TParent;                                         \
  static const ::zq::CClassDesc* classDesc();                               \
  const ::zq::CClassDesc* getClassDesc() const override;                    \
  static unsigned getPropertiesStorage(const ::zq::CProperty*& properties); \
  static unsigned getLastPropertyIndex();                                   \
  static ::zq::CObject* constructObject();                                  \
  static const ::zq::CClassDesc* sDummyClassDesc;                           \
                                                                            \
 public:

namespace zq::detail {
template <class TClass, bool bConstructible>
CObject* constructDescribed() {
  if constexpr (bConstructible) {
    return new (CClassDB::allocateZeroed(sizeof(TClass))) TClass();
  } else {
    return nullptr;
  }
}

// The class name without its qualification ("CPlatform::CConfig" -> "CConfig").
constexpr const char* unqualifiedClassName(const char* name) {
  const char* last = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (p[0] == ':' && p[1] == ':') last = p + 2;
  }
  return last;
}
}  // namespace zq::detail

// In one source file; constructible is false for abstract classes.
#define ZQ_DEFINE_CLASS(TClass, constructible)                                                   \
  const ::zq::CClassDesc* TClass::classDesc() {                                                  \
    static const ::zq::CClassDesc sClassDesc(                                                    \
        ::zq::detail::unqualifiedClassName(#TClass), TDescribedParent::classDesc(),              \
        sizeof(TClass), constructible, &TClass::getPropertiesStorage, &TClass::constructObject); \
    return &sClassDesc;                                                                          \
  }                                                                                              \
  const ::zq::CClassDesc* TClass::getClassDesc() const { return classDesc(); }                   \
  unsigned TClass::getLastPropertyIndex() {                                                      \
    const ::zq::CProperty* properties = nullptr;                                                 \
    return getPropertiesStorage(properties) + TDescribedParent::getLastPropertyIndex();          \
  }                                                                                              \
  ::zq::CObject* TClass::constructObject() {                                                     \
    return ::zq::detail::constructDescribed<TClass, constructible>();                            \
  }                                                                                              \
  const ::zq::CClassDesc* TClass::sDummyClassDesc = TClass::classDesc();

// The property table: entries separated (and ended) by commas. Member
// offsets of classes with a virtual table are well defined for the compilers
// the library supports; the warning about them is silenced for the table.
#define ZQ_PROPERTIES_BEGIN(TClass)                                                                \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") unsigned \
  TClass::getPropertiesStorage(const ::zq::CProperty*& properties) {                               \
    using TPropertyOwner [[maybe_unused]] = TClass;                                                \
    [[maybe_unused]] static unsigned sIndexCounter = TDescribedParent::getLastPropertyIndex();     \
    static ::zq::CProperty sProperties[] = {
#define ZQ_PROPERTIES_END()                                                       \
  ::zq::CProperty::invalid()                                                      \
  }                                                                               \
  ;                                                                               \
  properties = sProperties;                                                       \
  return static_cast<unsigned>(sizeof(sProperties) / sizeof(sProperties[0]) - 1); \
  }                                                                               \
  _Pragma("GCC diagnostic pop")
#define ZQ_NO_PROPERTIES(TClass) ZQ_PROPERTIES_BEGIN(TClass) ZQ_PROPERTIES_END()

namespace zq::detail {
template <class TMember, class TRequired>
constexpr unsigned requireMemberType(unsigned offset) {
  static_assert(std::is_same_v<TMember, TRequired>, "member of the wrong type for this property");
  return offset;
}
}  // namespace zq::detail

#define ZQ_MEMBER_OFFSET_(member) static_cast<unsigned>(offsetof(TPropertyOwner, member))

// A member of a type with a code of its own (scalars, strings, their vectors,
// enums, embedded objects, object pointers).
#define ZQ_PROPERTY(member)                                                                        \
  ::zq::CProperty::generatePropertyInfo(sIndexCounter++,                                           \
                                        reinterpret_cast<const decltype(TPropertyOwner::member)*>( \
                                            static_cast<uintptr_t>(ZQ_MEMBER_OFFSET_(member))),    \
                                        #member)
// A std::vector<CEnumBase> member holding values of EType.
#define ZQ_ENUM_ARRAY_PROPERTY(member, EType)                                                   \
  ::zq::CProperty(                                                                              \
      sIndexCounter++, #member,                                                                 \
      ::zq::detail::requireMemberType<decltype(TPropertyOwner::member),                         \
                                      std::vector<::zq::CEnumBase>>(ZQ_MEMBER_OFFSET_(member)), \
      0x100D, sizeof(std::vector<::zq::CEnumBase>), true, nullptr, EType::getEnumDesc())
// A std::vector<CObject*> member holding objects of TElement or subclasses.
#define ZQ_OBJECT_ARRAY_PROPERTY(member, TElement)                                             \
  ::zq::CProperty(                                                                             \
      sIndexCounter++, #member,                                                                \
      ::zq::detail::requireMemberType<decltype(TPropertyOwner::member),                        \
                                      std::vector<::zq::CObject*>>(ZQ_MEMBER_OFFSET_(member)), \
      0x100F, sizeof(std::vector<::zq::CObject*>), true, TElement::classDesc(), nullptr)
// A member-function setter (bool TClass::function(const T&)), attached when
// its value type is the property's: ZQ_SETTER(mName, setName). Needs
// base/rtti/zq_property_object_setter.h.
#define ZQ_SETTER(member, function) \
  ::zq::attachObjectSetter<false>(ZQ_PROPERTY(member), &TPropertyOwner::function)
#define ZQ_ENUM_SETTER(member, function) \
  ::zq::attachObjectSetter<true>(ZQ_PROPERTY(member), &TPropertyOwner::function)
