#pragma once
// Value holder of every enum wrapper type (the E classes): the enum's entry
// table and the value, converted to and from entry names. A value is not
// thread-safe; entry tables are immutable once built.
//
// An enum wrapper is declared with ZQ_ENUM from its enumerator list:
//   ZQ_ENUM(ELogLevel, Trace = 0, Debug, Info, Warning, Error, Panic, NumberOfLevels);
// or, for long lists or entries with texts, with ZQ_ENUM_LIST and an X-macro
// whose entries may chain CEnumEntryDesc setters:
//   #define ZQ_STATUS_ENTRIES(X) X(Ok = 0) X(Busy, .setDisplayName("Busy"))
//   ZQ_ENUM_LIST(EStatus, ZQ_STATUS_ENTRIES);

#include <string>

#include "zq/object/zq_enum_desc.h"
#include "zq/object/zq_preprocessor.h"

namespace zq {

class CEnumBase {
 public:
  static constexpr int32_t sUnsetValue = static_cast<int32_t>(0xCFCFCFCFu);

  constexpr explicit CEnumBase(TEnumEntriesFunction getEnumEntries = nullptr,
                               int value = sUnsetValue)
      : mGetEnumEntries(getEnumEntries), mValue(value) {}

  constexpr TEnumEntriesFunction getEntriesFunction() const { return mGetEnumEntries; }
  constexpr int getValue() const { return mValue; }
  constexpr void setValue(int value) { mValue = value; }
  bool isSet() const { return getEnumEntryDesc() != nullptr; }

  // The first entry holding the value, or null.
  const CEnumEntryDesc* getEnumEntryDesc() const;
  const char* toString() const;
  bool toString(std::string& name) const;
  const std::string& getDisplayName() const;
  // Takes the value of the first entry with exactly this name; false, with the
  // value unchanged, when there is none.
  bool assign(const std::string& name);

  operator std::string() const;
  operator const char*() const { return toString(); }

 private:
  static const std::string sUnknownEntryStr;

  TEnumEntriesFunction mGetEnumEntries;
  int32_t mValue;
};

// Lets an enumerator with an assignment ("Trace = 0") be evaluated again in
// the entry table: the assignment is ignored and the enumerator's value kept.
class CAssignmentIgnorer {
 public:
  constexpr explicit CAssignmentIgnorer(int value) : mValue(value) {}
  constexpr operator int() const { return mValue; }
  constexpr CAssignmentIgnorer& operator=(int) { return *this; }

 private:
  int mValue;
};

}  // namespace zq

// An enumerator text such as "Trace = 0" reads, after the C-style cast, as
// "((CAssignmentIgnorer)Trace) = 0": the assignment is ignored and the value
// of Trace is what the entry gets.
#define ZQ_ENUM_ENTRY_(text) \
  ::zq::CEnumEntryDesc(static_cast<int>((::zq::CAssignmentIgnorer)text), #text),
#define ZQ_ENUM_LIST_ENTRY_(text, ...) \
  ::zq::CEnumEntryDesc(static_cast<int>((::zq::CAssignmentIgnorer)text), #text) __VA_ARGS__,
#define ZQ_ENUM_LIST_ENUMERATOR_(text, ...) text,

#define ZQ_ENUM_MEMBERS_(EName, TABLE)                                            \
  constexpr EName() : ::zq::CEnumBase(&EName::getEnumEntries) {}                  \
  constexpr EName(EValue value)                                                   \
      : ::zq::CEnumBase(&EName::getEnumEntries, static_cast<int>(value)) {}       \
  constexpr EName& operator=(EValue value) {                                      \
    setValue(static_cast<int>(value));                                            \
    return *this;                                                                 \
  }                                                                               \
  constexpr operator EValue() const { return static_cast<EValue>(getValue()); }   \
  static unsigned getEnumEntries(const ::zq::CEnumEntryDesc*& entries) {          \
    static const ::zq::CEnumEntryDesc sEnumEntries[] = {TABLE};                   \
    entries = sEnumEntries;                                                       \
    return static_cast<unsigned>(sizeof(sEnumEntries) / sizeof(sEnumEntries[0])); \
  }                                                                               \
  static const ::zq::CEnumDesc* getEnumDesc() {                                   \
    static const ::zq::CEnumDesc sEnumDesc(#EName, &EName::getEnumEntries);       \
    return &sEnumDesc;                                                            \
  }

// Declares the enum wrapper class EName with the nested enumeration EName::EValue.
#define ZQ_ENUM(EName, ...)                                              \
  class EName : public ::zq::CEnumBase {                                 \
   public:                                                               \
    enum EValue : int { __VA_ARGS__ };                                   \
    ZQ_ENUM_MEMBERS_(EName, ZQ_PP_FOR_EACH(ZQ_ENUM_ENTRY_, __VA_ARGS__)) \
  }

// The same from an X-macro list LIST(X), each entry X(enumerator [, setters]).
#define ZQ_ENUM_LIST(EName, LIST)                         \
  class EName : public ::zq::CEnumBase {                  \
   public:                                                \
    enum EValue : int { LIST(ZQ_ENUM_LIST_ENUMERATOR_) }; \
    ZQ_ENUM_MEMBERS_(EName, LIST(ZQ_ENUM_LIST_ENTRY_))    \
  }
